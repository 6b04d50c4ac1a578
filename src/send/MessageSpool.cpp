#include "send/MessageSpool.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"
#include "util/WholeFile.h"

#include <QAtomicInt>

namespace mirelo {

MessageSpool::MessageSpool(const QString& dir)
    : m_dir(dir.endsWith(u'/') ? dir : dir + u'/')
{
    open(QIODevice::WriteOnly);
}

MessageSpool::~MessageSpool() = default;

bool MessageSpool::fill(const MailMessage& message, QString* error)
{
    if (message.writeTo(this, error))
        return true;
    if (!m_failure.isEmpty())
        *error = m_failure;
    return false;
}

bool MessageSpool::spill()
{
    // A name of its own per spool: two sends of one program never share a file.
    static QAtomicInt counter;
    // What a killed send had open in the moment before its name went.
    RemoveStaleWholeFileTemps(m_dir);
    const QString path = WholeFileTempPath(m_dir + QStringLiteral("send-") + QString::number(counter.fetchAndAddRelaxed(1)));
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_failure = FormatMsg(sCannotWriteFile, {path, m_file.errorString()});
        return false;
    }
    // Open, it is read and written without a name.
    QFile::remove(path);
    if (m_file.write(m_start) != m_start.size()) {
        m_failure = FormatMsg(sCannotWriteFile, {path, m_file.errorString()});
        m_file.close();
        return false;
    }
    return true;
}

qint64 MessageSpool::writeData(const char* data, qint64 len)
{
    if (!m_file.isOpen() && m_written + len <= kSpillSize) {
        m_start.append(data, len);
        m_written += len;
        return len;
    }
    if (!m_file.isOpen() && !spill()) {
        setErrorString(m_failure);
        return -1;
    }
    if (m_file.write(data, len) != len) {
        m_failure = FormatMsg(sCannotWriteFile, {m_file.fileName(), m_file.errorString()});
        setErrorString(m_failure);
        return -1;
    }
    // The start stays at hand (the header is measured from it) however the bytes came.
    if (m_start.size() < kSpillSize)
        m_start.append(data, qMin(len, kSpillSize - m_start.size()));
    m_written += len;
    return len;
}

QIODevice* MessageSpool::contents(QString* error)
{
    if (!m_file.isOpen()) {
        m_buffer.close();
        m_buffer.setData(m_start);
        m_buffer.open(QIODevice::ReadOnly);
        return &m_buffer;
    }
    if (!m_file.seek(0)) {
        *error = FormatMsg(sCannotReadFile, {m_file.fileName()}) + QStringLiteral(": ") + m_file.errorString();
        return nullptr;
    }
    return &m_file;
}

} // namespace mirelo
