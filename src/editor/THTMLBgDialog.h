#pragma once
#include <QDialog>

#include <functional>

class QLineEdit;
class QRadioButton;

namespace mirelo {

class ColorSwatch;

// Page background, "HTML - фон листа": a colour or a picture file.
class THTMLBgDialog : public QDialog
{
    Q_OBJECT
public:
    explicit THTMLBgDialog(QWidget* parent = nullptr);

    QRadioButton* rbColor = nullptr; // chosen at opening
    QRadioButton* rbImage = nullptr;
    ColorSwatch* sBgColor = nullptr;
    QLineEdit* edImage = nullptr;
    // Stand-in for the picture file dialog in tests.
    std::function<QString(const QString& start)> ChoosePicture;
};

} // namespace mirelo
