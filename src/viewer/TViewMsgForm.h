#pragma once
#include <QMainWindow>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTreeWidget;

namespace mirelo {

class HtmlDocument;
class RemoteContentBar;
class TPreviewPane;

// The separate view window: shows the preview's message as it was when the
// window was opened and never changes afterwards. Closing it hides it; the
// main window owns it.
class TViewMsgForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TViewMsgForm(QWidget* parent = nullptr);

    // Takes the pane's header fields, format, HTML page, text and attachments.
    void CopyFrom(const TPreviewPane& pane);
    // Shows the window maximised, with a taskbar button of its own.
    void ShowWindow();

    QLabel* info_subject = nullptr;
    QLabel* info_from = nullptr;
    QLabel* info_mailer = nullptr;
    QLabel* info_to = nullptr;
    QLabel* info_date = nullptr;
    QLabel* info_reply = nullptr;
    QLabel* info_cc = nullptr;
    QLabel* info_bcc = nullptr;
    QLabel* info_org = nullptr;
    QLabel* info_frm = nullptr;
    QSplitter* splitView = nullptr;
    RemoteContentBar* remoteBar = nullptr;
    QStackedWidget* bodyStack = nullptr;
    HtmlDocument* wbMsg = nullptr; // none when the engine cannot be loaded
    QPlainTextEdit* txtMsg = nullptr;
    QTreeWidget* lvwAttach = nullptr; // column 0 the caption, hidden column 1 the file's path

    QList<QLabel*> ValueLabels() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void updateRemoteBar();

    bool m_remoteBlocked = false;
    bool m_remoteAllowed = false;
};

} // namespace mirelo
