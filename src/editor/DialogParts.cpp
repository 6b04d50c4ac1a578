/*
 * Builds the pieces dialogs share: a button row that closes the dialog with accept or reject, and
 * form rows that pair a label with its field. Object names come from the caller, so widgets can be
 * found by them.
 */
#include "editor/DialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace mirelo {

QDialogButtonBox* OkCancelButtons(QDialog* dialog, const QString& okName, const QString& cancelName)
{
    auto* buttons = new QDialogButtonBox(dialog);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(okName);
    // Enter presses this button when no other button has the focus.
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("Відміна"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(cancelName);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void AddLabelledRows(QFormLayout* form, QWidget* parent, std::initializer_list<LabelledRow> rows)
{
    for (const LabelledRow& row : rows) {
        auto* label = new QLabel(QString::fromUtf8(row.text), parent);
        label->setObjectName(QString::fromLatin1(row.name));
        // With a buddy set, an "&" shortcut in the label's text moves the focus to the field.
        label->setBuddy(row.field);
        form->addRow(label, row.field);
    }
}

} // namespace mirelo
