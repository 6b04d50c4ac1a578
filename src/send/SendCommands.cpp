// The main window's send commands: send the selected account's Later folder,
// send every account's, send the selected message, and the stop command's
// send branch. The runs themselves are the core's (send/SendRun).
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "editor/TEditMsgForm.h"
#include "lang/Lang.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "send/SendRun.h"
#include "send/TSendForm.h"
#include "store/FolderListModel.h"
#include "util/Funcs.h"
#include "util/Paths.h"

#include <QAction>

namespace mirelo {

void TMainForm::setupSendCommands()
{
    SMTP = new SmtpClient(this);
    connect(actSendBoxMail, &QAction::triggered, this, &TMainForm::actSendBoxMailExecute);
    connect(actSendAll, &QAction::triggered, this, &TMainForm::actSendAllExecute);
    connect(actSendNowHere, &QAction::triggered, this, &TMainForm::actSendNowHereExecute);
    // The receive branch comes first: while receiving, the stop is the receive run's.
    connect(actStop, &QAction::triggered, this, [this] {
        if (!IsReceiveBusy() && !StopSending() && EditorSending && EditorSending->lSMTP->isConnected())
            EditorSending->lSMTP->close(); // the send now fails and files its message in Outbox
    });
}

bool TMainForm::IsSendBusy() const
{
    return SMTP && SMTP->isConnected();
}

bool TMainForm::IsNetworkBusy() const
{
    return IsReceiveBusy() || IsSendBusy() || m_qmChecking
        || (EditorSending && EditorSending->lSMTP && EditorSending->lSMTP->isConnected());
}

bool TMainForm::StopSending()
{
    if (!IsSendBusy())
        return false;
    if (SendForm) {
        SendForm->Button1Click();
    } else {
        SMTP->close();
        StopAllSend = true;
    }
    return true;
}

TSendForm* TMainForm::newSendForm()
{
    auto* form = new TSendForm(SMTP, &StopAllSend);
    SendForm = form;
    return form;
}

void TMainForm::actSendBoxMailExecute()
{
    if (IsSendBusy()) {
        ui::ErrorBox(this, sAlreadyConn);
        return;
    }
    const int i = SelectedAccountIndex();
    if (i < 0)
        return;
    StopAllSend = false;
    const MailBox box = Mails[static_cast<size_t>(i)]; // a copy: the list may change while the run waits
    SMTP->setSettings(SetSmtpAccount(box, ConfiguredCaFile(GetProfileDir())));
    QPointer<TSendForm> form = newSendForm();
    SendAccountLater(*SMTP, box, GetProfileDir(), *form, StopAllSend);
    if (form)
        form->runReturned();
    StopAllSend = false;
    tvwAccClick();
}

void TMainForm::actSendAllExecute()
{
    if (IsSendBusy()) {
        ui::ErrorBox(this, sAlreadyConn);
        return;
    }
    StopAllSend = false;
    const MailBoxList mails = Mails;
    QPointer<TSendForm> form;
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
    tvwAccClick();
}

void TMainForm::actSendNowHereExecute()
{
    if (IsSendBusy()) {
        ui::ErrorBox(this, sAlreadyConn);
        return;
    }
    const int row = SelectedRow();
    const int i = SelectedAccountIndex();
    const QString folder = SelectedFolderName();
    if (row < 0 || i < 0 || folder.isEmpty())
        return;
    StopAllSend = false;
    const MailBox box = Mails[static_cast<size_t>(i)];
    const QString name = lvwMsgModel->row(row).name();
    SMTP->setSettings(SetSmtpAccount(box, ConfiguredCaFile(GetProfileDir())));
    QPointer<TSendForm> form = newSendForm();
    SendSelectedMessage(*SMTP, box, GetProfileDir(), folder, name, *form);
    if (form)
        form->runReturned();
    StopAllSend = false;
    tvwAccClick();
}

} // namespace mirelo
