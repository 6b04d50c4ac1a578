#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace mirelo {

// Properties of one folder: where it lies, its size and its stored sort.
class TFolderPropsDialog : public QDialog
{
    Q_OBJECT
public:
    // captionArgument fills the "%s" of the caption: account name + "\" + shown folder name.
    TFolderPropsDialog(const QString& captionArgument, QWidget* parent = nullptr);

    QTabWidget* pc = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblDisc = nullptr;
    QLineEdit* edSize = nullptr;
    QLineEdit* edPlaces = nullptr;
    QComboBox* cboSortType = nullptr;
    QRadioButton* rbAB = nullptr;
    QRadioButton* rbBA = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

} // namespace mirelo
