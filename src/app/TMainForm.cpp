/*
 * Builds the mail client's main window, loads the profile into it at start and saves it again at
 * the end. The constructor fills a table of shared QAction objects, builds controls and menus
 * around them, then loads start-up options, language, accounts, window layout and contacts, in
 * that order. From then on UpdateActions works out which commands are enabled from the selection
 * and the running transfers whenever the event loop goes idle. FormDestroy writes accounts, layout
 * and contacts back; it reads live child widgets, so the destructor calls it from its body.
 */
#include "app/TMainForm.h"

#include "accounts/AccountStore.h"
#include "accounts/TAccountForm.h"
#include "addressbook/AddressBook.h"
#include "addressbook/TAdBookForm.h"
#include "app/NotBuilt.h"
#include "app/Product.h"
#include "app/TAboutForm.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlLoader.h"
#include "net/SmtpClient.h"
#include "store/FolderListModel.h"
#include "lang/ApplyLanguage.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "lang/QtTranslations.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "util/Shutdown.h"
#include "ui/Dialogs.h"
#include "ui/ViewStyleUi.h"
#include "ui/WindowPos.h"
#include "util/TextCodec.h"
#include "viewer/TPreviewPane.h"
#include "viewer/TViewMsgForm.h"
#include "editor/ReplyForward.h"

#include <QAbstractEventDispatcher>
#include <QtDebug>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace mirelo {

namespace {
// Section names in the config file. LoadWindowPos and SaveWindowPos must use the same ones, or
// saved positions are not found at the next start.
const QString kPos = QStringLiteral("Pos");
const QString kVisible = QStringLiteral("Visible");
// Number of message list columns whose widths are fitted to the captions, loaded and saved.
constexpr int kColumns = 7;
} // namespace

// The order of the set-up calls matters. createActions comes first because createMenus adds the
// action pointers it fills in, and connectCommands needs both those actions and the Timer1 that
// createControls makes. The numbered steps below rely on every control being there.
TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
    , ReceiveCommands(static_cast<MainShell&>(*this))
    , SendCommands(static_cast<MainShell&>(*this))
    , EditorCommands(static_cast<MainShell&>(*this))
    , MessageCommands(static_cast<MainShell&>(*this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Mirelo! Mail Client"));
    resize(645, 533);
    move(233, 131);
    createActions();
    createControls();
    createMenus();
    setupFolderView();
    setupSearch();
    setupReceiveCommands(this);
    setupSendCommands(this);
    connectCommands();
    setupOptionsCommands();

    // 1. The contact list starts empty.
    ContactLines.clear();
    // 2. The profile directory.
    if (GetProfileDir().isEmpty()) {
        // A profile directory that is already set is kept; otherwise it is worked out from the
        // command line arguments. This comes before any file is read, since the config, account
        // and contact paths are all built from it.
        QString error;
        const QString dir = ResolveProfileDir(QCoreApplication::arguments(), &error);
        if (dir.isEmpty())
            ui::ErrorBox(this, error);
        SetProfileDir(dir);
    }
    const QString profile = GetProfileDir();
    // 3. Start-up options.
    {
        // These options are read ahead of the rest because the language file must be known before
        // any text is applied, and NeedTray and NeedTask decide steps further down. LoadOptions
        // reads the view options later, once there are accounts and widgets to apply them to.
        const IniFile config(ConfigFilePath(profile));
        const StartupOptions o = ReadStartupOptions(config);
        SetLangFile(o.langFile);
        NeedTray = o.needTray;
        NeedTask = o.needTask;
    }
    // 4. Language: the message strings, then this window.
    ApplyLanguageStrings();
    // Must follow SetLangFile, because the locale is taken from the language file chosen there.
    InstallQtTranslations(LangFileLocale(LangFile())); // Qt's own buttons and dialogs speak it too
    ApplyLanguage(this);
    edtSearch->setPlaceholderText(sSearchBox);
    // Columns only grow here: a section of 60 with a size hint of 85 becomes 85, one of 120 with
    // the same hint stays 120. It runs after ApplyLanguage, so the hints measure the final
    // captions, and before LoadWindowPos, so that widths from the config file are applied last.
    for (int i = 0; i < kColumns; ++i) // every column caption of the language shows whole
        lvwMsg->header()->resizeSection(i, std::max(lvwMsg->header()->sectionSize(i), lvwMsg->header()->sectionSizeHint(i)));
    // 5., 6. Accounts and their tree. A file not read as written is copied before
    // anything can rewrite it; accounts whose name is no folder name are kept away
    // from the disk.
    AccountFileReport accountReport;
    // The accounts are rewritten by FormDestroy at the end of the run, which is why a damaged file
    // has to be copied now, before the session goes on.
    LoadAccounts(Mails, profile, &accountReport);
    if (!accountReport.intact() || !accountReport.refusedNames.isEmpty()) {
        QString copy, error;
        // The copy is made only for a file that was not intact. When the sole trouble is refused
        // names, copy stays empty and only the report below is shown. A failed copy gives its own
        // message first, and start-up still goes on.
        if (!accountReport.intact() && !KeepBrokenAccountFile(profile, &copy, &error))
            ui::ErrorBox(this, error);
        ui::ErrorBox(this, DescribeAccountFileReport(accountReport, Mails, profile, copy));
    }
    // Needs Mails filled, since it makes one row for each account. ExpandTree below can only open
    // rows that are already there.
    BuildAccountTree();
    // 7. Glyphs of the attachment buttons.
    btnOpenAttach->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnSaveAttach->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // 8. Root expanded with all its children.
    ExpandTree();
    // 9. File icons come from the icon provider when attachments are listed.
    // 10., 11.
    LoadWindowPos();
    // Comes after LoadAccounts, because LoadUseQm works on the accounts in Mails, and after
    // createControls, because the view styles go to the tree, the list and the text view.
    LoadOptions();
    // 12. The address book's lines.
    const QString contacts = ContactsFilePath(profile);
    // A missing contacts file is the normal case on a first start and leaves the list empty
    // without a message.
    if (QFileInfo::exists(contacts))
        ContactLines = ReadContactsFile(contacts);
    // 13. The HTML view starts with an empty page; it is made once the window is
    // shown, since the engine takes longer to start than the rest of the window.
    // 14. Tray icon.
    if (NeedTray)
        AddTrayIcon();
    // Done while the window is still being constructed, because changing the window flags of a
    // visible window hides it.
    applyTaskbarRule();
    // 15. First start: offer an account.
    if (Mails.empty()
        && ui::Ask(this, QMessageBox::Question, QStringLiteral("Mirelo!"), sCrNew, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes)
               == QMessageBox::Yes)
        actNewBox->trigger();
    // 16.
    SetNavigateSound(true);
    // 17. Hints follow the language.
    for (QAction* a : std::as_const(ActionList1)) {
        // The text is read here rather than from the table in createActions, because ApplyLanguage
        // has run in between. Tooltip and status tip show plain text, so the ampersands that mark
        // menu keys are taken out.
        const QString hint = StripAmpersands(a->text());
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }

    // Update handlers run whenever the interface is idle.
    if (auto* d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &TMainForm::UpdateActions);
    // A first call by hand, so the commands have the right state before the event loop has gone
    // idle for the first time.
    UpdateActions();

    // The address book window, hidden until asked for; it is destroyed first.
    new TAdBookForm(ContactLines);
}

TMainForm::~TMainForm()
{
    // The destructor body runs before QWidget deletes the child widgets, so FormDestroy can still
    // read the splitters, the list header and the toolbar.
    FormDestroy();
}

// Ends the session: saves accounts, layout and contacts and takes the tray icon away. A failed
// save shows its error and the next step still runs, so one unwritable file does not cost the
// others.
void TMainForm::FormDestroy()
{
    // A second call returns at once. Without this the contacts would be written again after
    // ContactLines was cleared, leaving an empty file.
    if (m_destroyed)
        return;
    // Set before anything is torn down: UpdateActions and createHtmlView test it and then do
    // nothing, even if events are still handled while an error box is open.
    m_destroyed = true;
    if (auto* d = QAbstractEventDispatcher::instance())
        disconnect(d, nullptr, this, nullptr);
    // The address book writes its rows back into ContactLines before they are saved.
    delete AdBookForm;
    // Read once and used for both accounts and contacts. SaveWindowPos asks for the directory
    // itself.
    const QString profile = GetProfileDir();
    // 1.
    if (NeedTray)
        RemoveTrayIcon();
    // 2.
    QString error;
    if (!SaveAccounts(Mails, profile, &error))
        ui::ErrorBox(this, error);
    // 3.
    SaveWindowPos();
    // 4. Nothing shared to detach.  5.
    SetNavigateSound(false);
    // 6. Always written, also when empty.
    if (!WriteContactsFile(ContactsFilePath(profile), ContactLines, &error))
        ui::ErrorBox(this, error);
    // Cleared only after the file has been written.
    ContactLines.clear();
}

// Makes the window's commands from one table, then adjusts the exceptions and connects those
// handled by this class or by Preview. The remaining commands are connected in connectCommands.
void TMainForm::createActions()
{
    QStyle* st = style();
    // One row for each command. slot is the address of the member pointer that receives the new
    // action, so a row both describes the command and fills the member. A new command needs its
    // member, a row here and a place in createMenus.
    struct Def {
        QAction** slot;
        const char* name;
        const char* caption;
        const char* category;
        QKeySequence shortcut;
        // SP_CustomBase stands for "no icon" in this table; the loop below tests for it and leaves
        // the action without one.
        QStyle::StandardPixmap icon;
    };
    // Captions and categories are UTF-8 and are decoded as such in the loop. An empty key sequence
    // means the command gets no shortcut.
    const Def defs[] = {
        {&actRecieveAll, "actRecieveAll", "Отримати всю пошту", "Пошта", QKeySequence(Qt::ALT | Qt::Key_F2), QStyle::SP_ArrowDown},
        {&actSendAll, "actSendAll", "Send all", "Пошта", QKeySequence(Qt::ALT | Qt::Key_S), QStyle::SP_ArrowUp},
        {&actStop, "actStop", "Припинити передачу", "Пошта", {}, QStyle::SP_BrowserStop},
        {&actExit, "actExit", "Вихід", "Пошта", {}, QStyle::SP_DialogCloseButton},
        {&actNewBox, "actNewBox", "Нова скринька", "Скринька", {}, QStyle::SP_FileDialogNewFolder},
        {&actDelBox, "actDelBox", "Видалити скриньку", "Скринька", {}, QStyle::SP_TrashIcon},
        {&actSendBoxMail, "actSendBoxMail", "Відправити пошту (ця скринька)", "Скринька", QKeySequence(Qt::Key_F4), QStyle::SP_MediaSeekForward},
        {&actGetBoxMail, "actGetBoxMail", "Отримати пошту (ця скринька)", "Скринька", QKeySequence(Qt::Key_F2), QStyle::SP_MediaSeekBackward},
        {&actGetBoxHeaders, "actGetBoxHeaders", "Отримати заголовки листів", "Скринька", QKeySequence(Qt::Key_F3), QStyle::SP_FileDialogDetailedView},
        {&actBoxProperties, "actBoxProperties", "Параметри скриньки...", "Скринька", {}, QStyle::SP_FileDialogInfoView},
        {&actFolderProps, "actFolderProps", "Параметри каталогу...", "Скринька", {}, QStyle::SP_DirIcon},
        {&actNewMsg, "actNewMsg", "Написати повідомлення", "Повідомлення", {}, QStyle::SP_FileIcon},
        {&actReply, "actReply", "Відповісти", "Повідомлення", {}, QStyle::SP_ArrowBack},
        {&actReplyAll, "actReplyAll", "Reply to all", "Повідомлення", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QStyle::SP_ArrowLeft},
        {&actForward, "actForward", "Forward", "Повідомлення", QKeySequence(Qt::CTRL | Qt::Key_L), QStyle::SP_ArrowForward},
        {&actForwardAttached, "actForwardAttached", "Forward as attachment", "Повідомлення", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), QStyle::SP_CustomBase},
        {&actFindMail, "actFindMail", "Find messages", "Повідомлення", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), QStyle::SP_FileDialogContentsView},
        {&actShowInFolder, "actShowInFolder", "Show in folder", "Повідомлення", {}, QStyle::SP_DirOpenIcon},
        {&actEditAsNew, "actEditAsNew", "Правити як нове", "Повідомлення", {}, QStyle::SP_FileDialogContentsView},
        {&actSendNowHere, "actSendNowHere", "Send message", "Повідомлення", {}, QStyle::SP_ArrowRight},
        {&actDeleteMsg, "actDeleteMsg", "Видалити повідомлення", "Повідомлення", {}, QStyle::SP_TrashIcon},
        {&actRestore, "actRestore", "Відновити з корзини", "Повідомлення", {}, QStyle::SP_DialogResetButton},
        {&actSaveAsMsg, "actSaveAsMsg", "Зберегти як...", "Повідомлення", {}, QStyle::SP_DialogSaveButton},
        {&actViewMsg, "actViewMsg", "Перегляд", "Повідомлення", {}, QStyle::SP_FileDialogContentsView},
        {&actViewSrcCode, "actViewSrcCode", "Показати код", "Повідомлення", {}, QStyle::SP_FileDialogDetailedView},
        {&actAsHTML, "actAsHTML", "HTML", "Повідомлення", {}, QStyle::SP_CustomBase},
        {&actAsText, "actAsText", "Текстова частина", "Повідомлення", {}, QStyle::SP_CustomBase},
        {&actToolbar, "actToolbar", "Панель інструментів", "Сервіс", {}, QStyle::SP_CustomBase},
        {&actOptions, "actOptions", "Налаштування...", "Сервіс", {}, QStyle::SP_FileDialogListView},
        {&actAdressBook, "actAdressBook", "Книга контактів", "Сервіс", QKeySequence(Qt::Key_F8), QStyle::SP_DirHomeIcon},
        {&actHelp, "actHelp", "Документація", "Допомога", QKeySequence(Qt::Key_F1), QStyle::SP_DialogHelpButton},
        {&actFeedback, "actFeedback", "Feed-back", "Допомога", {}, QStyle::SP_CustomBase},
        {&actHomepage, "actHomepage", "Веб-сайт", "Допомога", {}, QStyle::SP_DirLinkIcon},
        {&actAbout, "actAbout", "Інформація...", "Допомога", QKeySequence(Qt::ALT | Qt::Key_F1), QStyle::SP_MessageBoxInformation},
        {&actShowHide, "actShowHide", "Показати/Прибрати", "", {}, QStyle::SP_CustomBase},
    };
    for (const Def& d : defs) {
        auto* a = new QAction(QString::fromUtf8(d.caption), this);
        // actViewMsgExecute gives the same object name to the copies it makes for a view window.
        a->setObjectName(QString::fromLatin1(d.name));
        a->setProperty("category", QString::fromUtf8(d.category));
        if (!d.shortcut.isEmpty()) {
            a->setShortcut(d.shortcut);
            // QAction's default is a shortcut that works only in its own window. The wider context
            // lets F8, for example, open the address book while another window of the program is
            // active.
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        if (d.icon != QStyle::SP_CustomBase)
            a->setIcon(st->standardIcon(d.icon));
        addAction(a); // shortcuts work with the menu bar hidden too
        *d.slot = a;
        // The list keeps the table order and holds every command made here. The constructor walks
        // it for the hints and UpdateActions passes it to KeepNotBuiltDisabled.
        ActionList1.append(a);
    }
    actToolbar->setCheckable(true);
    // A second name for the same action, not a copy: hiding nFoldProps hides actFolderProps.
    nFoldProps = actFolderProps;
    // Keys that answer a message act in the window that shows it (a view window has its own).
    for (QAction* a : {actReplyAll, actForward, actForwardAttached})
        a->setShortcutContext(Qt::WindowShortcut);
    // The search box is this window's.
    actFindMail->setShortcutContext(Qt::WindowShortcut);

    connect(actExit, &QAction::triggered, this, &TMainForm::actExitExecute);
    connect(actToolbar, &QAction::triggered, this, &TMainForm::actToolbarExecute);
    connect(actShowHide, &QAction::triggered, this, &TMainForm::actShowHideExecute);
    connect(actHelp, &QAction::triggered, this, &TMainForm::actHelpExecute);
    connect(actHomepage, &QAction::triggered, this, &TMainForm::actHomepageExecute);
    connect(actAbout, &QAction::triggered, this, &TMainForm::actAboutExecute);
    connect(actNewBox, &QAction::triggered, this, &TMainForm::NewAccount);
    connect(actBoxProperties, &QAction::triggered, this, &TMainForm::actBoxPropertiesExecute);
    connect(actDelBox, &QAction::triggered, this, &TMainForm::actDelBoxExecute);
    // The lambda reads Preview when the command is triggered. Capturing the pointer now would not
    // work, because createControls makes the pane only after this method has run.
    connect(actAsHTML, &QAction::triggered, this, [this] { Preview->ShowAsHtml(); });
    connect(actAsText, &QAction::triggered, this, [this] { Preview->ShowAsText(); });
    connect(actViewMsg, &QAction::triggered, this, &TMainForm::actViewMsgExecute);
}

// Builds the menu bar, the three popup menus and the toolbar from the same QAction objects. A
// change of text, icon or enabled state therefore shows in all of them at once, and nothing here
// has to be kept in step by hand. createActions must have run first.
void TMainForm::createMenus()
{
    // A null parentMenu makes a top-level menu in the menu bar; otherwise the new menu is appended
    // to the given one, as N47 is to N3.
    auto addMenu = [this](QMenu* parentMenu, const char* name, const QString& title) {
        QMenu* m = parentMenu ? parentMenu->addMenu(title) : menuBar()->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    QMenu* n1 = addMenu(nullptr, "N1", QStringLiteral("Пошта"));
    n1->addActions({actRecieveAll, actSendAll});
    n1->addSeparator();
    n1->addAction(actStop);
    n1->addSeparator();
    n1->addAction(actExit);

    QMenu* n7 = addMenu(nullptr, "N7", QStringLiteral("Скринька"));
    n7->addActions({actNewBox, actDelBox});
    n7->addSeparator();
    n7->addActions({actSendBoxMail, actGetBoxMail, actGetBoxHeaders});
    n7->addSeparator();
    n7->addAction(actBoxProperties);

    QMenu* n3 = addMenu(nullptr, "N3", QStringLiteral("Повідомлення"));
    n3->addActions({actNewMsg, actReply, actReplyAll, actForward, actForwardAttached, actEditAsNew});
    n3->addSeparator();
    n3->addActions({actFindMail, actShowInFolder});
    n3->addSeparator();
    n3->addAction(actSendNowHere);
    n3->addSeparator();
    n3->addActions({actDeleteMsg, actRestore});
    n3->addSeparator();
    n3->addActions({actSaveAsMsg, actViewMsg, actViewSrcCode});
    n3->addSeparator();
    QMenu* n47 = addMenu(n3, "N47", QStringLiteral("Вид повідомлення"));
    n47->addActions({actAsHTML, actAsText});

    QMenu* n4 = addMenu(nullptr, "N4", QStringLiteral("Сервіс"));
    n4->addActions({actToolbar, actOptions});
    n4->addSeparator();
    n4->addAction(actAdressBook);

    QMenu* n5 = addMenu(nullptr, "N5", QStringLiteral("Допомога"));
    n5->addAction(actHelp);
    n5->addSeparator();
    n5->addAction(actHomepage);
    n5->addAction(actFeedback);
    n5->addSeparator();
    n5->addAction(actAbout);

    // The popup menus belong to the window but hang on no menu bar. The context menu handlers in
    // createControls and ShowTrayMenu open them.
    pmnu_acclist = new QMenu(this);
    pmnu_acclist->setObjectName(QStringLiteral("pmnu_acclist"));
    pmnu_acclist->addActions({actNewBox, actDelBox});
    pmnu_acclist->addSeparator();
    pmnu_acclist->addActions({actGetBoxMail, actGetBoxHeaders, actSendBoxMail});
    pmnu_acclist->addSeparator();
    pmnu_acclist->addActions({actBoxProperties, nFoldProps});
    // Hidden until pmnu_acclistPopup finds that a folder row is selected.
    nFoldProps->setVisible(false);

    pmnu_msgs = new QMenu(this);
    pmnu_msgs->setObjectName(QStringLiteral("pmnu_msgs"));
    pmnu_msgs->addActions({actNewMsg, actReply, actReplyAll, actForward, actForwardAttached, actEditAsNew});
    pmnu_msgs->addSeparator();
    pmnu_msgs->addAction(actSendNowHere);
    pmnu_msgs->addSeparator();
    pmnu_msgs->addActions({actSaveAsMsg, actViewMsg, actViewSrcCode, actShowInFolder});
    pmnu_msgs->addSeparator();
    pmnu_msgs->addActions({actDeleteMsg, actRestore});

    pmnu_tray = new QMenu(this);
    pmnu_tray->setObjectName(QStringLiteral("pmnu_tray"));
    pmnu_tray->addAction(actShowHide);
    pmnu_tray->addSeparator();
    pmnu_tray->addActions({actRecieveAll, actStop});
    pmnu_tray->addSeparator();
    pmnu_tray->addActions({actNewMsg, actAdressBook});
    pmnu_tray->addSeparator();
    pmnu_tray->addAction(actExit);

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->addActions({actRecieveAll, actSendAll, actStop});
    ToolBar1->addSeparator();
    ToolBar1->addActions({actGetBoxMail, actGetBoxHeaders, actSendBoxMail});
    ToolBar1->addSeparator();
    ToolBar1->addActions({actNewMsg, actReply, actReplyAll, actForward});
    ToolBar1->addSeparator();
    ToolBar1->addActions({actAdressBook, actOptions});
    ToolBar1->addSeparator();
    ToolBar1->addAction(actExit);
    // QMainWindow offers this built-in action in its own toolbar context menu. Hiding it leaves
    // showing and hiding the toolbar to actToolbar, whose check mark UpdateActions keeps current.
    ToolBar1->toggleViewAction()->setVisible(false);
}

// Creates the account tree, the message list, the preview, the splitters around them, the status
// panels and the timers. The sizes set here are the design sizes, and LoadWindowPos replaces them
// with saved ones where there are any.
void TMainForm::createControls()
{
    tvwAcc = new QTreeWidget(this);
    tvwAcc->setObjectName(QStringLiteral("tvwAcc"));
    tvwAcc->setHeaderHidden(true);
    // Takes away the expand mark of the root row. A root that was collapsed would be hard to open
    // again, so tvwAccCollapsed opens it at once.
    tvwAcc->setRootIsDecorated(false);
    tvwAcc->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvwAcc->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvwAcc, &QTreeWidget::itemCollapsed, this, &TMainForm::tvwAccCollapsed);
    connect(tvwAcc, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click selects the row under the pointer first, so that the menu's commands act
        // on that row. On empty space the earlier selection stays.
        if (QTreeWidgetItem* item = tvwAcc->itemAt(pos))
            tvwAcc->setCurrentItem(item);
        // Must come before popup, because it decides whether the folder command is shown in the
        // menu about to open.
        pmnu_acclistPopup();
        // Scroll areas report this position in viewport coordinates, so it is mapped from the
        // viewport and not from the tree itself.
        pmnu_acclist->popup(tvwAcc->viewport()->mapToGlobal(pos));
    });

    lvwMsgModel = new FolderListModel(this);
    lvwMsg = new QTreeView(this);
    lvwMsg->setObjectName(QStringLiteral("lvwMsg"));
    lvwMsg->setModel(lvwMsgModel);
    lvwMsg->setRootIsDecorated(false);
    // Lets the view measure one row instead of all of them, which keeps large folders quick. It
    // holds only while all rows have the same height.
    lvwMsg->setUniformRowHeights(true);
    lvwMsg->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwMsg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwMsg->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvwMsg, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmnu_msgs->popup(lvwMsg->viewport()->mapToGlobal(pos)); });

    // Preview: header fields over the body, then attachments, then server headers.
    Preview = new TPreviewPane(this);
    // These members are shortcuts to widgets that Preview made, so do not delete them here. The
    // HTML view is not among them, because it is made later, in createHtmlView.
    pcMsg = Preview->pcMsg;
    ScrollBox1 = Preview->ScrollBox1;
    splitPreview = Preview->splitPreview;
    bodyStack = Preview->bodyStack;
    txtMsg = Preview->txtMsg;
    lvwAttach = Preview->lvwAttach;
    btnOpenAttach = Preview->btnOpenAttach;
    btnSaveAttach = Preview->btnSaveAttach;
    txtServer = Preview->txtServer;
    connect(Preview, &TPreviewPane::htmlViewReady, this, &TMainForm::htmlViewReady);

    splitRight = new QSplitter(Qt::Vertical, this);
    splitRight->addWidget(lvwMsg);
    splitRight->addWidget(Preview);
    // The second pane takes the extra room when the window grows: the preview below the list here,
    // and the whole right side next to the tree further down.
    splitRight->setStretchFactor(1, 1);
    splitMain = new QSplitter(Qt::Horizontal, this);
    splitMain->addWidget(tvwAcc);
    splitMain->addWidget(splitRight);
    splitMain->setStretchFactor(1, 1);
    setCentralWidget(splitMain);
    // 166 and 479 add up to 645, the window width set in the constructor.
    splitMain->setSizes({166, 479});
    splitRight->setSizes({193, 280});
    splitPreview->setSizes({82, 200});

    // Minimum widths of the status panels. The third one also has stretch 1, so it takes whatever
    // width is left over.
    const int widths[3] = {200, 130, 200};
    for (int i = 0; i < 3; ++i) {
        sbPanels[i] = new QLabel(this);
        sbPanels[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i));
        sbPanels[i]->setMinimumWidth(widths[i]);
        // Without this a QLabel guesses the format, and a status text that looks like markup would
        // be rendered instead of shown as written.
        sbPanels[i]->setTextFormat(Qt::PlainText);
        statusBar()->addWidget(sbPanels[i], i == 2 ? 1 : 0);
    }
    statusBar()->setObjectName(QStringLiteral("sbMain"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Fires every second, but only once connectCommands has connected its handler and started it.
    Timer1->setInterval(1000);
    NonNewTimer = new QTimer(this);
    NonNewTimer->setObjectName(QStringLiteral("NonNewTimer"));
    NonNewTimer->setInterval(3000);
    // Fires once, three seconds after a start, and has to be started again for another round.
    NonNewTimer->setSingleShot(true);
}

// Rebuilds the tree from Mails. The account rows keep the order of Mails, and SelectedAccountIndex
// relies on that when it uses a row number as an index. clear deletes the old rows, so no item
// pointer may be kept across this call.
void TMainForm::BuildAccountTree()
{
    tvwAcc->clear();
    // The icon positions are fixed: 0 is the root, 1 an account, and 2 to 5 the four folders.
    // Folder f takes imlTree[2 + f], so the last one, f = 3, takes entry 5, the trash icon.
    if (imlTree.isEmpty()) {
        // Made once: looking icons up per node made large trees slow to build.
        QStyle* st = style();
        for (QStyle::StandardPixmap sp : {QStyle::SP_DriveNetIcon, QStyle::SP_DirHomeIcon, QStyle::SP_ArrowDown,
                                          QStyle::SP_ArrowUp, QStyle::SP_FileDialogStart, QStyle::SP_TrashIcon})
            imlTree.append(st->standardIcon(sp));
    }
    // The shown names are worked out once for the whole tree and not for each account. The folder
    // loop below reads the first four.
    QStringList folderNames;
    for (const QString& f : SystemFolders())
        folderNames.append(ShownFolderName(f));
    auto* root = new QTreeWidgetItem(tvwAcc, {sAcc});
    root->setIcon(0, imlTree[0]);
    for (const MailBox& box : Mails) {
        auto* acc = new QTreeWidgetItem(root, {box.name});
        acc->setIcon(0, imlTree[1]);
        QString why;
        // An account with a refused name still gets its row, with a warning icon and the reason as
        // tooltip. Leaving the row out would shift the accounts after it against their index in
        // Mails.
        if (!IsValidAccountName(box.name, &why)) {
            // Its folders would lie outside "Mail": none is shown, so none is opened.
            acc->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
            acc->setToolTip(0, why);
            continue;
        }
        for (int f = 0; f < 4; ++f) {
            auto* folder = new QTreeWidgetItem(acc, {folderNames[f]});
            folder->setIcon(0, imlTree[2 + f]);
        }
    }
    // Both calls are needed, as the current row and the selection are separate in Qt. Afterwards
    // the tree names no account until a row is picked.
    tvwAcc->setCurrentItem(nullptr);
    tvwAcc->clearSelection();
}

void TMainForm::ExpandTree()
{
    tvwAcc->expandAll();
}

// Returns the index in Mails of the account that commands act on, or -1 for none. A message row
// that knows its own place goes before the tree.
int TMainForm::SelectedAccountIndex() const
{
    if (const RowPlace* place = SelectedPlace())
        return AccountIndexByName(place->account);
    QTreeWidgetItem* node = tvwAcc->currentItem();
    // The current row can be unselected, for instance after clearSelection, and then it does not
    // count.
    if (!node || !node->isSelected())
        return -1;
    QTreeWidgetItem* root = tvwAcc->topLevelItem(0);
    // An account row has the root as parent and is used as it is. A folder row moves up one step:
    // a folder of the second account leads to that account, index 1. The root row has no parent,
    // so node becomes null and the result is -1.
    if (node->parent() != root)
        node = node->parent();
    if (!node || !root)
        return -1;
    return root->indexOfChild(node);
}

void TMainForm::tvwAccCollapsed(QTreeWidgetItem* item)
{
    // Only the root has no parent. It is opened again at once, so the accounts stay in view, while
    // account rows may be collapsed freely.
    if (item && !item->parent())
        item->setExpanded(true);
}

// Only a folder row has a grandparent (root, account, folder), so that test decides whether the
// folder command is shown. The check on node->parent() comes first, because the root has no parent
// to ask.
void TMainForm::pmnu_acclistPopup()
{
    QTreeWidgetItem* node = tvwAcc->currentItem();
    if (!node || !node->parent() || !node->isSelected())
        return;
    nFoldProps->setVisible(node->parent()->parent() != nullptr);
}

// Connects the commands not already connected in createActions. The lambdas take no argument and
// so drop the checked flag that triggered carries.
void TMainForm::connectCommands()
{
    connect(actGetBoxMail, &QAction::triggered, this, [this] { actGetBoxMailExecute(); });
    connect(actRecieveAll, &QAction::triggered, this, [this] { actRecieveAllExecute(); });
    connect(actGetBoxHeaders, &QAction::triggered, this, [this] { actGetBoxHeadersExecute(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Started only after its handler is connected.
    Timer1->start();
    connect(actSendBoxMail, &QAction::triggered, this, [this] { actSendBoxMailExecute(); });
    connect(actSendAll, &QAction::triggered, this, [this] { actSendAllExecute(); });
    connect(actSendNowHere, &QAction::triggered, this, [this] { actSendNowHereExecute(); });
    // While receiving, the stop is the receive run's.
    connect(actStop, &QAction::triggered, this, [this] {
        // If StopReceiving returns true the handler ends there, so that press leaves a running
        // send alone. If it returns false, the stop goes on to the send or the editor.
        if (!StopReceiving())
            StopSendingOrEditor();
    });
    connect(actNewMsg, &QAction::triggered, this, [this] { actNewMsgExecute(); });
    connect(actReply, &QAction::triggered, this, [this] { actReplyExecute(); });
    connect(actReplyAll, &QAction::triggered, this, [this] { actReplyAllExecute(); });
    connect(actForward, &QAction::triggered, this, [this] { actForwardExecute(); });
    connect(actForwardAttached, &QAction::triggered, this, [this] { actForwardAttachedExecute(); });
    connect(actEditAsNew, &QAction::triggered, this, [this] { actEditAsNewExecute(); });
    connect(actFeedback, &QAction::triggered, this, [this] { actFeedbackExecute(); });
}

// True while a receive, a send or a quick mail check runs, or while an editor holds an open SMTP
// connection. The pointers are tested in turn, because there may be no sending editor or no client
// yet. UpdateActions uses the result to lock account deletion and properties.
bool TMainForm::IsNetworkBusy() const
{
    return IsReceiveBusy() || IsSendBusy() || IsQuickMailChecking()
        || (EditorSending && EditorSending->lSMTP && EditorSending->lSMTP->isConnected());
}

void TMainForm::ShowStatus(int panel, const QString& text)
{
    // There are three panels, 0 to 2; any other number is ignored.
    if (panel >= 0 && panel < 3)
        sbPanels[panel]->setText(text);
}

bool TMainForm::HasSelectedMessage() const
{
    return lvwMsg->selectionModel() && lvwMsg->selectionModel()->hasSelection();
}

// Tells whether restoring makes sense. The place of the selected message counts before the tree.
// In the tree the row must have a grandparent, so an account that happens to be called Deleted
// does not match. SysFolderName is needed because the tree shows names from ShownFolderName.
bool TMainForm::IsDeletedFolderSelected() const
{
    if (const RowPlace* place = SelectedPlace())
        return place->folder == u"Deleted";
    QTreeWidgetItem* node = tvwAcc->currentItem();
    return node && node->isSelected() && node->parent() && node->parent()->parent()
        && SysFolderName(node->text(0)) == u"Deleted";
}

// Recomputes the state of the commands from scratch. It runs each time the event loop is about to
// wait, so commands need not refresh anything themselves, but the work here must stay light.
void TMainForm::UpdateActions()
{
    if (m_destroyed)
        return;
    // A selected root row or an empty selection gives -1, which disables the account commands.
    const bool account = SelectedAccountIndex() != -1;
    const bool message = HasSelectedMessage();
    const bool receiving = IsReceiveBusy();
    const bool sending = IsSendBusy();
    actRecieveAll->setEnabled(!receiving);
    // Sending and receiving lock only their own commands, so one can be started while the other
    // runs.
    actSendAll->setEnabled(!sending);
    // Nothing deletes or renames what a run uses while it waits.
    const bool busy = IsNetworkBusy();
    actDelBox->setEnabled(account && !busy);
    actSendBoxMail->setEnabled(account && !sending);
    actGetBoxMail->setEnabled(account && !receiving);
    actGetBoxHeaders->setEnabled(account && !receiving);
    actBoxProperties->setEnabled(account && !busy);
    actFolderProps->setEnabled(account);
    actNewMsg->setEnabled(account);
    for (QAction* a : {actReply, actReplyAll, actForward, actForwardAttached, actEditAsNew, actSendNowHere, actDeleteMsg, actSaveAsMsg, actViewMsg, actViewSrcCode})
        a->setEnabled(message);
    actRestore->setEnabled(message && IsDeletedFolderSelected());
    // Needs a selected message while the search is shown.
    actShowInFolder->setEnabled(message && SearchShown());
    actAsHTML->setEnabled(message && Preview->BothBodies());
    actAsText->setEnabled(message && Preview->BothBodies());
    // setChecked does not emit triggered, so actToolbarExecute is not called back from here.
    // isHidden is used because isVisible would also be false whenever the whole window is hidden,
    // for example in the tray.
    actToolbar->setChecked(!ToolBar1->isHidden());
    // Has to be last: the lines above set the state from the selection alone and could switch such
    // a command on again.
    KeepNotBuiltDisabled(ActionList1);
}

// Restores the window bounds, the splitter positions, the toolbar and the column widths. A missing
// key leaves the present value, so a first start keeps the design sizes.
void TMainForm::LoadWindowPos()
{
    const IniFile config(ConfigFilePath(GetProfileDir()));
    LoadWindowBounds(config, kPos, this);

    // Before the first layout the splitters report no real sizes: the design sizes stand for them.
    m_savedAccWidth = config.readInteger(kPos, QStringLiteral("AccWidth"), m_savedAccWidth);
    m_savedListHeight = config.readInteger(kPos, QStringLiteral("ListMsgHeight"), m_savedListHeight);
    m_savedSBoxHeight = config.readInteger(kPos, QStringLiteral("SBoxHeight"), m_savedSBoxHeight);
    const auto setFirst = [](QSplitter* s, int first) {
        QList<int> sizes = s->sizes();
        // The second pane gets at least 50. With sizes that add up to 645, a saved 200 gives 200
        // and 445, while a saved 700 raises the total to 750 and gives 700 and 50. value(0) and
        // value(1) yield 0 for a missing entry.
        const int total = std::max(first + 50, sizes.value(0) + sizes.value(1));
        s->setSizes({first, total - first});
    };
    setFirst(splitMain, m_savedAccWidth);
    setFirst(splitRight, m_savedListHeight);
    setFirst(splitPreview, m_savedSBoxHeight);

    ToolBar1->setVisible(config.readBool(kVisible, QStringLiteral("Toolbar"), true));
    LoadColumnWidths(config, kPos, lvwMsg->header(), kColumns);
}

// Writes back what LoadWindowPos reads, under the same keys. FormDestroy calls it while the
// widgets still exist.
void TMainForm::SaveWindowPos()
{
    IniFile config(ConfigFilePath(GetProfileDir()));
    SaveWindowBounds(config, kPos, this);
    // Before the window was ever laid out the splitters hold no real sizes yet.
    const bool laidOut = testAttribute(Qt::WA_WState_ExplicitShowHide) && splitMain->sizes().value(0) > 0;
    config.writeInteger(kPos, QStringLiteral("AccWidth"), laidOut ? splitMain->sizes().value(0) : m_savedAccWidth);
    config.writeInteger(kPos, QStringLiteral("ListMsgHeight"), laidOut ? splitRight->sizes().value(0) : m_savedListHeight);
    config.writeInteger(kPos, QStringLiteral("SBoxHeight"), laidOut ? splitPreview->sizes().value(0) : m_savedSBoxHeight);
    config.writeBool(kVisible, QStringLiteral("Toolbar"), !ToolBar1->isHidden());
    SaveColumnWidths(config, kPos, lvwMsg->header(), kColumns);
    QString error;
    if (!config.updateFile(&error))
        ui::ErrorBox(this, error);
}

void TMainForm::LoadOptions()
{
    const QString profile = GetProfileDir();
    const IniFile config(ConfigFilePath(profile));
    const ViewOptions o = ReadViewOptions(config);
    QMActive = o.qmActive;
    QMInterval = o.qmInterval;
    QMNotify = o.qmNotify;
    // The time of the last check starts at the present moment and is not read from the file.
    QMLastCheck = QDateTime::currentDateTime();
    LoadUseQm(Mails, profile);
    NewMsgFormat = o.newMsgFormat;
    ApplyViewStyle(tvwAcc, o.tree);
    ApplyViewStyle(lvwMsg, o.list);
    ApplyViewStyle(txtMsg, o.text);
}

// Creates the tray icon on the first call; later calls only refresh the picture and show it again.
void TMainForm::AddTrayIcon()
{
    const QString file = DataDir() + QStringLiteral("mirelo_tray.ico");
    QIcon icon(file);
    // The file must exist and also yield a 16 by 16 picture, since a damaged file still gives a
    // QIcon object. If it does not, the standard computer icon takes its place.
    TrayIconLoaded = QFileInfo::exists(file) && !icon.pixmap(16, 16).isNull();
    if (!TrayIconLoaded)
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    // Connecting inside this test gives the icon one connection only. A second one would toggle
    // the window twice on a click and appear to do nothing.
    if (!TrayIcon) {
        TrayIcon = new QSystemTrayIcon(this);
        TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
        connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            // Trigger is a plain click and Context a request for the menu, which is opened by hand
            // in ShowTrayMenu.
            if (r == QSystemTrayIcon::Trigger)
                ToggleMainWindow();
            else if (r == QSystemTrayIcon::Context)
                ShowTrayMenu();
        });
    }
    TrayIcon->setIcon(icon);
    TrayIcon->setToolTip(QStringLiteral("Mirelo!"));
    TrayIcon->show();
}

void TMainForm::RemoveTrayIcon()
{
    if (TrayIcon) {
        TrayIcon->hide();
        delete TrayIcon;
        // Cleared so that AddTrayIcon makes a new icon after this one, and a repeated removal does
        // nothing.
        TrayIcon = nullptr;
    }
}

void TMainForm::ShowTrayMenu()
{
    // The activated signal carries no position, so the menu opens at the pointer.
    pmnu_tray->popup(QCursor::pos());
}

void TMainForm::ToggleMainWindow()
{
    // A minimised window still counts as visible in Qt, so the first click hides it and the next
    // one shows it.
    if (isVisible()) {
        hide();
    } else {
        show();
        // show alone can leave the window behind others, so it is also brought to the front and
        // given the focus.
        raise();
        activateWindow();
    }
}

void TMainForm::SetNavigateSound(bool)
{
    // The HTML view here plays no navigation sound; nothing to park.
}

// Clearing WindowType_Mask first removes the old window type, and Tool takes its place; the hint
// flags outside the mask are kept.
void TMainForm::applyTaskbarRule()
{
    // Without the taskbar option the window keeps no taskbar button.
    if (!NeedTask)
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
}

// Watches for the first paint and starts the HTML view after it. The base class handles the event
// first, so the window content is already drawn by then.
bool TMainForm::event(QEvent* event)
{
    const bool r = QMainWindow::event(event);
    if (!m_exposed && event->type() == QEvent::Paint) {
        // Set at once, so that further paint events do not queue the start again.
        m_exposed = true;
        // The HTML engine takes longer to start than the whole window: it is made
        // once the window has been painted, so the window never waits for it.
        QTimer::singleShot(0, this, [this] {
            // Emitted before the view is made, so listeners hear of the window without waiting for
            // the HTML engine. The timer is bound to this window and does not fire once it is
            // gone.
            Q_EMIT windowShown();
            createHtmlView();
        });
    }
    return r;
}

void TMainForm::createHtmlView()
{
    // Makes the view at most once, and not at all once FormDestroy has run, since the queued call
    // can still arrive after that.
    if (wbMsg || m_destroyed)
        return;
    Preview->CreateHtmlView();
    wbMsg = Preview->wbMsg;
}

// Opens the shown message in its own window, with a toolbar that answers that very message.
void TMainForm::actViewMsgExecute()
{
    if (!HasSelectedMessage())
        return;
    // Owned by this window and kept, hidden, when closed; several may be open.
    auto* view = new TViewMsgForm(this);
    view->CopyFrom(*Preview);
    // The answers act on the message this window shows, whatever the list selects later.
    QToolBar* answers = view->addToolBar(QStringLiteral("ViewAnswers"));
    answers->setObjectName(QStringLiteral("ViewAnswers"));
    answers->setMovable(false);
    // Account, folder and message name are taken now and copied into each lambda, so a later
    // selection in the main list does not change what is answered.
    const int account = SelectedAccountIndex();
    const QString dir = Preview->ShownFolderDir(), name = Preview->ShownMessageName();
    const std::pair<QAction*, AnswerKind> kinds[] = {{actReplyAll, AnswerKind::ReplyAll},
                                                     {actForward, AnswerKind::Forward},
                                                     {actForwardAttached, AnswerKind::ForwardAsAttachment}};
    for (const auto& [own, kind] : kinds) {
        // New actions are made instead of sharing the main window's, because UpdateActions would
        // disable those as soon as the list has no selection.
        QAction* a = answers->addAction(own->icon(), own->text());
        a->setObjectName(own->objectName());
        a->setShortcut(own->shortcut());
        // Both windows use the same keys. With the window context only the active window reacts,
        // so the keys do not clash.
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, kind, account, dir, name] { AnswerMessage(kind, account, dir, name); });
    }
    view->ShowWindow();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, as Exit does.
    event->accept();
    // Comes before quit, so the shutdown request is already known when the event loop ends. quit
    // is called outright because other windows or the tray icon may still be open.
    RequestShutdown();
    QCoreApplication::quit();
}

void TMainForm::actExitExecute()
{
    RequestShutdown();
    // close runs closeEvent, which makes the same two calls. Having them here as well means that
    // leaving does not depend on the close event arriving.
    close();
    QCoreApplication::quit();
}

void TMainForm::actToolbarExecute()
{
    // A checkable action flips its state before triggered is sent, so isChecked already holds the
    // new choice.
    ToolBar1->setVisible(actToolbar->isChecked());
}

void TMainForm::actShowHideExecute()
{
    ToggleMainWindow();
}

void TMainForm::actHelpExecute()
{
    // fromLocalFile turns the path into a proper file URL, also with spaces in it, and the system
    // opens it with its default program.
    QDesktopServices::openUrl(QUrl::fromLocalFile(DataDir() + QStringLiteral("help.html")));
}

void TMainForm::actHomepageExecute()
{
    QDesktopServices::openUrl(QUrl(kHomePage));
}

void TMainForm::actAboutExecute()
{
    // Lives on the stack: exec returns when the dialog is closed, and the dialog is then
    // destroyed, before its parent could delete it.
    TAboutForm about(this);
    about.exec();
}

} // namespace mirelo
