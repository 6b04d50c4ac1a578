#pragma once
#include "accounts/MailBox.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace mirelo {

// The account dialog: every field of one MailBox on five pages. OK runs
// Button2Click, which keeps the dialog open while the name cannot be used.
class TAccountForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAccountForm(QWidget* parent = nullptr);

    // Set for a new account: OK then refuses a name that is already taken. An
    // edited account keeps its own name (in any letter case) but takes no other
    // that is taken: two accounts on one folder would mix their mail.
    bool IsNewAccount = false;
    // The profile directory whose "Mail" holds the account folders.
    QString ProfileDir;
    // Names of the other accounts; the account may not take one of them.
    QStringList AccountNames;

    void FillFrom(const MailBox& box);
    void CopyTo(MailBox& box) const;

    // Whether a new account may not take this name: a folder of that name exists in
    // "Mail", or an entry or another account has it in any letter case.
    bool IsNameTaken(const QString& name) const;

    QTabWidget* pcConf = nullptr;
    QLabel* Label1 = nullptr; // heading
    QLabel* Label2 = nullptr; // comment under the heading
    QLabel* Label7 = nullptr; // the greyed warning about the name
    QLineEdit* edBoxName = nullptr;
    QLineEdit* edRealName = nullptr;
    QLineEdit* edMail = nullptr;
    QLineEdit* edReplyMail = nullptr;
    QLineEdit* edOrg = nullptr;
    QLineEdit* edPOPServer = nullptr;
    QLineEdit* edPOPUser = nullptr;
    QLineEdit* edPOPPass = nullptr;
    QSpinBox* sePOPPort = nullptr;
    QCheckBox* chkPOPUseSSL = nullptr;
    QComboBox* cboPOPSSLMode = nullptr; // with SSL: kSslModeImplicit or kSslModeStartTls
    QCheckBox* chkKeepMail = nullptr;
    QLineEdit* edSMTPServer = nullptr;
    QLineEdit* edSMTPUser = nullptr;
    QLineEdit* edSMTPPass = nullptr;
    QSpinBox* seSMTPPort = nullptr;
    QCheckBox* chkSMTPUseSSL = nullptr;
    QComboBox* cboSMTPSSLMode = nullptr;
    QCheckBox* chkNeedAuth = nullptr;
    static constexpr int kSslModeImplicit = 0; // TLS from the first byte
    static constexpr int kSslModeStartTls = 1;
    QPlainTextEdit* txtHello = nullptr;
    QPlainTextEdit* txtReply = nullptr;
    QPushButton* Button1 = nullptr; // Cancel
    QPushButton* Button2 = nullptr; // OK

public Q_SLOTS:
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_filledName; // the edited account's name as it came in
};

} // namespace mirelo
