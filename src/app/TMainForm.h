#pragma once
#include "accounts/MailBox.h"
#include "app/Options.h"

#include <QDateTime>
#include <QIcon>
#include <QMainWindow>
#include <QStringList>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QStandardItemModel;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirelo {

class HtmlDocument;
class SignalExit;

// The main window: account tree, message list, preview, and every main command.
// Creating it runs the start-up steps; FormDestroy (also run by the destructor)
// runs the shutdown steps once.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    void FormDestroy();

    // Accounts and the tree
    MailBoxList Mails;
    void BuildAccountTree();
    int SelectedAccountIndex() const;
    void ExpandTree();

    // Geometry and options
    void LoadWindowPos();
    void SaveWindowPos();
    void LoadOptions();

    // Tray and taskbar
    void AddTrayIcon();
    void RemoveTrayIcon();
    void ToggleMainWindow();
    void ShowTrayMenu();
    void SetNavigateSound(bool park);

    // Busy state of the two connections (the clients come with the mail runs).
    bool IsReceiveBusy() const { return false; }
    bool IsSendBusy() const { return false; }
    bool HasSelectedMessage() const;
    bool IsDeletedFolderSelected() const;

    // Process-wide state set at start-up
    bool NeedTray = true;
    bool NeedTask = false;
    QStringList ContactLines;
    bool QMActive = false;
    int QMInterval = 120;
    QDateTime QMLastCheck;
    int NewMsgFormat = 0;
    bool BothBodies = false;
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
    QList<QAction*> ActionList1;
    QAction* nFoldProps = nullptr;

    // Controls
    QToolBar* ToolBar1 = nullptr;
    QTreeWidget* tvwAcc = nullptr;
    QList<QIcon> imlTree; // root, account, Inbox, Outbox, Later, Deleted
    QTreeView* lvwMsg = nullptr;
    QStandardItemModel* lvwMsgModel = nullptr;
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

public Q_SLOTS:
    void actExitExecute();
    void actToolbarExecute();
    void actShowHideExecute();
    void actHelpExecute();
    void actHomepageExecute();
    void actAboutExecute();
    void NewAccount();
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

    bool m_destroyed = false;
    bool m_exposed = false;
    int m_savedAccWidth = 166;
    int m_savedListHeight = 193;
    int m_savedSBoxHeight = 82;
};

} // namespace mirelo
