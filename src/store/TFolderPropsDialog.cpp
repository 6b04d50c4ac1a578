/*
 * Builds a fixed-size dialog that shows one folder's name, description, size, place and stored
 * sort on a single tab. The constructor only creates the widgets and leaves their values empty;
 * the code that opens the dialog fills them through the public pointers and reads the sort choice
 * back from them. Object names are set on the widgets before ApplyLanguage runs over the finished
 * dialog. The caption is completed and the size fixed only after that, since both depend on the
 * final texts.
 */
#include "store/TFolderPropsDialog.h"

#include "ui/DialogParts.h"
#include "lang/ApplyLanguage.h"
#include "lang/MsgFormat.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mirelo {

TFolderPropsDialog::TFolderPropsDialog(const QString& captionArgument, QWidget* parent)
    : QDialog(parent)
{
    // The "%s" stays in the title until ApplyLanguage has run, so a language table can replace the
    // whole sentence; FormatMsg fills it at the end.
    setWindowTitle(QStringLiteral("Каталог пошти \"%s\""));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    pc = new QTabWidget(this);
    pc->setObjectName(QStringLiteral("pc"));
    auto* page = new QWidget(pc);
    lblName = new QLabel(page);
    lblName->setObjectName(QStringLiteral("lblName"));
    QFont bold = lblName->font();
    bold.setBold(true);
    lblName->setFont(bold);
    lblDisc = new QLabel(page);
    lblDisc->setObjectName(QStringLiteral("lblDisc"));
    lblDisc->setWordWrap(true);
    for (QLabel* l : {lblName, lblDisc})
        l->setTextFormat(Qt::PlainText); // account names are typed text, never markup
    edSize = new QLineEdit(page);
    edSize->setObjectName(QStringLiteral("edSize"));
    edSize->setReadOnly(true);
    edPlaces = new QLineEdit(page);
    edPlaces->setObjectName(QStringLiteral("edPlaces"));
    edPlaces->setReadOnly(true);
    cboSortType = new QComboBox(page);
    cboSortType->setObjectName(QStringLiteral("cboSortType"));
    // The first entry stands for no sorting, so the sort keys begin at index 1: "Тема" is 1 and
    // "ID" is 7. Code that works with the index depends on this order.
    for (const char* item : {"<без сортування>", "Тема", "Відправляч", "Дата", "Розмір", "Отримувач", "Пріоритет", "ID"})
        cboSortType->addItem(QString::fromUtf8(item));
    // The two radio buttons exclude each other because they share the parent page. Neither is
    // checked here.
    rbAB = new QRadioButton(QStringLiteral("зростання"), page);
    rbAB->setObjectName(QStringLiteral("rbAB"));
    rbBA = new QRadioButton(QStringLiteral("спадання"), page);
    rbBA->setObjectName(QStringLiteral("rbBA"));

    auto* labelSize = new QLabel(QStringLiteral("Розмір:"), page);
    labelSize->setObjectName(QStringLiteral("Label4"));
    auto* labelPlace = new QLabel(QStringLiteral("Розміщення:"), page);
    labelPlace->setObjectName(QStringLiteral("Label5"));
    auto* labelSort = new QLabel(QStringLiteral("Тип сортування:"), page);
    labelSort->setObjectName(QStringLiteral("Label3"));
    auto* form = new QFormLayout;
    form->addRow(labelSize, edSize);
    form->addRow(labelPlace, edPlaces);
    form->addRow(labelSort, cboSortType);
    auto* direction = new QHBoxLayout;
    direction->addWidget(rbAB);
    direction->addWidget(rbBA);
    direction->addStretch(1);
    // The empty label puts the two directions in the field column, under the sort box they belong
    // to.
    form->addRow(QString(), direction);
    auto* v = new QVBoxLayout(page);
    v->addWidget(lblName);
    v->addWidget(lblDisc);
    v->addLayout(form);
    v->addStretch(1);
    pc->addTab(page, QStringLiteral("Параметри"));

    // "ОК" is written in Cyrillic letters here, as the language tables have it.
    QHBoxLayout* buttons = OkCancelRow(this, Button2, Button1, {.okCaption = QStringLiteral("ОК")});
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(pc);
    outer->addLayout(buttons);

    ApplyLanguage(this);
    // Reads the title back, as ApplyLanguage may have changed it.
    setWindowTitle(FormatMsg(windowTitle(), {captionArgument}));
    resize(380, 300);
    // Takes the larger of 380 x 300 and the hint in each direction: a hint of 420 x 280 gives 420
    // x 300, so longer translated texts still fit.
    setFixedSize(size().expandedTo(sizeHint())); // a fixed dialog
}

} // namespace mirelo
