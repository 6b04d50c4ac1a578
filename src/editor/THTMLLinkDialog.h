#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace mirelo {

// The address of a link, asked for by the link command.
class THTMLLinkDialog : public QDialog
{
    Q_OBJECT
public:
    explicit THTMLLinkDialog(QWidget* parent = nullptr);

    // The address as typed, without blanks around it.
    QString address() const;
    void setAddress(const QString& address);

    QLineEdit* edURL = nullptr;
    QPushButton* btnOK = nullptr; // enabled while there is an address
};

} // namespace mirelo
