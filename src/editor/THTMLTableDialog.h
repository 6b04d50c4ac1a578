#pragma once
#include "editor/EditorCore.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

namespace mirelo {

class ColorSwatch;

// What the new-table and the table-properties dialogs share: the width choice
// and the frame numbers. Number boxes have no limits.
struct TableDialogParts {
    QGroupBox* rgPlace = nullptr; // "Авто", "Проценти", "Точний розмір"
    QSpinBox* se5 = nullptr;
    QSpinBox* seDigit = nullptr;
    QSpinBox* seBorder = nullptr;
    QSpinBox* seCellSpacing = nullptr;
    QSpinBox* seCellPadding = nullptr;
    ColorSwatch* sBorderColor = nullptr;

    // Makes the frame numbers and the border swatch with their defaults.
    void createFrameFields(QWidget* parent);
    TableWidth widthKind() const;
    void setWidthKind(TableWidth kind);
    // Reads and writes the shared fields of a shape.
    void read(TableShape& shape) const;
    void write(const TableShape& shape);
};
QSpinBox* UnlimitedSpinBox(const QString& name, int value, QWidget* parent);
QGroupBox* WidthChoice(TableDialogParts& parts, QWidget* parent);

// New table, "HTML таблиця".
class THTMLTableDialog : public QDialog, public TableDialogParts
{
    Q_OBJECT
public:
    explicit THTMLTableDialog(QWidget* parent = nullptr);
    TableShape shape() const;

    QSpinBox* seRow = nullptr;
    QSpinBox* seCol = nullptr;
    QComboBox* cboAlignCell = nullptr;
};

} // namespace mirelo
