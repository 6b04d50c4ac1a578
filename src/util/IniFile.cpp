/*
 * Keeps a settings file as a list of lines, so that comments, blank lines and lines it cannot read
 * survive a rewrite in place. The constructor sorts the lines into section headers, keys and
 * others; lookups find a header through an index built on demand and then scan the lines below it.
 * Changes stay in memory under m_dirty until updateFile or the destructor writes the whole file.
 * Code that inserts or removes lines has to adjust the index or drop it, since it holds line
 * positions.
 */
#include "util/IniFile.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/TextCodec.h"

#include <QFile>
#include <QSaveFile>
#include <QtDebug>

namespace mirelo {

namespace {
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// A byte order mark is dropped where a line starts when the file is read, so
// around a name it counts as a blank: a name reads back as it was written.
bool isNameBlank(QChar c) { return isBlank(c) || c == QChar(0xFEFF); }

template <typename Blank>
QString trimEnds(const QString& s, Blank blank)
{
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s.at(b)))
        ++b;
    while (e > b && blank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

QString trimBlanks(const QString& s) { return trimEnds(s, isBlank); }
QString trimName(const QString& s) { return trimEnds(s, isNameBlank); }

bool hasLineBreak(const QString& s) { return s.contains(u'\r') || s.contains(u'\n'); }

// One line of the file must stay one line: a value with a line break would
// otherwise write keys of its own into the file.
QString oneLine(QString s)
{
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}
} // namespace

IniFile::IniFile(const QString& path)
    : m_path(path)
{
    bool ok = false;
    const QStringList lines = ReadTextLines(path, &ok);
    m_existed = ok;
    // Tells a file that is there but could not be read from one that is absent.
    m_unreadable = !ok && QFile::exists(path);
    if (ok)
        parse(lines);
}

IniFile::~IniFile()
{
    // A destructor has no caller to report to, so a failed write only reaches the log. Call
    // updateFile first where the error matters.
    if (m_dirty) {
        QString error;
        if (!updateFile(&error))
            qWarning().noquote() << error;
    }
}

void IniFile::parse(const QStringList& lines)
{
    // Keys above the first header keep this empty name; they stay in the file, but lookups start
    // at a header and do not reach them.
    QString current;
    m_lines.reserve(lines.size());
    for (const QString& raw : lines) {
        Line line;
        line.text = raw;
        const QString t = trimName(raw);
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            // A "[" without "]" starts no section: the line is kept as text and the current
            // section goes on. Text behind the "]" is not part of the name.
            if (close > 0) {
                current = trimName(t.mid(1, close - 1));
                line.isSection = true;
                line.section = current;
            }
        } else {
            const qsizetype eq = raw.indexOf(u'=');
            // Only ";" marks a comment here, so "#a=b" is a key named "#a". A line that starts
            // with "=" has no name and is no key.
            if (eq > 0 && !t.startsWith(u';')) {
                line.isKey = true;
                line.section = current;
                line.key = trimName(raw.left(eq));
                if (line.key.isEmpty())
                    line.isKey = false;
            }
        }
        m_lines.append(line);
    }
}

QString IniFile::parseValue(const QString& raw)
{
    // Blanks outside the quotes go, those inside stay. Just one matching pair is taken off, and a
    // lone quote is left as it is.
    QString v = trimBlanks(raw);
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == u'"' || q == u'\'') && v.back() == q)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

QString IniFile::formatValue(const QString& value)
{
    const QString v = oneLine(value);
    if (v.isEmpty())
        return v;
    const bool blankEnds = isBlank(v.front()) || isBlank(v.back());
    const bool quoted = v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
    // Adds quotes where parseValue would otherwise change the value: " a" would lose its blank and
    // 'x' its quotes. With an outer pair both read back as given.
    if (blankEnds || quoted)
        return u'"' + v + u'"';
    return v;
}

int IniFile::findSection(const QString& section) const
{
    // Built at the first lookup and kept until invalidateIndex; writeString updates it in place.
    if (!m_indexed) {
        m_sectionIndex.clear();
        for (int i = 0; i < m_lines.size(); ++i) {
            if (!m_lines[i].isSection)
                continue;
            const QString name = m_lines[i].section.toCaseFolded();
            if (!m_sectionIndex.contains(name)) // the first of a name counts
                m_sectionIndex.insert(name, i);
        }
        m_indexed = true;
    }
    return m_sectionIndex.value(trimName(section).toCaseFolded(), -1);
}

QList<int> IniFile::unreadableLines() const
{
    QList<int> out;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines[i];
        const QString t = trimName(l.text);
        // Lists one-based numbers of lines that are neither section, key, blank nor comment.
        if (!l.isSection && !l.isKey && !t.isEmpty() && !t.startsWith(u';') && !t.startsWith(u'#'))
            out.append(i + 1);
    }
    return out;
}

QStringList IniFile::allSections() const
{
    QStringList out;
    // A repeated section name is listed each time here, while sections() lists it once.
    for (const Line& l : m_lines)
        if (l.isSection)
            out.append(l.section);
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    const int s = findSection(section);
    if (s < 0)
        return out;
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i)
        if (m_lines[i].isKey)
            out.append(m_lines[i].key);
    return out;
}

int IniFile::sectionEnd(int headerIndex) const
{
    int i = headerIndex + 1;
    while (i < m_lines.size() && !m_lines[i].isSection)
        ++i;
    // The result is one past the section's last line, or the line count for the last section.
    // Blank lines and comments before the next header fall inside it.
    return i;
}

int IniFile::findKey(const QString& section, const QString& key) const
{
    // The first section of a name and the first key of a name in it count,
    // as on the platform the files come from.
    const int s = findSection(section);
    if (s < 0)
        return -1;
    const QString k = trimName(key);
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i)
        if (m_lines[i].isKey && m_lines[i].key.compare(k, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return def;
    const QString& t = m_lines[i].text;
    // Cut at the first "=", as in parse, so the value may hold further ones: "a=b=c" reads as
    // "b=c".
    return parseValue(t.mid(t.indexOf(u'=') + 1));
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return def;
    bool ok = false;
    const int v = readString(section, key).toInt(&ok, 10);
    // Text that is not wholly a decimal number, or does not fit an int, gives the default: "12x"
    // does, and so does an empty value.
    return ok ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    // Any number but 0 is true; a word such as "true" is no number and gives the default.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return findKey(section, key) >= 0;
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line& l : m_lines)
        if (l.isSection && !out.contains(l.section, Qt::CaseInsensitive))
            out.append(l.section);
    return out;
}

bool IniFile::isWritableSection(const QString& section)
{
    const QString s = trimName(section);
    // A "]" would end the name early when read back. Unpaired surrogates are refused because they
    // do not survive the conversion to UTF-8. An empty section name is allowed, an empty key is
    // not.
    return s.isValidUtf16() && !hasLineBreak(s) && !s.contains(u']');
}

bool IniFile::isWritableKey(const QString& key)
{
    const QString k = trimName(key);
    return !k.isEmpty() && k.isValidUtf16() && !hasLineBreak(k) && !k.contains(u'=') && !k.startsWith(u'[')
        && !k.startsWith(u';');
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A name the file cannot hold would read back as another name, or turn
    // the line into a section or a comment: refused, never written changed.
    if (!isWritableSection(section) || !isWritableKey(key)) {
        // Quoted with escapes: the names may hold line breaks or anything else.
        qWarning().nospace() << "Settings file " << m_path << ": the name [" << section << "] " << key
                             << " cannot be written";
        return;
    }
    const QString k = trimName(key);
    const QString text = k + u'=' + formatValue(value);
    const int i = findKey(section, key);
    if (i >= 0) {
        // An identical line does not mark the file as changed. Otherwise the key keeps the
        // spelling it has in the file: writing "top" as 2 over "Top=1" gives "Top=2".
        if (m_lines[i].text != text) {
            m_lines[i].text = m_lines[i].key + u'=' + formatValue(value);
            m_dirty = true;
        }
        return;
    }
    Line line;
    line.text = text;
    line.isKey = true;
    line.key = k;
    int s = findSection(section);
    if (s < 0) {
        // A blank line before a new section, unless the file is empty or ends blank.
        if (!m_lines.isEmpty() && !trimBlanks(m_lines.back().text).isEmpty())
            m_lines.append(Line{});
        Line header;
        header.isSection = true;
        header.section = trimName(section);
        header.text = u'[' + header.section + u']';
        m_lines.append(header);
        s = m_lines.size() - 1;
        // The header went in at the end, so no other position moves and one entry is enough.
        if (m_indexed)
            m_sectionIndex.insert(header.section.toCaseFolded(), s);
    }
    line.section = m_lines[s].section;
    // After the section's last key: blank lines and comments before the next
    // section stay with that section.
    int pos = s + 1;
    const int end = sectionEnd(s);
    // With the header at 4, keys at 5 and 7 and a blank line at 8, the new key goes in at 8. A
    // section without keys takes it right below the header.
    for (int j = s + 1; j < end; ++j)
        if (m_lines[j].isKey)
            pos = j + 1;
    m_lines.insert(pos, line);
    // Headers at or below the insertion moved down by one, and their entries must follow or later
    // lookups would hit wrong lines.
    if (m_indexed)
        for (auto it = m_sectionIndex.begin(); it != m_sectionIndex.end(); ++it)
            if (it.value() >= pos)
                ++it.value();
    m_dirty = true;
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::eraseSection(const QString& section)
{
    int s;
    // findSection returns the first section of a name, so the loop runs until none is left. The
    // index must be dropped on each pass, or the next lookup would return an outdated position and
    // other lines would be removed.
    while ((s = findSection(section)) >= 0) {
        m_lines.remove(s, sectionEnd(s) - s);
        invalidateIndex();
        m_dirty = true;
    }
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    // Only the first key of the name goes; a second one in the same section is then the one that
    // is read.
    const int i = findKey(section, key);
    if (i >= 0) {
        m_lines.remove(i);
        invalidateIndex();
        m_dirty = true;
    }
}

void IniFile::clear()
{
    if (!m_lines.isEmpty())
        m_dirty = true;
    m_lines.clear();
    invalidateIndex();
}

bool IniFile::updateFile(QString* error)
{
    if (!m_dirty)
        return true;
    QByteArray data;
    for (const Line& l : m_lines) {
        data += l.text.toUtf8();
        data += "\r\n";
    }
    // QSaveFile writes to a temporary file that replaces the old one at commit, so a failed write
    // leaves the old settings in place.
    QSaveFile f(m_path);
    bool ok = f.open(QIODevice::WriteOnly);
    // Set before any data is written, so the content does not sit in a file with wider
    // permissions.
    if (ok && m_ownerOnly)
        ok = f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (ok)
        ok = f.write(data) == data.size() && f.commit();
    if (!ok) {
        if (error)
            *error = FormatMsg(sCannotWriteFile, {m_path, f.errorString()});
        f.cancelWriting();
        // m_dirty stays set, so a later call or the destructor tries again.
        return false;
    }
    m_dirty = false;
    m_existed = true;
    return true;
}

} // namespace mirelo
