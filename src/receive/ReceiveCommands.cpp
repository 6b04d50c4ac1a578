// The main window's receive commands: fetch mail for one account or for all,
// stop, headers first, and the Quick Mail clock.
#include "receive/ReceiveCommands.h"

#include "accounts/AccountStore.h"
#include "ui/Dialogs.h"
#include "ui/MainShell.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "net/Pop3Client.h"
#include "receive/QuickMail.h"
#include "receive/TGetForm.h"
#include "receive/THeadersForm.h"
#include "receive/TPopForm.h"
#include "util/Paths.h"

#include <QLabel>


namespace mirelo {

void ReceiveCommands::setupReceiveCommands(QObject* owner)
{
    POP3 = new Pop3Client(owner);
    // No read time-out: the receive connection waits as long as it lasts; the
    // stop buttons and actStop end a wait.
    POP3->setStepTimeout(0);
}

bool ReceiveCommands::IsReceiveBusy() const
{
    return POP3 && POP3->isConnected();
}

void ReceiveCommands::SetPop3Account(int index)
{
    POP3->setSettings(mirelo::SetPop3Account(m_shell.Accounts()[static_cast<size_t>(index)], ConfiguredCaFile(GetProfileDir())));
}

RunReport ReceiveCommands::ReceiveAccountMail(int index, ReceiveMode mode)
{
    // A copy: the account list may change while the run processes events.
    const MailBox box = m_shell.Accounts()[static_cast<size_t>(index)];
    auto* form = new TGetForm(POP3, &StopAllReceive, m_shell.ShellWindow());
    GetForm = form;
    form->onStored = [this](const QString& folderDir, const QString&) {
        if (m_shell.SelectedFolderDir() == folderDir)
            m_shell.RefreshFolder();
    };
    const RunReport r = mirelo::ReceiveAccountMail(*POP3, box, GetProfileDir(), mode, MarkedMessages, *form);
    form->runReturned();
    return r;
}

bool ReceiveCommands::refusedWhileBusy()
{
    if (!IsReceiveBusy())
        return false;
    ui::ErrorBox(m_shell.ShellWindow(), sAlreadyConn);
    return true;
}

int ReceiveCommands::accountToReceive()
{
    return refusedWhileBusy() ? -1 : m_shell.SelectedAccountIndex();
}

void ReceiveCommands::actGetBoxMailExecute()
{
    const int i = accountToReceive();
    if (i < 0)
        return;
    SetPop3Account(i);
    ReceiveAccountMail(i, ReceiveMode::NewOnly);
}

void ReceiveCommands::actRecieveAllExecute()
{
    if (refusedWhileBusy())
        return;
    StopAllReceive = false;
    for (size_t i = 0; i < m_shell.Accounts().size() && !StopAllReceive; ++i) {
        SetPop3Account(static_cast<int>(i));
        // A failure leaves its window and connection up for the user: the loop ends.
        if (ReceiveAccountMail(static_cast<int>(i), ReceiveMode::NewOnly).end == RunEnd::Failed)
            break;
    }
    StopAllReceive = false;
}

bool ReceiveCommands::StopReceiving()
{
    if (!IsReceiveBusy())
        return false;
    if (GetForm) {
        GetForm->Button2Click();
    } else {
        POP3->close();
        StopAllReceive = true;
    }
    return true;
}

void ReceiveCommands::actGetBoxHeadersExecute()
{
    const int i = accountToReceive();
    if (i < 0)
        return;
    if (HeadersForm)
        HeadersForm->deleteLater();
    auto* form = new THeadersForm(this, i);
    HeadersForm = form;
    SetPop3Account(i);
    form->ListHeaders();
}

void ReceiveCommands::Timer1Timer()
{
    if (!QMActive) {
        m_shell.ShowStatus(2, ssQMNA);
        return;
    }
    const int remaining = QuickMailRemaining(QMInterval, QMLastCheck, QDateTime::currentDateTime());
    // Put off while the connection is busy: the first tick after it closes runs it.
    if (remaining <= 0 && !IsReceiveBusy() && !m_qmChecking) {
        m_qmChecking = true;
        // Unlike a run, a background check has nobody watching it: a server that
        // stops answering must not hold the receive connection for good.
        POP3->setStepTimeout(MailConnection::kDefaultStepTimeout);
        QuickMailPopups.removeAll(nullptr);
        const QString profile = GetProfileDir();
        QList<QPair<QString, int>> withNewMail;
        for (size_t i = 0; i < m_shell.Accounts().size(); ++i) {
            if (!m_shell.Accounts()[i].useqm)
                continue;
            const MailBox box = m_shell.Accounts()[i];
            SetPop3Account(static_cast<int>(i));
            int fresh = 0;
            if (QuickMailCount(*POP3, box, profile, &fresh) && fresh > 0) {
                auto* pop = new TPopForm;
                pop->lblAcc->setText(box.name);
                pop->Label1->setText(FormatMsg(ssQMNew, {qint64(fresh)}));
                pop->Popup();
                QuickMailPopups.append(pop);
                withNewMail.append({box.name, fresh});
            }
        }
        if (!withNewMail.isEmpty())
            m_shell.NotifyNewMail(withNewMail);
        POP3->setStepTimeout(0);
        QMLastCheck = QDateTime::currentDateTime();
        m_qmChecking = false;
    }
    m_shell.ShowStatus(2, ssQMfc + u' ' + QuickMailCountdownText(remaining));
}

} // namespace mirelo
