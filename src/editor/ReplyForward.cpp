/*
 * Turns a stored message into the fields of an answer. MakeAnswer assembles the message,
 * AnsweredFrom gives its texts with a placeholder where a value is absent, and the kind of answer
 * then decides recipients, subject, page, plain text and attached files. Threading ids,
 * reply-to-all recipients and forward subjects come from the message itself, so the placeholder
 * cannot get into them. Results leave through the Answer passed in, and nothing but constant
 * patterns is kept between calls. PutTypedText works on finished fields, so it has to run after
 * MakeAnswer.
 */
#include "editor/ReplyForward.h"

#include "accounts/MailBox.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Funcs.h"
#include "store/MessageStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>

namespace mirelo {

namespace {

// An id longer than this is no id a thread needs (and would make lines no server takes).
constexpr qsizetype kLongestId = 250;

QString listText(const MailAddressList& list)
{
    QStringList out;
    for (const MailAddress& a : list)
        out << AddressRowText(a);
    return out.join(QStringLiteral(", "));
}

// The first part whose type starts with type wins, so parameters after the type do no harm.
// Without such a part the message's body counts if its own content type matches; otherwise the
// text is empty.
QString textPart(const MailMessage& m, const QString& type)
{
    for (const TextPart& t : m.textParts())
        if (t.mimeType.startsWith(type, Qt::CaseInsensitive))
            return t.text;
    return m.contentType().startsWith(type, Qt::CaseInsensitive) ? m.body() : QString();
}

// Stricter than textPart: the message's own content type counts only when there are no text parts
// at all, so a message with parts is judged by its parts alone.
bool hasTextPart(const MailMessage& m, const QString& type)
{
    for (const TextPart& t : m.textParts())
        if (t.mimeType.startsWith(type, Qt::CaseInsensitive))
            return true;
    return m.textParts().isEmpty() && m.contentType().startsWith(type, Qt::CaseInsensitive);
}

// The original's header summary above a forwarded message, as lines.
QStringList forwardSummary(const AnsweredMessage& m, const QString& noSpec)
{
    QStringList lines{QStringLiteral("-------- Forwarded Message --------")};
    // The placeholder counts as absent just like an empty value: a message without CC gets no "CC:
    // " line rather than a label with a placeholder behind it.
    const auto row = [&](const char* label, const QString& value) {
        if (!value.isEmpty() && value != noSpec)
            lines << QLatin1String(label) + value;
    };
    row("Subject: ", m.subject);
    row("Date: ", m.date);
    row("From: ", m.from);
    row("To: ", m.to);
    row("CC: ", m.cc);
    return lines;
}

} // namespace

QString AddressRowText(const MailAddress& a)
{
    if (a.name.isEmpty() || a.name == a.address)
        return a.address;
    static const QRegularExpression special(QStringLiteral("[,;:<>@\"()\\[\\]\\\\]"));
    if (!a.name.contains(special))
        return a.name + QStringLiteral(" <") + a.address + u'>';
    QString name = a.name;
    // Backslashes go first; done after the quotes, this would double the backslash just put before
    // each quote. The name Doe "Jo" <x> becomes "Doe \"Jo\" <x>" in quotes.
    name.replace(u'\\', QStringLiteral("\\\\"));
    name.replace(u'"', QStringLiteral("\\\""));
    return u'"' + name + QStringLiteral("\" <") + a.address + u'>';
}

ReplyAllRows ReplyAllRecipients(const MailMessage& original, const QStringList& ownAddresses)
{
    // Starts with the own addresses and grows with each address taken, so one lookup drops both
    // one's own and repeated ones.
    QStringList seen;
    for (const QString& own : ownAddresses)
        if (!own.trimmed().isEmpty())
            seen << own.trimmed().toLower();
    const auto take = [&](const MailAddressList& list) {
        MailAddressList out;
        for (const MailAddress& a : list) {
            const QString key = a.address.trimmed().toLower();
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen << key;
            out << a;
        }
        return out;
    };
    const MailAddressList replyTo = original.replyTo();
    // To is taken before CC because both share seen: an address that stands in both stays in To.
    // From counts only when there is no Reply-To.
    MailAddressList to = take(replyTo.isEmpty() ? MailAddressList{original.from()} : replyTo);
    MailAddressList cc = take(original.to() + original.cc());
    // For one's own message sent to A and B, To is empty here and CC is A, B; the result is To A
    // and CC B. If the others are all own addresses too, both rows stay empty.
    if (to.isEmpty() && !cc.isEmpty())
        to << cc.takeFirst();
    return {listText(to), listText(cc)};
}

QStringList MessageIds(const QString& value)
{
    static const QRegularExpression id(QStringLiteral("<[^<>\\s]+>"));
    QStringList out;
    for (auto it = id.globalMatch(value); it.hasNext();) {
        const QString one = it.next().captured(0);
        // The size includes the angle brackets. Only visible ASCII passes, 0x21 to 0x7E, so an id
        // with other characters is dropped whole, not repaired.
        bool plain = one.size() <= kLongestId;
        for (QChar c : one)
            plain = plain && c.unicode() > 0x20 && c.unicode() < 0x7F;
        if (plain)
            out << one;
    }
    return out;
}

QString AnswerReferences(const QString& references, const QString& messageId)
{
    QStringList ids = MessageIds(references);
    // At most the first id is taken, and mid gives an empty list when there is none. An id already
    // in the references is not added again.
    for (const QString& id : MessageIds(messageId).mid(0, 1))
        if (!ids.contains(id))
            ids << id;
    // With 25 ids, the first and those from index 5 on stay, 21 in all. The cut starts at 22 ids,
    // where mid begins at index 2, so the first id is never taken twice.
    if (ids.size() > kReferencesKept + 1)
        ids = QStringList{ids.front()} + ids.mid(ids.size() - kReferencesKept);
    return ids.join(u' ');
}

QString ForwardSubject(const QString& subject)
{
    // Looks at the start only: "FW : x" stays as it is, while "Re: Fwd: x" still gets a prefix.
    static const QRegularExpression prefix(QStringLiteral("^\\s*(fwd?|fw)\\s*:"), QRegularExpression::CaseInsensitiveOption);
    return subject.contains(prefix) ? subject : QStringLiteral("Fwd: ") + subject;
}

AnsweredMessage AnsweredFrom(const MailMessage& m, const QString& noSpec)
{
    const auto given = [&](const QString& v) { return v.isEmpty() ? noSpec : v; };
    AnsweredMessage a;
    a.subject = given(m.subject());
    a.from = given(AddressRowText(m.from()));
    a.to = given(listText(m.to()));
    a.reply = given(listText(m.replyTo()));
    a.cc = given(listText(m.cc()));
    a.bcc = noSpec;
    a.org = given(m.organization());
    a.date = given(m.date().isValid() ? DateTimeText(m.date()) : QString());
    const bool html = hasTextPart(m, QStringLiteral("text/html"));
    const bool text = hasTextPart(m, QStringLiteral("text/plain"));
    a.format = html && text ? QStringLiteral("HTML/Text") : html ? QStringLiteral("HTML") : text ? QStringLiteral("Text")
                                                                                               : QStringLiteral("--/--");
    a.sender = m.from();
    // Without a Reply-To this is a default-made address, not the placeholder text that a.reply
    // holds.
    a.replyTo = m.replyTo().value(0);
    a.textLines = TextLines(textPart(m, QStringLiteral("text/plain")));
    a.pageHtml = textPart(m, QStringLiteral("text/html"));
    return a;
}

bool MakeAnswer(AnswerKind kind, const MailBox& account, const QString& folderDir, const QString& name,
                const QString& tempDir, Answer& answer, QString* error, const QDateTime& now)
{
    // Cleared before anything can fail, so a caller reusing the object finds nothing of an earlier
    // answer.
    answer = Answer();
    MailMessage original;
    if (!AssembleStoredMessage(original, folderDir, name, AssemblyPurpose::SaveOrShow, error))
        return false;
    const AnsweredMessage m = AnsweredFrom(original, sNoSpec);
    // Forwards open as a new message: only the sender's own rows (from, reply, org) are taken from
    // rows for them, and To stays empty.
    const HeaderRowValues rows = OpeningRows(kind == AnswerKind::Reply || kind == AnswerKind::ReplyAll ? OpenKind::Reply : OpenKind::New, account, m,
                                             sNoSpec, QString());
    ComposeFields& f = answer.fields;
    f.from = rows.from;
    f.reply = rows.reply;
    f.org = rows.org;
    f.account = account.email;
    f.format = 1;
    f.inReplyTo = MessageIds(original.messageId()).value(0);
    f.references = AnswerReferences(original.references(), original.messageId());
    for (const Attachment& a : original.attachments())
        answer.pageParts.insert(a.contentId, a.filePath);

    QStringList lines;
    switch (kind) {
    case AnswerKind::Reply:
    case AnswerKind::ReplyAll:
        f.subject = rows.subject;
        if (kind == AnswerKind::Reply) {
            f.to = rows.to;
        } else {
            const ReplyAllRows all = ReplyAllRecipients(original, {account.email, account.replyemail});
            f.to = all.to;
            f.cc = all.cc;
        }
        ExpandTemplate(lines, account, true, m, now);
        f.plainText = lines.join(u'\n');
        // An empty result means there is no page to reply in, and the expanded template lines
        // become the page instead.
        f.pageSource = ReplyPage(lines, m.format, m.pageHtml);
        if (f.pageSource.isEmpty())
            f.pageSource = NewMessagePage(lines);
        break;
    case AnswerKind::Forward: {
        f.subject = ForwardSubject(original.subject());
        const QStringList summary = forwardSummary(m, sNoSpec);
        const bool html = m.format == u"HTML" || m.format == u"HTML/Text";
        // One arg call with three values replaces the markers in a single pass, so a "%2" inside
        // the original's page stays plain text.
        f.pageSource = QStringLiteral("<HTML><HEAD><TITLE></TITLE>%1</HEAD><BODY><P><BR></P><P>%2</P>%3</BODY></HTML>")
                           .arg(html ? StyleBlock(m.pageHtml) : QString(), TextLinesMarkup(summary),
                                html ? QuotedOriginal(m) : QStringLiteral("<P>") + TextLinesMarkup(TextLines(QuotedOriginal(m))) + QStringLiteral("</P>"));
        // The same message marked as "Text" and without its page, so that the plain text is quoted
        // from the text lines even when the original has HTML.
        f.plainText = QStringLiteral("\n\n") + summary.join(u'\n') + u'\n'
            + QuotedOriginal(AnsweredMessage{m.subject, m.from, m.to, m.reply, m.cc, m.bcc, m.org, m.date,
                                             QStringLiteral("Text"), m.sender, m.replyTo, m.textLines, QString()});
        for (const Attachment& a : original.attachments())
            f.attachments.append({a.fileName, a.filePath});
        break;
    }
    case AnswerKind::ForwardAsAttachment: {
        f.subject = ForwardSubject(original.subject());
        ExpandTemplate(lines, account, false, {}, now);
        f.plainText = lines.join(u'\n');
        f.pageSource = NewMessagePage(lines);
        if (!EnsureDir(tempDir)) {
            if (error)
                *error = FormatMsg(sCannotCreateFolder, {tempDir});
            return false;
        }
        const QString path = QDir(tempDir).filePath(QStringLiteral("forward-")
                                                    + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                    + QStringLiteral(".eml"));
        // Written as it is read, so a big one is never held whole.
        if (!original.saveWhole(path, error))
            return false;
        // Set only after the whole write succeeded, so the caller is not told to remove a file
        // that was not finished.
        answer.tempFile = path;
        // An 80-character subject is cut to 60 before it becomes a file name; a blank one gives
        // "message.eml".
        const QString subject = MailMessage::SafeFileName(original.subject().left(60).trimmed());
        const QString caption = (original.subject().trimmed().isEmpty() ? QStringLiteral("message") : subject)
            + QStringLiteral(".eml");
        f.attachments.append({caption, path});
        // The page is a new one and shows nothing of the original, so the parts collected above
        // are not needed.
        answer.pageParts.clear();
        break;
    }
    }
    return true;
}

void PutTypedText(ComposeFields& f, const QString& text, bool html)
{
    if (text.isEmpty())
        return;
    // The line break is added only when the text lacks one, so the first line below never joins
    // the typed text.
    f.plainText = text + (text.endsWith(u'\n') ? QString() : QStringLiteral("\n")) + f.plainText;
    const QString markup = html ? text : QStringLiteral("<P>") + TextLinesMarkup(TextLines(text)) + QStringLiteral("</P>");
    static const QRegularExpression body(QStringLiteral("<body\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // Inserting right behind the body tag keeps the head in place; a page without a body tag gets
    // the markup in front.
    const auto match = body.match(f.pageSource);
    if (match.hasMatch())
        f.pageSource.insert(match.capturedEnd(), markup);
    else
        f.pageSource.prepend(markup);
}

} // namespace mirelo
