#pragma once
#include "addressbook/ContactLine.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QList>
#include <QStringList>

#include <vector>

namespace mirelo {

// The address book's rows: one contact each, kept sorted by name in the
// locale's text order. The list view shows it as it is; the command line and
// the editor's completion read the same rows.
class AddressBook : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumns = Contact::kFieldCount;
    // The name of a contact added by "New".
    static QString NewContactName();

    explicit AddressBook(QObject* parent = nullptr);
    ~AddressBook() override;

    // Rows from lines of contacts.list; the lines' own order does not matter.
    // The rows are built when first needed, so a large book costs the start-up nothing.
    void SetLines(const QStringList& lines);
    // Builds the rows now if they are still waiting.
    void BuildRows() const;
    // Builds the rows and what completion searches, ahead of the first search.
    void PrepareSearch() const { buildFolded(); }
    // One line per row, in the rows' order (the file's format).
    QStringList Lines() const;

    int count() const
    {
        BuildRows();
        return int(m_rows.size());
    }
    const Contact& contact(int row) const
    {
        BuildRows();
        return m_rows.at(size_t(row)).contact;
    }
    QList<Contact> contacts() const;
    // Each returns the row the contact now has.
    int AddContact(const Contact& contact);
    int SetContact(int row, const Contact& contact);
    void RemoveContact(int row);
    // Adds the contacts not already present with the same seven fields; returns how many were added.
    int AddNewContacts(const QList<Contact>& contacts);

    // What the editor's address rows offer for the typed text: `"name" <address>`
    // of each contact with an address whose name or address holds the text,
    // without regard to case, in the rows' order, at most `limit`.
    QStringList Complete(const QString& text, int limit = 50) const;

    // The text a pick writes into an address row.
    static QString PickText(const Contact& contact);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    struct Row {
        Contact contact;
        QCollatorSortKey key;
    };
    Row makeRow(const Contact& contact) const;
    int insertPosition(const Row& row) const;
    void foldedChanged() { m_folded.clear(); }
    void buildFolded() const;

    QCollator m_collator;
    mutable std::vector<Row> m_rows;
    mutable QStringList m_pending;
    mutable bool m_hasPending = false;
    // Every row's name and address, case-folded, one after the other, and
    // where each row's part starts: completion is one search through it.
    mutable QString m_folded;
    mutable std::vector<qsizetype> m_foldedStart;
    QStringList m_titles;
};

// contacts.list: read line by line (a line that is not UTF-8 is read as
// windows-1251), written whole as UTF-8 with CR LF under a temporary name first.
QStringList ReadContactsFile(const QString& path, bool* ok = nullptr);
bool WriteContactsFile(const QString& path, const QStringList& lines, QString* error = nullptr);
QString ContactsFilePath(const QString& profileDir);

} // namespace mirelo
