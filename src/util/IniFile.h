#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace mirelo {

// An INI file with the rules every Mirelo settings file follows: section and key
// names compared without regard to case, values trimmed, a value in a pair of
// double or single quotes loses the pair, a key with nothing after "=" is an
// empty text, integers in decimal, booleans written "1"/"0" and true for any
// non-zero integer, a missing file or key reads as the default.
//
// The file is read once when the object is made. Writes change the in-memory
// lines in place (every other line keeps its text and order; new keys go to the
// end of their section, new sections to the end of the file) and reach the disk
// with updateFile(), through a temporary file renamed over the old one.
class IniFile
{
public:
    explicit IniFile(const QString& path);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& fileName() const { return m_path; }
    bool existed() const { return m_existed; }
    // The file is there but could not be read (so it is not the empty file it looks like).
    bool unreadable() const { return m_unreadable; }
    // Numbers (from 1) of the lines that are neither a section, a key, a comment
    // nor blank: what a rewrite of the file would drop without a word.
    QList<int> unreadableLines() const;
    // Every section header in file order, repeats included.
    QStringList allSections() const;
    // The key names of the first section of that name, in file order, repeats included.
    QStringList keys(const QString& section) const;

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    bool valueExists(const QString& section, const QString& key) const;
    bool sectionExists(const QString& section) const;
    QStringList sections() const;

    // Names are compared without blanks or byte order marks at their ends. A
    // name that would not read back as itself (a line break, "]" in a section,
    // "=" in a key or a key starting with "[" or ";") is refused: the write
    // does nothing and says so in the log.
    static bool isWritableSection(const QString& section);
    static bool isWritableKey(const QString& key);
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);
    void clear();

    // Files that hold secrets are written readable by the owner only.
    void setOwnerOnly(bool on) { m_ownerOnly = on; }

    bool isDirty() const { return m_dirty; }
    // Writes the file when it changed. On failure, error names the file.
    bool updateFile(QString* error = nullptr);

    // Parses one value the way the file rules read it (trim, one pair of quotes).
    static QString parseValue(const QString& raw);
    // Formats a value so that parseValue gives it back unchanged.
    static QString formatValue(const QString& value);

private:
    struct Line {
        QString text;
        QString section; // set for a section header line
        QString key;     // set for a key line
        bool isSection = false;
        bool isKey = false;
    };

    void parse(const QStringList& lines);
    void invalidateIndex() { m_indexed = false; }
    int findSection(const QString& section) const;
    int findKey(const QString& section, const QString& key) const;
    int sectionEnd(int headerIndex) const;

    QString m_path;
    QVector<Line> m_lines;
    bool m_existed = false;
    bool m_unreadable = false;
    // First header line of each section (lower-case name): large files stay fast to read.
    mutable QHash<QString, int> m_sectionIndex;
    mutable bool m_indexed = false;
    bool m_dirty = false;
    bool m_ownerOnly = false;
};

} // namespace mirelo
