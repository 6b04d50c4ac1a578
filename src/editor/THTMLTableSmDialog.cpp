#include "editor/THTMLTableSmDialog.h"

#include "editor/ColorSwatch.h"
#include "lang/ApplyLanguage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mirelo {

THTMLTableSmDialog::THTMLTableSmDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HTMLTableSmDialog"));
    setWindowTitle(QStringLiteral("HTML таблиця - параметри"));
    const TableShape defaults;
    auto* group = new QGroupBox(QStringLiteral("Параметри"), this);
    group->setObjectName(QStringLiteral("gb"));
    auto* form = new QFormLayout(group);
    seBorder = UnlimitedSpinBox(QStringLiteral("seBorder"), defaults.border, group);
    seCellSpacing = UnlimitedSpinBox(QStringLiteral("seCellSpacing"), defaults.cellSpacing, group);
    seCellPadding = UnlimitedSpinBox(QStringLiteral("seCellPadding"), defaults.cellPadding, group);
    sBorderColor = new ColorSwatch(group);
    sBorderColor->setObjectName(QStringLiteral("sBorderColor"));
    sBorderColor->setToolTip(QStringLiteral("Натисніть для зміни кольору"));
    const std::pair<const char*, const char*> labels[] = {
        {"Label6", "Товщина рамки:"}, {"Label7", "Відступ (зовн.):"}, {"Label8", "Відступ (внутр.):"}, {"Label3", "Колір рамки:"}};
    QWidget* fields[] = {seBorder, seCellSpacing, seCellPadding, sBorderColor};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(QString::fromUtf8(labels[i].second), group);
        l->setObjectName(QString::fromLatin1(labels[i].first));
        form->addRow(l, fields[i]);
    }
    auto* place = WidthChoice(*this, this);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("Button2"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("Відміна"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Button1"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(place);
    layout->addWidget(buttons);
    ApplyLanguage(this);
}

} // namespace mirelo
