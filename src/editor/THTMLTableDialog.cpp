/*
 * Builds the fields that both table dialogs share and the dialog for a new table, and turns what
 * was entered into a TableShape. createFrameFields and WidthChoice must both have run before read
 * or write, which use the widgets through plain pointers without a null check. The widgets belong
 * to their Qt parents, so those pointers hold only while the dialog lives. shape() starts from a
 * default TableShape, lets read() fill the shared fields and then adds rows, columns and cell
 * alignment.
 */
#include "editor/THTMLTableDialog.h"

#include "editor/ColorSwatch.h"
#include "ui/DialogParts.h"
#include "lang/ApplyLanguage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace mirelo {

QSpinBox* UnlimitedSpinBox(const QString& name, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    // Set before the value, because QSpinBox clamps to its current range, 0 to 99 by default: the
    // other way round, the 100 given for se5 would become 99.
    box->setRange(INT_MIN, INT_MAX);
    box->setValue(value);
    return box;
}

QGroupBox* WidthChoice(TableDialogParts& parts, QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("Розмір таблиці"), parent);
    group->setObjectName(QStringLiteral("rgPlace"));
    parts.rgPlace = group;
    auto* grid = new QGridLayout(group);
    int row = 0;
    // The order of the captions counts: widthKind() and setWidthKind() take a button's place among
    // the group's children as the number of the TableWidth value.
    for (const QString& caption : {QStringLiteral("Авто"), QStringLiteral("Проценти"), QStringLiteral("Точний розмір")})
        grid->addWidget(new QRadioButton(caption, group), row++, 0);
    parts.se5 = UnlimitedSpinBox(QStringLiteral("se5"), 100, group);
    parts.seDigit = UnlimitedSpinBox(QStringLiteral("seDigit"), 0, group);
    // Rows 1 and 2 put the numbers beside "Проценти" and "Точний розмір"; "Авто" in row 0 takes
    // none.
    grid->addWidget(parts.se5, 1, 1);
    grid->addWidget(parts.seDigit, 2, 1);
    // Searches rgPlace for its buttons, so both must exist by now.
    parts.setWidthKind(TableWidth::Auto);
    return group;
}

void TableDialogParts::createFrameFields(QWidget* parent)
{
    const TableShape defaults;
    seBorder = UnlimitedSpinBox(QStringLiteral("seBorder"), defaults.border, parent);
    seCellSpacing = UnlimitedSpinBox(QStringLiteral("seCellSpacing"), defaults.cellSpacing, parent);
    seCellPadding = UnlimitedSpinBox(QStringLiteral("seCellPadding"), defaults.cellPadding, parent);
    sBorderColor = new ColorSwatch(parent);
    sBorderColor->setObjectName(QStringLiteral("sBorderColor"));
    sBorderColor->setToolTip(QStringLiteral("Натисніть для зміни кольору"));
    sBorderColor->setColorNumber(defaults.borderColor);
}

TableWidth TableDialogParts::widthKind() const
{
    // Radio buttons under one parent exclude each other, so one at most is checked; with the
    // second checked, the loop returns the TableWidth of value 1.
    const QList<QRadioButton*> b = rgPlace->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < b.size(); ++i)
        if (b[i]->isChecked())
            return static_cast<TableWidth>(i);
    return TableWidth::Auto;
}

void TableDialogParts::setWidthKind(TableWidth kind)
{
    const QList<QRadioButton*> b = rgPlace->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    // The kind must be 0 to 2, one for each button; checking it unchecks the others.
    b[static_cast<int>(kind)]->setChecked(true);
}

// Leaves rows, cols and cellAlign as they were. Both percent and exact are copied whatever the
// choice, so widthKind has to tell which one counts.
void TableDialogParts::read(TableShape& shape) const
{
    shape.widthKind = widthKind();
    shape.percent = se5->value();
    shape.exact = seDigit->value();
    shape.border = seBorder->value();
    shape.cellSpacing = seCellSpacing->value();
    shape.cellPadding = seCellPadding->value();
    shape.borderColor = sBorderColor->colorNumber();
}

// The counterpart of read(): a field added to one belongs in the other too, or it is lost between
// shape and dialog.
void TableDialogParts::write(const TableShape& shape)
{
    setWidthKind(shape.widthKind);
    se5->setValue(shape.percent);
    seDigit->setValue(shape.exact);
    seBorder->setValue(shape.border);
    seCellSpacing->setValue(shape.cellSpacing);
    seCellPadding->setValue(shape.cellPadding);
    sBorderColor->setColorNumber(shape.borderColor);
}

THTMLTableDialog::THTMLTableDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HTMLTableDialog"));
    setWindowTitle(QStringLiteral("HTML таблиця"));
    const TableShape defaults;

    auto* cells = new QGroupBox(QStringLiteral("Формат таблиці"), this);
    cells->setObjectName(QStringLiteral("GroupBox1"));
    auto* cellsForm = new QFormLayout(cells);
    seRow = UnlimitedSpinBox(QStringLiteral("seRow"), defaults.rows, cells);
    seCol = UnlimitedSpinBox(QStringLiteral("seCol"), defaults.cols, cells);
    AddLabelledRows(cellsForm, cells, {{"Label1", "Строк:", seRow}, {"Label2", "Колонок:", seCol}});

    auto* other = new QGroupBox(QStringLiteral("Інше"), this);
    other->setObjectName(QStringLiteral("GroupBox2"));
    // Has to precede the rows below, which take the pointers it sets.
    createFrameFields(other);
    cboAlignCell = new QComboBox(other);
    cboAlignCell->setObjectName(QStringLiteral("cboAlignCell"));
    // shape() passes on the text of the chosen item, so these words are values as well as
    // captions. The first one added, "Top", is the initial choice.
    cboAlignCell->addItems({QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Bottom")});
    AddLabelledRows(new QFormLayout(other), other,
                    {{"Label3", "Колір рамки:", sBorderColor},
                     {"Label4", "Вирівнювання в клітинці:", cboAlignCell},
                     {"Label6", "Товщина рамки:", seBorder},
                     {"Label7", "Відступ (зовн.):", seCellSpacing},
                     {"Label8", "Відступ (внутр.):", seCellPadding}});

    auto* place = WidthChoice(*this, this);
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    auto* buttons = OkCancelRow(this, ok, cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cells);
    layout->addWidget(place);
    layout->addWidget(other);
    layout->addLayout(buttons);
    ApplyLanguage(this);
}

TableShape THTMLTableDialog::shape() const
{
    TableShape s;
    read(s);
    s.rows = seRow->value();
    s.cols = seCol->value();
    s.cellAlign = cboAlignCell->currentText();
    return s;
}

} // namespace mirelo
