#pragma once
#include "accounts/MailBox.h"
#include "net/CaFile.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace mirelo {

class SmtpClient;

// What a send run tells the user. The send window is one observer, the command
// line another; the run itself never opens a window.
class SendObserver
{
public:
    virtual ~SendObserver() = default;

    // The run starts: the account's name, the sOneToSend text and the number to send.
    virtual void runStarted(const QString& account, const QString& totalText, int total) = 0;
    // A message is measured: the sMailSize text and its body bytes (the part after the header).
    virtual void messageMeasured(const QString& sizeText, qint64 bodyBytes) = 0;
    virtual void status(const QString& text) = 0;
    // "[subject]" of the message in transfer.
    virtual void current(const QString& text) = 0;
    // Bytes of the message written so far.
    virtual void bytesWritten(qint64 bytes) = 0;
    // How many messages of this run went out.
    virtual void sent(int count) = 0;
    virtual void errorBox(const QString& text) = 0;
    // The run is over and its window goes away (not called after a failure,
    // which leaves the window up, nor after a stop).
    virtual void finished() = 0;
    // True once the user stopped this run: it ends at its next step and uses
    // the observer no more.
    virtual bool stopRequested() const = 0;
};

enum class SendEnd {
    Done,    // every message of the run went out (also: nothing to send)
    Failed,  // error shown; the failed message and the rest stay where they were
    Stopped, // the user stopped it; the message in transfer stays where it was
    // The run went through, but the server refused some messages for themselves
    // (5xx, no recipient, over its SIZE): they stay where they were, their reasons
    // shown; a failure too.
    Incomplete,
};

struct SendReport {
    SendEnd end = SendEnd::Done;
    QStringList sentNames;    // messages sent in this run, in order
    QStringList refusedNames; // messages refused for themselves, in order
};

// The envelope recipients of a message: every To, Cc and Bcc address.
class MailMessage;
QStringList EnvelopeRecipients(const MailMessage& message);

// Sends the account's Later folder, oldest first, one connection per message,
// without the fields of the stored copy, and moves each sent message to the
// account's Outbox, under a free name when Outbox holds its name. Nothing is
// sent while Outbox cannot be a folder; a sent message that cannot leave Later
// is marked as sent there and never sent again (the run says so, Incomplete),
// and one that cannot be marked either ends the run. A message the server
// refuses for itself stays in Later with the reason noted in its header
// (NoteRefusal; taken off once it went out) and the run goes on (Incomplete); a failure
// of the connection or the server ends the run. The client must hold the
// account's settings (SetSmtpAccount). stopAllSend is read before each message.
SendReport SendAccountLater(SmtpClient& smtp, const MailBox& box, const QString& profileDir, SendObserver& observer,
                            const bool& stopAllSend);

// Sends one stored message of the account's folder (stored name) as it is
// stored, and moves it to the account's Outbox as above (one sent from Outbox
// stays where it is).
SendReport SendSelectedMessage(SmtpClient& smtp, const MailBox& box, const QString& profileDir, const QString& folder,
                               const QString& name, SendObserver& observer);

// Send now of a built message over its own connection (an editor's): the
// progress goes to the observer, the outcome to the caller, who tells the user.
// A stop (the connection closed) ends as SendFailed. file, when given, files the
// message's copy once the server took it, before QUIT (on disk even when the
// program dies while the server answers); a message not taken is not filed.
enum class SendNowEnd {
    Sent,
    ConnectFailed, // nothing went to the server: the message stays with the caller
    SendFailed,    // failed or stopped after connecting
};
// A big message is spooled in profileDir on its way out (see MessageSpool); when
// that fails nothing is sent (ConnectFailed, error naming the file).
SendNowEnd SendMessageNow(SmtpClient& smtp, const MailBox& box, const QString& profileDir, const MailMessage& message,
                          SendObserver& observer, QString* error = nullptr, const std::function<void()>& file = {});

// The send-all run: every account in order through its own server, while
// stopAllSend is false; a failure ends it (an Incomplete account's run does
// not, but the whole ends as Failed). The flag is cleared when the loop
// ends because of it. observerFor gives the observer of one account's run and
// done is told when that run returned.
SendEnd SendAllLater(SmtpClient& smtp, const MailBoxList& mails, const QString& profileDir, bool& stopAllSend,
                     const std::function<SendObserver&(const MailBox&)>& observerFor,
                     const std::function<void(const MailBox&, const SendReport&)>& done = {});

} // namespace mirelo
