#pragma once
#include "accounts/MailBox.h"
#include "editor/EditorCommands.h"
#include "mime/MailMessage.h"
#include "receive/ReceiveCommands.h"
#include "send/SendCommands.h"
#include "settings/Options.h"
#include "store/MessageCommands.h"
#include "ui/MainShell.h"

#include <QIcon>
#include <QMainWindow>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirelo {

class DesktopNotifier;
class FolderListModel;
struct RowPlace;
class HtmlDocument;
class TAccountForm;
class TPreviewPane;
class TOptionsForm;

// The main window: account tree, message list, preview, and every main command.
// Creating it runs the start-up steps; FormDestroy (also run by the destructor)
// runs the shutdown steps once. The command groups of receiving, sending, the
// editors and the message commands live with their features and reach the window
// through MainShell.
class TMainForm : public QMainWindow,
                  public MainShell,
                  public ReceiveCommands,
                  public SendCommands,
                  public EditorCommands,
                  public MessageCommands
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    void FormDestroy();

    // Accounts and the tree
    MailBoxList Mails;
    void BuildAccountTree();
    int SelectedAccountIndex() const override;
    void ExpandTree();
    // Removes account `index`, with its folder when deleteFolder is set; saves and rebuilds.
    void DeleteAccount(int index, bool deleteFolder);
    // Runs the account dialog modally and returns its result (exec() when empty);
    // tests put their stand-in for the user here.
    std::function<int(TAccountForm&)> ExecAccountForm;

    // Folder view and message commands
    void tvwAccClick();
    void lvwMsgClick();
    int SelectedRow() const override;
    void SelectRow(int row);
    // The selected folder node's directory; empty when no folder node is selected.
    QString SelectedFolderDir() const override;
    QString SelectedFolderName() const override; // stored name
    // The current folder node's shown name; empty when the current node is no folder.
    QString SelectedFolderCaption() const override;
    // The preview as the folder view uses it.
    void ShowInPreview(const QString& folderDir, const QString& messageName);
    void ClearPreview();
    MailMessage& ShownMessage();
    int SortColumn = 0;
    bool SortAscending = true;
    int FolderSortColumn = -1;

    // Geometry and options
    void LoadWindowPos();
    void SaveWindowPos();
    void LoadOptions();
    // Runs the options dialog modally and returns its result (exec() when empty);
    // tests put their stand-in for the user here.
    std::function<int(TOptionsForm&)> ExecOptionsForm;

    // Tray and taskbar
    void AddTrayIcon();
    void RemoveTrayIcon();
    void ToggleMainWindow();
    void ShowTrayMenu();
    void SetNavigateSound(bool park);

    // A receive, send or Quick Mail run holds a connection (and the account's
    // folders and settings) while it waits.
    bool IsNetworkBusy() const;
    bool HasSelectedMessage() const;
    bool IsDeletedFolderSelected() const;

    // Process-wide state set at start-up
    bool NeedTray = true;
    bool NeedTask = false;
    QStringList ContactLines;
    int QMNotify = -1; // config "QM_Notify"; -1: when a notification service is there
    // The desktop notification of a Quick Mail check: the accounts with new mail
    // and their counts. A click on it shows this window.
    void NotifyNewMail(const QList<QPair<QString, int>>& accounts) override;
    DesktopNotifier* Notifier = nullptr; // made on first use
    int NewMsgFormat = 0;
    bool TrayIconLoaded = false; // the icon came from "mirelo_tray.ico"

    // Actions (ActionList1)
    QAction* actRecieveAll = nullptr;
    QAction* actSendAll = nullptr;
    QAction* actStop = nullptr;
    QAction* actExit = nullptr;
    QAction* actNewBox = nullptr;
    QAction* actDelBox = nullptr;
    QAction* actSendBoxMail = nullptr;
    QAction* actGetBoxMail = nullptr;
    QAction* actGetBoxHeaders = nullptr;
    QAction* actBoxProperties = nullptr;
    QAction* actFolderProps = nullptr;
    QAction* actNewMsg = nullptr;
    QAction* actReply = nullptr;
    QAction* actReplyAll = nullptr;
    QAction* actForward = nullptr;
    QAction* actForwardAttached = nullptr;
    QAction* actEditAsNew = nullptr;
    QAction* actSendNowHere = nullptr;
    QAction* actDeleteMsg = nullptr;
    QAction* actRestore = nullptr;
    QAction* actSaveAsMsg = nullptr;
    QAction* actViewMsg = nullptr;
    QAction* actViewSrcCode = nullptr;
    QAction* actAsHTML = nullptr;
    QAction* actAsText = nullptr;
    QAction* actToolbar = nullptr;
    QAction* actOptions = nullptr;
    QAction* actAdressBook = nullptr;
    QAction* actHelp = nullptr;
    QAction* actFeedback = nullptr;
    QAction* actHomepage = nullptr;
    QAction* actAbout = nullptr;
    QAction* actShowHide = nullptr;
    QAction* actFindMail = nullptr;
    QAction* actShowInFolder = nullptr;
    QList<QAction*> ActionList1;
    QAction* nFoldProps = nullptr;

    // Controls
    QToolBar* ToolBar1 = nullptr;
    QLineEdit* edtSearch = nullptr;
    QTimer* SearchTimer = nullptr;
    QTreeWidget* tvwAcc = nullptr;
    QList<QIcon> imlTree; // root, account, Inbox, Outbox, Later, Deleted
    QTreeView* lvwMsg = nullptr;
    FolderListModel* lvwMsgModel = nullptr;
    TPreviewPane* Preview = nullptr; // the controls below from pcMsg to txtServer lie in it
    QTabWidget* pcMsg = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QStackedWidget* bodyStack = nullptr;
    HtmlDocument* wbMsg = nullptr; // made after the window is shown
    QPlainTextEdit* txtMsg = nullptr;
    QTreeWidget* lvwAttach = nullptr;
    QPushButton* btnOpenAttach = nullptr;
    QPushButton* btnSaveAttach = nullptr;
    QPlainTextEdit* txtServer = nullptr;
    QLabel* sbPanels[3] = {};
    QSplitter* splitMain = nullptr;  // tree | right side
    QSplitter* splitRight = nullptr; // list / preview
    QSplitter* splitPreview = nullptr; // header fields / body
    QMenu* pmnu_tray = nullptr;
    QMenu* pmnu_acclist = nullptr;
    QMenu* pmnu_msgs = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* NonNewTimer = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;

    // MainShell
    QWidget* ShellWindow() override { return this; }
    MailBoxList& Accounts() override { return Mails; }
    const FolderListModel& ListedRows() const override;
    void RefreshFolder() override;
    void SelectAfterRemoval(int row) override;
    void StopReadMarker() override;
    TPreviewPane* ShownPreview() override { return Preview; }
    void ShowStatus(int panel, const QString& text) override;

public Q_SLOTS:
    void actExitExecute();
    void actToolbarExecute();
    void actShowHideExecute();
    void actHelpExecute();
    void actHomepageExecute();
    void actAboutExecute();
    void NewAccount();
    void actBoxPropertiesExecute();
    void NonNewTimerTimer();
    void lvwMsgColumnClick(int column);
    void actDelBoxExecute();
    void actViewMsgExecute();
    void actOptionsExecute();
    void actAdressBookExecute();
    void UpdateActions();

Q_SIGNALS:
    // The HTML view exists and shows its empty page.
    void htmlViewReady();
    // The window was exposed on screen for the first time.
    void windowShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createControls();
    void applyTaskbarRule();
    void createHtmlView();
    void tvwAccCollapsed(QTreeWidgetItem* item);
    void pmnu_acclistPopup();
    void setupFolderView();
    void setupSearch();
    // Search: the found rows of the box's query listed, or the folder again.
    void RunSearch();
    void LeaveSearch();
    // The box emptied and the found rows dropped, nothing listed in their place.
    void EndSearch();
    void actShowInFolderExecute();
    bool SearchShown() const;
    const RowPlace* SelectedPlace() const; // the selected found row's place; null when no found row is selected
    int AccountIndexByName(const QString& name) const;
    QString RowFolderDir(int row) const; // the folder a listed row lies in
    QString m_searchQuery; // the query the list shows; empty: a folder
    // Ties the command groups' actions and clock to them.
    void connectCommands();
    void setupOptionsCommands();
    bool eventFilter(QObject* watched, QEvent* event) override;
    int m_listing = 0; // generation of the folder listing under way
    QString m_listedDir;        // the folder the list shows
    bool m_clickedSort = false; // the user sorted it by a column click: that order holds while it stays shown
    QString m_unreadShown; // folder directory + name of the unread message the read timer marks
    int execAccountForm(TAccountForm& form);
    // False (and the user told) when the folder stays under the old name while
    // it holds the mail: the account then keeps that name.
    bool renameAccountFolder(const QString& oldName, const QString& newName);

    bool m_destroyed = false;
    bool m_exposed = false;
    int m_savedAccWidth = 166;
    int m_savedListHeight = 193;
    int m_savedSBoxHeight = 82;
};

} // namespace mirelo
