/*
 * Builds the table-properties dialog wholly from the shared table parts, without fields of its
 * own. Values go in through the inherited write() and come back through read(); before a write()
 * the frame fields show the TableShape defaults.
 */
#include "editor/THTMLTableSmDialog.h"

#include "editor/ColorSwatch.h"
#include "ui/DialogParts.h"
#include "lang/ApplyLanguage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mirelo {

THTMLTableSmDialog::THTMLTableSmDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HTMLTableSmDialog"));
    setWindowTitle(QStringLiteral("HTML таблиця - параметри"));
    auto* group = new QGroupBox(QStringLiteral("Параметри"), this);
    group->setObjectName(QStringLiteral("gb"));
    // Must come before the rows are listed: seBorder and the other frame pointers are null until
    // this call sets them.
    createFrameFields(group);
    AddLabelledRows(new QFormLayout(group), group,
                    {{"Label6", "Товщина рамки:", seBorder},
                     {"Label7", "Відступ (зовн.):", seCellSpacing},
                     {"Label8", "Відступ (внутр.):", seCellPadding},
                     {"Label3", "Колір рамки:", sBorderColor}});
    auto* place = WidthChoice(*this, this);
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    auto* buttons = OkCancelRow(this, ok, cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(place);
    layout->addLayout(buttons);
    ApplyLanguage(this);
}

} // namespace mirelo
