#pragma once
#include "store/FolderListing.h"
#include "store/MessageStore.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

namespace mirelo {

// The rows of the shown folder for the message list: seven columns and the
// read/attachment icon; a message with a refusal note has its own icon and the
// note in every cell's tooltip. Rows are made by the core listing; the model only shows them.
class FolderListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit FolderListModel(QObject* parent = nullptr);

    void setRows(std::vector<MessageRow> rows);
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
    QString m_headers[7];
    QList<QIcon> m_icons;
};

} // namespace mirelo
