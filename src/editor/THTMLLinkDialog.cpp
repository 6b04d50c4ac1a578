/*
 * Asks for a link address in one box, whose trimmed text decides after each change whether OK is
 * enabled.
 */
#include "editor/THTMLLinkDialog.h"

#include "ui/DialogParts.h"
#include "lang/ApplyLanguage.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirelo {

THTMLLinkDialog::THTMLLinkDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HTMLLinkDialog"));
    setWindowTitle(QStringLiteral("Гіпер-посилання..."));
    edURL = new QLineEdit(this);
    edURL->setObjectName(QStringLiteral("edURL"));
    edURL->setMinimumWidth(320);
    auto* form = new QFormLayout;
    AddLabelledRows(form, this, {{"Label1", "URL:", edURL}});
    QPushButton* cancel = nullptr;
    auto* buttons = OkCancelRow(this, btnOK, cancel);
    // A text of blanks alone trims to empty and turns OK off. The lambda uses btnOK, so the button
    // row must exist before the first change of text.
    connect(edURL, &QLineEdit::textChanged, this, [this] { btnOK->setEnabled(!address().isEmpty()); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setAddress(QStringLiteral("http://"));
    // Comes before the title check, so the dots are cut from the caption that is finally shown.
    ApplyLanguage(this);
    // The caption is the command's, which ends in an ellipsis a dialog's title does not need.
    if (windowTitle().endsWith(QStringLiteral("...")))
        setWindowTitle(windowTitle().chopped(3));
}

QString THTMLLinkDialog::address() const
{
    return edURL->text().trimmed();
}

void THTMLLinkDialog::setAddress(const QString& address)
{
    edURL->setText(address);
    // Selected, so that typing or pasting replaces the prefilled address.
    edURL->selectAll();
}

} // namespace mirelo
