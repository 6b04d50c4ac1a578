#include "app/MailtoUrl.h"

#include "mime/MailMessage.h"

#include <QByteArray>

namespace mirelo {

namespace {

constexpr qsizetype kMaxUrlLength = 1 << 20;

QByteArray percentDecoded(QStringView part)
{
    // Non-ASCII characters given as they are (a browser may hand them over that way) stay UTF-8.
    return QByteArray::fromPercentEncoding(part.toUtf8());
}

// One line of a header: breaks and control characters become blanks.
QString headerText(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text.trimmed();
}

// Raw header bytes: a line break must not vanish and join two words.
QByteArray controlsAsBlanks(QByteArray bytes)
{
    for (char& c : bytes)
        if (uchar(c) < 0x20 || c == 0x7f)
            c = ' ';
    return bytes;
}

// "a@x, b@y" as addresses; the commas RFC 6068 puts between them.
void appendAddresses(QStringList& list, const QByteArray& decoded)
{
    for (const QString& a : QString::fromUtf8(decoded).split(u',')) {
        const QString address = headerText(a);
        if (!address.isEmpty())
            list.append(address);
    }
}

} // namespace

bool IsMailtoUrl(const QString& text)
{
    return text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

bool ParseMailtoUrl(const QString& url, MailtoRequest* request, QString* error)
{
    *request = {};
    if (!IsMailtoUrl(url)) {
        if (error)
            *error = QStringLiteral("not a mailto: address");
        return false;
    }
    if (url.size() > kMaxUrlLength) {
        if (error)
            *error = QStringLiteral("the mailto: address is longer than %1 characters").arg(kMaxUrlLength);
        return false;
    }
    const QStringView rest = QStringView(url).mid(7);
    // A fragment is no part of a mailto: address.
    const qsizetype hash = rest.indexOf(u'#');
    const QStringView body = hash < 0 ? rest : rest.left(hash);
    const qsizetype q = body.indexOf(u'?');
    appendAddresses(request->to, percentDecoded(q < 0 ? body : body.left(q)));
    if (q < 0)
        return true;
    QStringList bodies;
    for (QStringView field : body.mid(q + 1).split(u'&')) {
        const qsizetype eq = field.indexOf(u'=');
        const QString name = QString::fromUtf8(percentDecoded(eq < 0 ? field : field.left(eq))).toLower();
        const QByteArray value = eq < 0 ? QByteArray() : percentDecoded(field.mid(eq + 1));
        if (name == u"to")
            appendAddresses(request->to, value);
        else if (name == u"cc")
            appendAddresses(request->cc, value);
        else if (name == u"bcc")
            appendAddresses(request->bcc, value);
        else if (name == u"subject")
            request->subject = headerText(MailMessage::DecodeHeaderText(controlsAsBlanks(value)));
        else if (name == u"body")
            bodies.append(QString::fromUtf8(value));
    }
    QString text = bodies.join(u'\n');
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    request->body = text;
    return true;
}

} // namespace mirelo
