/*
 * Builds the whole about dialog in its constructor: the product and version on top, the platform
 * below, then a stack of two pages and the buttons. OK closes the dialog, while the second button
 * switches between the information and license pages. No separate flag records the page shown: the
 * text of that button is the state, so page and text must change together.
 */
#include "app/TAboutForm.h"

#include "app/Product.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Paths.h"
#include "util/TextCodec.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QSysInfo>
#include <QVBoxLayout>

namespace mirelo {

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Mirelo!..."));
    // Takes the "?" help button out of the title bar and keeps the other window flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* product = new QLabel(QStringLiteral("Mirelo! Mail Client"), this);
    QFont big = product->font();
    big.setBold(true);
    // Scaled from the default font, so it follows the user's setting: 10 points become 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    product->setFont(big);
    lblVersion = new QLabel(kAboutVersion, this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The system it runs on, as the system names itself (its os-release file).
    lblPlatform = new QLabel(FormatMsg(sAboutFor, {QSysInfo::prettyProductName()}), this);
    lblPlatform->setObjectName(QStringLiteral("lblPlatform"));

    nb = new QStackedWidget(this);
    nb->setObjectName(QStringLiteral("nb"));
    txtLicense = new QPlainTextEdit(nb);
    txtLicense->setObjectName(QStringLiteral("txtLicense"));
    txtLicense->setReadOnly(true);
    txtLicense->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Stays false when the license file cannot be read; the page is then left empty and the dialog
    // still opens.
    bool ok = false;
    const QString license = ReadTextFile(DataDir() + QStringLiteral("license.txt"), &ok);
    if (ok)
        txtLicense->setPlainText(license);
    auto* info = new QWidget(nb);
    auto* grid = new QGridLayout(info);
    grid->addWidget(new QLabel(QStringLiteral("E-mail:"), info), 0, 0);
    grid->addWidget(new QLabel(kSupportAddress, info), 0, 1);
    lblSite = new QLabel(sAboutSite, info);
    lblSite->setObjectName(QStringLiteral("lblSite"));
    grid->addWidget(lblSite, 1, 0);
    grid->addWidget(new QLabel(kHomePage, info), 1, 1);
    // Row 2 is empty and takes all spare height, which keeps the two filled rows together at the
    // top.
    grid->setRowStretch(2, 1);
    // The order of adding sets the page numbers that setCurrentIndex uses here and in
    // Button2Click.
    nb->addWidget(txtLicense); // page 0
    nb->addWidget(info);       // page 1
    // Page 1 has to be the first one shown, because the button starts with the text "License",
    // which offers the other page.
    nb->setCurrentIndex(1);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("License"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &TAboutForm::Button2Click);

    auto* top = new QHBoxLayout;
    top->addWidget(product);
    // The stretch gives the version label all the remaining width, and its right alignment puts
    // the text at the edge.
    top->addWidget(lblVersion, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button2);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(lblPlatform);
    v->addWidget(nb, 1);
    v->addLayout(buttons);
    resize(420, 300);
    // 420 by 300 is the least size; a larger size hint, say from a long platform name, widens it.
    // A hint of 460 by 280 gives a fixed 460 by 300.
    setFixedSize(size().expandedTo(sizeHint()));
}

void TAboutForm::Button2Click()
{
    // The text names the page a click leads to, not the one shown. It is compared literally, so
    // changing the caption means changing it in the constructor and in both places here.
    if (Button2->text() == u"License") {
        nb->setCurrentIndex(0);
        Button2->setText(QStringLiteral("Info"));
    } else {
        nb->setCurrentIndex(1);
        Button2->setText(QStringLiteral("License"));
    }
}

} // namespace mirelo
