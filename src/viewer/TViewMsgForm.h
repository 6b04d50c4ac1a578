#pragma once
#include "viewer/HeaderFields.h"

#include <QMainWindow>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTreeWidget;

namespace mirelo {

class HtmlDocument;
class MessageBody;
class BodyCutBar;
class RemoteContentBar;
class TPreviewPane;

// The separate view window: shows the preview's message as it was when the
// window was opened and never changes afterwards. Closing it hides it; the
// main window owns it.
class TViewMsgForm : public QMainWindow, public HeaderFields
{
    Q_OBJECT
public:
    explicit TViewMsgForm(QWidget* parent = nullptr);

    // Takes the pane's header fields, format, HTML page, text and attachments.
    void CopyFrom(const TPreviewPane& pane);
    // Shows the window maximised, with a taskbar button of its own.
    void ShowWindow();

    QSplitter* splitView = nullptr;
    // The body's controls
    RemoteContentBar* remoteBar = nullptr;
    BodyCutBar* cutBar = nullptr;
    QStackedWidget* bodyStack = nullptr;
    HtmlDocument* wbMsg = nullptr; // none when the engine cannot be loaded
    QPlainTextEdit* txtMsg = nullptr;
    QTreeWidget* lvwAttach = nullptr; // column 0 the caption, hidden column 1 the file's path

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();

    MessageBody* m_body = nullptr;
};

} // namespace mirelo
