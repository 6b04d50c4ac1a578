/*
 * Builds the tree widget that shows attachments as a flat list and fills it row by row, each row
 * carrying its file's path in the hidden column.
 */
#include "viewer/AttachmentList.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QTreeWidget>

namespace mirelo {

QTreeWidget* NewAttachmentList(const QSize& iconSize, QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("lvwAttach"));
    list->setColumnCount(2);
    list->hideColumn(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setIconSize(iconSize);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    return list;
}

// Sorting is on in a list from NewAttachmentList, so a new row lands by its caption; keep the
// returned item, not a row number.
QTreeWidgetItem* AddAttachmentRow(QTreeWidget* list, const QString& caption, const QString& path)
{
    auto* item = new QTreeWidgetItem(list, {caption, path});
    item->setIcon(0, QFileIconProvider().icon(QFileInfo(path)));
    return item;
}

} // namespace mirelo
