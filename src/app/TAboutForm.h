/*
 * Declares a dialog that holds pointers to a stacked widget, a text box, three labels and two
 * buttons, null until set, and one slot named Button2Click.
 */
#pragma once
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace mirelo {

class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QStackedWidget* nb = nullptr;
    QPlainTextEdit* txtLicense = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblPlatform = nullptr;
    QLabel* lblSite = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

public Q_SLOTS:
    void Button2Click();
};

} // namespace mirelo
