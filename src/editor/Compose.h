#pragma once
#include "mime/MailMessage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace mirelo {

struct MailBox;

// What an editor window holds, gathered from its rows, pages and list, so the
// message is built the same way by the window and by `mirelo-cli compose`.
struct ComposeRow {
    QString caption; // the file name the message uses
    QString path;    // the file to attach
};

struct ComposeFields {
    QString subject, to, cc, bcc, from, reply, org;
    int format = 1;   // EditorFormat: 0 text, 1 HTML, 2 text and HTML
    int priority = 3; // 1 highest .. 5 lowest
    QList<ComposeRow> attachments;
    QString plainText;  // the text box (format 0)
    QString pageSource; // the HTML page's source (formats 1 and 2)
    QString pageText;   // the HTML page's plain text (format 2)
    QString account;    // the account's e-mail address: the Message-ID's domain
    QString inReplyTo, references; // an answer's threading headers
};

// The lines of a text as the message counts them: a text without a line is empty.
QStringList TextLines(const QString& text);
// The bytes of the lines with CR LF after every line.
qint64 CrLfLength(const QString& text);
QByteArray CrLfBytes(const QString& text);

// "Size": the attachment files' sizes (a file that cannot be found counts -1)
// and the lengths of the bodies the format writes.
qint64 ComposedSize(const ComposeFields& fields);

// Builds the outgoing message from the fields: the three program lines, a new
// Message-ID at the account's domain, the header rows read as address lists, the attachments as inline parts with their
// caption as content-id, and the bodies by the format. False, with the file
// named, when an attachment cannot be read.
bool BuildMessage(const ComposeFields& fields, MailMessage& message, QString* error = nullptr);

// A local picture's address ("file:///home/a/b%20c.png") as a path; empty
// when the address is not a local file.
QString LocalPicturePath(const QString& address);
// The picture addresses of <img src=...> in a page source, in document order.
QStringList PictureAddresses(const QString& source);
// Turns the local pictures of the page source whose files exist into "cid:"
// references (every occurrence of the address, case-insensitively) and adds a
// row for each; a file used by two pictures gets two rows.
void EmbedLocalImages(QString& source, QList<ComposeRow>& rows);

// The same for the "cid:" pictures of a quoted message (the page's parts: id ->
// file): each becomes a row, or takes the row of its file when there is one, and
// the page refers to it by its caption. Other "cid:" references stay as they are.
void EmbedQuotedParts(QString& source, const QHash<QString, QString>& parts, QList<ComposeRow>& rows);

// Files a built message into a folder (Later or Outbox): a Message-ID made from
// idSource when it has none, "Unread: 1", the body and attachment files, the
// typed Bcc kept with the program's mark, and the header file written last; the
// copy is whole, whether it waits to be sent or was sent. A name another message
// holds is never reused. False with the file named; what it wrote is taken back.
bool FileComposedMessage(MailMessage& message, const QString& folderDir, const QString& idSource,
                         QString* name = nullptr, QString* error = nullptr);
// The address a Message-ID is made from, for send later: the first To address,
// else the To list's text.
QString LaterIdSource(const MailMessage& message);
// For send now: the To list in display form joined with ", ".
QString NowIdSource(const MailMessage& message);

// Save as: ".msg" appended to a name without extension.
QString SaveAsFileName(const QString& chosen);
// The whole message written to a file of the user's choice.
bool SaveMessageAs(const MailMessage& message, const QString& path, QString* error = nullptr);

// The data of the shown message a reply or edit as new reads.
struct AnsweredMessage {
    QString subject, from, to, reply, cc, bcc, org, date; // the preview's texts, sNoSpec when empty
    QString format;                                        // "HTML/Text", "HTML", "Text", "--/--"
    MailAddress sender;                                    // the parsed From
    MailAddress replyTo;                                   // the first parsed Reply-To
    QStringList textLines;                                 // the text view's lines
    QString pageHtml;                                      // the shown page's HTML
};

// Lines of plain text as page markup: shown as written, each ended by a line break.
QString TextLinesMarkup(const QStringList& lines);
// The original as a reply quotes it: the page's body in a marked table for an
// HTML message, else the text lines each after ">> ".
QString QuotedOriginal(const AnsweredMessage& message);

// Fills lines with the account's template, placeholders replaced in order
// (letters compared without regard to case; a value put in is searched by the
// later replacements). The message matters only for a reply.
void ExpandTemplate(QStringList& lines, const MailBox& account, bool reply, const AnsweredMessage& message,
                    const QDateTime& now = QDateTime::currentDateTime());

// Page markup of the opening actions.
QString NewMessagePage(const QStringList& lines);
// The style block of a page source: "<style>" through "</style>", or empty.
QString StyleBlock(const QString& source);
QString ReplyPage(const QStringList& lines, const QString& format, const QString& shownSource);
// Edit as new: the page, and the text box's lines (for a text message).
QString EditAsNewPage(const AnsweredMessage& message, QStringList* lines);
QStringList FeedbackLines(const MailBox& account, const QString& systemName);
QString FeedbackPage(const QStringList& lines);

// Header row values of the opening actions; noSpec is the current sNoSpec text.
struct HeaderRowValues {
    QString subject, to, cc, bcc, from, reply, org;
};
enum class OpenKind { New, Reply, EditAsNew, Feedback };
HeaderRowValues OpeningRows(OpenKind kind, const MailBox& account, const AnsweredMessage& message,
                            const QString& noSpec, const QString& supportAddress);

// config [Options] "SupportAddress".
QString SupportAddress(const QString& profileDir);
inline constexpr char kDefaultSupportAddress[] = "support@mirelo.invalid";

} // namespace mirelo
