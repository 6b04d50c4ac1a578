#pragma once
#include <QString>

class QSize;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace mirelo {

// The attachment list of the preview, the view window and the editor: column 0
// the caption, hidden column 1 the file's path, sorted by caption, no header.
QTreeWidget* NewAttachmentList(const QSize& iconSize, QWidget* parent = nullptr);

// A row of such a list, with the system's icon for the file.
QTreeWidgetItem* AddAttachmentRow(QTreeWidget* list, const QString& caption, const QString& path);

} // namespace mirelo
