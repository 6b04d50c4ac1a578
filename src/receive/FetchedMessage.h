#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace mirelo {

class MailMessage;
class Pop3Client;

// One RETR of a receive run. A message listed over kFetchToFileSize (or of no
// listed size) goes into a hidden file in the folder as it arrives (never held
// whole) and is read from there; a smaller one is held in memory, which is quicker. The file has the
// temporary name of util/WholeFile: no folder listing takes it for a message,
// and RemoveStaleWholeFileTemps clears what a killed run left. It is removed
// when this goes, whatever happened.
class FetchedMessage
{
public:
    static constexpr qint64 kFetchToFileSize = 1024 * 1024;

    FetchedMessage(const QString& folderDir, qint64 listedSize);
    ~FetchedMessage();
    FetchedMessage(const FetchedMessage&) = delete;
    FetchedMessage& operator=(const FetchedMessage&) = delete;

    // False when the file cannot be made (error names it); nothing was asked then.
    bool prepare(QString* error);
    // RETR n into memory or the file; on failure the client's lastError() says why.
    bool fetch(Pop3Client& client, int n, qint64 size);
    bool inFile() const { return m_toFile; }
    QString filePath() const { return m_file.fileName(); }
    // Whether this is the message whose TOP n 0 answer top is: by Message-ID
    // when the header has one, else by the whole header block. A server that
    // lost one answer among those asked ahead makes the next answer look like
    // this one's. Empty (error naming the file) when the file cannot be read.
    std::optional<bool> matches(const QByteArray& top, QString* error);
    // The whole message into message; false (error naming the file) when the file cannot be read.
    bool parseInto(MailMessage& message, QString* error);
    qint64 size() const { return m_size; }

private:
    // The message's bytes from its start up to its header's blank line (the
    // whole message when it has none or is held in memory).
    QByteArray head(QString* error);

    QFile m_file;
    QByteArray m_bytes;
    qint64 m_size = 0;
    bool m_toFile = false;
};

} // namespace mirelo
