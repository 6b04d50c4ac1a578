#include "send/SendRun.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFileInfo>

#include <algorithm>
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

// The message as it goes out: without the fields of the stored copy. Empty,
// with why, when an attachment's file cannot be read.
QByteArray wireBytes(MailMessage message, QString* why)
{
    RemoveStoredOnlyFields(message);
    return message.toBytes(nullptr, why);
}

// The Later folder's messages in the order they were written: the oldest first.
QStringList oldestFirst(const QString& folderDir, QStringList names)
{
    QHash<QString, qint64> written;
    for (const QString& n : std::as_const(names))
        written.insert(n, QFileInfo(folderDir + n + QStringLiteral(".msg")).lastModified().toMSecsSinceEpoch());
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const qint64 ta = written.value(a), tb = written.value(b);
        return ta != tb ? ta < tb : a < b;
    });
    return names;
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

    enum class Outcome {
        Taken,   // the server took the message; the connection waits for quit()
        Refused, // refused for good for itself (refusal() says why); the connection is closed
        Failed,  // the error box was shown
        Stopped, // nothing more is shown
    };
    Outcome send(const MailMessage& message, const QString& name, int counter)
    {
        QString why;
        const QByteArray whole = wireBytes(message, &why);
        if (whole.isEmpty())
            return outcome(fail(why));
        const QString sizeField = message.field(QStringLiteral("Size"));
        bool ok = false;
        const qint64 size = sizeField.toLongLong(&ok);
        if (!ok || size < 0)
            return outcome(fail(FormatMsg(sSizeFieldBad, {name, sizeField})));
        m_observer.messageMeasured(
            FormatMsg(sMailSize, {SizeToStr(qint32(qMin<qint64>(size, std::numeric_limits<qint32>::max())))}),
            whole.size() - headerLength(whole));
        const QStringList recipients = EnvelopeRecipients(message);
        if (recipients.isEmpty()) {
            // No server would take it; nothing to connect for.
            m_refusal = sSendNoRecipient;
            return Outcome::Refused;
        }

        m_observer.status(sTryConn);
        if (!m_smtp.connectToServer())
            return outcome(netFailure());
        if (m_observer.stopRequested())
            return outcome(stopped());
        m_observer.status(sSending + QStringLiteral(" #") + QString::number(counter));
        m_observer.current(QStringLiteral("[%1]").arg(message.subject()));

        QString from = m_box.email.trimmed();
        if (from.isEmpty())
            from = message.from().address;
        if (!m_smtp.send(from, recipients, whole)) {
            if (m_smtp.messageRefused() && !m_observer.stopRequested()) {
                m_refusal = m_smtp.lastError().text();
                m_smtp.disconnectFromServer();
                return Outcome::Refused;
            }
            return outcome(netFailure());
        }
        if (!m_observer.stopRequested())
            m_observer.sent(counter);
        return Outcome::Taken;
    }
    // Why the last message sent was refused.
    const QString& refusal() const { return m_refusal; }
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
    static Outcome outcome(SendEnd end) { return end == SendEnd::Stopped ? Outcome::Stopped : Outcome::Failed; }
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
    QString m_refusal;
};

// Filing a message the server took. Nothing of it may stay to be sent again:
// when its header file cannot leave the folder it is marked as sent there.
enum class Filing {
    Filed,    // in Outbox (note: companions that stayed behind)
    Marked,   // stays in its folder marked as sent (note says why)
    Unmarked, // neither moved nor marked: only the user can keep it from going again
};

// Outbox, made when missing; false (error set) when it cannot be a folder.
bool outboxUsable(const QString& profileDir, const MailBox& box, QString* error)
{
    const QString outbox = FolderDir(profileDir, box.name, kOutbox);
    if (EnsureDir(outbox) && QFileInfo(outbox).isDir())
        return true;
    *error = FormatMsg(sOutboxNotFolder, {QDir::toNativeSeparators(outbox.chopped(1))});
    return false;
}

// Moves a sent message to Outbox under a free name when Outbox holds its name.
// again: it went out in an earlier run, which could not file it.
Filing fileSent(const QString& profileDir, const MailBox& box, const QString& folder, const QString& name, bool again,
                QString* note)
{
    const QString outbox = FolderDir(profileDir, box.name, kOutbox);
    EnsureDir(outbox);
    MoveResult r;
    const QString moved = MoveMessageToFreeName(profileDir, name, box.name, folder, box.name, kOutbox, &r);
    if (!moved.isEmpty()) {
        QStringList said;
        if (!r.complete())
            said << FormatMsg(sSentFilesKept, {name, kOutbox, moved, folder, r.kept.join(QStringLiteral(", "))});
        // An earlier run's refusal no longer holds.
        if (QString error; !NoteRefusal(outbox, moved, QString(), &error))
            said << FormatMsg(sSentRefusalKept, {moved, kOutbox, error});
        *note = said.join(u'\n');
        return Filing::Filed;
    }
    // The file that could not be made: Outbox itself when it is no folder.
    const QString target = QFileInfo(outbox).isDir() ? outbox + name + QStringLiteral(".msg") : outbox.chopped(1);
    const QString where = QDir::toNativeSeparators(target);
    if (again) {
        *note = FormatMsg(sSentStillNotFiled, {name, kOutbox, where, folder});
        return Filing::Marked;
    }
    QString error;
    if (MarkMessageSent(FolderDir(profileDir, box.name, folder), name, &error)) {
        *note = FormatMsg(sSentNotFiled, {name, kOutbox, where, folder});
        return Filing::Marked;
    }
    *note = FormatMsg(sSentNotFiledNotMarked, {name, kOutbox, where, error, folder});
    return Filing::Unmarked;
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
    const QStringList names = oldestFirst(later, MessageNames(later));
    observer.runStarted(box.name, FormatMsg(sOneToSend, {qint64(names.size())}), int(names.size()));
    if (QString error; !names.isEmpty() && !outboxUsable(profileDir, box, &error)) {
        report.end = SendEnd::Failed;
        observer.errorBox(error);
        return report;
    }
    MessageSender sender(smtp, box, observer);
    MailMessage message; // the send message object, refilled for each message
    int counter = 0;
    QStringList refusals;
    QStringList notes; // sent messages that could not be filed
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
        QString note;
        if (message.hasField(QLatin1String(kSentMarkField))) {
            // Sent already: only its filing is left to do.
            fileSent(profileDir, box, kLater, name, true, &note);
            if (!note.isEmpty())
                notes << note;
            continue;
        }
        ++counter;
        switch (sender.send(message, name, counter)) {
        case MessageSender::Outcome::Stopped:
            report.end = SendEnd::Stopped;
            return report;
        case MessageSender::Outcome::Failed:
            report.end = SendEnd::Failed;
            return report;
        case MessageSender::Outcome::Refused: {
            // It stays where it is, the reason with it for the list; the messages after it still go.
            report.refusedNames << name;
            QString line = QStringLiteral("\"%1\" (%2): %3").arg(message.subject(), name, sender.refusal());
            if (QString error; !NoteRefusal(later, name, sender.refusal(), &error))
                line += QStringLiteral("\n  ") + FormatMsg(sRefusalNotNoted, {error});
            refusals << line;
            continue;
        }
        case MessageSender::Outcome::Taken:
            break;
        }
        report.sentNames << name;
        const Filing filing = fileSent(profileDir, box, kLater, name, false, &note);
        sender.quit();
        if (filing == Filing::Unmarked) {
            report.end = observer.stopRequested() ? SendEnd::Stopped : sender.fail(note);
            return report;
        }
        if (!note.isEmpty())
            notes << note;
    }
    if (observer.stopRequested()) {
        report.end = SendEnd::Stopped;
        return report;
    }
    if (!refusals.isEmpty() || !notes.isEmpty()) {
        // Said once the run is through; the window stays up, as after any failure.
        if (!refusals.isEmpty())
            notes.prepend(FormatMsg(sRefusedStay, {kLater}) + u'\n'
                          + refusals.join(u'\n'));
        observer.errorBox(notes.join(QStringLiteral("\n\n")));
        report.end = SendEnd::Incomplete;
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
    if (folder != kOutbox && !outboxUsable(profileDir, box, &error)) {
        report.end = sender.fail(error);
        return report;
    }
    if (!AssembleStoredMessage(message, FolderDir(profileDir, box.name, folder), name, AssemblyPurpose::SendSelected,
                               &error)) {
        report.end = sender.fail(error);
        return report;
    }
    switch (sender.send(message, name, 1)) {
    case MessageSender::Outcome::Stopped:
        report.end = SendEnd::Stopped;
        return report;
    case MessageSender::Outcome::Failed:
        report.end = SendEnd::Failed;
        return report;
    case MessageSender::Outcome::Refused: {
        QString text = sender.refusal();
        if (QString noteError; folder == kLater && !NoteRefusal(FolderDir(profileDir, box.name, folder), name, text, &noteError))
            text += u'\n' + FormatMsg(sRefusalNotNoted, {noteError});
        report.end = sender.fail(text);
        return report;
    }
    case MessageSender::Outcome::Taken:
        break;
    }
    report.sentNames << name;
    // A message sent again from Outbox stays there.
    QString note;
    const Filing filing = folder == kOutbox ? Filing::Filed : fileSent(profileDir, box, folder, name, false, &note);
    sender.quit();
    if (observer.stopRequested()) {
        report.end = SendEnd::Stopped;
        return report;
    }
    if (!note.isEmpty()) {
        report.end = filing == Filing::Unmarked ? sender.fail(note) : SendEnd::Incomplete;
        if (filing != Filing::Unmarked)
            observer.errorBox(note);
        return report;
    }
    observer.finished();
    return report;
}

SendNowEnd SendMessageNow(SmtpClient& smtp, const MailBox& box, const MailMessage& message, SendObserver& observer,
                          QString* error, const std::function<void()>& file)
{
    QString why;
    const QByteArray whole = wireBytes(message, &why);
    if (whole.isEmpty()) {
        if (error)
            *error = why;
        return SendNowEnd::ConnectFailed;
    }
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
        // Refused messages are their own fault, not the server's: the other accounts still go.
        if (r.end == SendEnd::Incomplete && end == SendEnd::Done)
            end = SendEnd::Failed;
    }
    if (stopAllSend) {
        stopAllSend = false;
        end = SendEnd::Stopped;
    }
    return end;
}

} // namespace mirelo
