#pragma once
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace mirelo::ui {

// Every message box of the program goes through here, so tests answer for the user.
using Responder = std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& text,
                                                            QMessageBox::StandardButtons buttons)>;
void SetResponder(Responder responder);

QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
void ErrorBox(QWidget* parent, const QString& text);

// A question with a check box under it ("don't ask again"); `checked` holds the box's
// state when the question was answered. Tests answer it through SetCheckResponder, or
// through the plain responder (the box then stays unchecked).
using CheckResponder = std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons buttons,
                                                                 bool& checked)>;
void SetCheckResponder(CheckResponder responder);
QMessageBox::StandardButton AskWithCheck(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                         const QString& checkText, bool* checked);
void PlainBox(QWidget* parent, const QString& text, const QString& title = QStringLiteral("Mirelo!"));

// Esc and the system's close keys (Ctrl+W, Ctrl+F4) close the window.
void AddCloseKeys(QWidget* window);

// Routes the core's error and message boxes to these boxes.
void InstallCoreUiHandlers();

} // namespace mirelo::ui
