#include "send/SendRun.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"

#include <limits>

namespace mirelo {

namespace {

const QString kLater = QStringLiteral("Later");
const QString kOutbox = QStringLiteral("Outbox");

// The length of the header block of a whole message, its blank line included.
qsizetype headerLength(const QByteArray& whole)
{
    const qsizetype crlf = whole.indexOf("\r\n\r\n");
    const qsizetype lf = whole.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : whole.size();
}

// One message through one connection: measuring, connecting, sending,
// disconnecting. Moving its files is the caller's, between send() and quit().
class MessageSender
{
public:
    MessageSender(SmtpClient& smtp, const MailBox& box, SendObserver& observer)
        : m_smtp(smtp)
        , m_box(box)
        , m_observer(observer)
    {
        m_progress = QObject::connect(&m_smtp, &SmtpClient::progress, [this](qint64 bytes) {
            if (!m_observer.stopRequested())
                m_observer.bytesWritten(bytes);
        });
    }
    ~MessageSender() { QObject::disconnect(m_progress); }

    // Failed: the error box was shown. Stopped: nothing more is shown. Done:
    // the server took the message and the connection waits for quit().
    SendEnd send(const MailMessage& message, const QString& name, int counter)
    {
        const QByteArray whole = message.toBytes();
        const QString sizeField = message.field(QStringLiteral("Size"));
        bool ok = false;
        const qint64 size = sizeField.toLongLong(&ok);
        if (!ok || size < 0)
            return fail(QStringLiteral("The \"Size\" field of message \"%1\" is missing or not a number: \"%2\"")
                            .arg(name, sizeField));
        m_observer.messageMeasured(
            FormatMsg(sMailSize, {SizeToStr(qint32(qMin<qint64>(size, std::numeric_limits<qint32>::max())))}),
            whole.size() - headerLength(whole));

        m_observer.status(sTryConn);
        if (!m_smtp.connectToServer())
            return netFailure();
        if (m_observer.stopRequested())
            return stopped();
        m_observer.status(sSending + QStringLiteral(" #") + QString::number(counter));
        m_observer.current(QStringLiteral("[%1]").arg(message.subject()));

        QString from = m_box.email.trimmed();
        if (from.isEmpty())
            from = message.from().address;
        if (!m_smtp.send(from, EnvelopeRecipients(message), whole))
            return netFailure();
        if (!m_observer.stopRequested())
            m_observer.sent(counter);
        return SendEnd::Done;
    }
    // After the message left its folder: a run killed while the server answers
    // QUIT never sends it again, and a refused QUIT changes nothing (it was taken).
    void quit() { m_smtp.disconnectFromServer(); }

    SendEnd fail(const QString& text)
    {
        if (m_observer.stopRequested())
            return SendEnd::Stopped;
        m_observer.errorBox(text);
        return SendEnd::Failed;
    }

private:
    SendEnd netFailure()
    {
        const QString text = m_smtp.lastError().text();
        m_smtp.disconnectFromServer();
        return fail(text);
    }
    SendEnd stopped()
    {
        m_smtp.close();
        return SendEnd::Stopped;
    }

    SmtpClient& m_smtp;
    const MailBox& m_box;
    SendObserver& m_observer;
    QMetaObject::Connection m_progress;
};

// Moves a sent message to Outbox, under a free name when Outbox holds its name:
// after the server took it, nothing of it may stay to be sent again. False when
// its header file could not leave the folder (the error box says so).
bool moveToOutbox(const QString& profileDir, const MailBox& box, const QString& folder, const QString& name,
                  SendObserver& observer)
{
    EnsureDir(FolderDir(profileDir, box.name, kOutbox));
    MoveResult r;
    const QString moved = MoveMessageToFreeName(profileDir, name, box.name, folder, box.name, kOutbox, &r);
    if (r.complete() || observer.stopRequested())
        return !moved.isEmpty();
    if (moved.isEmpty())
        observer.errorBox(QStringLiteral("The message \"%1\" was sent, but it could not be moved from \"%2\" to \"%3\"; "
                                         "move it by hand, or it is sent again. Files not moved: %4.")
                              .arg(name, folder, kOutbox, r.kept.join(QStringLiteral(", "))));
    else
        observer.errorBox(QStringLiteral("The message \"%1\" was sent and moved to \"%2\" as \"%3\", but these of its "
                                         "files could not be moved and stay in \"%4\": %5.")
                              .arg(name, kOutbox, moved, folder, r.kept.join(QStringLiteral(", "))));
    return !moved.isEmpty();
}

} // namespace

QStringList EnvelopeRecipients(const MailMessage& message)
{
    QStringList out;
    for (const MailAddressList& list : {message.to(), message.cc(), message.bcc()}) {
        for (const MailAddress& a : list) {
            const QString address = a.address.trimmed();
            if (!address.isEmpty())
                out << address;
        }
    }
    return out;
}

SendReport SendAccountLater(SmtpClient& smtp, const MailBox& box, const QString& profileDir, SendObserver& observer,
                            const bool& stopAllSend)
{
    SendReport report;
    if (QString refused; !AccountFoldersUsable(box, &refused)) {
        // Nothing of it is sent; the other accounts still are.
        observer.runStarted(box.name, refused, 0);
        observer.errorBox(refused);
        observer.finished();
        return report;
    }
    const QString later = FolderDir(profileDir, box.name, kLater);
    const QStringList names = MessageNames(later);
    observer.runStarted(box.name, FormatMsg(sOneToSend, {qint64(names.size())}), int(names.size()));
    MessageSender sender(smtp, box, observer);
    MailMessage message; // the send message object, refilled for each message
    int counter = 0;
    for (const QString& name : names) {
        if (observer.stopRequested()) {
            report.end = SendEnd::Stopped;
            return report;
        }
        if (stopAllSend) {
            report.end = SendEnd::Stopped;
            break;
        }
        QString error;
        if (!AssembleStoredMessage(message, later, name, AssemblyPurpose::SendFromLater, &error)) {
            report.end = sender.fail(error);
            return report;
        }
        ++counter;
        report.end = sender.send(message, name, counter);
        if (report.end != SendEnd::Done)
            return report;
        report.sentNames << name;
        const bool moved = moveToOutbox(profileDir, box, kLater, name, observer);
        sender.quit();
        if (!moved) {
            report.end = observer.stopRequested() ? SendEnd::Stopped : SendEnd::Failed;
            return report;
        }
    }
    if (observer.stopRequested()) {
        report.end = SendEnd::Stopped;
        return report;
    }
    observer.finished(); // also when the stop-all flag ended the loop: the window goes
    return report;
}

SendReport SendSelectedMessage(SmtpClient& smtp, const MailBox& box, const QString& profileDir, const QString& folder,
                               const QString& name, SendObserver& observer)
{
    SendReport report;
    observer.runStarted(box.name, FormatMsg(sOneToSend, {qint64(1)}), 1);
    MessageSender sender(smtp, box, observer);
    MailMessage message;
    QString error;
    if (!AssembleStoredMessage(message, FolderDir(profileDir, box.name, folder), name, AssemblyPurpose::SendSelected,
                               &error)) {
        report.end = sender.fail(error);
        return report;
    }
    report.end = sender.send(message, name, 1);
    if (report.end != SendEnd::Done)
        return report;
    report.sentNames << name;
    // A message sent again from Outbox stays there.
    const bool moved = folder == kOutbox || moveToOutbox(profileDir, box, folder, name, observer);
    sender.quit();
    if (!moved) {
        report.end = observer.stopRequested() ? SendEnd::Stopped : SendEnd::Failed;
        return report;
    }
    if (observer.stopRequested()) {
        report.end = SendEnd::Stopped;
        return report;
    }
    observer.finished();
    return report;
}

SendNowEnd SendMessageNow(SmtpClient& smtp, const MailBox& box, const MailMessage& message, SendObserver& observer,
                          QString* error, const std::function<void()>& file)
{
    const QByteArray whole = message.toBytes();
    bool ok = false;
    const qint64 size = message.field(QStringLiteral("Size")).toLongLong(&ok);
    observer.runStarted(box.name, FormatMsg(sOneToSend, {qint64(1)}), 1);
    observer.messageMeasured(
        FormatMsg(sMailSize, {SizeToStr(qint32(qBound<qint64>(qint64(0), ok ? size : qint64(0), qint64(std::numeric_limits<qint32>::max()))))}),
        whole.size() - headerLength(whole));
    observer.status(sSending + QStringLiteral(" #1"));
    observer.current(QStringLiteral("[%1]").arg(message.subject()));
    const QMetaObject::Connection progress = QObject::connect(&smtp, &SmtpClient::progress, [&observer](qint64 bytes) {
        if (!observer.stopRequested())
            observer.bytesWritten(bytes);
    });
    SendNowEnd end = SendNowEnd::Sent;
    if (!smtp.connectToServer()) {
        end = SendNowEnd::ConnectFailed;
    } else {
        QString from = box.email.trimmed();
        if (from.isEmpty())
            from = message.from().address;
        // Our client logs in with the first message: a refused log-in is a failed connection.
        if (!smtp.send(from, EnvelopeRecipients(message), whole))
            end = smtp.lastError().what.startsWith(QStringLiteral("AUTH")) ? SendNowEnd::ConnectFailed
                                                                         : SendNowEnd::SendFailed;
    }
    if (end != SendNowEnd::Sent && error)
        *error = smtp.lastError().text();
    QObject::disconnect(progress);
    if (end == SendNowEnd::Sent && file)
        file();
    smtp.disconnectFromServer();
    if (end == SendNowEnd::SendFailed && file)
        file();
    if (end == SendNowEnd::Sent && !observer.stopRequested())
        observer.sent(1);
    return end;
}

SendEnd SendAllLater(SmtpClient& smtp, const MailBoxList& mails, const QString& profileDir, bool& stopAllSend,
                     const std::function<SendObserver&(const MailBox&)>& observerFor,
                     const std::function<void(const MailBox&, const SendReport&)>& done)
{
    const QString caFile = ConfiguredCaFile(profileDir);
    SendEnd end = SendEnd::Done;
    for (const MailBox& box : mails) {
        if (stopAllSend)
            break;
        smtp.setSettings(SetSmtpAccount(box, caFile));
        const SendReport r = SendAccountLater(smtp, box, profileDir, observerFor(box), stopAllSend);
        if (done)
            done(box, r);
        if (r.end == SendEnd::Stopped)
            end = SendEnd::Stopped;
        if (r.end == SendEnd::Failed)
            return SendEnd::Failed;
    }
    if (stopAllSend) {
        stopAllSend = false;
        end = SendEnd::Stopped;
    }
    return end;
}

} // namespace mirelo
