#include "mime/PartNames.h"

#include <QMimeDatabase>
#include <QSet>

namespace mirelo::mime {

namespace {

// The usual file name extension of a MIME type, without the dot.
QString typeSuffix(const QString& type)
{
    // What mail programs name these, where the database prefers an older extension.
    if (type == u"text/calendar")
        return QStringLiteral("ics");
    const QMimeType t = QMimeDatabase().mimeTypeForName(type);
    QString suffix = t.isValid() ? t.preferredSuffix() : QString();
    if (suffix.isEmpty() && (type.startsWith(u"text/") || type.startsWith(u"message/")))
        suffix = QStringLiteral("txt");
    return suffix;
}

} // namespace

// A name for a part that gives none: its Content-ID's local part ("image001.png"
// of "image001.png@01D9..."), else "attachment"; the type's extension added
// when the name lacks one the type knows.
QString unnamedPartName(const QString& type, const QString& contentId)
{
    QString name = contentId.section(u'@', 0, 0);
    name = name.isEmpty() ? QString() : MailMessage::SafeFileName(name);
    if (name.isEmpty() || name == u"attachment")
        name = QStringLiteral("attachment");
    const QString suffix = typeSuffix(type);
    if (suffix.isEmpty())
        return name;
    const QMimeType t = QMimeDatabase().mimeTypeForName(type);
    const QStringList known = t.isValid() ? t.suffixes() : QStringList();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && (known.contains(name.mid(dot + 1), Qt::CaseInsensitive) || name.mid(dot + 1).compare(suffix, Qt::CaseInsensitive) == 0))
        return name;
    return name + u'.' + suffix;
}

// Gives every attachment of one message a name of its own: a repeat becomes
// "name (2).ext", "name (3).ext", ...
void makeNamesDistinct(QList<Attachment>& attachments)
{
    QSet<QString> taken;
    for (Attachment& a : attachments) {
        QString name = a.fileName;
        if (taken.contains(name.toLower())) {
            const qsizetype dot = name.lastIndexOf(u'.');
            const QString stem = dot > 0 ? name.left(dot) : name;
            const QString ext = dot > 0 ? name.mid(dot) : QString();
            for (int k = 2;; ++k) {
                name = QStringLiteral("%1 (%2)%3").arg(stem, QString::number(k), ext);
                if (!taken.contains(name.toLower()))
                    break;
            }
            a.fileName = name;
        }
        taken.insert(name.toLower());
    }
}

} // namespace mirelo::mime

namespace mirelo {

bool MailMessage::IsHiddenCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Format;
}

QString MailMessage::SafeFileName(const QString& name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    n = n.section(u'/', -1);
    QString clean;
    for (QChar c : std::as_const(n))
        if (!IsHiddenCharacter(c))
            clean.append(c);
    clean = clean.trimmed();
    // Cut from the end of the stem: the extension tells what the file is.
    const qsizetype dot = clean.lastIndexOf(u'.');
    const QString ext = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
    QString stem = clean.chopped(ext.size());
    while (stem.size() > 0 && (stem + ext).toUtf8().size() > 200)
        stem.chop(stem.size() > 1 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    clean = stem + ext;
    if (clean.isEmpty() || clean == u"." || clean == u"..")
        return QStringLiteral("attachment");
    return clean;
}

} // namespace mirelo
