#pragma once
#include "settings/Options.h"

#include <QColor>
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

namespace mirelo {

class ColorSwatch;

// The options dialog: three pages whose controls the options command fills
// from the running program and writes back to "config" and "acc.ini" on OK.
class TOptionsForm : public QDialog
{
    Q_OBJECT
public:
    enum Group { TreeGroup, ListGroup, TextGroup };

    explicit TOptionsForm(QWidget* parent = nullptr);

    // A further control on the "General" page, below the ones there.
    void AddToMainPage(QWidget* widget);

    // The colour and font of one group, as the swatch and the font button show them.
    void SetViewStyle(Group group, const ViewStyle& style);
    ViewStyle GetViewStyle(Group group) const;

    // Stand-in for the font dialog in tests.
    std::function<bool(QFont& font)> ChooseFont;

    QTabWidget* PageControl1 = nullptr;
    QWidget* pageMain = nullptr;
    QWidget* pageView = nullptr;
    QWidget* pageQuickMail = nullptr;
    QLabel* Label1 = nullptr; // heading
    QLabel* Label2 = nullptr;
    QLabel* Label6 = nullptr; // restart note
    QGroupBox* rgMain = nullptr;
    QRadioButton* rgMainItems[2] = {};
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cboLang = nullptr;
    QPushButton* Button5 = nullptr; // start with the desktop
    QPushButton* Button6 = nullptr; // do not
    QGroupBox* rgEditDefault = nullptr;
    QRadioButton* rgEditDefaultItems[3] = {};
    ColorSwatch* sTree = nullptr;
    ColorSwatch* sList = nullptr;
    ColorSwatch* sMsg = nullptr;
    QPushButton* btnTree = nullptr;
    QPushButton* btnList = nullptr;
    QPushButton* btnMsg = nullptr;
    QListWidget* lstAva = nullptr;
    QCheckBox* chkQMActive = nullptr;
    QSpinBox* seQMSec = nullptr;
    QPushButton* Button1 = nullptr; // Cancel
    QPushButton* Button2 = nullptr; // OK

    int rgMainIndex() const;
    void setRgMainIndex(int index);
    int rgEditDefaultIndex() const;
    void setRgEditDefaultIndex(int index);

public Q_SLOTS:
    void Button5Click();
    void Button6Click();
    void btnTreeClick(); // any of the three font buttons (the sender)

private:
    ColorSwatch* swatch(Group group) const;
    QPushButton* fontButton(Group group) const;
    QVBoxLayout* m_mainLayout = nullptr;
    QColor m_fontColor[3];
};

} // namespace mirelo
