#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

namespace mirelo {

class MailMessage;

// A message on its way out, as MailMessage::writeTo makes it: held in memory
// while small, and past kSpillSize written on into a hidden file in dir (the
// profile: never /tmp, which may be memory), so a big message is never held
// whole. The file loses its name as soon as it is open (WholeFile's temporary
// naming covers the moment before), so nothing of it outlives the spool, a kill
// included. Write it, then read the message back from contents().
class MessageSpool : public QIODevice
{
public:
    static constexpr qint64 kSpillSize = 1024 * 1024;

    explicit MessageSpool(const QString& dir);
    ~MessageSpool() override;

    // Writes message (without anything else) into the spool; false with error
    // naming the file that failed.
    bool fill(const MailMessage& message, QString* error);
    // The message from its start; null (error set) when the file cannot be read back.
    QIODevice* contents(QString* error);
    // Bytes written.
    qint64 written() const { return m_written; }
    // The start of the message: its first kSpillSize bytes (all of it while it is held in memory).
    const QByteArray& start() const { return m_start; }
    bool spilled() const { return m_file.isOpen(); }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    bool spill();

    QString m_dir;
    QString m_failure;
    QByteArray m_start;
    QBuffer m_buffer;
    QFile m_file;
    qint64 m_written = 0;
};

} // namespace mirelo
