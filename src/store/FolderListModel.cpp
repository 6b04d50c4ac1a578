#include "store/FolderListModel.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QFont>

namespace mirelo {

FolderListModel::FolderListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    const char* captions[7] = {"Тема", "Відправляч", "Дата", "Розмір", "Отримувач", "Пріоритет", "ID"};
    for (int i = 0; i < 7; ++i)
        m_headers[i] = QString::fromUtf8(captions[i]);
}

void FolderListModel::setRows(std::vector<MessageRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void FolderListModel::clear()
{
    setRows({});
}

void FolderListModel::sortRows(int column, bool ascending)
{
    Q_EMIT layoutAboutToBeChanged();
    SortRows(m_rows, column, ascending);
    Q_EMIT layoutChanged();
}

void FolderListModel::removeRowAt(int i)
{
    if (i < 0 || i >= rowCount())
        return;
    beginRemoveRows({}, i, i);
    m_rows.erase(m_rows.begin() + i);
    endRemoveRows();
}

void FolderListModel::setIcons(const QList<QIcon>& icons)
{
    m_icons = icons;
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

void FolderListModel::iconChanged(int i)
{
    // The read state shows in the icon and in the weight of the whole row.
    Q_EMIT dataChanged(index(i, 0), index(i, columnCount() - 1), {Qt::DecorationRole, Qt::FontRole});
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FolderListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MessageRow& r = m_rows[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return r.texts[index.column()];
    if (role == Qt::ToolTipRole) {
        if (r.refused.isEmpty())
            return r.texts[index.column()];
        // Whichever cell the pointer rests on, the user learns why it waits.
        const QString note = FormatMsg(sRefusedNote, {r.refused});
        return r.texts[index.column()].isEmpty() ? note : r.texts[index.column()] + QStringLiteral("\n\n") + note;
    }
    if (role == Qt::DecorationRole && index.column() == 0 && r.icon >= 0 && r.icon < 4) {
        const int icon = r.icon + (r.refused.isEmpty() ? 0 : 4);
        if (icon < m_icons.size())
            return m_icons[icon];
        if (r.icon < m_icons.size())
            return m_icons[r.icon];
    }
    if (role == Qt::FontRole && r.icon % 2 == 1) {
        // Only the weight is set: the list's own font and size stay.
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 7)
        return m_headers[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool FolderListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 7 || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    m_headers[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

} // namespace mirelo
