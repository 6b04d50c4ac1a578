#pragma once
#include "accounts/MailBox.h"
#include "editor/Compose.h"
#include "mime/MailMessage.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QColor;
class QComboBox;
class QDialog;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QTableWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace mirelo {

class HtmlEditor;
class SmtpClient;
class THTMLFindBar;

// The editor window: one outgoing message for one account. Not modal; several
// can be open, each with its own message. The opening commands fill it (caption,
// header rows, body, account index); composing reads it back by the same calls.
class TEditMsgForm : public QMainWindow
{
    Q_OBJECT
public:
    // `owner` is the main window; the window has a taskbar button of its own.
    explicit TEditMsgForm(QWidget* owner = nullptr);
    ~TEditMsgForm() override;

    int AccountIndex = -1;
    // The message object; holds the chosen priority until the message is built.
    MailMessage TmpMsg;

    // Header rows by their key (the current texts of seSubject ... seOrg).
    QString HeaderValue(const QString& key) const;
    void SetHeaderValue(const QString& key, const QString& value);
    QStringList HeaderKeys() const;

    // Attachment rows: caption and full path.
    void AddAttachment(const QString& path, const QString& caption = QString());
    QStringList AttachmentPaths() const; // in the list's order

    // The page shown: 0 text, 1 HTML.
    int ShownPage() const;
    // The format switch with one of the three format actions.
    void actFormatTextExecute(QAction* action);
    // The checked format's tag (0 text, 1 HTML, 2 both) and the checked priority's tag (1..5).
    int FormatTag() const;
    int PriorityTag() const;

    // Applies [PosMsg]; stores it (the maximised rule) when the user closes the window.
    void LoadWindowPos();
    void SaveWindowPos();

    // Enables the actions by the page shown and runs the idle update.
    void UpdateActions();
    void actBoldUpdate();

    // Stand-ins for the user in tests; the real dialogs when empty.
    std::function<QString(const QString& caption, const QString& filter)> ChooseOpenFile;
    std::function<bool(QColor& color)> ChooseColor;
    std::function<int(QDialog& dialog)> ExecDialog;
    std::function<bool(const QString& caption, const QString& prompt, QString& text)> AskText;
    // Set by composing: after send now or send later the window goes without storing its geometry.
    bool KeepGeometry = false;

    // Composing. The account the message is written for (its sender, server
    // and folders), set with AccountIndex by the opening command.
    MailBox Account;
    // The window's own send connection; EditorSending names the window while it is open.
    SmtpClient* lSMTP = nullptr;
    // What the window holds, as composing reads it (the page's text only for
    // text and HTML); and the reverse, for a message reopened after a crash.
    ComposeFields GatherFields(bool withPageText = false);
    void LoadFields(const ComposeFields& fields);
    // Turns the page's local pictures and the quoted message's pictures into "cid:" parts with their rows.
    void EmbedLocalImages();
    // The "cid:" parts of the page the window opened with (id -> file): a quoted
    // or reopened message's inline pictures.
    QHash<QString, QString> PageParts;
    // An answer's threading headers (In-Reply-To, References), kept as the window was opened.
    QString InReplyTo, References;
    // A forwarded original written for the window (a forward as attachment); removed with it.
    QString ForwardFile;
    // TmpMsg := the message built from the window; false after an error box.
    bool BuildMessage();
    // Where save as writes; the save dialog when empty.
    std::function<QString(const QString& filter)> ChooseSaveFile;
    // Recovery: the file of this window in the profile, written every minute
    // and when the window's focus changes; gone when the message is sent,
    // filed or closed on purpose.
    QString RecoveryFile;
    void SaveRecovery();
    // The same from a timer or a posted call: never while the window goes, and
    // never inside a wait of the engine (then a moment after it).
    void SaveRecoveryWhenIdle();
    // The window holds what was given or saved: closing it asks nothing.
    void MarkUnmodified();
    // A reopened message was never saved: closing it asks.
    void MarkUnsaved();
    bool IsModified();

    // The editing surface; none when the engine cannot be loaded.
    HtmlEditor* wbHTML = nullptr;

    // Controls
    QToolBar* ToolBar1 = nullptr;
    QSplitter* pnlHeaders = nullptr;
    QTableWidget* vleHeaders = nullptr;
    QTreeWidget* lvwAttach = nullptr; // column 0 the caption, hidden column 1 the file's path
    QStackedWidget* nbMsg = nullptr;  // page 0 "Text", page 1 "HTML"
    QPlainTextEdit* txtPlain = nullptr;
    QWidget* pageHtml = nullptr;
    QToolBar* tbHTML = nullptr;
    QComboBox* cboFont = nullptr;
    QSpinBox* cboSize = nullptr;
    QToolButton* btnTable = nullptr;
    THTMLFindBar* findBar = nullptr;
    QMenu* pmnuAttach = nullptr;
    QMenu* pmnuHtml = nullptr;

    // Actions
    QAction *actSendNow = nullptr, *actSendLater = nullptr, *actSaveAs = nullptr, *actPrint = nullptr,
            *actClose = nullptr, *actUndo = nullptr, *actCut = nullptr, *actCopy = nullptr, *actPaste = nullptr,
            *actDelete = nullptr, *actSelectAll = nullptr, *actFind = nullptr, *actAddAttach = nullptr,
            *actDelAttach = nullptr, *actFormatText = nullptr, *actFormatHTML = nullptr, *actFormatTxtHTML = nullptr,
            *actPri5 = nullptr, *actPri4 = nullptr, *actPri3 = nullptr, *actPri2 = nullptr, *actPri1 = nullptr,
            *Action1 = nullptr;
    QAction *actBold = nullptr, *actItalic = nullptr, *actUnderline = nullptr, *actTxtColor = nullptr, *actBk = nullptr,
            *actInsertImage = nullptr, *actInsertLink = nullptr, *actInsertTable = nullptr,
            *actDeleteTable = nullptr, *actTableAddString = nullptr, *actTableAddCols = nullptr,
            *actTableDelString = nullptr, *actTableDelCols = nullptr, *actTableProps = nullptr,
            *actAlignLeft = nullptr, *actAlignCenter = nullptr, *actAlignRight = nullptr, *actHR = nullptr;
    QList<QAction*> HtmlActions; // enabled while the HTML page is shown
    QActionGroup* grpFormat = nullptr;
    QActionGroup* grpPriority = nullptr;

Q_SIGNALS:
    // Send now or send later filed the message in the account's Outbox or Later folder.
    void messageFiled();

public Q_SLOTS:
    void actSendNowExecute();
    void actSendLaterExecute();
    void actSaveAsExecute();
    void actPri1Execute(QAction* action);
    void actAddAttachExecute();
    void actDelAttachExecute();
    void actCutExecute();
    void actCopyExecute();
    void actPasteExecute();
    void actDeleteExecute();
    void actSelectAllExecute();
    void actPrintExecute();
    void actFindExecute();
    void actBoldExecute();
    void actItalicExecute();
    void actUnderlineExecute();
    void cboFontChange();
    void cboSizeChange();
    void actTxtColorExecute();
    void actInsertImageExecute();
    void actInsertLinkExecute();
    void actInsertTableExecute();
    void actDeleteTableExecute();
    void actTableAddStringExecute();
    void actTableAddColsExecute();
    void actTableDelStringExecute();
    void actTableDelColsExecute();
    void actTablePropsExecute();
    void actAlignLeftExecute();
    void actAlignCenterExecute();
    void actAlignRightExecute();
    void actHRExecute();
    void actBkExecute();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class EditorKeyFilter;
    bool keyFilter(QObject* watched, QEvent* event);

private:
    void createActions();
    void createMenus();
    void createControls();
    void createHtmlToolbar();
    void fillFontList();
    void vleHeadersEditButtonClick(int row);
    void onShownPage(const std::function<void()>& onText, const QString& htmlCommand);
    bool textRangeCommand(const QString& command, const QString& value = QString());
    bool tableSelected();
    // The selected table's rows and the cells of its first row; false without a table.
    bool selectedTableSize(int& rows, int& cells);
    int execDialog(QDialog& dialog);
    QString chooseOpenFile(const QString& caption, const QString& filter);
    bool askText(const QString& caption, const QString& prompt, QString& text);
    // The row or column number prompt ("Номер (1-last)"); none when cancelled or not a number.
    std::optional<int> askNumber(int last);
    void alignSelection(const QString& pattern);
    void showHtmlMenu(const QPoint& globalPos);

    void setupComposing();
    QString snapshot(); // what IsModified compares
    void finishComposed(); // after send now or send later: the window goes
    void keepInLater();    // files the built message in Later, then the window goes

    QString m_baseline;
    bool m_hasBaseline = false;
    bool m_closingOnPurpose = false;
    bool m_closing = false;    // closeEvent runs or has accepted: deferred work stops
    bool m_closeAsked = false; // a close asked for inside an engine wait comes after it
    int m_sending = 0;         // send now runs: the window stays
    QString m_lastRecovery;
    QRect m_normalGeometry; // the last geometry while neither maximised nor minimised
    bool m_failed = false; // the engine reported a failure since the command began
    bool m_idle = false;   // the idle update is asking: a failure there is no command's
    // The key of the command just run: its press and release go nowhere. Empty when
    // none (a default QKeyCombination is Key_unknown, the key of text typed through an
    // input method).
    std::optional<QKeyCombination> m_takenKey;
};

// The editor window activated last (a picked contact goes there) and the one
// whose send-now is under way; both become none when their window goes.
extern QPointer<TEditMsgForm> ActiveEditor;
extern QPointer<TEditMsgForm> EditorSending;

} // namespace mirelo
