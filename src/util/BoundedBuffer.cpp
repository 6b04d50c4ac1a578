/*
 * Collects written bytes in memory, accepting only part of the write that crosses the limit.
 */
#include "util/BoundedBuffer.h"

namespace mirelo {

BoundedBuffer::BoundedBuffer(qint64 limit)
    : m_limit(limit)
{
    open(QIODevice::WriteOnly);
}

qint64 BoundedBuffer::readData(char*, qint64)
{
    return -1;
}

qint64 BoundedBuffer::writeData(const char* data, qint64 size)
{
    const qint64 room = m_limit - m_data.size();
    if (size > room) {
        m_overflowed = true;
        setErrorString(QStringLiteral("limit reached"));
        if (room <= 0)
            return -1;
        // With a limit of 10 and 8 bytes held, a write of 5 keeps 2 and returns 2.
        m_data.append(data, room);
        return room;
    }
    m_data.append(data, size);
    return size;
}

} // namespace mirelo
