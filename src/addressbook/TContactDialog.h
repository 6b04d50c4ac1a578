#pragma once
#include "addressbook/ContactLine.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace mirelo {

// The contact editor: the seven fields of one contact.
class TContactDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TContactDialog(QWidget* parent = nullptr);

    void SetContact(const Contact& contact);
    // The seven fields as edited; pieces beyond them are not the dialog's.
    Contact GetContact() const;

    QTabWidget* pc = nullptr;
    QLineEdit* edPIB = nullptr;
    QLineEdit* edMail = nullptr;
    QLineEdit* edWeb = nullptr;
    QLineEdit* edBirth = nullptr;
    QLineEdit* edPlace = nullptr;
    QLineEdit* edPhone = nullptr;
    QLineEdit* edInfo = nullptr;
    QPushButton* Button1 = nullptr; // Cancel
    QPushButton* Button2 = nullptr; // OK

private:
    QLineEdit* edit(int field) const;
};

} // namespace mirelo
