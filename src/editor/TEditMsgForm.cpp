/*
 * Runs the message editor window: a header grid and attachment list above a stack of two pages,
 * plain text and HTML, all driven by actions. The constructor builds actions, controls and menus
 * in that order, then makes the HTML engine, which may fail and leave wbHTML null. A timer keeps
 * actions and font boxes in step with the page and caret. Closing, deleting and saving for
 * recovery all yield to the engine's waits, and closing and deleting also to a running send,
 * tracked by m_closing, m_closeAsked and m_sending. Keys pass through an application-wide filter
 * and then event(), which share m_takenKey so that a shortcut runs once and does not reach a
 * control as well.
 */
#include "editor/TEditMsgForm.h"

#include <QScopedValueRollback>

#include "addressbook/AddressCompleter.h"
#include "addressbook/TAdBookForm.h"
#include "ui/Dialogs.h"
#include "settings/Options.h"
#include "ui/ViewStyleUi.h"
#include "editor/EditorCore.h"
#include "editor/Recovery.h"
#include "editor/THTMLFindBar.h"
#include "html/EngineWait.h"
#include "html/HtmlEditor.h"
#include "html/HtmlLoader.h"
#include "lang/ApplyLanguage.h"
#include "lang/Lang.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "viewer/AttachmentList.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <QtDebug>

namespace mirelo {

// The editor last activated, or the one whose address button was last clicked. It keeps naming
// that editor after the focus goes to a window of another kind.
QPointer<TEditMsgForm> ActiveEditor;
QPointer<TEditMsgForm> EditorSending;

namespace {
// These follow the order in which createControls adds the pages, and they equal the tags of the
// text and HTML formats. actFormatTextExecute compares tag and page directly, so neither can
// change alone.
constexpr int kTextPage = 0;
constexpr int kHtmlPage = 1;
// Row numbers in the order of the keys array in createControls; moving a key there means changing
// these too.
constexpr int kAddressRows[] = {1, 2, 3}; // seTo, seCC, seBCC

// The cell widget is a container with the edit box in it, so the box is looked up among its
// children. A row out of range or without a cell widget gives null.
QLineEdit* valueEdit(const QTableWidget* grid, int row)
{
    QWidget* cell = grid->cellWidget(row, 1);
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}
} // namespace

// Sits on the application and hands its events to keyFilter; the form's own eventFilter serves
// just the attachment list. As a child of the form it is deleted with it, and Qt then drops it
// from the application's filters.
class EditorKeyFilter final : public QObject
{
public:
    explicit EditorKeyFilter(TEditMsgForm* form)
        : QObject(form)
        , m_form(form)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override { return m_form->keyFilter(watched, event); }

private:
    TEditMsgForm* m_form;
};

TEditMsgForm::TEditMsgForm(QWidget* owner)
    : QMainWindow(owner)
{
    setObjectName(QStringLiteral("EditMsgForm"));
    // An accepted close also asks for deletion, so pointers to an editor kept elsewhere must
    // notice it going, as the QPointers above do. The request passes through event(), which can
    // put it off.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Повідомлення"));
    // The order matters: the toolbars in createControls take actions that must exist, and
    // createMenus hangs a menu on btnTable, which createControls makes.
    createActions();
    createControls();
    createMenus();
    ApplyLanguage(this);
    LoadWindowPos();
    const QList<QAction*> all = findChildren<QAction*>();
    // Done after ApplyLanguage, so the tooltips are made from the texts the actions have then,
    // without the ampersands that mark access keys.
    for (QAction* a : all)
        a->setToolTip(StripAmpersands(a->text()));
    fillFontList();
    // Makes the message agree with the action checked at the start: tag 3 is stored as priority 2.
    TmpMsg.setPriority(actPri3->data().toInt() - 1);

    // The text box looks like the main window's text view.
    ApplyViewStyle(txtPlain, ReadViewOptions(IniFile(ConfigFilePath(GetProfileDir()))).text);

    QString error;
    // Null when the engine cannot be made. The window still opens then, with the reason in the
    // log, so code using wbHTML has to test it first.
    wbHTML = CreateHtmlEditor(pageHtml, &error);
    if (wbHTML) {
        pageHtml->layout()->addWidget(wbHTML->widget());
        wbHTML->setErrorHandler([this](const QString& text) {
            // One box per command: what follows a failure in it is not run. The idle
            // update asks again in a moment and never shows a box.
            if (!m_idle && !std::exchange(m_failed, true))
                ui::ErrorBox(this, text);
        });
        wbHTML->setContextMenu([this](const QPoint& pos) { showHtmlMenu(pos); });
        findBar->setEditor(wbHTML);
    } else {
        qWarning().noquote() << error;
    }
    // Matches the HTML format checked in createActions; page and checked format must agree from
    // the start.
    nbMsg->setCurrentIndex(kHtmlPage);

    // The idle update: the actions follow the page shown, the boxes the caret.
    auto* idle = new QTimer(this);
    idle->setInterval(400);
    connect(idle, &QTimer::timeout, this, [this] {
        // Puts back the former value, not simply false, so the nested rollback in actBoldUpdate
        // does not end the quiet too early.
        const QScopedValueRollback<bool> quiet(m_idle, true);
        if (isActiveWindow() && !m_closing)
            UpdateActions();
    });
    idle->start();
    // Sets the states at once, so the window does not show stale ones until the first tick after
    // 400 ms.
    UpdateActions();
    // Sees each key before the control it goes to (keyFilter).
    qApp->installEventFilter(new EditorKeyFilter(this));
    setupComposing();
}

TEditMsgForm::~TEditMsgForm()
{
    // A QPointer is cleared only in the base destructors, which run after this body. Reset here,
    // it cannot lead other code to a half-destroyed editor.
    if (ActiveEditor == this)
        ActiveEditor = nullptr;
    if (EditorSending == this)
        EditorSending = nullptr;
    // Filed copies hold their own; a recovery file left by a crash still has it.
    if (!ForwardFile.isEmpty() && !QFileInfo::exists(RecoveryFile))
        QFile::remove(ForwardFile);
}

void TEditMsgForm::createActions()
{
    // One row per action: the member to fill, its object name, caption, key and icon. An empty key
    // means no shortcut, and SP_CustomBase stands for no icon.
    struct Def {
        QAction** action;
        const char* name;
        const char* caption;
        QKeySequence key;
        QStyle::StandardPixmap icon;
    };
    const Def defs[] = {
        {&actSendNow, "actSendNow", "Відправити зараз", QKeySequence(Qt::ALT | Qt::Key_S), QStyle::SP_DialogYesButton},
        {&actSendLater, "actSendLater", "Відправити потім", QKeySequence(Qt::ALT | Qt::Key_L), QStyle::SP_DialogSaveButton},
        {&actSaveAs, "actSaveAs", "Зберегти як...", QKeySequence(Qt::CTRL | Qt::Key_S), QStyle::SP_DriveFDIcon},
        {&actPrint, "actPrint", "Друк...", QKeySequence(Qt::CTRL | Qt::Key_P), QStyle::SP_FileDialogDetailedView},
        {&actClose, "actClose", "Закрити", QKeySequence(Qt::ALT | Qt::Key_F4), QStyle::SP_DialogCloseButton},
        {&actUndo, "actUndo", "Відміна", QKeySequence(Qt::CTRL | Qt::Key_Z), QStyle::SP_ArrowBack},
        {&actCut, "actCut", "Вирізати", QKeySequence(Qt::CTRL | Qt::Key_X), QStyle::SP_CustomBase},
        {&actCopy, "actCopy", "Копіювати", QKeySequence(Qt::CTRL | Qt::Key_C), QStyle::SP_CustomBase},
        {&actPaste, "actPaste", "Вставити", QKeySequence(Qt::CTRL | Qt::Key_V), QStyle::SP_CustomBase},
        {&actDelete, "actDelete", "Видалити", {}, QStyle::SP_CustomBase},
        {&actSelectAll, "actSelectAll", "Вибрати все", QKeySequence(Qt::CTRL | Qt::Key_A), QStyle::SP_CustomBase},
        {&actFind, "actFind", "Знайти в документі...", QKeySequence(Qt::CTRL | Qt::Key_F), QStyle::SP_FileDialogContentsView},
        {&actAddAttach, "actAddAttach", "Додати...", {}, QStyle::SP_FileIcon},
        {&actDelAttach, "actDelAttach", "Видалити", {}, QStyle::SP_CustomBase},
        {&actFormatText, "actFormatText", "Звичайний текст", {}, QStyle::SP_CustomBase},
        {&actFormatHTML, "actFormatHTML", "HTML", {}, QStyle::SP_CustomBase},
        {&actFormatTxtHTML, "actFormatTxtHTML", "Текст і HTML", {}, QStyle::SP_CustomBase},
        {&actPri5, "actPri5", "Дуже важливе!", {}, QStyle::SP_CustomBase},
        {&actPri4, "actPri4", "Важливе", {}, QStyle::SP_CustomBase},
        {&actPri3, "actPri3", "Звичайне", {}, QStyle::SP_CustomBase},
        {&actPri2, "actPri2", "Нижче середнього", {}, QStyle::SP_CustomBase},
        {&actPri1, "actPri1", "Неважливе", {}, QStyle::SP_CustomBase},
        {&Action1, "Action1", "Action1", {}, QStyle::SP_CustomBase},
        {&actBold, "actBold", "Товстий", {}, QStyle::SP_CustomBase},
        {&actItalic, "actItalic", "Похилений", {}, QStyle::SP_CustomBase},
        {&actUnderline, "actUnderline", "Підкреслиний", {}, QStyle::SP_CustomBase},
        {&actTxtColor, "actTxtColor", "Колір тексту", {}, QStyle::SP_CustomBase},
        {&actBk, "actBk", "Фон листа...", {}, QStyle::SP_CustomBase},
        {&actInsertImage, "actInsertImage", "Зображення...", {}, QStyle::SP_CustomBase},
        {&actInsertLink, "actInsertLink", "Гіпер-посилання...", {}, QStyle::SP_CustomBase},
        {&actInsertTable, "actInsertTable", "Нова таблиця...", {}, QStyle::SP_CustomBase},
        {&actDeleteTable, "actDeleteTable", "Видалити таблицю", {}, QStyle::SP_CustomBase},
        {&actTableAddString, "actTableAddString", "Додати строку", {}, QStyle::SP_CustomBase},
        {&actTableAddCols, "actTableAddCols", "Додати колонку", {}, QStyle::SP_CustomBase},
        {&actTableDelString, "actTableDelString", "Видалити строку", {}, QStyle::SP_CustomBase},
        {&actTableDelCols, "actTableDelCols", "Видалити колонку", {}, QStyle::SP_CustomBase},
        {&actTableProps, "actTableProps", "Параметри таблиці...", {}, QStyle::SP_CustomBase},
        {&actAlignLeft, "actAlignLeft", "По лівому краю", {}, QStyle::SP_CustomBase},
        {&actAlignCenter, "actAlignCenter", "По центру", {}, QStyle::SP_CustomBase},
        {&actAlignRight, "actAlignRight", "По правому краю", {}, QStyle::SP_CustomBase},
        {&actHR, "actHR", "Горизонтальна пряма", {}, QStyle::SP_CustomBase},
    };
    for (const Def& d : defs) {
        auto* a = new QAction(QString::fromUtf8(d.caption), this);
        a->setObjectName(QString::fromLatin1(d.name));
        if (!d.key.isEmpty())
            a->setShortcut(d.key);
        if (d.icon != QStyle::SP_CustomBase)
            a->setIcon(style()->standardIcon(d.icon));
        *d.action = a;
    }
    // Usable only while the HTML page is shown; UpdateActions switches the whole list. Find
    // belongs here because its bar searches the HTML editor.
    HtmlActions = {actBold, actItalic, actUnderline, actTxtColor, actBk, actInsertImage, actInsertLink,
                   actInsertTable, actDeleteTable, actTableAddString, actTableAddCols, actTableDelString,
                   actTableDelCols, actTableProps, actAlignLeft, actAlignCenter, actAlignRight, actHR, actFind};

    grpFormat = new QActionGroup(this);
    // Tags run 0, 1, 2 for text, HTML and both. FormatTag returns them, and the first two double
    // as page numbers.
    int tag = 0;
    for (QAction* a : {actFormatText, actFormatHTML, actFormatTxtHTML}) {
        a->setCheckable(true);
        a->setData(tag++);
        grpFormat->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { actFormatTextExecute(a); });
    }
    // setChecked does not emit triggered, so actFormatTextExecute does not run here, where the
    // pages it needs do not exist yet.
    actFormatHTML->setChecked(true);
    grpPriority = new QActionGroup(this);
    // Tags run against the numbers in the names: actPri5 has 1 and actPri1 has 5. actPri1Execute
    // stores the tag less one, so the most important level is stored as 0 and the least as 4.
    tag = 1;
    for (QAction* a : {actPri5, actPri4, actPri3, actPri2, actPri1}) {
        a->setCheckable(true);
        a->setData(tag++);
        grpPriority->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { actPri1Execute(a); });
    }
    actPri3->setChecked(true);

    connect(actClose, &QAction::triggered, this, &QWidget::close);
    connect(actUndo, &QAction::triggered, this, [this] { txtPlain->undo(); });
    connect(actCut, &QAction::triggered, this, &TEditMsgForm::actCutExecute);
    connect(actCopy, &QAction::triggered, this, &TEditMsgForm::actCopyExecute);
    connect(actPaste, &QAction::triggered, this, &TEditMsgForm::actPasteExecute);
    connect(actDelete, &QAction::triggered, this, &TEditMsgForm::actDeleteExecute);
    connect(actSelectAll, &QAction::triggered, this, &TEditMsgForm::actSelectAllExecute);
    connect(actPrint, &QAction::triggered, this, &TEditMsgForm::actPrintExecute);
    connect(actFind, &QAction::triggered, this, &TEditMsgForm::actFindExecute);
    connect(actAddAttach, &QAction::triggered, this, &TEditMsgForm::actAddAttachExecute);
    connect(actDelAttach, &QAction::triggered, this, &TEditMsgForm::actDelAttachExecute);
    connect(Action1, &QAction::triggered, this, &TEditMsgForm::actBoldUpdate);
    connect(actBold, &QAction::triggered, this, &TEditMsgForm::actBoldExecute);
    connect(actItalic, &QAction::triggered, this, &TEditMsgForm::actItalicExecute);
    connect(actUnderline, &QAction::triggered, this, &TEditMsgForm::actUnderlineExecute);
    connect(actTxtColor, &QAction::triggered, this, &TEditMsgForm::actTxtColorExecute);
    connect(actBk, &QAction::triggered, this, &TEditMsgForm::actBkExecute);
    connect(actInsertImage, &QAction::triggered, this, &TEditMsgForm::actInsertImageExecute);
    connect(actInsertLink, &QAction::triggered, this, &TEditMsgForm::actInsertLinkExecute);
    connect(actInsertTable, &QAction::triggered, this, &TEditMsgForm::actInsertTableExecute);
    connect(actDeleteTable, &QAction::triggered, this, &TEditMsgForm::actDeleteTableExecute);
    connect(actTableAddString, &QAction::triggered, this, &TEditMsgForm::actTableAddStringExecute);
    connect(actTableAddCols, &QAction::triggered, this, &TEditMsgForm::actTableAddColsExecute);
    connect(actTableDelString, &QAction::triggered, this, &TEditMsgForm::actTableDelStringExecute);
    connect(actTableDelCols, &QAction::triggered, this, &TEditMsgForm::actTableDelColsExecute);
    connect(actTableProps, &QAction::triggered, this, &TEditMsgForm::actTablePropsExecute);
    connect(actAlignLeft, &QAction::triggered, this, &TEditMsgForm::actAlignLeftExecute);
    connect(actAlignCenter, &QAction::triggered, this, &TEditMsgForm::actAlignCenterExecute);
    connect(actAlignRight, &QAction::triggered, this, &TEditMsgForm::actAlignRightExecute);
    connect(actHR, &QAction::triggered, this, &TEditMsgForm::actHRExecute);
    // Puts the actions on the window itself: event() looks for a pressed shortcut in actions(),
    // and one missing there would not be found.
    addActions(findChildren<QAction*>());
}

void TEditMsgForm::createMenus()
{
    QMenuBar* bar = menuBar();
    // Without a parent the menu goes on the menu bar, otherwise it becomes a submenu at the
    // parent's current end, so the place of the call among the addActions lines sets its position.
    auto menu = [this, bar](const char* name, const char* title, QMenu* parent = nullptr) {
        QMenu* m = parent ? parent->addMenu(QString::fromUtf8(title)) : bar->addMenu(QString::fromUtf8(title));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("_item"));
        Q_UNUSED(this);
        return m;
    };
    QMenu* n1 = menu("N1", "Файл");
    n1->addActions({actSendNow, actSendLater});
    n1->addSeparator();
    n1->addActions({actSaveAs, actPrint});
    n1->addSeparator();
    n1->addAction(actClose);
    QMenu* n2 = menu("N2", "Правка");
    n2->addAction(actUndo);
    n2->addSeparator();
    n2->addActions({actCut, actCopy, actPaste, actDelete});
    n2->addSeparator();
    n2->addAction(actSelectAll);
    n2->addSeparator();
    n2->addAction(actFind);
    QMenu* n29 = menu("N29", "Формат");
    n29->addActions({actBold, actItalic, actUnderline});
    n29->addSeparator();
    n29->addActions({actInsertImage, actInsertLink});
    QMenu* n53 = menu("N53", "Таблиці", n29);
    n53->addActions({actInsertTable, actDeleteTable});
    n53->addSeparator();
    n53->addActions({actTableAddString, actTableAddCols, actTableDelString, actTableDelCols});
    n53->addSeparator();
    n53->addAction(actTableProps);
    // The same menu object serves as submenu of the format menu and as drop-down of the toolbar
    // button, so a change to it shows in both.
    btnTable->setMenu(n53);
    n29->addSeparator();
    n29->addActions({actTxtColor, actBk});
    n29->addSeparator();
    QMenu* n67 = menu("N67", "Вирівняти", n29);
    n67->addActions({actAlignLeft, actAlignCenter, actAlignRight});
    n29->addAction(actHR);
    QMenu* n5 = menu("N5", "Параметри листа");
    QMenu* n22 = menu("N22", "Формат (HTML/Текст)", n5);
    n22->addAction(actFormatTxtHTML);
    n22->addSeparator();
    n22->addActions({actFormatText, actFormatHTML});
    QMenu* n24 = menu("N24", "Прикріпити файли", n5);
    n24->addActions({actAddAttach, actDelAttach});
    QMenu* n26 = menu("N26", "Пріоритет листа", n5);
    n26->addActions({actPri5, actPri4, actPri3, actPri2, actPri1});
    QMenu* n40 = menu("N40", "Допомога");
    // The main window's own help actions, when it is the owner.
    if (QWidget* owner = parentWidget())
        for (const char* name : {"actHelp", "actHomepage", "actFeedback", "actAbout"})
            if (auto* a = owner->findChild<QAction*>(QString::fromLatin1(name)))
                n40->addAction(a);
}

void TEditMsgForm::createControls()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->addActions({actSendNow, actSendLater});
    ToolBar1->addSeparator();
    ToolBar1->addAction(actPrint);
    ToolBar1->addSeparator();
    ToolBar1->addActions({actUndo, actCut, actCopy, actPaste});
    ToolBar1->addSeparator();
    ToolBar1->addAction(actAddAttach);

    // Header panel: the grid and, right of a splitter, the attachment list.
    vleHeaders = new QTableWidget(7, 2);
    vleHeaders->setObjectName(QStringLiteral("vleHeaders"));
    vleHeaders->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    vleHeaders->verticalHeader()->hide();
    vleHeaders->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    vleHeaders->horizontalHeader()->setStretchLastSection(true);
    vleHeaders->setColumnWidth(0, 150);
    vleHeaders->setMinimumHeight(136);
    vleHeaders->verticalHeader()->setDefaultSectionSize(18);
    // The array gives the row order. The texts become column 0, by which HeaderValue and
    // SetHeaderValue find a row later.
    const QString* keys[] = {&seSubject, &seTo, &seCC, &seBCC, &seFrom, &seReply, &seOrg};
    QFont bold = vleHeaders->font();
    bold.setBold(true);
    for (int row = 0; row < 7; ++row) {
        auto* key = new QTableWidgetItem(*keys[row]);
        // Enabled but neither selectable nor editable, so the key that serves for the lookup
        // cannot be typed over.
        key->setFlags(Qt::ItemIsEnabled);
        key->setFont(bold);
        vleHeaders->setItem(row, 0, key);
        // Always in edit mode: every value is an edit box.
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* edit = new QLineEdit(cell);
        edit->setFrame(false);
        layout->addWidget(edit);
        // Only To, CC and BCC get address completion and a "..." button; the button carries its
        // row, from which the address book learns which key to fill.
        if (std::find(std::begin(kAddressRows), std::end(kAddressRows), row) != std::end(kAddressRows)) {
            auto* button = new QToolButton(cell);
            button->setText(QStringLiteral("..."));
            button->setObjectName(QStringLiteral("btnAddress%1").arg(row));
            AttachAddressCompleter(edit);
            connect(button, &QToolButton::clicked, this, [this, row] { vleHeadersEditButtonClick(row); });
            layout->addWidget(button);
        }
        // The table takes ownership of the cell widget, and the edit box and button go with it.
        vleHeaders->setCellWidget(row, 1, cell);
    }

    lvwAttach = NewAttachmentList(QSize(16, 16));
    lvwAttach->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lvwAttach->setToolTip(QStringLiteral("Attached files"));
    lvwAttach->setContextMenuPolicy(Qt::CustomContextMenu);
    pmnuAttach = new QMenu(this);
    pmnuAttach->setObjectName(QStringLiteral("pmnuAttach"));
    pmnuAttach->addActions({actAddAttach, actDelAttach});
    connect(lvwAttach, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmnuAttach->exec(lvwAttach->viewport()->mapToGlobal(pos)); });
    // Lets eventFilter see the Delete key in the list, as actDelAttach has no shortcut of its own.
    lvwAttach->installEventFilter(this);

    pnlHeaders = new QSplitter(Qt::Horizontal);
    pnlHeaders->setObjectName(QStringLiteral("pnlHeaders"));
    pnlHeaders->addWidget(vleHeaders);
    pnlHeaders->addWidget(lvwAttach);
    pnlHeaders->setStretchFactor(0, 3);
    pnlHeaders->setStretchFactor(1, 1);
    pnlHeaders->setFixedHeight(138);

    nbMsg = new QStackedWidget;
    nbMsg->setObjectName(QStringLiteral("nbMsg"));
    txtPlain = new QPlainTextEdit;
    txtPlain->setObjectName(QStringLiteral("txtPlain"));
    txtPlain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Must be added before pageHtml: the order gives the pages the numbers kTextPage and
    // kHtmlPage.
    nbMsg->addWidget(txtPlain);
    pageHtml = new QWidget;
    pageHtml->setObjectName(QStringLiteral("pageHtml"));
    auto* htmlLayout = new QVBoxLayout(pageHtml);
    htmlLayout->setContentsMargins(0, 0, 0, 0);
    htmlLayout->setSpacing(0);
    // Needs pageHtml, which becomes the toolbar's parent. The constructor later adds the engine's
    // widget to this layout, so it comes below the toolbar and find bar.
    createHtmlToolbar();
    htmlLayout->addWidget(tbHTML);
    findBar = new THTMLFindBar(pageHtml);
    findBar->hide();
    htmlLayout->addWidget(findBar);
    nbMsg->addWidget(pageHtml);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlHeaders);
    layout->addWidget(nbMsg, 1);
    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("sbEditMsg"));
}

void TEditMsgForm::createHtmlToolbar()
{
    tbHTML = new QToolBar(pageHtml);
    tbHTML->setObjectName(QStringLiteral("tbHTML"));
    cboFont = new QComboBox(tbHTML);
    cboFont->setObjectName(QStringLiteral("cboFont"));
    cboFont->setEditable(true);
    // A font name typed by hand is used but not added to the list.
    cboFont->setInsertPolicy(QComboBox::NoInsert);
    cboFont->setFixedWidth(145);
    // textActivated comes from a user's choice only, so showing the caret's font in the box does
    // not set that font on the selection.
    connect(cboFont, &QComboBox::textActivated, this, &TEditMsgForm::cboFontChange);
    cboSize = new QSpinBox(tbHTML);
    cboSize->setObjectName(QStringLiteral("cboSize"));
    cboSize->setRange(1, 7);
    cboSize->setValue(3);
    cboSize->setToolTip(QStringLiteral("HTML-Розмір (від 1 до 7)"));
    // Connected after the start value is set, as valueChanged also fires for values set by code.
    // For the same reason actBoldUpdate has to block the signals of this box.
    connect(cboSize, &QSpinBox::valueChanged, this, &TEditMsgForm::cboSizeChange);
    tbHTML->addWidget(cboFont);
    tbHTML->addWidget(cboSize);
    tbHTML->addActions({actBold, actItalic, actUnderline, actTxtColor, actBk, actInsertImage, actInsertLink});
    btnTable = new QToolButton(tbHTML);
    btnTable->setObjectName(QStringLiteral("btnTable"));
    // A click on the button inserts a table, while its arrow opens the menu that createMenus
    // attaches.
    btnTable->setDefaultAction(actInsertTable);
    btnTable->setPopupMode(QToolButton::MenuButtonPopup);
    tbHTML->addWidget(btnTable);
    tbHTML->addActions({actAlignLeft, actAlignCenter, actAlignRight, actHR});
}

void TEditMsgForm::fillFontList()
{
    QStringList families = QFontDatabase::families();
    families.removeDuplicates();
    families.sort(Qt::CaseInsensitive);
    cboFont->addItems(families);
    // indexOf gives -1 when the font is not installed, which selects nothing; the box then starts
    // with empty text.
    cboFont->setCurrentIndex(families.indexOf(QStringLiteral("MS Sans Serif")));
    if (cboFont->currentIndex() < 0)
        cboFont->setEditText(QString());
}

// --- header rows and attachments ---------------------------------------------

QStringList TEditMsgForm::HeaderKeys() const
{
    // Built from the grid at each call, with list index equal to row number, so lookups follow the
    // key texts as they now stand.
    QStringList keys;
    for (int row = 0; row < vleHeaders->rowCount(); ++row)
        keys << vleHeaders->item(row, 0)->text();
    return keys;
}

// An unknown key gives an empty string, the same as an empty row, so a caller cannot tell the two
// apart. With equal keys the first row would win.
QString TEditMsgForm::HeaderValue(const QString& key) const
{
    const int row = HeaderKeys().indexOf(key);
    QLineEdit* edit = row < 0 ? nullptr : valueEdit(vleHeaders, row);
    return edit ? edit->text() : QString();
}

// A key that is in no row is passed over silently.
void TEditMsgForm::SetHeaderValue(const QString& key, const QString& value)
{
    const int row = HeaderKeys().indexOf(key);
    if (QLineEdit* edit = row < 0 ? nullptr : valueEdit(vleHeaders, row))
        edit->setText(value);
}

void TEditMsgForm::vleHeadersEditButtonClick(int row)
{
    // Set before the pick starts, so ActiveEditor names this window even if another editor was
    // activated last. Without an address book the click does nothing more.
    ActiveEditor = this;
    if (AdBookForm)
        AdBookForm->StartPick(HeaderKeys().value(row), this);
}

void TEditMsgForm::AddAttachment(const QString& path, const QString& caption)
{
    // The absolute path keeps the row valid if the working directory changes. With no caption,
    // "docs/plan.txt" shows as "plan.txt".
    const QFileInfo info(path);
    AddAttachmentRow(lvwAttach, caption.isEmpty() ? info.fileName() : caption, info.absoluteFilePath());
}

QStringList TEditMsgForm::AttachmentPaths() const
{
    QStringList paths;
    // Paths come in the order of the list, read from column 1; the caption in column 0 can differ
    // from the file's name.
    for (int i = 0; i < lvwAttach->topLevelItemCount(); ++i)
        paths << lvwAttach->topLevelItem(i)->text(1);
    return paths;
}

void TEditMsgForm::actAddAttachExecute()
{
    // An empty path means the user cancelled.
    const QString path = chooseOpenFile(QString(), sAllFilesFilter);
    if (!path.isEmpty())
        AddAttachment(path);
}

void TEditMsgForm::actDelAttachExecute()
{
    // The list must have the focus, so the command does nothing while the user is typing
    // elsewhere. An item can be current without being selected, hence both tests. Deleting a tree
    // item also takes it out of the tree.
    if (lvwAttach->hasFocus() && lvwAttach->currentItem() && lvwAttach->currentItem()->isSelected())
        delete lvwAttach->currentItem();
}

bool TEditMsgForm::eventFilter(QObject* watched, QEvent* event)
{
    // The key is acted on but not consumed; the release still goes on to the base class and the
    // list.
    if (watched == lvwAttach && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
        actDelAttachExecute();
    return QMainWindow::eventFilter(watched, event);
}

// --- format, priority, pages -------------------------------------------------

int TEditMsgForm::ShownPage() const
{
    return nbMsg->currentIndex();
}

int TEditMsgForm::FormatTag() const
{
    // HTML is also the answer when no format is checked, in line with the page shown at the start.
    return grpFormat->checkedAction() ? grpFormat->checkedAction()->data().toInt() : FormatHtml;
}

int TEditMsgForm::PriorityTag() const
{
    return grpPriority->checkedAction() ? grpPriority->checkedAction()->data().toInt() : 3;
}

void TEditMsgForm::actFormatTextExecute(QAction* action)
{
    // A click has checked it already; this serves calls made from code, so that FormatTag is right
    // either way.
    action->setChecked(true);
    const int tag = action->data().toInt();
    const int shown = ShownPage();
    // Only a real change of page goes on from here. HTML and text with HTML share one page, so
    // switching between those two converts nothing and leaves the content alone.
    if (tag == shown || (shown == kHtmlPage && tag == FormatTextHtml))
        return;
    if (tag == FormatText) {
        txtPlain->clear();
        if (wbHTML) {
            // The engine's text is had by selecting everything and reading the selection, which
            // drops the formatting. The selection is removed afterwards so it does not stay behind
            // on the page.
            wbHTML->execCommand(QStringLiteral("selectall"));
            txtPlain->setPlainText(wbHTML->selectionText());
            wbHTML->execCommand(QStringLiteral("Unselect"));
        }
        nbMsg->setCurrentIndex(kTextPage);
    } else {
        const QString text = txtPlain->toPlainText();
        // split would make one empty line out of empty text, so that case gets an empty list;
        // "a\nb" gives two lines.
        const QStringList lines = text.isEmpty() ? QStringList() : text.split(u'\n');
        if (wbHTML)
            wbHTML->loadHtml(TextLinesToHtmlPage(lines));
        // For text with HTML the box keeps its text next to the page made from it; for HTML alone
        // it is emptied.
        if (tag == FormatHtml)
            txtPlain->clear();
        nbMsg->setCurrentIndex(kHtmlPage);
    }
    UpdateActions();
}

void TEditMsgForm::actPri1Execute(QAction* action)
{
    action->setChecked(true);
    TmpMsg.setPriority(action->data().toInt() - 1);
}

void TEditMsgForm::UpdateActions()
{
    const bool html = ShownPage() == kHtmlPage;
    for (QAction* a : std::as_const(HtmlActions))
        a->setEnabled(html);
    // The undo action works on the text box alone, so it is off while the HTML page is shown. The
    // shortcut is then not taken by event() and stays with the HTML surface.
    actUndo->setEnabled(!html);
    // The find bar searches the HTML editor and has nothing to work on when the text page is
    // shown.
    if (!html && findBar->isVisible())
        findBar->hide();
    actBoldUpdate();
}

void TEditMsgForm::actBoldUpdate()
{
    // Also set here because the constructor, a change of format and Action1 come in without the
    // timer; an engine error while merely reading the caret should show no box.
    const QScopedValueRollback<bool> idle(m_idle, true);
    // Inside a wait of the engine (a command's, or a timer run meanwhile) it
    // would only wait for that one to end; the next idle tick asks again.
    if (EngineBusy() || !wbHTML || !wbHTML->hasDocument() || ShownPage() != kHtmlPage
        || wbHTML->selectionKind() == HtmlEditor::Selection::Element)
        return;
    const QString size = wbHTML->queryCommandValue(QStringLiteral("FontSize"));
    if (!size.isEmpty()) {
        // Without the block, showing the caret's size would run cboSizeChange and apply it as a
        // command. An empty answer leaves the box as it is, and one that is no number reads as 0,
        // which the range turns into 1.
        const QSignalBlocker block(cboSize);
        cboSize->setValue(size.toInt());
    }
    const QString font = wbHTML->queryCommandValue(QStringLiteral("FontName"));
    // Skipped while the box has the focus, or each tick would overwrite the name the user is
    // typing.
    if (!font.isEmpty() && !cboFont->hasFocus()) {
        const QSignalBlocker block(cboFont);
        cboFont->setEditText(font);
    }
}

// --- geometry and lifecycle --------------------------------------------------

void TEditMsgForm::LoadWindowPos()
{
    const EditorGeometry g = ReadEditorGeometry(IniFile(ConfigFilePath(GetProfileDir())));
    move(g.left, g.top);
    resize(g.width, g.height);
    // Recorded before maximizing, so a window that opens maximized and closes that way still saves
    // its normal place instead of the screen's size.
    m_normalGeometry = QRect(g.left, g.top, g.width, g.height);
    if (g.maxi)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TEditMsgForm::SaveWindowPos()
{
    IniFile config(ConfigFilePath(GetProfileDir()));
    EditorGeometry g;
    // A maximized window saves its last normal rectangle along with the flag. pos() counts the
    // window frame as move() does in LoadWindowPos; the position from geometry() would shift the
    // window by the frame at each opening.
    const QRect r = isMaximized() ? m_normalGeometry : QRect(pos(), size());
    g.left = r.x();
    g.top = r.y();
    g.width = r.width();
    g.height = r.height();
    WriteEditorGeometry(config, g, isMaximized());
    QString error;
    // A failed write is reported, but there is no result to stop on, so closing goes on.
    if (!config.updateFile(&error))
        ui::ErrorBox(this, error);
}

void TEditMsgForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Size and place of a maximized, minimized or full-screen window must not replace the normal
    // rectangle that SaveWindowPos relies on. resizeEvent keeps the same rule.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        m_normalGeometry = QRect(pos(), size());
}

void TEditMsgForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        m_normalGeometry = QRect(pos(), size());
}

void TEditMsgForm::closeEvent(QCloseEvent* event)
{
    // The window never goes under code that waits for it: not while it sends
    // (the send's connection is its child), and not inside a wait of the
    // engine (the window system's close comes then too): that close comes
    // once the wait has ended.
    if (m_sending > 0 && !m_closingOnPurpose) {
        // m_closingOnPurpose lets a close through even here and also skips the question about
        // unsaved changes further down.
        event->ignore();
        statusBar()->showMessage(sCloseWhileSending);
        return;
    }
    if (EngineBusy()) {
        event->ignore();
        // However often a close is asked for during the wait, one retry is queued. The flag is
        // reset before close(), so the retry may queue another if the engine is busy again.
        if (!std::exchange(m_closeAsked, true))
            WhenEngineIdle(this, [this] {
                m_closeAsked = false;
                close();
            });
        return;
    }
    // The question below runs its own event loop, in which a second close can arrive; it is
    // dropped here instead of asking twice.
    if (m_closing) {
        event->ignore();
        return;
    }
    // Timers and posted calls do nothing more from here on.
    m_closing = true;
    if (!m_closingOnPurpose && IsModified()
        && ui::Ask(this, QMessageBox::Question, windowTitle(), sCloseUnsaved, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No)
               == QMessageBox::No) {
        // The user stays, so timers and recovery saves must work again.
        m_closing = false;
        event->ignore();
        return;
    }
    if (!KeepGeometry)
        SaveWindowPos();
    // Comes once the close is decided, and before the destructor, which deletes ForwardFile only
    // when this recovery file is gone.
    RemoveRecovery(RecoveryFile);
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        m_closing = false;
}

void TEditMsgForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // The event comes for gaining and for losing activation. Only gaining it changes
        // ActiveEditor, while the save below is asked for in both cases.
        if (isActiveWindow())
            ActiveEditor = this;
        // Typed text survives a crash: the focus changing is a moment the user paused.
        // Not inside the event: reading the page waits for the engine.
        QTimer::singleShot(0, this, [this] { SaveRecoveryWhenIdle(); });
    }
}

void TEditMsgForm::SaveRecoveryWhenIdle()
{
    // A call posted before the close may arrive after it; asking for a save then could bring back
    // the recovery file that closeEvent removes.
    if (!m_closing)
        WhenEngineIdle(this, [this] { SaveRecovery(); });
}

bool TEditMsgForm::event(QEvent* event)
{
    // Deleted only outside every wait of the engine and its own send: code
    // waiting there still uses the window when its wait ends.
    if (event->type() == QEvent::DeferredDelete && (EngineBusy() || m_sending > 0)) {
        // Tried again every 50 ms: the new request comes through this same test, so it waits as
        // long as the engine or the send does. Returning true keeps the present request from
        // deleting the window.
        QTimer::singleShot(50, this, [this] {
            // Qt drops a second deletion request for an object with events still
            // waiting for it (it takes the first one as still to come): those go first.
            QCoreApplication::sendPostedEvents(this);
            deleteLater();
        });
        return true;
    }
    // A key none of this window's controls takes for itself is this window's
    // command, run here once; the key itself then goes nowhere (keyFilter). Left
    // to Qt, the owner's command with the same key (the main window's Alt+S) made
    // the key ambiguous and neither ran, and a key the surface knows as well
    // (Ctrl+V) would act in the surface too.
    if (event->type() == QEvent::ShortcutOverride && isActiveWindow()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        // A disabled action does not match, so its key goes on to the control: on the HTML page
        // Ctrl+Z is left to the surface because actUndo is off.
        for (QAction* a : actions())
            if (a->isEnabled() && a->shortcuts().contains(pressed)) {
                // An accepted ShortcutOverride tells Qt not to look for a shortcut; the key then
                // comes as an ordinary press, which keyFilter swallows.
                event->accept();
                // Noted before the action runs, since a command may open a dialog with its own
                // event loop, and the rest of the key's events can arrive during it.
                m_takenKey = key->keyCombination();
                a->trigger();
                return true;
            }
    }
    return QMainWindow::event(event);
}

bool TEditMsgForm::keyFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // This sees the events of the whole application, so the cheap test on the type comes first and
    // lets nearly everything pass.
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // Keys for dialogs, other editors and the main window are left alone, as are events sent to
    // objects that are not widgets.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const QKeyCombination combination = static_cast<QKeyEvent*>(event)->keyCombination();
    if (type == QEvent::ShortcutOverride) {
        m_takenKey.reset(); // each press is decided anew
        return false;
    }
    // Compares the key without its modifiers: after Alt+S the Alt may be let go first, and the
    // release of S then comes without it. True swallows the event.
    return m_takenKey && combination.key() == m_takenKey->key();
}

void TEditMsgForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window kept above its owner gets no taskbar button; this one has its own.
    if (QWindow* w = windowHandle())
        w->setTransientParent(nullptr);
}

// --- helpers for the commands ------------------------------------------------

int TEditMsgForm::execDialog(QDialog& dialog)
{
    // A function set in ExecDialog stands in for the modal loop and gives the result itself, so a
    // command can run without anyone answering. ChooseOpenFile and AskText do the same for the two
    // calls below.
    return ExecDialog ? ExecDialog(dialog) : dialog.exec();
}

QString TEditMsgForm::chooseOpenFile(const QString& caption, const QString& filter)
{
    // Either way an empty string means that nothing was chosen, which actAddAttachExecute relies
    // on.
    if (ChooseOpenFile)
        return ChooseOpenFile(caption, filter);
    return QFileDialog::getOpenFileName(this, caption, QString(), filter);
}

bool TEditMsgForm::askText(const QString& caption, const QString& prompt, QString& text)
{
    if (AskText)
        return AskText(caption, prompt, text);
    // text goes in as the suggested answer and comes back changed only on OK; after a cancel the
    // input box leaves the caller's value as it was.
    bool ok = false;
    const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
    if (ok)
        text = answer;
    return ok;
}

} // namespace mirelo
