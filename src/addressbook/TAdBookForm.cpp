/*
 * Shows the address book in a list window and carries out its commands: new, delete, edit, copy
 * the address, vCard import and export, and picking a contact for a message editor. The rows live
 * in Book; changes go there first and are then copied to the caller's lines and written to
 * contacts.list. The commands work on the selected row, and UpdateActions brings buttons and row
 * count into line with selection, book and pick state. A pick begins with StartPick and ends with
 * a paste or with the closing of the editor that asked.
 */
#include "addressbook/TAdBookForm.h"

#include "addressbook/AddressBook.h"
#include "addressbook/TContactDialog.h"
#include "addressbook/VCard.h"
#include "ui/Dialogs.h"
#include "ui/WindowPos.h"
#include "settings/Options.h"
#include "ui/ViewStyleUi.h"
#include "editor/TEditMsgForm.h"
#include "lang/ApplyLanguage.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "util/WholeFile.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QTreeView>

namespace mirelo {

// A QPointer, so it turns null by itself once the window is destroyed; users such as the address
// completer test it before reaching for Book.
QPointer<TAdBookForm> AdBookForm;

namespace {
const QString kPosAdBook = QStringLiteral("Pos_AdBook");
// Starting widths in field order. The constructor indexes this by column, so it needs an entry for
// each of AddressBook::kColumns. Stored widths are loaded afterwards and take precedence.
constexpr int kDesignWidths[] = {150, 100, 100, 75, 100, 50, 100};
} // namespace

// contactLines is kept by reference and written again in the destructor, so the caller's list must
// outlive the window. The order of steps matters: the model is set before the column widths and
// the selection model are used, and the actions and the count label exist before UpdateActions can
// run.
TAdBookForm::TAdBookForm(QStringList& contactLines, QWidget* parent)
    : QMainWindow(parent)
    , m_contactLines(contactLines)
{
    setObjectName(QStringLiteral("AdBookForm"));
    setWindowTitle(QStringLiteral("Mirelo! Книга контактів"));
    Book = new AddressBook(this);

    lvwList = new QTreeView(this);
    lvwList->setObjectName(QStringLiteral("lvwList"));
    lvwList->setRootIsDecorated(false);
    lvwList->setItemsExpandable(false);
    lvwList->setUniformRowHeights(true);
    lvwList->setAllColumnsShowFocus(true);
    lvwList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With a rule for the items the style no longer paints the selection itself:
    // the selected row gets the highlight and a text colour that reads on it.
    const QColor highlight = lvwList->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor selectedText = ReadableTextOn(highlight, lvwList->palette().color(QPalette::Active, QPalette::HighlightedText));
    lvwList->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid); border-bottom: 1px solid palette(mid); }"
                                          "QTreeView::item:selected { background: %1; color: %2; }")
                               .arg(highlight.name(), selectedText.name()));
    QFont bold = lvwList->font();
    bold.setBold(true);
    lvwList->setFont(bold);
    // Gives the header its sections and the view a new selection model. resizeSection below and
    // the selectionChanged connection further down both depend on this having happened.
    lvwList->setModel(Book);
    lvwList->header()->setStretchLastSection(true);
    lvwList->header()->setSectionsMovable(false);
    for (int i = 0; i < AddressBook::kColumns; ++i)
        lvwList->header()->resizeSection(i, kDesignWidths[i]);
    setCentralWidget(lvwList);
    // actEdit is still null here; the lambda reads it at the double click, after createActions has
    // filled it.
    connect(lvwList, &QTreeView::doubleClicked, this, [this] { actEdit->trigger(); });

    createActions();
    sbCount = new QLabel(statusBar());
    sbCount->setObjectName(QStringLiteral("sbCount"));
    statusBar()->addWidget(sbCount, 1);

    // 1., 2. Geometry, 3. language, 4. no pick yet, 5. rows.
    resize(683, 369);
    move(221, 174);
    loadWindowPos();
    ApplyLanguage(this);
    PickMode = false;
    Book->SetLines(m_contactLines);
    // The rows of a large book are sorted once the program is up, not during its start.
    QTimer::singleShot(1000, Book, [this] { Book->PrepareSearch(); });

    // Idle updates come when the loop waits; a selection or a row count changes at once.
    connect(lvwList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TAdBookForm::UpdateActions);
    connect(Book, &QAbstractItemModel::rowsInserted, this, &TAdBookForm::UpdateActions);
    connect(Book, &QAbstractItemModel::rowsRemoved, this, &TAdBookForm::UpdateActions);
    connect(Book, &QAbstractItemModel::modelReset, this, &TAdBookForm::UpdateActions);
    AdBookForm = this;
    if (auto* d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &TAdBookForm::UpdateActions);
    UpdateActions();
}

// The work is done in the destructor's body because Book and lvwList are child objects, deleted
// later by the base class. Here the rows and the column widths can still be read.
TAdBookForm::~TAdBookForm()
{
    // Disconnected first, so that an event loop run during the steps below, as for an error box,
    // cannot call UpdateActions on a window being torn down.
    if (auto* d = QAbstractEventDispatcher::instance())
        disconnect(d, nullptr, this, nullptr);
    saveWindowPos();
    StoreContacts();
}

// Builds the actions from one table, then hangs the same objects on the tool bar and the menus, so
// enabling or disabling an action shows in both places.
void TAdBookForm::createActions()
{
    QStyle* st = style();
    struct Def {
        // The address of the member pointer, which lets the loop store the new action: the first
        // entry ends up setting actNew.
        QAction** slot;
        const char* name;
        const char* caption;
        QStyle::StandardPixmap icon;
        void (TAdBookForm::*handler)();
    };
    const Def defs[] = {
        {&actNew, "actNew", "Новий запис...", QStyle::SP_FileIcon, &TAdBookForm::actNewExecute},
        {&actDel, "actDel", "Видалити запис", QStyle::SP_TrashIcon, &TAdBookForm::actDelExecute},
        {&actEdit, "actEdit", "Редагувати...", QStyle::SP_FileDialogDetailedView, &TAdBookForm::actEditExecute},
        {&actClose, "actClose", "Закрити", QStyle::SP_DialogCloseButton, nullptr},
        {&actCopyMailBuffer, "actCopyMailBuffer", "Скопіювати e-mail в буфер", QStyle::SP_FileLinkIcon,
         &TAdBookForm::actCopyMailBufferExecute},
        {&actPasteInField, "actPasteInField", "Вставити в поле", QStyle::SP_ArrowRight,
         &TAdBookForm::actPasteInFieldExecute},
        {&actImportVCard, "actImportVCard", "Import vCard...", QStyle::SP_DialogOpenButton,
         &TAdBookForm::actImportVCardExecute},
        {&actExportVCard, "actExportVCard", "Export vCard...", QStyle::SP_DialogSaveButton,
         &TAdBookForm::actExportVCardExecute},
    };
    for (const Def& d : defs) {
        auto* a = new QAction(st->standardIcon(d.icon), QString::fromUtf8(d.caption), this);
        a->setObjectName(QString::fromLatin1(d.name));
        if (d.handler)
            connect(a, &QAction::triggered, this, d.handler);
        *d.slot = a;
    }
    // The one action without a handler in the table. Closing hides the window, so the rows stay
    // available to completion and to later picks.
    connect(actClose, &QAction::triggered, this, &QWidget::hide);

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->addActions({actNew, actDel, actEdit});
    ToolBar1->addSeparator();
    ToolBar1->addActions({actCopyMailBuffer, actPasteInField});
    ToolBar1->addSeparator();
    ToolBar1->addAction(actClose);

    N1 = menuBar()->addMenu(QStringLiteral("Запис"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->addActions({actNew, actDel, actEdit});
    N1->addSeparator();
    N1->addActions({actImportVCard, actExportVCard});
    N1->addSeparator();
    N1->addAction(actClose);
    N2 = menuBar()->addMenu(QStringLiteral("Дії"));
    N2->setObjectName(QStringLiteral("N2"));
    N2->addActions({actCopyMailBuffer, actPasteInField});
}

void TAdBookForm::loadWindowPos()
{
    const IniFile config(ConfigFilePath(GetProfileDir()));
    LoadWindowBounds(config, kPosAdBook, this);
    LoadColumnWidths(config, kPosAdBook, lvwList->header(), AddressBook::kColumns);
}

// A failed write is reported and nothing more, so the destructor still goes on to store the
// contacts.
void TAdBookForm::saveWindowPos()
{
    IniFile config(ConfigFilePath(GetProfileDir()));
    SaveWindowBounds(config, kPosAdBook, this);
    SaveColumnWidths(config, kPosAdBook, lvwList->header(), AddressBook::kColumns);
    QString error;
    if (!config.updateFile(&error))
        ui::ErrorBox(this, error);
}

// Changes memory only: the assignment goes through the reference into the caller's list.
// contacts.list is left to SaveContacts.
void TAdBookForm::StoreContacts()
{
    m_contactLines = Book->Lines();
}

// The lines are updated before the file is written. If writing fails, the error is shown and the
// new contacts remain in the book and in the lines; nothing is rolled back.
void TAdBookForm::SaveContacts()
{
    StoreContacts();
    QString error;
    if (!WriteContactsFile(ContactsFilePath(GetProfileDir()), m_contactLines, &error))
        ui::ErrorBox(this, error);
}

// The view allows a single selection, so the first row is the whole answer; -1 stands for none,
// and the commands test for it.
int TAdBookForm::SelectedRow() const
{
    const QModelIndexList rows = lvwList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the book, -1 included, clears the selection instead of failing.
void TAdBookForm::SelectRow(int row)
{
    if (row < 0 || row >= Book->count()) {
        lvwList->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = Book->index(row, 0);
    // The Rows flag matters: selectedRows() reports a row only when all its columns are selected,
    // so selecting the one cell would leave SelectedRow at -1.
    lvwList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvwList->scrollTo(index);
}

// Runs before each wait of the event loop as well as on changes, so it must stay cheap and must
// not post new work each time. Setting a state or text that is already there has no effect.
void TAdBookForm::UpdateActions()
{
    const bool selected = SelectedRow() >= 0;
    actDel->setEnabled(selected);
    actEdit->setEnabled(selected);
    actCopyMailBuffer->setEnabled(selected);
    // Needs both a selected contact and a pick in progress; StartPick calls this function so that
    // the button comes on with the contact already selected.
    actPasteInField->setEnabled(selected && PickMode);
    actExportVCard->setEnabled(Book->count() > 0);
    sbCount->setText(sTotalRecs + QString::number(Book->count()));
}

// The contact is saved at once under its default name, without opening the dialog. It goes to its
// sorted place, and this code does not select it there.
void TAdBookForm::actNewExecute()
{
    Contact c;
    c.fields[Contact::Name] = AddressBook::NewContactName();
    Book->AddContact(c);
    SaveContacts();
    UpdateActions();
}

void TAdBookForm::actDelExecute()
{
    // Tested again although the action is disabled without a selection, because the slot is public
    // and can be called directly.
    const int row = SelectedRow();
    if (row < 0)
        return;
    Book->RemoveContact(row);
    SaveContacts();
    UpdateActions();
}

// The dialog works on its own copy, so cancelling leaves the book and the file untouched.
void TAdBookForm::actEditExecute()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    TContactDialog dialog(this);
    dialog.SetContact(Book->contact(row));
    const int result = ExecContactDialog ? ExecContactDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return;
    // Pieces read beyond the seventh field stay while the program runs.
    Contact edited = Book->contact(row);
    // For a contact read with nine pieces, entries 0 to 6 come from the dialog and entries 7 and 8
    // keep the book's text.
    const Contact fields = dialog.GetContact();
    for (int i = 0; i < Contact::kFieldCount; ++i)
        edited.fields[i] = fields.fields.at(i);
    // A changed name can move the contact to another place in the sorted rows. SetContact returns
    // the new row, and selecting it keeps the selection on the contact just edited.
    SelectRow(Book->SetContact(row, edited));
    SaveContacts();
    UpdateActions();
}

void TAdBookForm::actCopyMailBufferExecute()
{
    const int row = SelectedRow();
    if (row >= 0)
        QGuiApplication::clipboard()->setText(Book->contact(row).field(Contact::EMail));
}

// Starts a pick, replacing one still in progress: key, editor and connection are those of the
// latest request.
void TAdBookForm::StartPick(const QString& key, TEditMsgForm* editor)
{
    // Without this, closing the editor of an earlier request would end the new pick, and asking
    // twice from one editor would leave two connections.
    if (PickEditor)
        disconnect(PickEditor, &QObject::destroyed, this, nullptr);
    PickMode = true;
    PickField = key;
    PickEditor = editor;
    if (editor)
        connect(editor, &QObject::destroyed, this, &TAdBookForm::pickEditorGone);
    statusBar()->clearMessage();
    show();
    raise();
    activateWindow();
    UpdateActions();
}

// Called from the editor's destroyed signal. PickEditor is a QPointer and becomes null on its own,
// so only the mode and the key are reset here.
void TAdBookForm::pickEditorGone()
{
    // No contact may reach a closed editor: the pick it asked for ends with it.
    PickMode = false;
    PickField.clear();
    statusBar()->showMessage(sPickEditorClosed);
    UpdateActions();
}

void TAdBookForm::actPasteInFieldExecute()
{
    const int row = SelectedRow();
    if (row < 0 || !PickMode)
        return;
    TEditMsgForm* target = ActiveEditor;
    // Copied because PickField is cleared before the value is handed over.
    const QString key = PickField;
    // The pick cannot be completed, so it ends here with a message; otherwise the paste button
    // would stay enabled for a request that has no receiver.
    if (!PickEditor || !target) {
        PickMode = false;
        PickField.clear();
        statusBar()->showMessage(sPickNoEditor);
        UpdateActions();
        return;
    }
    PickMode = false;
    PickField.clear();
    // The pick is finished. Left connected, the editor's later closing would run pickEditorGone
    // and report a lost pick.
    if (PickEditor)
        disconnect(PickEditor, &QObject::destroyed, this, nullptr);
    PickEditor = nullptr;
    hide();
    target->SetHeaderValue(key, AddressBook::PickText(Book->contact(row)));
    UpdateActions();
}

// A cancelled file choice gives an empty name and ends the command. Contacts already in the book
// are skipped: if 5 cards are read and 2 are present, 3 are added and the message gets 5 and 3.
void TAdBookForm::actImportVCardExecute()
{
    const QString file = ChooseImportFile
        ? ChooseImportFile()
        : QFileDialog::getOpenFileName(this, actImportVCard->text(), QString(), QStringLiteral("vCard (*.vcf *.vcard);;*"));
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        ui::ErrorBox(this, FormatMsg(sCannotRead, {file, f.errorString()}));
        return;
    }
    const QList<Contact> cards = ReadVCards(f.readAll());
    const int added = Book->AddNewContacts(cards);
    // With nothing new the book is unchanged, so contacts.list is not rewritten.
    if (added > 0)
        SaveContacts();
    statusBar()->showMessage(FormatMsg(sVCardRead, {file, qint64(cards.size()), qint64(added)}), 10000);
    UpdateActions();
}

// Exports the whole book, whatever is selected. The status message appears only after a successful
// write; a failure shows the error instead.
void TAdBookForm::actExportVCardExecute()
{
    const QString file = ChooseExportFile
        ? ChooseExportFile()
        : QFileDialog::getSaveFileName(this, actExportVCard->text(), QStringLiteral("contacts.vcf"),
                                       QStringLiteral("vCard (*.vcf)"));
    if (file.isEmpty())
        return;
    QString error;
    if (!WriteWholeFile(file, WriteVCards(Book->contacts()), &error, ExistingFile::Users))
        ui::ErrorBox(this, error);
    else
        statusBar()->showMessage(FormatMsg(sVCardWritten, {file, qint64(Book->count())}), 10000);
}

} // namespace mirelo
