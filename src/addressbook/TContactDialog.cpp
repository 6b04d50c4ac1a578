/*
 * Lets the user edit the seven fields of one contact, one line edit for each. The constructor lays
 * out the page from a table; after that the caller fills the edits with SetContact, runs the
 * dialog and reads them back with GetContact. Both go through edit(), which ties a field number to
 * its widget. The dialog never touches the address book itself.
 */
#include "addressbook/TContactDialog.h"

#include "ui/DialogParts.h"
#include "ui/Dialogs.h"
#include "lang/ApplyLanguage.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mirelo {

namespace {
QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

TContactDialog::TContactDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ContactDialog"));
    setWindowTitle(QStringLiteral("Редагування контакту..."));
    pc = new QTabWidget(this);
    pc->setObjectName(QStringLiteral("pc"));
    auto* page = new QWidget;
    pc->addTab(page, QStringLiteral("Properties"));

    auto* grid = new QGridLayout(page);
    auto* picture = new QLabel(page);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(32, 32));
    auto* title = new QLabel(QStringLiteral("Контакт"), page);
    title->setObjectName(QStringLiteral("Label1"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* comment = new QLabel(QStringLiteral("Запис з \"Книги контактів\" Mirelo!"), page);
    comment->setObjectName(QStringLiteral("Label2"));
    grid->addWidget(picture, 0, 0, 2, 1);
    grid->addWidget(title, 0, 1);
    grid->addWidget(comment, 1, 1);
    grid->addWidget(separator(page), 2, 0, 1, 2);

    struct Def {
        QLineEdit** edit;
        const char* name;
        const char* label;
        const char* caption;
    };
    // This order sets the order on the page only; which contact field an edit holds is decided in
    // edit().
    const Def defs[] = {
        {&edPIB, "edPIB", "Label4", "П.І.Б.:"},          {&edMail, "edMail", "Label5", "E-mail:"},
        {&edWeb, "edWeb", "Label3", "Веб-сторінка:"},     {&edBirth, "edBirth", "Label6", "День народження:"},
        {&edPlace, "edPlace", "Label7", "Місце проживання:"}, {&edPhone, "edPhone", "Label8", "Телефон:"},
        {&edInfo, "edInfo", "Label9", "Інформація:"},
    };
    // Rows 0 to 2 hold the heading and its line. The name takes row 3 and a line row 4, the other
    // six fields take 5 to 10, and the closing line lands on 11.
    int row = 3;
    for (const Def& d : defs) {
        auto* label = new QLabel(QString::fromUtf8(d.caption), page);
        label->setObjectName(QString::fromLatin1(d.label));
        *d.edit = new QLineEdit(page);
        (*d.edit)->setObjectName(QString::fromLatin1(d.name));
        label->setBuddy(*d.edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(*d.edit, row, 1);
        ++row;
        if (d.edit == &edPIB)
            grid->addWidget(separator(page), row++, 0, 1, 2);
    }
    grid->addWidget(separator(page), row, 0, 1, 2);

    QHBoxLayout* buttons = OkCancelRow(this, Button2, Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pc);
    layout->addLayout(buttons);
    resize(420, 360);
    // Width and height are compared separately: a hint of 380 by 400 gives 420 by 400.
    setFixedSize(sizeHint().expandedTo(QSize(420, 360)));

    ApplyLanguage(this);
}

// The array must follow the order of Contact::Field. The index is not checked, so it has to be 0
// to 6.
QLineEdit* TContactDialog::edit(int field) const
{
    QLineEdit* const edits[] = {edPIB, edMail, edWeb, edBirth, edPlace, edPhone, edInfo};
    return edits[field];
}

void TContactDialog::SetContact(const Contact& contact)
{
    for (int i = 0; i < Contact::kFieldCount; ++i) {
        edit(i)->setText(contact.fields.value(i));
        // Shows a long text from its beginning; setText leaves the cursor at the end.
        edit(i)->setCursorPosition(0);
    }
}

Contact TContactDialog::GetContact() const
{
    Contact c;
    // A new Contact already has its seven entries, so indexing is valid. Text is returned as
    // typed; a ";" becomes "," only when the line is formatted.
    for (int i = 0; i < Contact::kFieldCount; ++i)
        c.fields[i] = edit(i)->text();
    return c;
}

} // namespace mirelo
