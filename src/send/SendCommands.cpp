// The main window's send commands: send the selected account's Later folder,
// send every account's, send the selected message, and the stop command's
// send branch. The runs themselves are the core's (send/SendRun).
#include "send/SendCommands.h"

#include "ui/Dialogs.h"
#include "ui/MainShell.h"
#include "editor/TEditMsgForm.h"
#include "lang/Lang.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "send/SendRun.h"
#include "send/TSendForm.h"
#include "store/FolderListModel.h"
#include "util/Funcs.h"
#include "util/Paths.h"


namespace mirelo {

void SendCommands::setupSendCommands(QObject* owner)
{
    // Must run before any send command: they use SMTP without a null check of their own.
    SMTP = new SmtpClient(owner);
}

void SendCommands::StopSendingOrEditor()
{
    // An editor's send is closed only when StopSending found no run of ours, so one stop never
    // ends both.
    if (!StopSending() && EditorSending && EditorSending->lSMTP->isConnected())
        EditorSending->lSMTP->close(); // the send now fails and files its message in Outbox
}

bool SendCommands::IsSendBusy() const
{
    return SMTP && SMTP->isConnected();
}

bool SendCommands::StopSending()
{
    if (!IsSendBusy())
        return false;
    // With a send window open the stop goes through its button. Without one the connection is
    // closed here, and the flag, which the runs hold by reference, ends the loop before the next
    // message or account.
    if (SendForm) {
        SendForm->Button1Click();
    } else {
        SMTP->close();
        StopAllSend = true;
    }
    return true;
}

bool SendCommands::refusedWhileBusy()
{
    if (!IsSendBusy())
        return false;
    ui::ErrorBox(m_shell.ShellWindow(), sAlreadyConn);
    return true;
}

TSendForm* SendCommands::newSendForm()
{
    // SendForm is a QPointer and turns null by itself when the window is destroyed.
    auto* form = new TSendForm(SMTP, &StopAllSend);
    SendForm = form;
    return form;
}

void SendCommands::actSendBoxMailExecute()
{
    if (refusedWhileBusy())
        return;
    const int i = m_shell.SelectedAccountIndex();
    if (i < 0)
        return;
    // A stop left over from earlier would end this run before its first message.
    StopAllSend = false;
    const MailBox box = m_shell.Accounts()[static_cast<size_t>(i)]; // a copy: the list may change while the run waits
    SMTP->setSettings(SetSmtpAccount(box, ConfiguredCaFile(GetProfileDir())));
    // The window may be gone by the time the run returns, so it is checked again before
    // runReturned.
    QPointer<TSendForm> form = newSendForm();
    SendAccountLater(*SMTP, box, GetProfileDir(), *form, StopAllSend);
    if (form)
        form->runReturned();
    StopAllSend = false;
    m_shell.RefreshFolder();
}

void SendCommands::actSendAllExecute()
{
    if (refusedWhileBusy())
        return;
    StopAllSend = false;
    const MailBoxList mails = m_shell.Accounts();
    QPointer<TSendForm> form;
    // SendAllLater sets the connection up for each account and clears StopAllSend itself after a
    // stop. Each account gets a new window; the second callback runs before the next one is made,
    // so form is still that account's.
    SendAllLater(
        *SMTP, mails, GetProfileDir(), StopAllSend,
        [&](const MailBox&) -> SendObserver& {
            form = newSendForm();
            return *form;
        },
        [&](const MailBox&, const SendReport&) {
            if (form)
                form->runReturned();
        });
    m_shell.RefreshFolder();
}

void SendCommands::actSendNowHereExecute()
{
    if (refusedWhileBusy())
        return;
    const int row = m_shell.SelectedRow();
    const int i = m_shell.SelectedAccountIndex();
    const QString folder = m_shell.SelectedFolderName();
    if (row < 0 || i < 0 || folder.isEmpty())
        return;
    StopAllSend = false;
    const MailBox box = m_shell.Accounts()[static_cast<size_t>(i)];
    // Taken as a name before the run, since a row number would not survive a change of the list.
    const QString name = m_shell.ListedRows().row(row).name();
    SMTP->setSettings(SetSmtpAccount(box, ConfiguredCaFile(GetProfileDir())));
    QPointer<TSendForm> form = newSendForm();
    SendSelectedMessage(*SMTP, box, GetProfileDir(), folder, name, *form);
    if (form)
        form->runReturned();
    StopAllSend = false;
    m_shell.RefreshFolder();
}

} // namespace mirelo
