#include "addressbook/AddressBook.h"

#include "util/TextCodec.h"
#include "util/WholeFile.h"

#include <QSet>

#include <algorithm>

namespace mirelo {

namespace {
QString foldedText(const Contact& c)
{
    // U+0001 cannot be typed, so a match never spans the name and the address.
    return (c.fields.at(Contact::Name) + QChar(1) + c.fields.at(Contact::EMail)).toCaseFolded();
}
} // namespace

QString AddressBook::NewContactName()
{
    return QStringLiteral("<без ім'я>");
}

AddressBook::AddressBook(QObject* parent)
    : QAbstractTableModel(parent)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
    m_titles = {QStringLiteral("П.І.Б."),          QStringLiteral("E-mail"),           QStringLiteral("Веб-сторінка"),
                QStringLiteral("День народження"), QStringLiteral("Місце проживання"), QStringLiteral("Телефон"),
                QStringLiteral("Інформація")};
}

AddressBook::~AddressBook() = default;

AddressBook::Row AddressBook::makeRow(const Contact& contact) const
{
    Contact c = contact;
    while (c.fields.size() < Contact::kFieldCount)
        c.fields.append(QString());
    Row row{c, m_collator.sortKey(c.fields.at(Contact::Name)), QString()};
    row.folded = foldedText(c);
    return row;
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
    m_rows.reserve(size_t(lines.size()));
    for (const QString& line : lines)
        m_rows.push_back(makeRow(ParseContactLine(line)));
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) { return a.key.compare(b.key) < 0; });
    endResetModel();
}

QStringList AddressBook::Lines() const
{
    QStringList lines;
    lines.reserve(qsizetype(m_rows.size()));
    for (const Row& r : m_rows)
        lines.append(FormatContactLine(r.contact));
    return lines;
}

QList<Contact> AddressBook::contacts() const
{
    QList<Contact> list;
    list.reserve(qsizetype(m_rows.size()));
    for (const Row& r : m_rows)
        list.append(r.contact);
    return list;
}

int AddressBook::AddContact(const Contact& contact)
{
    Row row = makeRow(contact);
    const int at = insertPosition(row);
    beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, std::move(row));
    endInsertRows();
    return at;
}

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
    beginRemoveRows({}, index, index);
    m_rows.erase(m_rows.begin() + index);
    endRemoveRows();
}

int AddressBook::AddNewContacts(const QList<Contact>& list)
{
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
    if (needle.isEmpty())
        return found;
    for (const Row& r : m_rows) {
        if (r.contact.fields.at(Contact::EMail).trimmed().isEmpty() || !r.folded.contains(needle))
            continue;
        found.append(PickText(r.contact));
        if (found.size() >= limit)
            break;
    }
    return found;
}

QString AddressBook::PickText(const Contact& contact)
{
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
    return ReadTextLines(path, ok);
}

bool WriteContactsFile(const QString& path, const QStringList& lines, QString* error)
{
    QByteArray data;
    for (const QString& l : lines) {
        data += l.toUtf8();
        data += "\r\n";
    }
    return WriteWholeFile(path, data, error);
}

QString ContactsFilePath(const QString& profileDir)
{
    return profileDir + QStringLiteral("contacts.list");
}

} // namespace mirelo
