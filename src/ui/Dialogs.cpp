/*
 * Puts the program's questions and messages on screen, or lets an installed responder answer in
 * place of the user. ErrorBox and PlainBox go through Ask, which looks for a responder before it
 * builds a box. AskWithCheck does the same with a second responder that can also set the check
 * box. Both responders are kept for the whole process and are empty, meaning real boxes, until
 * set.
 */
#include "ui/Dialogs.h"

#include "util/CoreUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QShortcut>

namespace mirelo::ui {

namespace {
// A static inside the function is built on first use, so a responder can be set at any time, even
// during start-up.
Responder& responder()
{
    static Responder r;
    return r;
}
CheckResponder& checkResponder()
{
    static CheckResponder r;
    return r;
}
} // namespace

void SetCheckResponder(CheckResponder r)
{
    checkResponder() = std::move(r);
}

QMessageBox::StandardButton AskWithCheck(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                         const QString& checkText, bool* checked)
{
    *checked = false;
    // The check responder goes first, as only it can change checked; the plain one leaves it at
    // the false set above.
    if (checkResponder())
        return checkResponder()(text, buttons, *checked);
    if (responder())
        return responder()(QMessageBox::Question, text, buttons);
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    auto* check = new QCheckBox(checkText, &box);
    box.setCheckBox(check);
    // exec returns the value of the standard button pressed; only standard buttons are added, so
    // the cast holds.
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    *checked = check->isChecked();
    return answer;
}

// Setting an empty function brings the real boxes back.
void SetResponder(Responder r)
{
    responder() = std::move(r);
}

QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // Returns before a QMessageBox exists, so no window appears and nothing waits for input.
    if (responder())
        return responder()(icon, text, buttons);
    QMessageBox box(icon, title, text, buttons, parent);
    // Texts hold server replies, file names and subjects: a reply with "<a href>" is no link.
    box.setTextFormat(Qt::PlainText);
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

// The shortcuts are children of the window and work whichever of its widgets has the focus. They
// call close(), so a closeEvent can still refuse.
void AddCloseKeys(QWidget* window)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    keys.append(QKeySequence(Qt::Key_Escape));
    for (const QKeySequence& key : std::as_const(keys)) {
        auto* shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

void InstallCoreUiHandlers()
{
    // The active window is looked up when a message comes, not here; with none active the box
    // simply has no parent.
    SetCoreUiHandlers({[](const QString& t) { ErrorBox(QApplication::activeWindow(), t); },
                       [](const QString& t) { PlainBox(QApplication::activeWindow(), t); }});
}

} // namespace mirelo::ui
