/*
 * Shows the program's message boxes through one function, Ask, which the error and plain boxes
 * call with fixed icons and buttons. A responder, once set, answers in place of the user and no
 * box is made. The core's own messages join this path after InstallCoreUiHandlers has run.
 */
#include "app/Dialogs.h"

#include "util/CoreUi.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace mirelo::ui {

namespace {
Responder& responder()
{
    // A local static is built at the first call, so the order in which other files' globals are
    // set up does not matter.
    static Responder r;
    return r;
}
} // namespace

QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, const QString& okCaption,
                         const QString& cancelCaption)
{
    // The dialog owns both buttons from the start, but the row returned has no parent yet: the
    // caller must add it to a layout.
    ok = new QPushButton(okCaption, dialog);
    ok->setObjectName(QStringLiteral("Button2"));
    ok->setDefault(true);
    cancel = new QPushButton(cancelCaption, dialog);
    cancel->setObjectName(QStringLiteral("Button1"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

void SetResponder(Responder r)
{
    responder() = std::move(r);
}

QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // The responder gets neither the title nor the default button, so its answer cannot depend on
    // them.
    if (responder())
        return responder()(icon, text, buttons);
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ErrorBox(QWidget* parent, const QString& text)
{
    Ask(parent, QMessageBox::Critical, QStringLiteral("Mirelo!"), text, QMessageBox::Ok);
}

void PlainBox(QWidget* parent, const QString& text, const QString& title)
{
    Ask(parent, QMessageBox::NoIcon, title, text, QMessageBox::Ok);
}

void InstallCoreUiHandlers()
{
    // The active window is looked up when a message comes, not now; it may be null, and the box
    // then has no parent.
    SetCoreUiHandlers({[](const QString& t) { ErrorBox(QApplication::activeWindow(), t); },
                       [](const QString& t) { PlainBox(QApplication::activeWindow(), t); }});
}

} // namespace mirelo::ui
