#pragma once
#include "store/FolderListing.h"
#include "store/MessageStore.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

namespace mirelo {

// Where a row of found messages lies: its account and folder (stored name) and
// the folder's shown name.
struct RowPlace {
    QString account;
    QString folder;
    QString caption;
};

// The rows of the shown folder for the message list: seven columns and the
// read/attachment icon; a message with a refusal note has its own icon and the
// note in every cell's tooltip. Rows are made by the core listing; the model only shows them.
// Rows found by a search come from many folders: two more columns, account and
// folder, name each row's place.
class FolderListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit FolderListModel(QObject* parent = nullptr);

    void setRows(std::vector<MessageRow> rows);
    // Found rows, each with its place (the same count).
    void setFoundRows(std::vector<MessageRow> rows, std::vector<RowPlace> places);
    bool showsPlaces() const { return m_withPlaces; }
    // Null unless showsPlaces().
    const RowPlace* place(int i) const { return m_withPlaces ? &m_places[static_cast<size_t>(i)] : nullptr; }
    void clear();
    const MessageRow& row(int i) const { return m_rows[static_cast<size_t>(i)]; }
    MessageRow& row(int i) { return m_rows[static_cast<size_t>(i)]; }
    const std::vector<MessageRow>& rows() const { return m_rows; }
    void sortRows(int column, bool ascending);
    void removeRowAt(int i);
    // imlList: 4 icons, and 4 more for refused messages (MessageListIcons).
    void setIcons(const QList<QIcon>& icons);
    void iconChanged(int i);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    std::vector<MessageRow> m_rows;
    std::vector<RowPlace> m_places;
    bool m_withPlaces = false;
    static constexpr int kColumns = 9;
    QString m_headers[kColumns];
    QList<QIcon> m_icons;
};

} // namespace mirelo
