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
void PlainBox(QWidget* parent, const QString& text, const QString& title = QStringLiteral("Mirelo!"));

// Routes the core's error and message boxes to these boxes.
void InstallCoreUiHandlers();

} // namespace mirelo::ui
