/*
 * Builds a dialog for choosing a page background, either a colour from a swatch or a picture given
 * by its path. The constructor does all the work: it creates the controls, connects the browse
 * button to the path box and lays everything out in a grid. The choice stays in the public
 * widgets, where the radio buttons tell which of the two values counts.
 */
#include "editor/THTMLBgDialog.h"

#include "editor/ColorSwatch.h"
#include "ui/DialogParts.h"
#include "lang/Lang.h"
#include "lang/ApplyLanguage.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace mirelo {

THTMLBgDialog::THTMLBgDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HTMLBgDialog"));
    setWindowTitle(QStringLiteral("HTML - фон листа"));
    rbColor = new QRadioButton(QStringLiteral("Колір:"), this);
    rbColor->setObjectName(QStringLiteral("rbColor"));
    // Both radio buttons have the dialog as parent, which makes them exclusive: checking one
    // clears the other.
    rbColor->setChecked(true);
    rbImage = new QRadioButton(QStringLiteral("Малюнок:"), this);
    rbImage->setObjectName(QStringLiteral("rbImage"));
    sBgColor = new ColorSwatch(this);
    sBgColor->setObjectName(QStringLiteral("sBgColor"));
    auto* fileLabel = new QLabel(QStringLiteral("Файл:"), this);
    fileLabel->setObjectName(QStringLiteral("Label1"));
    edImage = new QLineEdit(this);
    edImage->setObjectName(QStringLiteral("edImage"));
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("Button1"));
    connect(browse, &QPushButton::clicked, this, [this] {
        // ChoosePicture, when set, replaces the file dialog; both start from the path now in the
        // box. A cancelled dialog gives an empty path, which leaves the box as it was.
        const QString path = ChoosePicture ? ChoosePicture(edImage->text())
                                           : QFileDialog::getOpenFileName(this, QString(), edImage->text(),
                                                                          sPictureFilter);
        if (!path.isEmpty())
            edImage->setText(path);
    });
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    auto* buttons = OkCancelRow(this, ok, cancel, {.okName = "Button3", .cancelName = "Button2"});
    auto* grid = new QGridLayout(this);
    grid->addWidget(rbColor, 0, 0);
    grid->addWidget(sBgColor, 0, 1);
    grid->addWidget(rbImage, 1, 0);
    grid->addWidget(fileLabel, 2, 0);
    grid->addWidget(edImage, 2, 1);
    grid->addWidget(browse, 2, 2);
    grid->addLayout(buttons, 3, 0, 1, 3);
    // Goes last, when all the named child widgets exist.
    ApplyLanguage(this);
}

} // namespace mirelo
