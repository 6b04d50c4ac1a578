// The main window's folder view and its message commands: listing and sorting
// the shown folder, the read marker, folder properties, delete, restore,
// save as and source view.
#include "app/Dialogs.h"
#include "app/TMainForm.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "store/FolderListModel.h"
#include "store/MessageIcons.h"
#include "store/MessageStore.h"
#include "store/TFolderPropsDialog.h"
#include "store/TSourceForm.h"
#include "app/Options.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "util/WholeFile.h"
#include "viewer/TPreviewPane.h"
#include "accounts/AccountStore.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace mirelo {

namespace {
// Messages listed between two returns to the event loop: the window keeps
// painting while a large folder is read.
constexpr int kListChunk = 400;

// The tree has three levels: root, account, folder. A node with a grandparent is therefore a
// folder; null, the root and an account all give false.
bool isFolderNode(const QTreeWidgetItem* node)
{
    return node && node->parent() && node->parent()->parent();
}

const QString kOptions = QStringLiteral("Options");
const QString kAskPurge = QStringLiteral("Ask_Purge"); // config: ask before deleting for good

// Asks before a message leaves Deleted for good, unless the user said not to ask again.
bool confirmPurge(QWidget* parent)
{
    IniFile config(ConfigFilePath(GetProfileDir()));
    if (!config.readBool(kOptions, kAskPurge, true))
        return true;
    bool dontAsk = false;
    if (ui::AskWithCheck(parent, QStringLiteral("Mirelo!"), sPurgeAsk, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                         sDontAsk, &dontAsk)
        != QMessageBox::Yes)
        return false;
    // Reached after a Yes alone, so ticking the box and answering No changes nothing and the
    // question comes again.
    if (dontAsk) {
        config.writeBool(kOptions, kAskPurge, false);
        QString error;
        // A failed save is shown but does not hold back the deletion the user has just confirmed;
        // the config file is read afresh at the next purge.
        if (!config.updateFile(&error))
            ui::ErrorBox(parent, error);
    }
    return true;
}
} // namespace

// Meant to run once: a second call would connect every signal again, and each command would then
// run twice per trigger. The list's model must already be set, since the header has no sections to
// resize without it.
void TMainForm::setupFolderView()
{
    lvwMsgModel->setIcons(MessageListIcons(MessageIconKind::Received));
    const int widths[7] = {200, 100, 100, 50, 100, 50, 50};
    for (int i = 0; i < 7; ++i)
        lvwMsg->header()->resizeSection(i, widths[i]);
    lvwMsg->header()->setSectionsClickable(true);
    connect(lvwMsg->header(), &QHeaderView::sectionClicked, this, &TMainForm::lvwMsgColumnClick);
    connect(lvwMsg, &QTreeView::doubleClicked, this, [this] {
        if (SelectedRow() >= 0)
            actViewMsg->trigger();
    });
    // Both the view and its viewport are watched because Qt delivers mouse events of a scroll area
    // to the viewport, while key events go to the view that has the focus.
    lvwMsg->installEventFilter(this);
    lvwMsg->viewport()->installEventFilter(this);
    tvwAcc->installEventFilter(this);
    tvwAcc->viewport()->installEventFilter(this);

    connect(actDeleteMsg, &QAction::triggered, this, &TMainForm::actDeleteMsgExecute);
    connect(actRestore, &QAction::triggered, this, &TMainForm::actRestoreExecute);
    connect(actSaveAsMsg, &QAction::triggered, this, &TMainForm::actSaveAsMsgExecute);
    connect(actViewSrcCode, &QAction::triggered, this, &TMainForm::actViewSrcCodeExecute);
    connect(actFolderProps, &QAction::triggered, this, &TMainForm::actFolderPropsExecute);
    connect(NonNewTimer, &QTimer::timeout, this, &TMainForm::NonNewTimerTimer);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    const bool tree = watched == tvwAcc || watched == tvwAcc->viewport();
    const bool list = watched == lvwMsg || watched == lvwMsg->viewport();
    if (event->type() == QEvent::MouseButtonRelease) {
        // The filter sees the release before the view does. The zero timer puts the handler off
        // until the view has dealt with it, so the handler reads the settled selection.
        if (tree)
            QTimer::singleShot(0, this, &TMainForm::tvwAccClick);
        else if (list)
            QTimer::singleShot(0, this, &TMainForm::lvwMsgClick);
    } else if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Releasing any key in the tree lists the folder again, while the message list reacts to
        // Up, Down and Delete alone. Auto-repeat releases are skipped above, so holding an arrow
        // key loads one message at the end and not every row passed.
        if (tree && watched == tvwAcc) {
            tvwAccClick();
        } else if (list && watched == lvwMsg) {
            if (key == Qt::Key_Up || key == Qt::Key_Down)
                lvwMsgClick();
            else if (key == Qt::Key_Delete)
                actDeleteMsgExecute();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TMainForm::SelectedFolderName() const
{
    QTreeWidgetItem* node = tvwAcc->currentItem();
    // An empty name tells callers that no folder is selected; they give up on it. A current node
    // that is not selected counts as none.
    if (!node || !node->isSelected() || !isFolderNode(node))
        return {};
    return SysFolderName(node->text(0));
}

QString TMainForm::SelectedFolderDir() const
{
    const int account = SelectedAccountIndex();
    const QString folder = SelectedFolderName();
    if (account < 0 || folder.isEmpty())
        return {};
    // The path ends in a separator, and callers rely on it: lvwMsgClick appends the message name
    // directly, and the folder properties cut off exactly one character for display.
    return FolderDir(GetProfileDir(), Mails[static_cast<size_t>(account)].name, folder);
}

int TMainForm::SelectedRow() const
{
    // selectionModel is null until the view has a model, which counts here as nothing selected
    // (-1).
    const QModelIndexList rows = lvwMsg->selectionModel() ? lvwMsg->selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TMainForm::SelectRow(int row)
{
    if (row < 0 || row >= lvwMsgModel->rowCount()) {
        lvwMsg->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = lvwMsgModel->index(row, 0);
    // Whole rows have to be selected: SelectedRow asks selectedRows, which reports a row only when
    // all its columns are selected.
    lvwMsg->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvwMsg->scrollTo(index);
}

void TMainForm::ShowInPreview(const QString& folderDir, const QString& messageName)
{
    Preview->ShowMessage(folderDir, messageName);
}

void TMainForm::ClearPreview()
{
    // Does nothing while a row is selected, so a caller that wants the preview emptied must clear
    // the selection first, as selectAfterRemoval does.
    if (SelectedRow() >= 0)
        return;
    Preview->ClearPreview();
}

MailMessage& TMainForm::ShownMessage()
{
    return Preview->MailMsg();
}

void TMainForm::tvwAccClick()
{
    QTreeWidgetItem* node = tvwAcc->currentItem();
    if (!node || !node->isSelected())
        return;
    QTreeWidgetItem* root = tvwAcc->topLevelItem(0);
    // Numbers this listing. The number is raised for the root and for accounts too, so clicking
    // one of them also makes a listing still in progress give up.
    const int generation = ++m_listing;
    if (node == root || !node->parent() || node->parent() == root) {
        sbPanels[0]->setText(node == root || !node->parent() ? node->text(0) + u'\\'
                                                             : root->text(0) + u'\\' + node->text(0) + u'\\');
        lvwMsgModel->clear();
        // With no directory listed, a click on a column header is not remembered as the user's
        // order for a folder.
        m_listedDir.clear();
        m_clickedSort = false;
        return;
    }
    const int account = SelectedAccountIndex();
    const QString folder = SysFolderName(node->text(0));
    if (account < 0 || folder.isEmpty())
        return;
    const QString accountName = Mails[static_cast<size_t>(account)].name;
    const QString dir = FolderDir(GetProfileDir(), accountName, folder);
    // An order chosen by header click lasts while the same folder is listed again; another folder
    // starts from its stored sort.
    if (dir != m_listedDir)
        m_clickedSort = false;
    m_listedDir = dir;

    // Read in parts, painting in between; a newer click abandons this listing.
    NonNewTimer->stop();
    lvwMsgModel->clear();
    lvwMsg->setUpdatesEnabled(false);
    const QStringList names = MessageNames(dir);
    std::vector<MessageRow> rows;
    rows.reserve(static_cast<size_t>(names.size()));
    QPointer<TMainForm> self(this);
    // With 1000 names the parts are 400, 400 and 200. Events are handled after the first two; the
    // last part goes straight on to sorting.
    for (qsizetype from = 0; from < names.size(); from += kListChunk) {
        std::vector<MessageRow> part = ListMessages(dir, names.mid(from, kListChunk));
        std::move(part.begin(), part.end(), std::back_inserter(rows));
        if (from + kListChunk < names.size()) {
            // Clicks and keys are held back, but timers still run, among them a tvwAccClick queued
            // by the event filter, and the window itself may be destroyed. That is why self is
            // tested before m_listing, a member, is read.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!self || generation != m_listing)
                return;
        }
    }
    const FolderSort sort = ReadFolderSort(AccountDir(GetProfileDir(), accountName), folder);
    FolderSortColumn = sort.column;
    if (m_clickedSort) {
        // Listed again while shown (a delete, a restore, new mail): the order the user chose stays.
        SortRows(rows, SortColumn, SortAscending);
    } else {
        SortAscending = sort.ascending;
        // A column of -1 means no stored sort: the rows stay in the order MessageNames gave them.
        if (FolderSortColumn >= 0) {
            SortColumn = FolderSortColumn;
            SortRows(rows, SortColumn, SortAscending);
        }
    }
    lvwMsgModel->setIcons(MessageListIcons(MessageIconKindOf(folder)));
    lvwMsgModel->setRows(std::move(rows));
    lvwMsg->setUpdatesEnabled(true);

    sbPanels[0]->setText(root->text(0) + u'\\' + node->parent()->text(0) + u'\\' + node->text(0));
    sbPanels[1]->setText(FormatMsg(sTotalIn, {qint64(lvwMsgModel->rowCount())}));
    if (lvwMsgModel->rowCount() > 0) {
        // Selecting from code sends no mouse or key event through eventFilter, so lvwMsgClick has
        // to be called by hand to load the preview.
        SelectRow(0);
        lvwMsgClick();
    } else {
        ClearPreview();
    }
}

void TMainForm::lvwMsgClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString dir = SelectedFolderDir();
    if (dir.isEmpty())
        return;
    const QString name = lvwMsgModel->row(row).name();
    ShowInPreview(dir, name);
    // Marked read only after it stayed shown for a while; the mark goes to this
    // message, whatever row is selected by then.
    NonNewTimer->stop();
    m_unreadShown.clear();
    if (ShownMessage().field(QStringLiteral("Unread")) == u"1") {
        // Folder path and name without ".msg", the same form NonNewTimerTimer compares with and
        // then completes to a file name.
        m_unreadShown = dir + name;
        NonNewTimer->start();
    }
}

void TMainForm::NonNewTimerTimer()
{
    NonNewTimer->stop();
    // Takes the target and empties the member in one step, so one display can be marked as read
    // once at most.
    const QString target = std::exchange(m_unreadShown, QString());
    // Only while the preview still shows the message whose display started the
    // timer: MailMsg holds that message's header lines and no other's.
    if (target.isEmpty() || Preview->ShownFolderDir() + Preview->ShownMessageName() != target)
        return;
    // The row is looked for by path, since the list may have been sorted meanwhile. If another
    // folder is selected by now, no path matches and no icon changes, yet the header is still
    // saved.
    const QString dir = SelectedFolderDir();
    for (int i = 0; i < lvwMsgModel->rowCount(); ++i) {
        MessageRow& r = lvwMsgModel->row(i);
        // An odd icon number is the unread one of a pair and the even number just below it the
        // read one: 3 becomes 2. The test keeps a row already read from being lowered again.
        if (dir + r.name() == target && r.icon % 2 == 1) {
            --r.icon;
            lvwMsgModel->iconChanged(i);
        }
    }
    // Changes the preview's own message, which ShownMessage returns by reference, so a further
    // click on the same state of that object would no longer find "1" there.
    ShownMessage().setField(QStringLiteral("Unread"), QStringLiteral("0"));
    QString error;
    if (!ShownMessage().saveHeaders(target + QStringLiteral(".msg"), &error))
        ui::ErrorBox(this, error);
}

void TMainForm::lvwMsgColumnClick(int column)
{
    // The direction flips with every header click, also on a different column: after an ascending
    // sort by column 0, clicking column 2 sorts that one descending.
    SortAscending = !SortAscending;
    SortColumn = column;
    m_clickedSort = !m_listedDir.isEmpty();
    const int row = SelectedRow();
    // Remembered by name because sorting gives the message a new row number. SelectRow then moves
    // the selection without loading the preview again, as the message is still the same.
    const QString selectedName = row >= 0 ? lvwMsgModel->row(row).name() : QString();
    lvwMsgModel->sortRows(SortColumn, SortAscending);
    if (row >= 0) {
        for (int i = 0; i < lvwMsgModel->rowCount(); ++i) {
            if (lvwMsgModel->row(i).name() == selectedName) {
                SelectRow(i);
                break;
            }
        }
    }
}

void TMainForm::reportKeptFiles(const QStringList& kept, const QString& target)
{
    ui::ErrorBox(this, FormatMsg(sFilesNotMoved, {target, kept.join(QStringLiteral(", "))}));
}

void TMainForm::actDeleteMsgExecute()
{
    const int k = SelectedRow();
    const int account = SelectedAccountIndex();
    const QString folder = SelectedFolderName();
    if (k < 0 || account < 0 || folder.isEmpty())
        return;
    const QString accountName = Mails[static_cast<size_t>(account)].name;
    const QString name = lvwMsgModel->row(k).name();
    // Moving to Deleted can be undone with restore, so the question is asked only when the message
    // is already there and would be purged.
    if (folder == u"Deleted" && !confirmPurge(this))
        return;
    // Stopped before the files move: the pending mark holds the old path, and firing afterwards it
    // would save headers where the message no longer is.
    NonNewTimer->stop();
    if (folder != u"Deleted") {
        const QString target = FolderDir(GetProfileDir(), accountName, QStringLiteral("Deleted"));
        EnsureDir(target);
        // A name Deleted holds already (a message deleted before with the same
        // Message-ID) gives this one another name there, so the two never mix.
        MoveResult r;
        MoveMessageToFreeName(GetProfileDir(), name, accountName, folder, accountName, QStringLiteral("Deleted"), &r);
        if (!r.complete())
            reportKeptFiles(r.kept, target);
        if (!r.noteError.isEmpty())
            ui::ErrorBox(this, r.noteError);
    } else {
        PurgeMessage(GetProfileDir(), accountName, name);
    }
    // The new listing selects the first row by itself; selectAfterRemoval then moves on to the
    // neighbour of the removed message. k was taken before the move and still counts in the old
    // rows.
    tvwAccClick();
    selectAfterRemoval(k);
}

// The row that took the removed one's place, or the new last row.
void TMainForm::selectAfterRemoval(int k)
{
    const int count = lvwMsgModel->rowCount();
    if (count > 0) {
        // Of five rows, removing row 1 leaves four and selects row 1 again, the former row 2.
        // Removing row 4 selects row 3, as 4 is no longer below the count.
        const int row = k < count ? k : count - 1;
        SelectRow(row);
        lvwMsg->setFocus();
        lvwMsgClick();
    } else {
        lvwMsg->selectionModel()->clearSelection();
        ClearPreview();
    }
}

void TMainForm::actRestoreExecute()
{
    const int k = SelectedRow();
    const int account = SelectedAccountIndex();
    if (k < 0 || account < 0)
        return;
    const QString accountName = Mails[static_cast<size_t>(account)].name;
    const QString name = lvwMsgModel->row(k).name();
    // Asked before the move, while the message is still in Deleted under this name. The selected
    // row must belong to Deleted, because the move below takes the name from there whatever folder
    // is shown.
    const QString folder = RestoreFolder(GetProfileDir(), accountName, name);
    const QString target = FolderDir(GetProfileDir(), accountName, folder);
    // The folder the message came from may be gone by now, so it is made sure of before anything
    // is moved.
    EnsureDir(target);
    MoveResult r;
    MoveMessageToFreeName(GetProfileDir(), name, accountName, QStringLiteral("Deleted"), accountName, folder, &r);
    if (!r.complete())
        reportKeptFiles(r.kept, target);
    tvwAccClick();
    selectAfterRemoval(k);
}

void TMainForm::actSaveAsMsgExecute()
{
    const int k = SelectedRow();
    const QString dir = SelectedFolderDir();
    if (k < 0 || dir.isEmpty())
        return;
    const QString name = lvwMsgModel->row(k).name();
    // ChooseSaveMessageFile, when set, replaces the file dialog. Either way an empty path means no
    // file was chosen, and nothing is written.
    QString path = ChooseSaveMessageFile
        ? ChooseSaveMessageFile(name)
        : QFileDialog::getSaveFileName(this, QString(), name, QStringLiteral("E-mail messages (*.msg *.eml)"));
    if (path.isEmpty())
        return;
    // "letter" becomes "letter.msg" and "letter.eml" stays. The suffix is whatever follows the
    // last dot, so "offer 1.2" counts as having one.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".msg");
    MailMessage m;
    QString error;
    // The message is put together completely before the chosen file is opened for writing, so a
    // failure here leaves an existing file as it was.
    if (!AssembleStoredMessage(m, dir, name, AssemblyPurpose::SaveOrShow, &error)) {
        ui::ErrorBox(this, error);
        return;
    }
    if (!WriteWholeFile(path, m.toBytes(), &error, ExistingFile::Users))
        ui::ErrorBox(this, error);
}

void TMainForm::actViewSrcCodeExecute()
{
    const int k = SelectedRow();
    const QString dir = SelectedFolderDir();
    if (k < 0 || dir.isEmpty())
        return;
    MailMessage m;
    QString error;
    if (!AssembleStoredMessage(m, dir, lvwMsgModel->row(k).name(), AssemblyPurpose::SaveOrShow, &error)) {
        ui::ErrorBox(this, error);
        return;
    }
    // The window is a child of the main window and goes with it at the latest. It is shown without
    // blocking, so several sources can be open side by side.
    auto* source = new TSourceForm(this);
    source->setObjectName(QStringLiteral("SourceForm"));
    source->setWindowTitle(FormatMsg(sSrcCapt, {lvwMsgModel->row(k).texts[0]}));
    QStringList lines;
    // Splitting at the line feed leaves the carriage return of a CRLF ending on each line, which
    // is cut here: "a\r\nb" gives "a" and "b". Bytes that are not valid UTF-8 appear as
    // replacement characters, in this view only.
    for (const QByteArray& l : m.toBytes().split('\n'))
        lines.append(QString::fromUtf8(l.endsWith('\r') ? l.chopped(1) : l));
    source->SetSource(lines);
    source->show();
}

void TMainForm::actFolderPropsExecute()
{
    const int account = SelectedAccountIndex();
    QTreeWidgetItem* node = tvwAcc->currentItem();
    if (account < 0 || !isFolderNode(node))
        return;
    const QString accountName = Mails[static_cast<size_t>(account)].name;
    const QString folder = SysFolderName(node->text(0));
    const QString path = FolderDir(GetProfileDir(), accountName, folder);
    TFolderPropsDialog dialog(accountName + u'\\' + node->text(0), this);
    dialog.lblName->setText(node->text(0));
    dialog.lblDisc->setText(FolderDescription(node->text(0)));
    dialog.edPlaces->setText(QDir::toNativeSeparators(path.chopped(1)));
    dialog.edSize->setText(SizeToStr(GetFolderSize(path)));
    const QString accountDir = AccountDir(GetProfileDir(), accountName);
    const FolderSort sort = ReadFolderSort(accountDir, folder);
    // Entry 0 of the box stands for no sort, so the index is the column plus one: -1 selects entry
    // 0, column 2 entry 3. qBound keeps a stored column outside the list from selecting nothing.
    dialog.cboSortType->setCurrentIndex(qBound(0, sort.column + 1, dialog.cboSortType->count() - 1));
    (sort.ascending ? dialog.rbAB : dialog.rbBA)->setChecked(true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    // Turns the index back into a column, entry 0 into -1. The shown list is not sorted again
    // here; tvwAccClick reads the stored sort at the next listing, where an order chosen by header
    // click still goes first.
    if (!WriteFolderSort(accountDir, folder, {dialog.cboSortType->currentIndex() - 1, dialog.rbAB->isChecked()}, &error))
        ui::ErrorBox(this, error);
}

} // namespace mirelo
