/*
 * Builds the parts dialogs share: the closing button row and labelled form rows. Both give the
 * widgets the object names passed in, so they have to run before the dialog's texts are translated
 * by name.
 */
#include "ui/DialogParts.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mirelo {

// The buttons belong to the dialog and are handed back through ok and cancel. The row has no
// parent until the caller adds it to a layout.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, const OkCancelTexts& texts)
{
    ok = new QPushButton(texts.okCaption, dialog);
    ok->setObjectName(QString::fromLatin1(texts.okName));
    ok->setDefault(true);
    cancel = new QPushButton(texts.cancelCaption, dialog);
    cancel->setObjectName(QString::fromLatin1(texts.cancelName));
    if (texts.okAccepts)
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

void AddLabelledRows(QFormLayout* form, QWidget* parent, std::initializer_list<LabelledRow> rows)
{
    for (const LabelledRow& row : rows) {
        auto* label = new QLabel(QString::fromUtf8(row.text), parent);
        label->setObjectName(QString::fromLatin1(row.name));
        // With a buddy, a "&" shortcut in the label's text moves the focus to the field.
        label->setBuddy(row.field);
        form->addRow(label, row.field);
    }
}

} // namespace mirelo
