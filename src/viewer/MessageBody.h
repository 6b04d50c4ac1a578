#pragma once
#include "html/HtmlDocument.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QStackedWidget;

namespace mirelo {

class BodyCutBar;
class BodyFileReader;
class RemoteContentBar;

// A line of a body shown cut that is longer than this goes on in the next shown
// line: the text view lays a line out whole, and a line of megabytes would hold the window.
inline constexpr qsizetype kLongestShownLine = 20000;

// A body shown cut at its first piece: the file it comes from and how much of it is shown.
struct BodyCut {
    QString path;
    QString charset;
    qint64 shownBytes = 0;
    qint64 totalBytes = 0;
    bool active() const { return shownBytes < totalBytes; }
};

// A shown message's body: its HTML page in the engine or its text, and over the
// page the bar that says remote content was blocked and loads it when asked.
// The preview pane and the view window each hold one; what they show comes from them.
// A body too big to show at once shows its first piece under a bar that offers
// the rest: the text is then added in pieces between events, the page loaded whole.
class MessageBody : public QWidget
{
    Q_OBJECT
public:
    explicit MessageBody(QWidget* parent = nullptr);
    ~MessageBody() override;

    // Makes the HTML view. False when the engine cannot be loaded (logged): the
    // text view then stands in for every page.
    bool CreateHtmlView();

    // Another message: no page of it yet, nothing blocked, nothing cut, its remote
    // content allowed only when the caller says so (the same message shown again).
    void StartMessage(bool remoteAllowed);
    // The text view shows this text; when the cut is active, it is the file's
    // first piece as read (line ends as in the file) and the rest is offered.
    void SetText(const QString& text, const BodyCut& cut = BodyCut());
    // The page shown is the first piece of the cut's file; the whole page is offered.
    void SetPageCut(const BodyCut& cut);
    // Takes what another body shows: its text's first piece and its page, with their cuts.
    void CopyFrom(const MessageBody& other);
    // Shows the rest of what the shown view holds cut.
    void ShowWhole();
    // The cut of the text and of the page; inactive when shown whole.
    const BodyCut& TextCut() const { return m_textCut; }
    const BodyCut& PageCut() const { return m_pageCut; }
    bool LoadingRest() const { return m_reader != nullptr; }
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
    BodyCutBar* cutBar = nullptr;
    QStackedWidget* bodyStack = nullptr;
    HtmlDocument* wbMsg = nullptr; // made by CreateHtmlView
    QPlainTextEdit* txtMsg = nullptr;

Q_SIGNALS:
    // The HTML view exists and shows its first page.
    void htmlViewReady();

private:
    void showView(QWidget* view);
    void updateRemoteBar();
    void updateCutBar();
    void loadNextPiece();
    void stopLoading();

    bool m_hasPage = false;
    bool m_remoteBlocked = false;
    bool m_remoteAllowed = false;
    HtmlContent m_page;
    QString m_firstText; // the text's first piece as read, when cut: for CopyFrom
    BodyCut m_firstCut;  // the text's cut as it was set
    BodyCut m_textCut;
    BodyCut m_pageCut;
    std::unique_ptr<BodyFileReader> m_reader; // the text's rest while it loads
    bool m_pendingBreak = false;               // a line end not shown yet: the text may end there
    qsizetype m_column = 0;                    // characters of the last shown line
};

} // namespace mirelo
