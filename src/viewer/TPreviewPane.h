#pragma once
#include "html/HtmlDocument.h"
#include "mime/MailMessage.h"
#include "viewer/HeaderFields.h"
#include "viewer/MessageBody.h"

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;

namespace mirelo {

class BodyCutBar;
class RemoteContentBar;

// The preview of the main window: the shown message's header fields, its body
// as HTML or text, its attachments and its raw header lines. It shows what the
// stored files hold and writes none of them. The controls carry the names the
// main window's language section uses, so they must sit inside the main window.
class TPreviewPane : public QWidget, public HeaderFields
{
    Q_OBJECT
public:
    explicit TPreviewPane(QWidget* parent = nullptr);

    // Shows the message "messageName" of the folder directory (ending in "/"):
    // its header file, whichever body files exist and its attachment files.
    void ShowMessage(const QString& folderDir, const QString& messageName);
    // Resets every field to "---/---" and the text to sNoSel. The caller clears
    // only when no row is selected.
    void ClearPreview();

    // The shown message's headers; the read marker writes them back.
    MailMessage& MailMsg() { return m_mailMsg; }
    // Both body files exist: the two view commands are enabled.
    bool BothBodies() const { return m_bothBodies; }
    // "HTML/Text", "HTML", "Text", "--/--", or "---/---" when nothing is shown.
    QString FormatText() const;
    void ShowAsHtml();
    void ShowAsText();
    // Makes the HTML view (after the main window's first paint: the engine starts slowly).
    void CreateHtmlView();

    // Attachments
    void ShowAttachInfo();
    void OpenAttachments();
    void SaveAttachments();
    // Where a saved attachment goes; empty = cancelled. Default: a save dialog
    // that asks before overwriting. Tests choose the path here.
    std::function<QString(const QString& proposedName)> ChooseSavePath;
    // Opens one attachment file. Default: the system's program for it.
    std::function<void(const QString& path)> OpenFile;

    // Remote content of the shown message: blocked until the user allows it.
    bool RemoteContentBlocked() const;
    bool RemoteContentAllowed() const;
    void AllowRemoteContent();

    // The shown message (empty when none), and the HTML page it shows.
    QString ShownFolderDir() const { return m_folderDir; }
    QString ShownMessageName() const { return m_name; }
    bool HasHtmlBody() const { return m_hasHtml; }
    // The whole page, read again when only its first piece is shown.
    HtmlContent HtmlPage() const;
    // The whole text body as the text view shows it, read again when it is shown cut.
    QString BodyText() const;
    const MessageBody* Body() const { return m_body; }

    // Controls
    QTabWidget* pcMsg = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QSplitter* splitPreview = nullptr; // header fields / body
    // The body's controls
    RemoteContentBar* remoteBar = nullptr;
    BodyCutBar* cutBar = nullptr;
    QStackedWidget* bodyStack = nullptr;
    HtmlDocument* wbMsg = nullptr; // made by CreateHtmlView
    QPlainTextEdit* txtMsg = nullptr;
    QTreeWidget* lvwAttach = nullptr; // column 0 the caption, hidden column 1 the file's path
    QPushButton* btnOpenAttach = nullptr;
    QPushButton* btnSaveAttach = nullptr;
    QLabel* lblAttName = nullptr;
    QLabel* lblAttSize = nullptr;
    QLabel* Label6 = nullptr;
    QPlainTextEdit* txtServer = nullptr;

Q_SIGNALS:
    // The HTML view exists and shows its first page.
    void htmlViewReady();

private:
    void createControls();
    bool showBody(); // false when a body file could not be read
    void listAttachments();
    void fillServerHeaders();
    void setHeaderFrame(bool html);
    HtmlContent shownPage() const;

    MailMessage m_mailMsg;
    bool m_bothBodies = false;
    bool m_hasHtml = false;
    QString m_folderDir;
    QString m_name;
    QString m_html; // the HTML body as shown
    BodyCut m_htmlCut;
    MessageBody* m_body = nullptr;
};

// The markup of the page a document shows, as the engine holds it. Waits for it
// while letting the interface run; empty when there is no document or the view
// goes away meanwhile.
QString GetDocumentSource(HtmlDocument* document);

// Scrolls both ways back to the start.
void ScrollToTop(QAbstractScrollArea* area);

// The "cid:" references of a message's markup mapped to the message's
// attachment files: "cid:NAME" shows the attachment NAME, or for "NAME@domain"
// the attachment NAME when there is no attachment of the whole name.
QHash<QString, QString> ContentIdParts(const QString& html, const QHash<QString, QString>& attachments);

} // namespace mirelo
