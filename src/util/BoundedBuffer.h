#pragma once
#include <QByteArray>
#include <QIODevice>

namespace mirelo {

// A write-only device that keeps the first `limit` bytes written to it and then
// refuses more, so a writer of something huge stops where enough is kept.
class BoundedBuffer : public QIODevice
{
public:
    explicit BoundedBuffer(qint64 limit);

    const QByteArray& data() const { return m_data; }
    // More was offered than the limit keeps.
    bool overflowed() const { return m_overflowed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QByteArray m_data;
    qint64 m_limit;
    bool m_overflowed = false;
};

} // namespace mirelo
