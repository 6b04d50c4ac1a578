#pragma once
#include <QPointer>

class QObject;

namespace mirelo {

class MainShell;
class SmtpClient;
class TSendForm;

// The main window's send commands: send the selected account's Later folder, send
// every account's, send the selected message, and the stop command's send branch.
// The runs themselves are the core's (send/SendRun).
class SendCommands
{
public:
    // The send connection, the stop-all flag and the open send window.
    SmtpClient* SMTP = nullptr;
    bool StopAllSend = false;
    QPointer<TSendForm> SendForm;

    bool IsSendBusy() const;
    // actStop's send branch: closes the send connection and sets StopAllSend;
    // false when nothing was sending.
    bool StopSending();
    // The rest of actStop once receiving had nothing to stop: the send runs, then an
    // editor's send now.
    void StopSendingOrEditor();

    void actSendBoxMailExecute();
    void actSendAllExecute();
    void actSendNowHereExecute();

protected:
    explicit SendCommands(MainShell& shell)
        : m_shell(shell)
    {
    }
    ~SendCommands() = default;
    // Makes the send connection, owned by `owner`.
    void setupSendCommands(QObject* owner);

private:
    // Says so and is true while the connection is in use: one run at a time.
    bool refusedWhileBusy();
    TSendForm* newSendForm();
    MainShell& m_shell;
};

} // namespace mirelo
