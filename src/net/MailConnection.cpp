#include "net/MailConnection.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Shutdown.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDevice>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <cstring>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace mirelo {

namespace {

// Qt's texts for the usual refusals name OpenSSL's internals; the user needs the cause.
QString describe(const QSslError& e, const QString& host)
{
    switch (e.error()) {
    case QSslError::HostNameMismatch:
        return FormatMsg(sTlsWrongHost, {host});
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return sTlsUntrusted;
    case QSslError::CertificateExpired:
        return sTlsExpired;
    case QSslError::CertificateNotYetValid:
        return sTlsNotYetValid;
    case QSslError::NoPeerCertificate:
        return sTlsNoCertificate;
    default:
        return e.errorString();
    }
}

// One certificate name against the host name (ASCII, lower case), with the
// wildcard rules of Qt's own check: "*" only as the end of the left-most label
// of a name with at least three labels, never in an internationalised label.
bool nameMatches(const QString& pattern, const QByteArray& host)
{
    const qsizetype star = pattern.indexOf(u'*');
    if (star < 0)
        return QUrl::toAce(pattern).compare(host, Qt::CaseInsensitive) == 0;
    const qsizetype firstDot = pattern.indexOf(u'.');
    const qsizetype secondDot = pattern.indexOf(u'.', firstDot + 1);
    if (firstDot != star + 1 || secondDot < 0 || secondDot + 1 >= pattern.size() || pattern.lastIndexOf(u'*') != star
        || pattern.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive))
        return false;
    const qsizetype hostDot = host.indexOf('.');
    if (hostDot < star
        || QString::fromLatin1(host.left(star)).compare(pattern.left(star), Qt::CaseInsensitive) != 0)
        return false;
    return host.mid(hostDot + 1).compare(QUrl::toAce(pattern.mid(firstDot + 1)), Qt::CaseInsensitive) == 0;
}

// RFC 6125: a certificate that lists subject alternative names is valid for
// those names only; its common name counts only when it lists none. Qt also
// accepts a matching common name beside names that differ, so this runs after
// Qt's check, which has already covered the certificate without them.
bool alternativeNamesAllow(const QSslCertificate& cert, const QString& host)
{
    const auto names = cert.subjectAlternativeNames();
    const QList<QString> dns = names.values(QSsl::DnsEntry);
    const QList<QString> ips = names.values(QSsl::IpAddressEntry);
    if (dns.isEmpty() && ips.isEmpty())
        return true;
    const QHostAddress address(host);
    if (!address.isNull()) {
        for (const QString& ip : ips) {
            if (QHostAddress(ip).isEqual(address, QHostAddress::StrictConversion))
                return true;
        }
        return false;
    }
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return false;
    for (const QString& name : dns) {
        if (nameMatches(name, ace))
            return true;
    }
    return false;
}

void ackNow(const QSslSocket* socket)
{
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    // A server that writes a status line and its data apart, Nagle on, holds the
    // data until the status line is acknowledged; the system would delay that
    // acknowledgement (up to 40 ms) for want of anything of ours to send with
    // it. We are about to wait, so nothing is coming: acknowledge now. The
    // system turns quick acknowledgement off again by itself, so it is asked
    // for before each wait.
    const qintptr fd = socket->socketDescriptor();
    if (fd >= 0) {
        const int on = 1;
        (void)::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
#else
    Q_UNUSED(socket);
#endif
}

} // namespace

MailConnection::MailConnection(QObject* parent)
    : QObject(parent)
{
    m_stepTimer.setSingleShot(true);
}

MailConnection::~MailConnection()
{
    if (m_socket)
        m_socket->abort();
}

void MailConnection::setSecrets(const QList<QByteArray>& secrets)
{
    m_secrets = secrets;
    m_log.setSecrets(secrets);
}

QString MailConnection::scrub(const QByteArray& serverText) const
{
    return QString::fromUtf8(ProtocolLog::scrub(serverText, m_secrets));
}

void MailConnection::beginStep()
{
    m_stepRead = m_buffer.size() - m_pos;
    if (m_stepRead > 0)
        Q_EMIT received(m_stepRead);
}

QString MailConnection::tryBeginStep()
{
    if (isWaiting())
        return sNetBusy;
    if (!isOpen())
        return sNetNotConnected;
    beginStep();
    return {};
}

NetError MailConnection::makeError(const QString& what, const QString& reason, const QByteArray& serverReply) const
{
    return {what, scrub(reason.toUtf8()), scrub(serverReply)};
}

bool MailConnection::open(const QString& host, quint16 port, bool tls, const QString& caFile, QString* why)
{
    if (m_waiting) {
        *why = sNetBusy;
        return false;
    }
    m_log.restart();
    dropSocket();
    delete m_socket;
    m_socket = new QSslSocket(this);
    m_socket->setReadBufferSize(kReadBuffer);
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) { m_sslErrors = errors; });
    m_sslErrors.clear();
    m_closedLocally = false;
    m_host = host;
    m_stepRead = 0;

    if (tls) {
        QSslConfiguration conf;
        if (!tlsConfiguration(caFile, &conf, why))
            return false;
        m_socket->setSslConfiguration(conf);
        m_socket->connectToHostEncrypted(host, port);
    } else {
        m_socket->connectToHost(host, port);
    }
    // No time-out of ours while connecting: the system's connect time-out applies.
    if (!waitUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState; }, false, why))
        return false;
    return !tls || finishHandshake(why);
}

bool MailConnection::startTls(const QString& caFile, QString* why)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        *why = notConnectedText();
        return false;
    }
    if (m_socket->isEncrypted()) {
        *why = sTlsAlreadyOn;
        return false;
    }
    // Whatever follows the server's agreement in plain may come from anyone on
    // the path; read later, it would pass for answers that came over TLS.
    if (m_pos < m_buffer.size() || m_socket->bytesAvailable() > 0) {
        *why = sTlsDataBefore;
        dropSocket();
        return false;
    }
    QSslConfiguration conf;
    if (!tlsConfiguration(caFile, &conf, why)) {
        dropSocket();
        return false;
    }
    m_sslErrors.clear();
    m_socket->setSslConfiguration(conf);
    m_socket->setPeerVerifyName(m_host);
    m_socket->startClientEncryption();
    return finishHandshake(why);
}

bool MailConnection::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

QHostAddress MailConnection::localAddress() const
{
    return m_socket ? m_socket->localAddress() : QHostAddress();
}

bool MailConnection::tlsConfiguration(const QString& caFile, QSslConfiguration* conf, QString* why) const
{
    if (!QSslSocket::supportsSsl()) {
        *why = sTlsNotAvailable;
        return false;
    }
    *conf = QSslConfiguration::defaultConfiguration();
    conf->setProtocol(QSsl::TlsV1_2OrLater);
    conf->setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!caFile.isEmpty()) {
        if (!QFileInfo(caFile).isReadable()) {
            *why = FormatMsg(sTlsCaFileUnreadable, {caFile});
            return false;
        }
        // Added by path, the system's store stays loaded on demand (by hash):
        // reading the whole store up front cost a tenth of a second per connection.
        if (!conf->addCaCertificates(caFile, QSsl::Pem)) {
            *why = FormatMsg(sTlsCaFileNoPem, {caFile});
            return false;
        }
    }
    return true;
}

bool MailConnection::finishHandshake(QString* why)
{
    if (!waitUntil([this] { return m_socket->isEncrypted(); }, true, why))
        return false;
    // No command has gone out yet: refusing here is as good as in the handshake.
    const QSslCertificate peer = m_socket->peerCertificate();
    if (!alternativeNamesAllow(peer, m_host)) {
        m_sslErrors = {QSslError(QSslError::HostNameMismatch, peer)};
        *why = failureText();
        dropSocket();
        return false;
    }
    return true;
}

bool MailConnection::writeLine(const QByteArray& line, QString* why, const QByteArray& logAs)
{
    return writeLines({line}, why, logAs.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{logAs});
}

bool MailConnection::writeLines(const QList<QByteArray>& lines, QString* why, const QList<QByteArray>& logAs)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        *why = notConnectedText();
        return false;
    }
    QByteArray out;
    for (const QByteArray& line : lines) {
        // A line break inside a value (a user name) would smuggle in a command of its own.
        if (line.contains('\r') || line.contains('\n')) {
            *why = sNetCommandLineBreak;
            return false;
        }
        out += line + "\r\n";
    }
    for (qsizetype i = 0; i < lines.size(); ++i)
        m_log.client(logAs.value(i).isEmpty() ? lines.at(i) : logAs.at(i));
    m_socket->write(out);
    return flush(why);
}

bool MailConnection::writeData(const QByteArray& data, QString* why, qint64 sentBefore)
{
    // Pieces keep memory flat and give the progress display something to show.
    constexpr qsizetype kPiece = 64 * 1024;
    if (sentBefore < 0)
        m_log.client("[" + QByteArray::number(data.size()) + " bytes of message data]");
    qint64 written = qMax<qint64>(sentBefore, 0);
    for (qsizetype pos = 0; pos < data.size(); pos += kPiece) {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
            *why = notConnectedText();
            return false;
        }
        const qsizetype n = qMin(kPiece, data.size() - pos);
        m_socket->write(data.constData() + pos, n);
        if (!flush(why))
            return false;
        written += n;
        Q_EMIT sent(written);
    }
    return true;
}

bool MailConnection::readLine(QByteArray* line, QString* why, bool quiet, qsizetype maxLength)
{
    maxLength = qMin(maxLength, kMaxLineLength);
    qsizetype eol = -1;
    const auto ready = [&] {
        eol = m_buffer.indexOf('\n', m_scan);
        if (eol < 0)
            m_scan = m_buffer.size();
        return eol >= 0 || m_buffer.size() - m_pos > maxLength;
    };
    if (!ready() && !waitUntil(ready, true, why))
        return false;
    if (eol < 0 || eol - m_pos > maxLength) {
        *why = FormatMsg(sNetLineTooLong, {qint64(maxLength)});
        dropSocket();
        return false;
    }
    qsizetype end = eol;
    if (end > m_pos && m_buffer.at(end - 1) == '\r')
        --end;
    *line = m_buffer.mid(m_pos, end - m_pos);
    m_pos = eol + 1;
    m_scan = m_pos;
    if (!quiet)
        m_log.server(*line);
    return true;
}

bool MailConnection::readDotBlock(QByteArray* data, QString* why, qint64 sizeHint, qint64 maxBytes, Overrun* overrun)
{
    data->clear();
    if (overrun)
        *overrun = Overrun::None;
    // The hint is the server's word: believed only up to a sane size.
    constexpr qint64 kMaxHint = 32 * 1024 * 1024;
    if (sizeHint > 0)
        data->reserve(qMin(sizeHint, kMaxHint) + 64);
    // What is read at most: a block past its bound is read on (and let go) only
    // as far again, so one bad message does not cost the connection.
    const qint64 limit = maxBytes > 0 ? 2 * maxBytes : qint64(kMaxLineLength);
    qint64 dropped = 0;
    for (;;) {
        bool ended = false;
        // A long line comes in many pieces: only a new line end is worth a look.
        if (std::memchr(m_buffer.constData() + m_scan, '\n', size_t(m_buffer.size() - m_scan))) {
            qsizetype pos = m_pos;
            ended = TakeDotLines(m_buffer, &pos, data, limit);
            m_pos = pos;
        }
        m_scan = ended ? m_pos : m_buffer.size();
        if (maxBytes > 0 && (dropped > 0 || data->size() > maxBytes)) {
            dropped += data->size();
            data->clear();
        }
        if (ended) {
            if (dropped == 0)
                return true;
            *why = FormatMsg(sNetAnswerTooLong, {qint64(maxBytes)});
            if (overrun)
                *overrun = Overrun::PassedOver;
            return false;
        }
        const qint64 partial = m_buffer.size() - m_pos;
        if (maxBytes > 0 && dropped + data->size() + partial > limit) {
            *why = FormatMsg(sNetAnswerTooLong, {qint64(maxBytes)});
            if (overrun)
                *overrun = Overrun::Cut;
            dropSocket();
            return false;
        }
        if (maxBytes <= 0 && partial > kMaxLineLength) {
            *why = FormatMsg(sNetLineTooLong, {qint64(kMaxLineLength)});
            dropSocket();
            return false;
        }
        const quint64 seen = m_arrived;
        if (!waitUntil([&] { return m_arrived != seen; }, true, why))
            return false;
    }
}

bool MailConnection::readDotBlockTo(QIODevice* out, QString* why, qint64 maxBytes, Overrun* overrun, qint64* size)
{
    if (overrun)
        *overrun = Overrun::None;
    if (size)
        *size = 0;
    if (maxBytes <= 0)
        maxBytes = kMaxLineLength;
    // Past its bound a block is read on (and let go) only as far again, as readDotBlock does.
    const qint64 limit = 2 * maxBytes;
    QByteArray piece;
    qint64 taken = 0;     // bytes of the block handed on or let go
    bool midLine = false; // the unread bytes go on with a line partly handed on
    const auto handOn = [&]() -> bool {
        taken += piece.size();
        if (out && taken <= maxBytes && !piece.isEmpty() && out->write(piece) != piece.size()) {
            const auto* file = qobject_cast<const QFileDevice*>(out);
            *why = FormatMsg(sCannotWriteFile, {file ? file->fileName() : QString(), out->errorString()});
            dropSocket();
            return false;
        }
        piece.resize(0);
        return true;
    };
    for (;;) {
        bool ended = false;
        const char* base = m_buffer.constData();
        if (midLine) {
            const char* nl = static_cast<const char*>(std::memchr(base + m_pos, '\n', size_t(m_buffer.size() - m_pos)));
            if (nl) {
                qsizetype end = nl - base;
                if (end > m_pos && base[end - 1] == '\r')
                    --end;
                piece.append(base + m_pos, end - m_pos);
                piece.append("\r\n", 2);
                m_pos = nl - base + 1;
                midLine = false;
            }
        }
        const qsizetype from = qMax(m_scan, m_pos);
        if (!midLine && std::memchr(base + from, '\n', size_t(m_buffer.size() - from))) {
            qsizetype pos = m_pos;
            ended = TakeDotLines(m_buffer, &pos, &piece, limit);
            m_pos = pos;
        }
        m_scan = ended ? m_pos : m_buffer.size();
        if ((ended || piece.size() >= kWritePiece) && !handOn())
            return false;
        if (ended) {
            if (size)
                *size = taken;
            if (taken <= maxBytes)
                return true;
            *why = FormatMsg(sNetAnswerTooLong, {qint64(maxBytes)});
            if (overrun)
                *overrun = Overrun::PassedOver;
            return false;
        }
        const qint64 partial = m_buffer.size() - m_pos;
        if (taken + piece.size() + partial > limit) {
            *why = FormatMsg(sNetAnswerTooLong, {qint64(maxBytes)});
            if (overrun)
                *overrun = Overrun::Cut;
            dropSocket();
            return false;
        }
        // A long line goes on in pieces; its last byte waits, as it may be the CR of its end.
        if (partial > kWritePiece) {
            if (!midLine && m_buffer.at(m_pos) == '.')
                ++m_pos;
            const qsizetype n = m_buffer.size() - 1 - m_pos;
            piece.append(m_buffer.constData() + m_pos, n);
            m_pos += n;
            m_scan = m_pos;
            midLine = true;
            if (!handOn())
                return false;
        }
        const quint64 seen = m_arrived;
        if (!waitUntil([&] { return m_arrived != seen; }, true, why))
            return false;
    }
}

bool MailConnection::TakeDotLines(const QByteArray& buffer, qsizetype* pos, QByteArray* data, qint64 maxLine)
{
    // Every whole line in the buffer at once: no copy per line.
    const char* const base = buffer.constData();
    qsizetype p = *pos;
    bool ended = false;
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(base + p, '\n', buffer.size() - p));
        if (!nl)
            break;
        const qsizetype eol = nl - base;
        if (eol - p > maxLine)
            break;
        qsizetype end = eol;
        if (end > p && base[end - 1] == '\r')
            --end;
        qsizetype start = p;
        p = eol + 1;
        if (end > start && base[start] == '.') {
            if (end - start == 1) {
                ended = true;
                break;
            }
            ++start;
        }
        data->append(base + start, end - start);
        data->append("\r\n", 2);
    }
    *pos = p;
    return ended;
}

void MailConnection::close()
{
    m_closedLocally = true;
    dropSocket();
}

bool MailConnection::isOpen() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState;
}

void MailConnection::dropSocket()
{
    ++m_generation;
    if (m_socket)
        m_socket->abort();
    m_buffer.clear();
    m_pos = m_scan = 0;
}

bool MailConnection::flush(QString* why)
{
    // Hands the bytes to the system now; waiting is for what it could not take.
    m_socket->flush();
    if (m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0)
        return true;
    return waitUntil([this] { return m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0; },
                     true, why);
}

bool MailConnection::pump()
{
    if (!m_socket)
        return false;
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return false;
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = m_scan = 0;
    } else if (m_pos > 64 * 1024 && m_pos > m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_scan -= m_pos;
        m_pos = 0;
    }
    // Straight into the buffer: no chunk of its own to copy from.
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + available);
    const qint64 got = m_socket->read(m_buffer.data() + old, available);
    m_buffer.resize(old + qMax<qint64>(got, 0));
    if (got <= 0)
        return false;
    m_arrived += got;
    m_stepRead += got;
    Q_EMIT received(m_stepRead);
    return true;
}

bool MailConnection::waitUntil(const std::function<bool()>& done, bool timed, QString* why)
{
    if (!m_socket) {
        *why = notConnectedText();
        return false;
    }
    if (m_waiting) {
        *why = sNetBusy;
        return false;
    }
    const quint64 generation = m_generation;
    QSslSocket* const socket = m_socket;
    // No event loop of our own: waiting for the next event and looking again costs
    // no wake-up writes, which a loop quit on every arrival of data did.
    const bool useTimer = timed && m_stepTimeout > 0;
    if (useTimer)
        m_stepTimer.start(m_stepTimeout);
    qint64 toWrite = socket->bytesToWrite() + socket->encryptedBytesToWrite();

    ++m_waiting;
    bool ok = false;
    for (;;) {
        // received() may run slots that close the connection: look again after it.
        bool moved = pump();
        if (generation != m_generation) {
            *why = notConnectedText();
            break;
        }
        // Exit and SIGTERM end a wait on a silent server: nothing else would.
        if (ShutdownRequested()) {
            *why = sNetProgramClosing;
            m_closedLocally = true;
            dropSocket();
            break;
        }
        if (done()) {
            ok = true;
            break;
        }
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            *why = failureText();
            break;
        }
        if (useTimer && !m_stepTimer.isActive()) {
            *why = FormatMsg(sNetNoAnswer, {QString::number(m_stepTimeout / 1000.0, 'g', -1)});
            dropSocket();
            break;
        }
        const qint64 left = socket->bytesToWrite() + socket->encryptedBytesToWrite();
        if (left != toWrite) {
            moved = true;
            toWrite = left;
        }
        if (moved && useTimer)
            m_stepTimer.start(m_stepTimeout);
        ackNow(socket);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    --m_waiting;
    m_stepTimer.stop();
    return ok;
}

QString MailConnection::failureText() const
{
    if (m_closedLocally)
        return notConnectedText();
    if (!m_sslErrors.isEmpty()) {
        QStringList parts;
        for (const QSslError& e : m_sslErrors)
            parts << describe(e, m_host);
        parts.removeDuplicates();
        return FormatMsg(sTlsCertRefused, {parts.join(QStringLiteral("; "))});
    }
    switch (m_socket->error()) {
    case QAbstractSocket::RemoteHostClosedError:
        return sNetServerClosed;
    case QAbstractSocket::SslHandshakeFailedError:
        return FormatMsg(sTlsHandshakeFailed, {m_socket->errorString()});
    case QAbstractSocket::UnknownSocketError:
        return sNetConnectionLost;
    default:
        return m_socket->errorString();
    }
}

QString MailConnection::notConnectedText() const
{
    return m_closedLocally ? sNetConnectionClosed : sNetNotConnected;
}

} // namespace mirelo
