/*
 * Builds and runs the dialog that edits one mail account: name and sender identity, POP3 and SMTP
 * settings and two text templates. Both server tabs come from one shared builder, fed with a small
 * table of names, texts and ports. FillFrom loads a MailBox into the controls and CopyTo reads
 * them back, so the account changes only when the caller asks for it. IsNewAccount, ProfileDir and
 * AccountNames must be right before OK is pressed, as the click handler judges the name by them.
 */
#include "accounts/TAccountForm.h"

#include "accounts/AccountStore.h"
#include "ui/DialogParts.h"
#include "ui/Dialogs.h"
#include "lang/ApplyLanguage.h"
#include "lang/Lang.h"
#include "util/Paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <limits>

namespace mirelo {

namespace {
QLabel* makeLabel(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

template<class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, bool masked = false)
{
    auto* e = named(new QLineEdit(parent), name);
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

// The range is set before the value because a spin box clamps to its range: with the default 0 to
// 99, port 110 would become 99. The full int range lets a stored port pass through FillFrom and
// CopyTo unchanged.
QSpinBox* makePort(QWidget* parent, const char* name, int value)
{
    auto* s = named(new QSpinBox(parent), name);
    s->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    s->setValue(value);
    return s;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const char* caption)
{
    return named(new QCheckBox(QString::fromUtf8(caption), parent), name);
}

// What tells the POP3 and the SMTP page apart: their controls' names and texts.
struct ServerPage {
    const char* title;
    const char* server;
    const char* user;
    const char* pass;
    const char* port;
    const char* ssl;
    const char* option; // keep mail on the server, or authentication
    // Object names of the row labels, in the order server, user, password, port.
    const char* labels[4];
    const char* serverText;
    const char* portText;
    const char* optionText;
    const char* mode;
    int ports[3]; // usual ports: plain, TLS from the start, STARTTLS
};

// The usual port of the security choice, put in when the port shown is the
// usual one of another choice; a port the user typed stays.
void suggestPort(QSpinBox* port, const QCheckBox* ssl, const QComboBox* mode, const std::array<int, 3>& ports)
{
    // Trace for the SMTP ports 25, 465 and 587: 465 with STARTTLS chosen becomes 587, and
    // unticking SSL then gives 25. A typed 2525 is not in the list and is left alone.
    if (std::find(std::begin(ports), std::end(ports), port->value()) == std::end(ports))
        return;
    // The mode counts only while SSL is ticked; its index survives unticking, so ticking again
    // brings back the earlier choice.
    const int choice = !ssl->isChecked() ? 0 : mode->currentIndex() == TAccountForm::kSslModeStartTls ? 2 : 1;
    port->setValue(ports[choice]);
}

void addServerPage(QTabWidget* tabs, const ServerPage& d, QLineEdit** server, QLineEdit** user, QLineEdit** pass,
                   QSpinBox** port, QCheckBox** ssl, QComboBox** mode, QCheckBox** option)
{
    // The list entries below must stay in the order of kSslModeImplicit (0) and kSslModeStartTls
    // (1), as code elsewhere reads the choice from the index. The list starts disabled to match
    // the unticked SSL box.
    auto* page = new QWidget(tabs);
    *server = makeEdit(page, d.server);
    *user = makeEdit(page, d.user);
    *pass = makeEdit(page, d.pass, true);
    *port = makePort(page, d.port, d.ports[0]);
    *ssl = makeCheck(page, d.ssl, "Використовувати SSL (для безпеки)");
    *mode = named(new QComboBox(page), d.mode);
    (*mode)->addItems({QStringLiteral("TLS from the start of the connection"), QStringLiteral("STARTTLS (TLS once connected)")});
    (*mode)->setEnabled(false);
    *option = makeCheck(page, d.option, d.optionText);
    QSpinBox* const portBox = *port;
    QCheckBox* const sslBox = *ssl;
    QComboBox* const modeBox = *mode;
    // The lambda outlives this call and d is a temporary of the constructor, so the ports are
    // copied into an array; a captured reference would dangle at the first click.
    const auto suggest = [portBox, sslBox, modeBox, ports = std::to_array(d.ports)] {
        modeBox->setEnabled(sslBox->isChecked());
        suggestPort(portBox, sslBox, modeBox, ports);
    };
    // Connected only after the port and the list entries are set, so filling them triggers no
    // suggestion. With page as context, the connections end when the page is destroyed.
    QObject::connect(*ssl, &QCheckBox::toggled, page, suggest);
    QObject::connect(*mode, &QComboBox::currentIndexChanged, page, suggest);
    auto* g = new QGridLayout(page);
    const char* texts[4] = {d.serverText, "Ім'я доступу:", "Пароль:", d.portText};
    QWidget* fields[4] = {*server, *user, *pass, *port};
    for (int row = 0; row < 4; ++row) {
        g->addWidget(makeLabel(page, d.labels[row], texts[row]), row, 0);
        g->addWidget(fields[row], row, 1);
    }
    g->addWidget(*ssl, 4, 0);
    g->addWidget(*mode, 4, 1);
    g->addWidget(*option, 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    tabs->addTab(page, QString::fromUtf8(d.title));
}

// A memo keeps every line, also a last empty one, so a template reads back as it was.
QStringList memoLines(const QPlainTextEdit* memo)
{
    const QString text = memo->toPlainText();
    // Splitting an empty string would give a list with one empty line, so an empty memo is treated
    // apart. "Hi" plus a line break gives two entries, "Hi" and an empty one, and joining them in
    // FillFrom restores the break.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}
} // namespace

TAccountForm::TAccountForm(QWidget* parent)
    : QDialog(parent)
    , ProfileDir(GetProfileDir())
{
    setObjectName(QStringLiteral("AccountForm"));
    setWindowTitle(QStringLiteral("Параметри..."));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    Label1 = makeLabel(this, "Label1", "Mirelo! Параметри скриньки...");
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    Label1->setFont(bold);
    Label2 = makeLabel(this, "Label2", "Тут ви можете налаштувати доступ до серверів");

    pcConf = named(new QTabWidget(this), "pcConf");

    // General
    auto* general = new QWidget(pcConf);
    edBoxName = makeEdit(general, "edBoxName");
    Label7 = makeLabel(general, "Label7",
                       "Увага! Назва скриньки збігається з назвою каталогу для збереження пошти! "
                       "Не застосовуйте заборонені символи: ', \", ?, /, \\, *, ^ і т.п.");
    Label7->setWordWrap(true);
    Label7->setEnabled(false);
    edRealName = makeEdit(general, "edRealName");
    edMail = makeEdit(general, "edMail");
    edReplyMail = makeEdit(general, "edReplyMail");
    edOrg = makeEdit(general, "edOrg");
    auto* g = new QGridLayout(general);
    g->addWidget(makeLabel(general, "Label3", "Назва скриньки:"), 0, 0);
    g->addWidget(edBoxName, 0, 1);
    g->addWidget(Label7, 1, 0, 1, 2);
    g->addWidget(makeLabel(general, "Label5", "Ваше ім'я:"), 2, 0);
    g->addWidget(edRealName, 2, 1);
    g->addWidget(makeLabel(general, "Label4", "E-mail:"), 3, 0);
    g->addWidget(edMail, 3, 1);
    g->addWidget(makeLabel(general, "Label6", "E-mail для відповіді:"), 4, 0);
    g->addWidget(edReplyMail, 4, 1);
    g->addWidget(makeLabel(general, "Label8", "Організація:"), 5, 0);
    g->addWidget(edOrg, 5, 1);
    g->setRowStretch(6, 1);
    pcConf->addTab(general, QStringLiteral("Загальне"));

    // POP3 lists 110 twice because STLS upgrades a connection made to the plain port, so going
    // from plain to STARTTLS leaves the port as it is.
    addServerPage(pcConf,
                  {"POP3", "edPOPServer", "edPOPUser", "edPOPPass", "sePOPPort", "chkPOPUseSSL", "chkKeepMail",
                   {"Label9", "Label10", "Label11", "Label12"}, "POP3-сервер:", "Порт (за замовченням 110):",
                   "Залишати пошту на сервері", "cboPOPSSLMode", {110, 995, 110}},
                  &edPOPServer, &edPOPUser, &edPOPPass, &sePOPPort, &chkPOPUseSSL, &cboPOPSSLMode, &chkKeepMail);
    addServerPage(pcConf,
                  {"SMTP", "edSMTPServer", "edSMTPUser", "edSMTPPass", "seSMTPPort", "chkSMTPUseSSL", "chkNeedAuth",
                   {"Label13", "Label14", "Label15", "Label16"}, "SMTP-сервер:", "Порт (за замовченням 25):",
                   "Потрібна аутентифікація", "cboSMTPSSLMode", {25, 465, 587}},
                  &edSMTPServer, &edSMTPUser, &edSMTPPass, &seSMTPPort, &chkSMTPUseSSL, &cboSMTPSSLMode, &chkNeedAuth);

    // Templates
    txtHello = named(new QPlainTextEdit(pcConf), "txtHello");
    txtHello->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pcConf->addTab(txtHello, QStringLiteral("Шаблон"));
    txtReply = named(new QPlainTextEdit(pcConf), "txtReply");
    pcConf->addTab(txtReply, QStringLiteral("Шаблон (відповідь)"));

    // OkCancelRow fills in Button2 and Button1, which are null until then, so it must run before
    // the connect. okAccepts is off so that the click goes to Button2Click, which checks the name
    // before it calls accept().
    QHBoxLayout* buttons =
        OkCancelRow(this, Button2, Button1, {.cancelCaption = QStringLiteral("Відмінити"), .okAccepts = false});
    connect(Button2, &QPushButton::clicked, this, &TAccountForm::Button2Click);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(Label2);
    v->addWidget(pcConf, 1);
    v->addLayout(buttons);
    pcConf->setMinimumSize(380, 260);
    v->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog
    // Every tab caption whole: the dialog grows to fit the language's longest ones.
    pcConf->tabBar()->setElideMode(Qt::ElideNone);
    pcConf->setUsesScrollButtons(false);

    ApplyLanguage(this);
    // Typing goes to the name first (and replaces a proposed one).
    pcConf->setCurrentIndex(0);
    edBoxName->setFocus();
}

// Selecting waits until the dialog is shown because FillFrom sets the name after the constructor
// has run, and setText drops a selection.
void TAccountForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    edBoxName->selectAll();
}

void TAccountForm::FillFrom(const MailBox& b)
{
    m_filledName = b.name;
    edBoxName->setText(b.name);
    edRealName->setText(b.person);
    edMail->setText(b.email);
    edReplyMail->setText(b.replyemail);
    edOrg->setText(b.organization);
    edPOPServer->setText(b.pop3server);
    edPOPUser->setText(b.pop3user);
    edPOPPass->setText(b.pop3pass);
    // The port last: the security choice would suggest its own.
    cboPOPSSLMode->setCurrentIndex(b.pop3starttls ? kSslModeStartTls : kSslModeImplicit);
    chkPOPUseSSL->setChecked(b.pop3ssl || b.pop3starttls);
    sePOPPort->setValue(b.pop3port);
    chkKeepMail->setChecked(b.pop3keeponsrv);
    edSMTPServer->setText(b.smtpserver);
    edSMTPUser->setText(b.smtpuser);
    edSMTPPass->setText(b.smtppass);
    cboSMTPSSLMode->setCurrentIndex(b.smtpstarttls ? kSslModeStartTls : kSslModeImplicit);
    chkSMTPUseSSL->setChecked(b.smtpssl || b.smtpstarttls);
    // Example: in a fresh dialog, an account with TLS on port 25 makes the tick above turn the
    // shown 25 into 465, and this line sets 25 again.
    seSMTPPort->setValue(b.smtpport);
    chkNeedAuth->setChecked(b.smtpneedauth);
    txtHello->setPlainText(b.templ.join(u'\n'));
    txtReply->setPlainText(b.rtempl.join(u'\n'));
}

// useqm has no control in this dialog and stays as it is in b, so pass the account being edited.
// Texts are taken as typed, without trimming.
void TAccountForm::CopyTo(MailBox& b) const
{
    b.name = edBoxName->text();
    b.person = edRealName->text();
    b.email = edMail->text();
    b.replyemail = edReplyMail->text();
    b.organization = edOrg->text();
    b.pop3server = edPOPServer->text();
    b.pop3user = edPOPUser->text();
    b.pop3pass = edPOPPass->text();
    b.pop3port = sePOPPort->value();
    // Worked out before pop3ssl, which depends on it, so at most one of the two flags is true.
    // Ticked with index 1 gives STARTTLS alone, ticked with index 0 gives TLS alone, unticked
    // clears both whatever the list shows.
    b.pop3starttls = chkPOPUseSSL->isChecked() && cboPOPSSLMode->currentIndex() == kSslModeStartTls;
    b.pop3ssl = chkPOPUseSSL->isChecked() && !b.pop3starttls;
    b.pop3keeponsrv = chkKeepMail->isChecked();
    b.smtpserver = edSMTPServer->text();
    b.smtpuser = edSMTPUser->text();
    b.smtppass = edSMTPPass->text();
    b.smtpport = seSMTPPort->value();
    b.smtpstarttls = chkSMTPUseSSL->isChecked() && cboSMTPSSLMode->currentIndex() == kSslModeStartTls;
    b.smtpssl = chkSMTPUseSSL->isChecked() && !b.smtpstarttls;
    b.smtpneedauth = chkNeedAuth->isChecked();
    b.templ = memoLines(txtHello);
    b.rtempl = memoLines(txtReply);
}

// Looks for the exact folder first, then for an entry in "Mail" or another account that differs at
// most in letter case. Without a "Mail" folder only AccountNames decides. An empty name stands for
// "Mail" itself and counts as taken when that folder exists.
bool TAccountForm::IsNameTaken(const QString& name) const
{
    // No separator is added, so ProfileDir has to end with a slash.
    const QString mail = ProfileDir + QStringLiteral("Mail/");
    if (QFileInfo(mail + name).isDir())
        return true;
    // A file system that ignores case would let "work" into the folder of "Work";
    // any entry (also a file or a broken link) would make the folder impossible.
    const QStringList entries =
        QDir(mail).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    // Two accounts on one folder would delete each other's mail.
    for (const QString& n : AccountNames)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TAccountForm::Button2Click()
{
    const QString name = edBoxName->text();
    QString why;
    // The name becomes one folder under "Mail": anything else could reach outside it.
    if (!IsValidAccountName(name, &why)) {
        ui::ErrorBox(this, why);
        pcConf->setCurrentIndex(0);
        edBoxName->setFocus();
        return;
    }
    // An edited account's own folder may already be on disk, so its name would look taken.
    // Skipping the check for it also permits a change of case, such as "Work" to "work". It needs
    // FillFrom to have run, as m_filledName is empty before.
    const bool ownName = !IsNewAccount && name.compare(m_filledName, Qt::CaseInsensitive) == 0;
    if (!ownName && IsNameTaken(name)) {
        ui::PlainBox(this, sAccExists, QStringLiteral("Mirelo!"));
        pcConf->setCurrentIndex(0);
        edBoxName->setFocus();
        return;
    }
    // Closes the dialog without storing anything; the values reach a MailBox only through CopyTo.
    accept();
}

} // namespace mirelo
