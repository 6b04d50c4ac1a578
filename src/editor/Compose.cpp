/*
 * Turns the editor's fields into a message, files a message as a group of files in a folder, and
 * prepares the pages and header rows a compose window opens with. The Embed functions rewrite
 * picture addresses to cid: names and add matching rows, so they must run before BuildMessage()
 * turns the rows into attachments. FileComposedMessage() writes body, attachments and then the
 * header file, and takes back what it wrote on failure. For opening, ExpandTemplate() fills in the
 * user's template, and its lines then go into one of the page functions.
 */
#include "editor/Compose.h"
#include "editor/ReplyForward.h"

#include "Version.h"
#include "accounts/MailBox.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "settings/Options.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

namespace mirelo {

namespace {
const QString kMailer = QStringLiteral("Mirelo! (" MIRELO_SHOWN_VERSION ")");
} // namespace

// Takes both CR LF and bare LF as line ends: "a\r\nb\n" gives "a" and "b". An empty text has no
// lines, while a lone line break gives one empty line.
QStringList TextLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(u'\n');
    // A text ending in a line break has no empty line after it.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The last line also gets a CR LF, whether or not the text had one: "a" becomes 3 bytes.
QByteArray CrLfBytes(const QString& text)
{
    QByteArray out;
    for (const QString& line : TextLines(text))
        out += line.toUtf8() + "\r\n";
    return out;
}

// Must count exactly what CrLfBytes() would write. It measures UTF-8 bytes, not characters: "é" is
// 2 bytes plus 2 for the line end, so 4.
qint64 CrLfLength(const QString& text)
{
    qint64 n = 0;
    for (const QString& line : TextLines(text))
        n += line.toUtf8().size() + 2;
    return n;
}

qint64 ComposedSize(const ComposeFields& f)
{
    qint64 size = 0;
    for (const ComposeRow& row : f.attachments) {
        const QFileInfo info(row.path);
        size += info.isFile() ? info.size() : -1;
    }
    // Format 0 is plain text, 1 is the page alone, and any other value is the page with its text
    // version, which counts both.
    switch (f.format) {
    case 0:
        size += CrLfLength(f.plainText);
        break;
    case 1:
        size += CrLfLength(f.pageSource);
        break;
    default:
        size += CrLfLength(f.pageText) + CrLfLength(f.pageSource);
        break;
    }
    return size;
}

// The message is cleared first, so the caller may pass a used one. On false it is left half built
// and should not be sent or filed; error may be null.
bool BuildMessage(const ComposeFields& f, MailMessage& message, QString* error)
{
    message.clear();
    // The field runs from 1 to 5 and the message from 0 to 4. Values outside are pulled in: 3
    // gives 2, 0 gives 0 and 9 gives 4.
    message.setPriority(qBound(1, f.priority, 5) - 1);
    message.addField(QStringLiteral("X-Mailer"), kMailer);
    // Size and Attach start as 0 and are set again below, once the attachments and texts are
    // known.
    message.addField(QStringLiteral("Size"), QStringLiteral("0"));
    message.addField(QStringLiteral("Attach"), QStringLiteral("0"));
    message.setSubject(f.subject);
    message.setTo(MailMessage::ParseAddressList(f.to));
    message.setCc(MailMessage::ParseAddressList(f.cc));
    message.setBcc(MailMessage::ParseAddressList(f.bcc));
    message.setReplyTo(MailMessage::ParseAddressList(f.reply));
    // An empty or unreadable From gives a default address here instead of an access past the end.
    message.setFrom(MailMessage::ParseAddressList(f.from).value(0));
    message.setOrganization(f.org);
    // The starting type; the cases below replace it when a single text becomes the body.
    message.setContentType(QStringLiteral("multipart/mixed"));
    // Made here, so the message on the wire and its copies carry the same one.
    const QString id = NewOutgoingMessageId(f.account.isEmpty() ? message.from().address : f.account);
    message.setMessageId(id);
    message.setField(QStringLiteral("Message-ID"), id);
    if (const QString parent = MessageIds(f.inReplyTo).value(0); !parent.isEmpty())
        message.addField(QStringLiteral("In-Reply-To"), parent);
    if (const QStringList refs = MessageIds(f.references); !refs.isEmpty())
        message.setReferences(refs.join(u' '));

    const QMimeDatabase mimeTypes;
    for (const ComposeRow& row : f.attachments) {
        QFile file(row.path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = FormatMsg(sCannotReadAttachment, {row.path, file.errorString()});
            return false;
        }
        // Referred to, not read: the file is read as the message is written.
        Attachment a = Attachment::FromFile(row.path);
        // The caption, not the name on disk, serves as both file name and content id, because the
        // page refers to the part as "cid:" plus the caption.
        a.fileName = row.caption;
        a.contentId = row.caption;
        // The type is judged from the caption together with the file's content.
        a.contentType = mimeTypes.mimeTypeForFileNameAndData(row.caption, &file).name();
        message.attachments().append(a);
    }
    if (!f.attachments.isEmpty())
        message.setField(QStringLiteral("Attach"), QStringLiteral("1"));

    const bool withAttachments = !f.attachments.isEmpty();
    switch (f.format) {
    case 0:
        message.setContentType(QStringLiteral("text/plain"));
        message.setBody(f.plainText);
        break;
    case 1:
        // With attachments the page has to be a part of its own and is followed by an empty plain
        // text part; alone it is simply the body.
        if (withAttachments) {
            message.textParts().append({QStringLiteral("text/html"), f.pageSource});
            message.textParts().append({QStringLiteral("text/plain"), QString()});
        } else {
            message.setContentType(QStringLiteral("text/html"));
            message.setBody(f.pageSource);
        }
        break;
    default:
        message.textParts().append({QStringLiteral("text/plain"), f.pageText});
        message.textParts().append({QStringLiteral("text/html"), f.pageSource});
        break;
    }
    // Plain text with attachments has parts too, although its content type is text/plain and its
    // text sits in the body. FileComposedMessage() relies on that combination.
    message.setHasParts(withAttachments || !message.textParts().isEmpty());
    message.setField(QStringLiteral("Size"), QString::number(ComposedSize(f)));
    return true;
}

QString LocalPicturePath(const QString& address)
{
    const QUrl url(address.trimmed());
    if (!url.isValid() || url.scheme().compare(u"file", Qt::CaseInsensitive) != 0)
        return {};
    return url.toLocalFile();
}

// Lists the src of each img tag in page order, repeats included.
QStringList PictureAddresses(const QString& source)
{
    // Three groups for the three ways to write the value: double quotes, single quotes or none.
    // Only one of them takes part in a match.
    static const QRegularExpression img(QStringLiteral("<img\\b[^>]*?\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (auto it = img.globalMatch(source); it.hasNext();) {
        const auto m = it.next();
        QString v = m.captured(1);
        // isNull() rather than isEmpty(): a group that took no part is null, while src="" is empty
        // and is already the answer.
        if (v.isNull())
            v = m.captured(2);
        if (v.isNull())
            v = m.captured(3);
        // The attribute as the page wrote it: "&amp;" in an address is "&".
        v.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        out << v;
    }
    return out;
}

void EmbedLocalImages(QString& source, QList<ComposeRow>& rows)
{
    for (const QString& address : PictureAddresses(source)) {
        const QString path = LocalPicturePath(address);
        // A web address, or a file that is gone, stays in the page as written.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        const QString name = MailMessage::SafeFileName(QFileInfo(path).fileName());
        QString escaped = address;
        escaped.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
        // PictureAddresses() turned "&amp;" into "&", but the page may hold either spelling, so
        // both are looked for.
        for (const QString& written : {address, escaped})
            ReplaceNoCase(source, written, QStringLiteral("cid:") + name);
        rows.append({name, path});
    }
}

// Does for pictures of a quoted message what EmbedLocalImages() does for local files. parts maps a
// content id to the path of the stored file.
void EmbedQuotedParts(QString& source, const QHash<QString, QString>& parts, QList<ComposeRow>& rows)
{
    QHash<QString, QString> named; // address -> the caption it now has
    for (const QString& address : PictureAddresses(source)) {
        // A picture shown twice is handled once. Its one entry in named covers all its places in
        // the page.
        if (!address.startsWith(QStringLiteral("cid:"), Qt::CaseInsensitive) || named.contains(address))
            continue;
        // Content ids are percent-encoded in an address: "cid:a%40b" is looked up as "a@b".
        const QString id = QUrl::fromPercentEncoding(address.mid(4).toUtf8());
        const QString path = parts.value(id);
        // An id without a stored file keeps its address and gets no row.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        QString caption;
        for (const ComposeRow& r : std::as_const(rows))
            if (r.path == path)
                caption = r.caption; // already a part of the message (edit as new keeps them)
        if (caption.isEmpty()) {
            // The part before the "@" is used as the name, so "img1.png@host" gives "img1.png".
            // When nothing stands before the "@", the whole id is used.
            const QString base = MailMessage::SafeFileName(id.section(u'@', 0, 0).isEmpty() ? id : id.section(u'@', 0, 0));
            const auto taken = [&](const QString& c) {
                return std::any_of(rows.begin(), rows.end(), [&](const ComposeRow& r) { return r.caption == c; });
            };
            caption = base;
            // Captions double as content ids and must differ. When "a.png" is taken, "a-2.png" is
            // tried, then "a-3.png"; "logo" becomes "logo-2".
            for (int n = 2; taken(caption); ++n) {
                const QFileInfo info(base);
                caption = info.suffix().isEmpty()
                              ? base + u'-' + QString::number(n)
                              : info.completeBaseName() + u'-' + QString::number(n) + u'.' + info.suffix();
            }
            rows.append({caption, path});
        }
        named.insert(address, caption);
    }
    // Addresses that already end in their caption need no change.
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        if (it.key().mid(4) != it.value())
            ReplaceNoCase(source, it.key(), QStringLiteral("cid:") + it.value());
}

// Takes just the first recipient's bare address, while NowIdSource() joins the shown forms of all
// recipients.
QString LaterIdSource(const MailMessage& message)
{
    const MailAddressList to = message.to();
    return to.isEmpty() ? QString() : to.front().address;
}

QString NowIdSource(const MailMessage& message)
{
    QStringList shown;
    for (const MailAddress& a : message.to())
        shown << a.display();
    return shown.join(QStringLiteral(", "));
}

// Files the message as several files sharing one base name: body, attachments, text parts, and
// last the .msg with the headers. idSource matters only when the message has no id yet. The
// message itself is changed too: it gets the Unread, Attach and id fields of the filed copy.
bool FileComposedMessage(MailMessage& message, const QString& folderDir, const QString& idSource, QString* nameOut,
                         QString* error)
{
    if (!EnsureDir(folderDir)) {
        if (error)
            *error = FormatMsg(sCannotCreateFolder, {folderDir});
        return false;
    }
    QString id = message.messageId();
    if (id.isEmpty())
        id = NewMessageId(idSource);
    const QString name = FreeMessageName(folderDir, MessageName(id));
    // The name is appended directly, so folderDir has to end in a separator.
    const QString base = folderDir + name;
    message.setField(QStringLiteral("Unread"), QStringLiteral("1"));

    QStringList written;
    // Each file passes through here: a success is remembered, a failure removes all files
    // remembered so far. If the second attachment fails, the body and the first attachment go as
    // well.
    auto written_ = [&](const QString& path, bool ok) {
        if (ok) {
            written << path;
            return true;
        }
        for (const QString& w : std::as_const(written))
            QFile::remove(w);
        return false;
    };
    auto write = [&](const QString& path, const QByteArray& data) { return written_(path, WriteWholeFile(path, data, error)); };
    // A page and its text version get different endings, so both can stand beside each other under
    // one base name.
    auto bodyFile = [&](const QString& type) {
        return base + (type.contains(u"text/html") ? QStringLiteral(".body.htm") : QStringLiteral(".body.txt"));
    };
    const bool multipart = message.contentType().contains(u"multipart");
    // Plain text with attachments has parts, but its type is not multipart and its text is in
    // body(), so it is written here. A multipart message brings its texts as parts, written
    // further down.
    if ((!message.hasParts() || !multipart) && !write(bodyFile(message.contentType()), CrLfBytes(message.body())))
        return false;
    // A file used by two pictures is filed once; names fit the file system.
    QStringList captions;
    // These point into the message's own attachment list, which must not change until the files
    // are written.
    QList<const Attachment*> unique;
    for (const Attachment& a : message.attachments()) {
        if (captions.contains(a.fileName))
            continue;
        captions << a.fileName;
        unique << &a;
    }
    // files[i], captions[i] and unique[i] belong to the same attachment; the loops below depend on
    // that.
    const QStringList files = AttachmentFileNames(name, captions);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = base + QStringLiteral(".attach.") + files[i];
        // A file that already exists is neither written over nor remembered, so a later failure
        // does not remove it.
        if (!QFileInfo::exists(path) && !written_(path, WriteAttachmentFile(*unique[i], path, error))) {
            if (error)
                *error = QStringLiteral("Error saving attachment. ") + *error;
            return false;
        }
    }
    for (const TextPart& t : message.textParts()) {
        QString text = t.text;
        // When a file name had to differ from its caption, the filed page must point to the new
        // name. Only the copy in text is changed, not the part in the message.
        if (t.mimeType.contains(u"text/html"))
            for (qsizetype i = 0; i < files.size(); ++i)
                if (files[i] != captions[i])
                    text.replace(QStringLiteral("cid:") + captions[i], QStringLiteral("cid:") + files[i]);
        if (!write(bodyFile(t.mimeType), CrLfBytes(text)))
            return false;
    }
    // The copy says what it holds.
    message.setField(QStringLiteral("Attach"), files.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    // Sets the id again because it may have been made above for a message that had none.
    message.setMessageId(id);
    message.setField(QStringLiteral("Message-ID"), id);
    if (!message.bcc().isEmpty()) {
        // The user sees whom the message went to; the line never goes on the wire.
        message.setField(QStringLiteral("Bcc"), QString::fromUtf8(MailMessage::FormatAddressList(message.bcc())));
        message.setField(QLatin1String(kOwnBccField), QStringLiteral("1"));
    }
    // Has to follow the setField() calls above, since the headers are taken as they are now.
    if (!write(base + QStringLiteral(".msg"), message.headersBytes()))
        return false;
    NoteFolderChanged(folderDir);
    if (nameOut)
        *nameOut = name;
    return true;
}

// "report" becomes "report.msg", while "report.eml" keeps its ending.
QString SaveAsFileName(const QString& chosen)
{
    return QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".msg") : chosen;
}

bool SaveMessageAs(const MailMessage& message, const QString& path, QString* error)
{
    const bool saved = message.saveWhole(path, error);
    NoteFolderChanged(QFileInfo(path).absolutePath()); // a copy placed in a mail folder is listed there
    return saved;
}

// --- templates and the opening actions' pages ---------------------------------

namespace {

// Ends each line in CR LF, the last one included; QuotedOriginal() and ExpandTemplate() build on
// that.
QString linesText(const QStringList& lines)
{
    QString t;
    for (const QString& l : lines)
        t += l + QStringLiteral("\r\n");
    return t;
}

// For lines that are markup already. TextLinesMarkup() is the one that escapes.
QString withBr(const QStringList& lines)
{
    QString b;
    for (const QString& l : lines)
        b += l + QStringLiteral("<BR>");
    return b;
}


QString timeText(const QDateTime& now)
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // In a time format "t" is the time zone. It is taken out, and trimmed() drops the blank it
    // leaves: "HH:mm:ss t" becomes "HH:mm:ss".
    format.remove(u't');
    return now.time().toString(format.trimmed());
}

// The inside of a page's body: what a selection of the whole page holds.
QString bodyHtml(const QString& page)
{
    static const QRegularExpression open(QStringLiteral("<body\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const auto m = open.match(page);
    if (!m.hasMatch())
        return page;
    const qsizetype from = m.capturedEnd();
    const qsizetype to = page.indexOf(QStringLiteral("</body"), from, Qt::CaseInsensitive);
    // Without a closing tag the length is -1, which takes everything up to the end of the page.
    return page.mid(from, to < 0 ? -1 : to - from);
}

} // namespace

// Escapes each line, so "a<b" shows as typed instead of opening a tag.
QString TextLinesMarkup(const QStringList& lines)
{
    QString b;
    for (const QString& l : lines)
        b += l.toHtmlEscaped() + QStringLiteral("<BR>");
    return b;
}

// An HTML original goes into a table with the marker in a cell beside it; for text the marker
// stands before each line.
QString QuotedOriginal(const AnsweredMessage& m)
{
    if (m.format == u"HTML" || m.format == u"HTML/Text")
        return QStringLiteral("<TABLE cellpadding=\"1\" cellspacing=\"1\" bordercolor=\"#FFFFFF\" border=\"0\"><TR>"
                              "<TD valign=\"top\"><FONT COLOR=\"#005EEA\"><big><b>&gt;&gt;&nbsp; </b></big></FONT>"
                              "</TD><TD valign=\"top\">")
            + bodyHtml(m.pageHtml) + QStringLiteral("</TD></TR></TABLE>");
    const QString marker = QStringLiteral(">> ");
    QString old = linesText(m.textLines);
    // The text ends in a line break, so a marker follows the last line as well: "a" and "b" give
    // ">> a", ">> b" and a closing ">> ".
    old.replace(QStringLiteral("\r\n"), QStringLiteral("\r\n") + marker);
    return marker + old;
}

// lines is output only: whatever it held is replaced by the account's reply or new message
// template, then by the expanded text. An empty template leaves it empty, without a quote.
void ExpandTemplate(QStringList& lines, const MailBox& a, bool reply, const AnsweredMessage& m, const QDateTime& now)
{
    lines = reply ? a.rtempl : a.templ;
    QString t = linesText(lines);
    if (t.isEmpty())
        return;
    // The template ends at its first NUL character; the values put in below are cut the same way.
    if (const qsizetype nul = t.indexOf(QChar(0)); nul >= 0)
        t.truncate(nul);
    const bool htmlReply = reply && (m.format == u"HTML" || m.format == u"HTML/Text");
    const QString quoted = reply ? QuotedOriginal(m) : QString();
    const QString date = now.date().toString(QStringLiteral("dd/MM/yyyy"));
    // asText: text that an HTML reply shows as written (escaped, in <BR> lines); only the
    // quoted message is page markup.
    struct Field {
        const char* name;
        QString value;
        bool asText;
    };
    // For a new message the fields about the sender and the old message are empty, so their names
    // simply vanish from the text.
    const Field fields[] = {
        {"%my.name%", a.person, true},
        {"%my.replymail%", a.replyemail, true},
        {"%my.mail%", a.email, true},
        {"%my.organization%", a.organization, true},
        {"%receiver.name%", reply ? m.sender.name : QString(), true},
        {"%receiver.mail%", reply ? m.sender.address : QString(), true},
        {"%receiver.replymail%", reply ? m.replyTo.address : QString(), true},
        {"%receiver.organization%", reply ? m.org : QString(), true},
        {"%subject%", reply ? m.subject : QString(), true},
        {"%old.message%", quoted, false},
        {"%old.datetime%", reply ? m.date : QString(), true},
        {"%date%", date, true},
        {"%time%", timeText(now), true},
        {"%datetime%", date + u' ' + timeText(now), true},
    };
    // Used for the template's own text as well as for values. In an HTML reply a typed <BR> is
    // dropped, the rest is escaped, and each line break becomes <BR> plus CR LF: "a<b\r\n" turns
    // into "a&lt;b<BR>\r\n". The CR LF lets TextLines() split the result again at the end.
    const auto asLines = [htmlReply](QString s) {
        if (htmlReply) {
            s.remove(QStringLiteral("<BR>"));
            s = s.toHtmlEscaped();
            s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            s.replace(u'\n', QStringLiteral("<BR>\r\n"));
        }
        return s;
    };
    // One pass: a value (a received subject holding "%date%") is never expanded again.
    QString out;
    // Start of the template text not yet copied. In "Hi %date%!" the match at 3 copies "Hi ", adds
    // the date and sets this to 9; the "!" is copied after the loop.
    qsizetype literal = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) != u'%')
            continue;
        for (const Field& f : fields) {
            const QLatin1String name(f.name);
            // Upper and lower case count as equal. The closing "%" is part of the name, so
            // "%date%" does not match the start of "%datetime%". A "%" that begins no known name
            // stays as text.
            if (QStringView(t).mid(i, name.size()).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            out += asLines(t.mid(literal, i - literal));
            QString value = f.value;
            if (const qsizetype nul = value.indexOf(QChar(0)); nul >= 0)
                value.truncate(nul);
            out += f.asText ? asLines(value) : value;
            // One less than the name's length, because the loop adds the last step.
            i += name.size() - 1;
            literal = i + 1;
            break;
        }
    }
    out += asLines(t.mid(literal));
    lines = TextLines(out);
}

QString NewMessagePage(const QStringList& lines)
{
    return QStringLiteral("<HTML><HEAD></HEAD><BODY><P>%1</P></BODY></HTML>").arg(TextLinesMarkup(lines));
}

QString StyleBlock(const QString& source)
{
    // Finds only a plain lower-case "<style>" without attributes, and only the first one.
    const qsizetype open = source.indexOf(QStringLiteral("<style>"));
    if (open < 0)
        return {};
    const qsizetype close = source.indexOf(QStringLiteral("</style>"), open);
    // 8 is the length of "</style>", so the block includes its closing tag. An unclosed block
    // counts as none.
    return close < 0 ? QString() : source.mid(open, close + 8 - open);
}

// Lines for an HTML reply come from ExpandTemplate() with their escapes and <BR> in place, so they
// are joined as they are. Lines for a text reply are plain and are escaped here. Any other format
// gives an empty string.
QString ReplyPage(const QStringList& lines, const QString& format, const QString& shownSource)
{
    if (format == u"HTML" || format == u"HTML/Text")
        return QStringLiteral("<HTML><HEAD><TITLE></TITLE>%1</HEAD><BODY><P>%2</P></BODY></HTML>")
            .arg(StyleBlock(shownSource), lines.join(QString()));
    if (format == u"Text")
        return QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><P>%1</P></BODY></HTML>").arg(TextLinesMarkup(lines));
    return {};
}

// An HTML message keeps its own page and leaves lines empty. A text message fills lines and is
// shown inside PRE, which keeps its blanks and line breaks. lines may be null.
QString EditAsNewPage(const AnsweredMessage& m, QStringList* lines)
{
    if (m.format == u"HTML" || m.format == u"HTML/Text") {
        if (lines)
            lines->clear();
        return m.pageHtml;
    }
    if (lines)
        *lines = m.textLines;
    return QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><PRE>%1</PRE></BODY></HTML>").arg(linesText(m.textLines).toHtmlEscaped());
}

// These lines are markup, so the system name and the account's values are escaped here;
// FeedbackPage() adds only the <BR> tags.
QStringList FeedbackLines(const MailBox& a, const QString& systemName)
{
    return {QStringLiteral("Dear Support."),
            QStringLiteral("I use <B>Mirelo! " MIRELO_SHOWN_VERSION "</B> under <FONT COLOR=\"#0000CA\">") + systemName.toHtmlEscaped()
                + QStringLiteral("</FONT>."),
            QString(),
            QString(),
            QStringLiteral("--"),
            a.person.toHtmlEscaped() + QStringLiteral(" (<A HREF=\"") + a.email.toHtmlEscaped() + QStringLiteral("\">")
                + a.email.toHtmlEscaped() + QStringLiteral("</A>)")};
}

QString FeedbackPage(const QStringList& lines)
{
    return QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><P>%1</P></BODY></HTML>").arg(withBr(lines));
}

HeaderRowValues OpeningRows(OpenKind kind, const MailBox& a, const AnsweredMessage& m, const QString& noSpec,
                            const QString& supportAddress)
{
    // noSpec is the text shown in place of a missing header; it must not end up in an editable
    // row, so it becomes empty.
    auto given = [&](const QString& v) { return v == noSpec ? QString() : v; };
    HeaderRowValues r;
    // Both values go into one arg() call, so a "%2" inside the person's name is not replaced.
    r.from = QStringLiteral("\"%1\" <%2>").arg(a.person, a.email);
    r.reply = QStringLiteral("\"%1\" <%2>").arg(a.person, a.replyemail);
    r.org = a.organization;
    switch (kind) {
    case OpenKind::New:
        break;
    case OpenKind::Reply:
        r.subject = QStringLiteral("Re: ") + m.subject;
        // Without a reply address of its own, the message is answered to its From.
        r.to = m.reply == noSpec ? m.from : m.reply;
        break;
    case OpenKind::EditAsNew:
        r.subject = given(m.subject);
        r.to = given(m.to);
        r.cc = given(m.cc);
        r.bcc = given(m.bcc);
        break;
    case OpenKind::Feedback:
        r.subject = QStringLiteral("Mirelo feedback");
        r.to = supportAddress;
        break;
    }
    return r;
}

QString SupportAddress(const QString& profileDir)
{
    const QString v = IniFile(ConfigFilePath(profileDir)).readString(QStringLiteral("Options"), QStringLiteral("SupportAddress"));
    // A missing and an empty setting both lead to the built-in address.
    return v.isEmpty() ? QString::fromLatin1(kDefaultSupportAddress) : v;
}

} // namespace mirelo
