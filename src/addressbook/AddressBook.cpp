/*
 * Keeps the address book as a table model sorted by name, searches it for address completion, and
 * reads and writes the contacts file. SetLines only stores the raw lines; BuildRows parses and
 * sorts them later, when the rows are needed. After that the order is kept by inserting each
 * contact at its place. Complete searches one long case-folded text made from all names and
 * addresses, so SetLines, AddContact and RemoveContact each call foldedChanged().
 */
#include "addressbook/AddressBook.h"

#include "util/TextCodec.h"
#include "util/WholeFile.h"

#include <QFile>

#include <QSet>
#include <QStringMatcher>

#include <algorithm>

namespace mirelo {

QString AddressBook::NewContactName()
{
    return QStringLiteral("<без ім'я>");
}

AddressBook::AddressBook(QObject* parent)
    : QAbstractTableModel(parent)
{
    // Sort keys are comparable only while the collator's settings stay the same, so these are
    // fixed before the first row is made. With numeric mode off, "10" sorts before "2".
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
    // Order matters: data() uses the column number as the field index, so each title must stand at
    // the index of its field.
    m_titles = {QStringLiteral("П.І.Б."),          QStringLiteral("E-mail"),           QStringLiteral("Веб-сторінка"),
                QStringLiteral("День народження"), QStringLiteral("Місце проживання"), QStringLiteral("Телефон"),
                QStringLiteral("Інформація")};
}

AddressBook::~AddressBook() = default;

// Pads short contacts to kFieldCount, which lets other methods use fields.at() on a row without a
// size check. The key is computed once per row, so a changed name needs a new row.
AddressBook::Row AddressBook::makeRow(const Contact& contact) const
{
    Contact c = contact;
    while (c.fields.size() < Contact::kFieldCount)
        c.fields.append(QString());
    return Row{c, m_collator.sortKey(c.fields.at(Contact::Name))};
}

int AddressBook::insertPosition(const Row& row) const
{
    // After equal names, so a new contact goes below the ones already there.
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), row,
                                     [](const Row& a, const Row& b) { return a.key.compare(b.key) < 0; });
    return int(it - m_rows.begin());
}

void AddressBook::SetLines(const QStringList& lines)
{
    beginResetModel();
    m_rows.clear();
    m_pending = lines;
    m_hasPending = true;
    foldedChanged();
    endResetModel();
}

void AddressBook::BuildRows() const
{
    if (!m_hasPending)
        return;
    // Rows are appended, which works because SetLines has emptied m_rows. The stable sort below
    // keeps the file's order among equal names.
    m_hasPending = false;
    const QStringList lines = std::exchange(m_pending, {});
    m_rows.reserve(size_t(lines.size()));
    for (const QString& line : lines)
        m_rows.push_back(makeRow(ParseContactLine(line)));
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) { return a.key.compare(b.key) < 0; });
}

void AddressBook::buildFolded() const
{
    BuildRows();
    // An empty m_folded means not built yet; once rows exist the built text cannot be empty, as
    // each row adds two separators.
    if (!m_folded.isEmpty() || m_rows.empty())
        return;
    m_foldedStart.clear();
    m_foldedStart.reserve(m_rows.size());
    QString all;
    for (const Row& r : m_rows) {
        m_foldedStart.push_back(all.size());
        // U+0001 cannot be typed, so a match never spans a name and an address or two rows.
        all += r.contact.fields.at(Contact::Name);
        all += QChar(1);
        all += r.contact.fields.at(Contact::EMail);
        all += QChar(1);
    }
    m_folded = all.toCaseFolded();
}

// The lines come out sorted by name, not in the order SetLines got them.
QStringList AddressBook::Lines() const
{
    BuildRows();
    QStringList lines;
    lines.reserve(qsizetype(m_rows.size()));
    for (const Row& r : m_rows)
        lines.append(FormatContactLine(r.contact));
    return lines;
}

QList<Contact> AddressBook::contacts() const
{
    BuildRows();
    QList<Contact> list;
    list.reserve(qsizetype(m_rows.size()));
    for (const Row& r : m_rows)
        list.append(r.contact);
    return list;
}

int AddressBook::AddContact(const Contact& contact)
{
    BuildRows();
    foldedChanged();
    Row row = makeRow(contact);
    const int at = insertPosition(row);
    beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, std::move(row));
    endInsertRows();
    return at;
}

// Removes and adds again because a new name can move the row. Returns the new index, or -1 when
// index is out of range; views see a removal and an insertion.
int AddressBook::SetContact(int index, const Contact& contact)
{
    if (index < 0 || index >= count())
        return -1;
    RemoveContact(index);
    return AddContact(contact);
}

void AddressBook::RemoveContact(int index)
{
    if (index < 0 || index >= count())
        return;
    foldedChanged();
    beginRemoveRows({}, index, index);
    m_rows.erase(m_rows.begin() + index);
    endRemoveRows();
}

int AddressBook::AddNewContacts(const QList<Contact>& list)
{
    BuildRows();
    // Contacts are compared by their whole formatted line, so a line that differs anywhere counts
    // as a new contact, and a repeat within list is added once.
    QSet<QString> known;
    for (const Row& r : m_rows)
        known.insert(FormatContactLine(r.contact));
    int added = 0;
    for (const Contact& c : list) {
        const QString line = FormatContactLine(c);
        if (known.contains(line))
            continue;
        known.insert(line);
        AddContact(c);
        ++added;
    }
    return added;
}

QStringList AddressBook::Complete(const QString& text, int limit) const
{
    QStringList found;
    const QString needle = text.trimmed().toCaseFolded();
    if (needle.isEmpty() || needle.contains(QChar(1)))
        return found;
    buildFolded();
    const QStringMatcher matcher(needle);
    size_t lastRow = size_t(-1);
    for (qsizetype at = matcher.indexIn(m_folded); at >= 0 && found.size() < limit; at = matcher.indexIn(m_folded, at + 1)) {
        // With starts 0, 10 and 25, a hit at 12 gives upper bound 2, and minus 1 that is row 1.
        // The first start is 0, so the result cannot drop below 0.
        const size_t row = size_t(std::upper_bound(m_foldedStart.begin(), m_foldedStart.end(), at) - m_foldedStart.begin()) - 1;
        if (row == lastRow)
            continue;
        lastRow = row;
        const Contact& c = m_rows[row].contact;
        if (!c.fields.at(Contact::EMail).trimmed().isEmpty())
            found.append(PickText(c));
    }
    return found;
}

QString AddressBook::PickText(const Contact& contact)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the name stays as
    // text.
    return QStringLiteral("\"%1\" <%2>").arg(contact.fields.value(Contact::Name), contact.fields.value(Contact::EMail));
}

int AddressBook::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int AddressBook::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant AddressBook::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || index.column() >= kColumns)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_rows[size_t(index.row())].contact.fields.at(index.column());
    return {};
}

QVariant AddressBook::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return m_titles.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool AddressBook::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    m_titles[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

QStringList ReadContactsFile(const QString& path, bool* ok)
{
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    // Set on both outcomes, so the caller can tell a failed open from a file without contacts.
    if (ok)
        *ok = opened;
    if (!opened)
        return {};
    const QByteArray bytes = f.readAll();
    // A file that is UTF-8 throughout is decoded at once; a mixed or legacy one line by line.
    if (IsValidUtf8(bytes))
        return SplitLines(QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes));
    return DecodeLines(bytes);
}

bool WriteContactsFile(const QString& path, const QStringList& lines, QString* error)
{
    // Each line gets CRLF, the last one too; an empty list gives empty data.
    QByteArray data;
    for (const QString& l : lines) {
        data += l.toUtf8();
        data += "\r\n";
    }
    return WriteWholeFile(path, data, error);
}

QString ContactsFilePath(const QString& profileDir)
{
    // profileDir must end with a slash; none is added here.
    return profileDir + QStringLiteral("contacts.list");
}

} // namespace mirelo
