/*
 * Supplies a table view with message rows that were built elsewhere, adding captions, tooltips,
 * icons and a bold font for unread messages. The rows sit in one vector; for search results their
 * places sit in a second one under the same indexes, so loading, sorting and removing must treat
 * both alike. One flag records which kind is loaded and decides between seven and nine columns.
 * Changes to the row set are wrapped in the model's begin/end or layout signals, so attached views
 * follow them.
 */
#include "store/FolderListModel.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QFont>

#include <algorithm>

namespace mirelo {

FolderListModel::FolderListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    // The first seven follow the order of MessageRow::texts, then come account and folder caption;
    // data() and sortRows() use the same column numbers.
    const char* captions[kColumns] = {"Тема", "Відправляч", "Дата", "Розмір", "Отримувач", "Пріоритет", "ID", "Account", "Folder"};
    for (int i = 0; i < kColumns; ++i)
        m_headers[i] = QString::fromUtf8(captions[i]);
}

void FolderListModel::setRows(std::vector<MessageRow> rows)
{
    // The flag changes inside the reset too, because the column count depends on it: going from
    // found rows to a plain folder drops from nine columns to seven.
    beginResetModel();
    m_rows = std::move(rows);
    m_places.clear();
    m_withPlaces = false;
    endResetModel();
}

void FolderListModel::setFoundRows(std::vector<MessageRow> rows, std::vector<RowPlace> places)
{
    Q_ASSERT(rows.size() == places.size());
    beginResetModel();
    m_rows = std::move(rows);
    m_places = std::move(places);
    // Q_ASSERT is gone in release builds. There this line keeps the two vectors equally long,
    // padding with empty places or cutting the surplus, so that indexing by row stays in range.
    m_places.resize(m_rows.size());
    m_withPlaces = true;
    endResetModel();
}

void FolderListModel::clear()
{
    setRows({});
}

void FolderListModel::sortRows(int column, bool ascending)
{
    Q_EMIT layoutAboutToBeChanged();
    if (!m_withPlaces) {
        SortRows(m_rows, column, ascending);
    } else {
        // Rows and their places move together; the place columns sort by their texts.
        std::vector<size_t> order(m_rows.size());
        // Indexes are sorted instead of rows, so that one result can be applied to both vectors:
        // an order of 2, 0, 1 puts old row 2 and its place first.
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const QLocale locale;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            // CompareMessages already applies the direction, so "less than zero" serves both; the
            // place columns must turn it themselves. Equal rows give false either way and keep
            // their former order.
            if (column < 7)
                return CompareMessages(m_rows[a], m_rows[b], column, ascending, locale) < 0;
            const QString& x = column == 7 ? m_places[a].account : m_places[a].caption;
            const QString& y = column == 7 ? m_places[b].account : m_places[b].caption;
            const int c = QString::localeAwareCompare(x, y);
            return ascending ? c < 0 : c > 0;
        });
        std::vector<MessageRow> rows;
        std::vector<RowPlace> places;
        rows.reserve(order.size());
        places.reserve(order.size());
        for (const size_t i : order) {
            rows.push_back(std::move(m_rows[i]));
            places.push_back(std::move(m_places[i]));
        }
        m_rows = std::move(rows);
        m_places = std::move(places);
    }
    Q_EMIT layoutChanged();
}

void FolderListModel::removeRowAt(int i)
{
    if (i < 0 || i >= rowCount())
        return;
    // Must come before the erase: views still see the old row count here. The range check above
    // keeps this call from announcing a row that does not exist.
    beginRemoveRows({}, i, i);
    m_rows.erase(m_rows.begin() + i);
    if (m_withPlaces)
        m_places.erase(m_places.begin() + i);
    endRemoveRows();
}

void FolderListModel::setIcons(const QList<QIcon>& icons)
{
    m_icons = icons;
    // With no rows, index(0, 0) would be invalid, so nothing is announced.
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
    return parent.isValid() ? 0 : (m_withPlaces ? kColumns : 7);
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MessageRow& r = m_rows[static_cast<size_t>(index.row())];
    // These columns exist only while places are loaded. The font role alone passes on, so that an
    // unread row is bold in its place columns as well.
    if (index.column() >= 7) {
        const RowPlace& p = m_places[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return index.column() == 7 ? p.account : p.caption;
        if (role != Qt::FontRole)
            return {};
    } else if (role == Qt::DisplayRole) {
        return r.texts[index.column()];
    }
    if (role == Qt::ToolTipRole && index.column() < 7) {
        if (r.refused.isEmpty())
            return r.texts[index.column()];
        // Whichever cell the pointer rests on, the user learns why it waits.
        const QString note = FormatMsg(sRefusedNote, {r.refused});
        return r.texts[index.column()].isEmpty() ? note : r.texts[index.column()] + QStringLiteral("\n\n") + note;
    }
    if (role == Qt::DecorationRole && index.column() == 0 && r.icon >= 0 && r.icon < 4) {
        // Refused messages use the second group of four: unread and refused is 1 + 4 = 5. If only
        // four icons were set, the code below falls back to plain icon 1.
        const int icon = r.icon + (r.refused.isEmpty() ? 0 : 4);
        if (icon < m_icons.size())
            return m_icons[icon];
        if (r.icon < m_icons.size())
            return m_icons[r.icon];
    }
    // Icons 1 and 3 are the unread ones, without and with attachments, so an odd number means
    // unread.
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
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return m_headers[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool FolderListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // All nine captions can be set even while seven columns show; the signal goes out just for a
    // visible one. Both roles write the same string, which headerData() returns for display.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    m_headers[section] = value.toString();
    if (section < columnCount())
        Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

} // namespace mirelo
