#pragma once
#include "editor/Compose.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace mirelo {

struct MailBox;

// Answers to a stored message beyond the plain reply: reply to all, and forward
// inline or as an attached message. The editor window and `mirelo-cli compose`
// both take what MakeAnswer builds.
enum class AnswerKind { Reply, ReplyAll, Forward, ForwardAsAttachment };

// An address as a row holds it: the name quoted when it holds a character
// that would split or end the address.
QString AddressRowText(const MailAddress& a);

// Reply to all: To the sender (every Reply-To address when there are any),
// CC the original's To and CC; the own addresses left out, each address once
// (compared without regard to case). With the sender left out (an answer to
// one's own message) the first of the others goes to To.
struct ReplyAllRows {
    QString to, cc;
};
ReplyAllRows ReplyAllRecipients(const MailMessage& original, const QStringList& ownAddresses);

// The References of an answer: the original's References and its Message-ID;
// past kReferencesKept + 1 ids the first and the last kReferencesKept stay.
inline constexpr int kReferencesKept = 20;
QString AnswerReferences(const QString& references, const QString& messageId);
// The ids ("<...>") of a References or In-Reply-To value; odd or oversized ones left out.
QStringList MessageIds(const QString& value);

// "Fwd: " before a subject that has none.
QString ForwardSubject(const QString& subject);

// The shown texts of a stored message, as the preview gives them to a reply.
AnsweredMessage AnsweredFrom(const MailMessage& m, const QString& noSpec);

struct Answer {
    ComposeFields fields;
    QHash<QString, QString> pageParts; // cid -> file the page shows
    QString tempFile;                  // the attached original; the caller removes it when done
};

// Builds the answer of kind to the message name of folderDir for the account:
// header rows, subject, the page (format HTML) and text, threading headers and
// the forwarded files. The original of a forward as attachment is written
// whole to a new file in tempDir. False with the file named when the message
// cannot be read.
bool MakeAnswer(AnswerKind kind, const MailBox& account, const QString& folderDir, const QString& name,
                const QString& tempDir, Answer& answer, QString* error = nullptr,
                const QDateTime& now = QDateTime::currentDateTime());

// Puts text typed for an answer above what MakeAnswer put in the page and text.
void PutTypedText(ComposeFields& fields, const QString& text, bool html);

} // namespace mirelo
