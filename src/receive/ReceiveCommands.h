#pragma once
#include "receive/ReceiveRun.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>

class QObject;

namespace mirelo {

class MainShell;
class Pop3Client;
class TGetForm;
class THeadersForm;
class TPopForm;

// The main window's receive commands: fetch mail for one account or for all, headers
// first, stop, and the Quick Mail check its clock runs. The window is made of these
// groups; each reaches the rest of it through MainShell.
class ReceiveCommands
{
public:
    // The receive connection shared by the receive runs, the headers window and the
    // Quick Mail check; the stop-all flag and the open windows.
    Pop3Client* POP3 = nullptr;
    bool StopAllReceive = false;
    QSet<int> MarkedMessages;
    QPointer<TGetForm> GetForm;
    QPointer<THeadersForm> HeadersForm;
    // Quick Mail: on, its period in seconds, the last check, and the popups of that
    // check (tests look at them).
    bool QMActive = false;
    int QMInterval = 120;
    QDateTime QMLastCheck;
    QList<QPointer<TPopForm>> QuickMailPopups;

    bool IsReceiveBusy() const;
    // A Quick Mail check holds the receive connection.
    bool IsQuickMailChecking() const { return m_qmChecking; }
    // Sets the receive connection to the account's server (with config's CAFile).
    void SetPop3Account(int index);
    // One receive run of account `index` with its progress window.
    RunReport ReceiveAccountMail(int index, ReceiveMode mode);
    // actStop's receive branch; false when nothing was receiving.
    bool StopReceiving();

    void actGetBoxMailExecute();
    void actRecieveAllExecute();
    void actGetBoxHeadersExecute();
    // The Quick Mail clock's tick: counts down in the status bar and checks when due.
    void Timer1Timer();

    MainShell& Shell() { return m_shell; }

protected:
    explicit ReceiveCommands(MainShell& shell)
        : m_shell(shell)
    {
    }
    ~ReceiveCommands() = default;
    // Makes the receive connection, owned by `owner`.
    void setupReceiveCommands(QObject* owner);

private:
    // Says so and is true while the connection is in use: one run at a time.
    bool refusedWhileBusy();
    // The selected account for a command that receives; -1 for none or while busy.
    int accountToReceive();
    MainShell& m_shell;
    bool m_qmChecking = false;
};

} // namespace mirelo
