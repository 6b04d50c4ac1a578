#pragma once
#include <QWidget>

class QPlainTextEdit;
class QStackedWidget;

namespace mirelo {

class HtmlDocument;
class RemoteContentBar;
struct HtmlContent;

// A shown message's body: its HTML page in the engine or its text, and over the
// page the bar that says remote content was blocked and loads it when asked.
// The preview pane and the view window each hold one; what they show comes from them.
class MessageBody : public QWidget
{
    Q_OBJECT
public:
    explicit MessageBody(QWidget* parent = nullptr);

    // Makes the HTML view. False when the engine cannot be loaded (logged): the
    // text view then stands in for every page.
    bool CreateHtmlView();

    // Another message: no page of it yet, nothing blocked, its remote content
    // allowed only when the caller says so (the same message shown again).
    void StartMessage(bool remoteAllowed);
    // Puts the message's page into the HTML view, with the page's remote rights.
    void SetPage(const HtmlContent& page);
    // Leaves nothing of an earlier message in the hidden HTML view.
    void ClearPage();

    void ShowHtml();
    void ShowText();
    bool HtmlShown() const;

    bool RemoteContentBlocked() const { return m_remoteBlocked; }
    bool RemoteContentAllowed() const { return m_remoteAllowed; }
    // Loads the remote content of the page SetPage put there, for this message only.
    void AllowRemoteContent();

    RemoteContentBar* remoteBar = nullptr;
    QStackedWidget* bodyStack = nullptr;
    HtmlDocument* wbMsg = nullptr; // made by CreateHtmlView
    QPlainTextEdit* txtMsg = nullptr;

Q_SIGNALS:
    // The HTML view exists and shows its first page.
    void htmlViewReady();

private:
    void showView(QWidget* view);
    void updateRemoteBar();

    bool m_hasPage = false;
    bool m_remoteBlocked = false;
    bool m_remoteAllowed = false;
};

} // namespace mirelo
