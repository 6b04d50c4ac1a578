/*
 * Builds the options dialog in code and converts between its controls and plain values: indexes
 * for the two radio groups, a ViewStyle for the look of the tree, the list and the text. The
 * controls themselves hold the pending choices, so a font picked in btnTreeClick sits on its
 * button until GetViewStyle reads it back. Only the font colour is kept apart, in m_fontColor.
 * Nothing here stores the options, while the two autostart buttons act as soon as they are
 * clicked.
 */
#include "app/TOptionsForm.h"

#include "app/Autostart.h"
#include "ui/DialogParts.h"
#include "ui/Dialogs.h"
#include "ui/ViewStyleUi.h"
#include "editor/ColorSwatch.h"
#include "lang/ApplyLanguage.h"
#include "util/Paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mirelo {

namespace {
// Fills the caller's array, which must have room for one pointer per item. The buttons share the
// group box as parent, and that makes them exclusive. Object names get the index appended:
// "rgMain" with two items gives "rgMain_0" and "rgMain_1".
QGroupBox* radioGroup(const char* name, const QString& title, const QStringList& items, QRadioButton** buttons)
{
    auto* group = new QGroupBox(title);
    group->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(group);
    for (int i = 0; i < items.size(); ++i) {
        buttons[i] = new QRadioButton(items[i], group);
        buttons[i]->setObjectName(QString::fromLatin1(name) + u'_' + QString::number(i));
        layout->addWidget(buttons[i]);
    }
    return group;
}

// Without a parent, the label has no owner until a layout or another widget adopts it.
QLabel* label(const char* name, const QString& text, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent = nullptr)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

TOptionsForm::TOptionsForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("Конфігурація..."));

    Label1 = label("Label1", QStringLiteral("Mirelo! Параметри программи..."), this);
    QFont heading = Label1->font();
    heading.setBold(true);
    heading.setPointSize(heading.pointSize() + 2);
    Label1->setFont(heading);
    Label2 = label("Label2", QStringLiteral("Тут ви можете налаштувати программу"), this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // "Головне"
    pageMain = new QWidget;
    pageMain->setObjectName(QStringLiteral("pageMain"));
    // Kept as a member because AddToMainPage inserts into it after construction.
    m_mainLayout = new QVBoxLayout(pageMain);
    rgMain = radioGroup("rgMain", QStringLiteral("Знаходження *"),
                        {QStringLiteral("Показувати зображення в треї"), QStringLiteral("Показувати зображення на панелі задач")},
                        rgMainItems);
    GroupBox1 = new QGroupBox(QStringLiteral("Мова"));
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    cboLang = new QComboBox(GroupBox1);
    cboLang->setObjectName(QStringLiteral("cboLang"));
    (new QVBoxLayout(GroupBox1))->addWidget(cboLang);
    Button5 = button("Button5", QStringLiteral("Запускати разом з Windows"));
    Button6 = button("Button6", QStringLiteral("Не запускати разом з Windows"));
    connect(Button5, &QPushButton::clicked, this, &TOptionsForm::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TOptionsForm::Button6Click);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(Button5);
    startRow->addWidget(Button6);
    m_mainLayout->addWidget(rgMain);
    m_mainLayout->addWidget(GroupBox1);
    // The row's two buttons were made without a parent; joining the page's layout makes them
    // children of pageMain.
    m_mainLayout->addLayout(startRow);
    // This stretch has to remain the last item: AddToMainPage counts back from it.
    m_mainLayout->addStretch();
    PageControl1->addTab(pageMain, QStringLiteral("Головне"));

    // "Вид"
    pageView = new QWidget;
    pageView->setObjectName(QStringLiteral("pageView"));
    auto* viewLayout = new QVBoxLayout(pageView);
    rgEditDefault = radioGroup("rgEditDefault", QStringLiteral("Формат листа за замовченням"),
                               {QStringLiteral("Звичайний текст"), QStringLiteral("HTML"), QStringLiteral("Текст + HTML")},
                               rgEditDefaultItems);
    viewLayout->addWidget(rgEditDefault);
    auto* grid = new QGridLayout;
    struct Def {
        const char* label;
        const char* caption;
        ColorSwatch** swatch;
        const char* swatchName;
        QPushButton** font;
        const char* fontName;
    };
    // Each row holds the addresses of the members to fill, so the loop sets sTree, btnTree and the
    // others directly. The captions are UTF-8 text, the object names plain Latin-1.
    const Def defs[] = {
        {"Label7", "Вид дерева:", &sTree, "sTree", &btnTree, "btnTree"},
        {"Label8", "Вид списку листів:", &sList, "sList", &btnList, "btnList"},
        {"Label9", "Вид текст. пов.:", &sMsg, "sMsg", &btnMsg, "btnMsg"},
    };
    int row = 0;
    for (const Def& d : defs) {
        *d.swatch = new ColorSwatch(pageView);
        (*d.swatch)->setObjectName(QString::fromLatin1(d.swatchName));
        *d.font = button(d.fontName, QStringLiteral("Font..."), pageView);
        // One slot serves all three buttons and tells them apart by sender().
        connect(*d.font, &QPushButton::clicked, this, &TOptionsForm::btnTreeClick);
        grid->addWidget(label(d.label, QString::fromUtf8(d.caption), pageView), row, 0);
        grid->addWidget(*d.swatch, row, 1);
        grid->addWidget(*d.font, row, 2);
        ++row;
    }
    grid->setColumnStretch(2, 1);
    viewLayout->addLayout(grid);
    viewLayout->addStretch();
    PageControl1->addTab(pageView, QStringLiteral("Вид"));

    // "ШвидкоПошта!"
    pageQuickMail = new QWidget;
    pageQuickMail->setObjectName(QStringLiteral("pageQuickMail"));
    auto* qmLayout = new QVBoxLayout(pageQuickMail);
    qmLayout->addWidget(label("Label5", QStringLiteral("Скриньки:"), pageQuickMail));
    lstAva = new QListWidget(pageQuickMail);
    lstAva->setObjectName(QStringLiteral("lstAva"));
    qmLayout->addWidget(lstAva);
    chkQMActive = new QCheckBox(QStringLiteral("Активувати функцію"), pageQuickMail);
    chkQMActive->setObjectName(QStringLiteral("chkQMActive"));
    qmLayout->addWidget(chkQMActive);
    seQMSec = new QSpinBox(pageQuickMail);
    seQMSec->setObjectName(QStringLiteral("seQMSec"));
    // The spin box clamps what it is given: a stored interval of 0 would show as 1, and 40000 as
    // 32000.
    seQMSec->setRange(1, 32000);
    auto* interval = new QHBoxLayout;
    interval->addWidget(label("Label3", QStringLiteral("Інтервал перевірки: "), pageQuickMail));
    interval->addWidget(seQMSec);
    interval->addWidget(label("Label4", QStringLiteral("секунд(а)"), pageQuickMail));
    interval->addStretch();
    qmLayout->addLayout(interval);
    PageControl1->addTab(pageQuickMail, QStringLiteral("\"ШвидкоПошта!\""));

    Label6 = label("Label6", QStringLiteral("*-потрібен перезапуск програми"), this);
    Label6->setEnabled(false);
    QHBoxLayout* bottom = OkCancelRow(this, Button2, Button1, {.cancelCaption = QStringLiteral("Відмінити")});
    // Index 0 puts the restart note at the left of the row, ahead of what OkCancelRow placed
    // there.
    bottom->insertWidget(0, Label6);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);
    resize(460, 400);

    // FormCreate: the language, then the first page.
    ApplyLanguage(this);
    PageControl1->setCurrentIndex(0);
}

void TOptionsForm::AddToMainPage(QWidget* widget)
{
    // count() - 1 is the index of the closing stretch. With three items and the stretch the count
    // is 4, so the widget goes in at 3 and the stretch moves to 4; repeated calls therefore keep
    // their order.
    m_mainLayout->insertWidget(m_mainLayout->count() - 1, widget);
}

// Returns -1 while neither button is checked, so a caller has to expect "no choice" as well as 0
// and 1.
int TOptionsForm::rgMainIndex() const
{
    return rgMainItems[1]->isChecked() ? 1 : rgMainItems[0]->isChecked() ? 0 : -1;
}

// An index outside 0 to 1 is ignored and leaves the present choice; passing -1 does not clear it.
void TOptionsForm::setRgMainIndex(int index)
{
    if (index >= 0 && index < 2)
        rgMainItems[index]->setChecked(true);
}

int TOptionsForm::rgEditDefaultIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (rgEditDefaultItems[i]->isChecked())
            return i;
    return -1;
}

// Like setRgMainIndex, ignores an index out of range, here anything but 0 to 2.
void TOptionsForm::setRgEditDefaultIndex(int index)
{
    if (index >= 0 && index < 3)
        rgEditDefaultItems[index]->setChecked(true);
}

// Any group other than the tree and the list falls through to the text swatch; fontButton follows
// the same rule, so both pick the same row.
ColorSwatch* TOptionsForm::swatch(Group g) const
{
    return g == TreeGroup ? sTree : g == ListGroup ? sList : sMsg;
}

QPushButton* TOptionsForm::fontButton(Group g) const
{
    return g == TreeGroup ? btnTree : g == ListGroup ? btnList : btnMsg;
}

void TOptionsForm::SetViewStyle(Group g, const ViewStyle& s)
{
    swatch(g)->setColorNumber(s.color);
    QPushButton* b = fontButton(g);
    b->setFont(ViewStyleFont(s));
    // A QFont carries no colour, so the colour is remembered per group; the palette below merely
    // shows it on the button.
    m_fontColor[g] = ColorFromNumber(s.fontColor);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, m_fontColor[g]);
    b->setPalette(p);
}

// Reads the font from the button, so a font chosen since SetViewStyle is included. The font colour
// comes back as it was set, since the font dialog does not touch it.
ViewStyle TOptionsForm::GetViewStyle(Group g) const
{
    return MakeViewStyle(swatch(g)->color(), fontButton(g)->font(), m_fontColor[g]);
}

// Takes effect at once, whether the dialog is later accepted or cancelled.
void TOptionsForm::Button5Click()
{
    // Failures stay silent, as a start-up entry the desktop refuses would.
    WriteAutostartEntry(QCoreApplication::applicationFilePath(), GetProfileDir());
}

void TOptionsForm::Button6Click()
{
    RemoveAutostartEntry();
}

// Works only as a slot of a font button: called directly, sender() is null and nothing happens.
void TOptionsForm::btnTreeClick()
{
    auto* b = qobject_cast<QPushButton*>(sender());
    if (!b)
        return;
    const QFont before = b->font();
    QFont font = before;
    bool ok = false;
    if (ChooseFont) {
        // The font is passed by reference: it goes in as the present one and comes back as the
        // choice.
        ok = ChooseFont(font);
    } else {
        QFontDialog dialog(before, this);
        // For a family not installed ("Verdana") the dialog shows one that stands
        // in: a family left as shown stays as stored.
        const QString shown = dialog.currentFont().family();
        ok = dialog.exec() == QDialog::Accepted;
        font = dialog.selectedFont();
        // Example: "Verdana" is stored and the dialog shows "DejaVu Sans". If only the size is
        // changed to 12, the result is Verdana 12; picking another family keeps that family.
        if (font.family() == shown)
            font.setFamily(before.family());
    }
    // After a cancel the font read above is dropped and the button keeps its old one.
    if (ok)
        b->setFont(font);
}

} // namespace mirelo
