#pragma once
#include "accounts/MailBox.h"

#include <QList>
#include <QString>

namespace mirelo {

class MailMessage;
class Pop3Client;

// One row of the headers window: subject, "name (address)", date, size text,
// recipients, priority, Message-ID, message number.
struct HeaderRow {
    QString texts[8];
    int number = 0;
    bool multipart = false;
    bool isNew = false; // numbered above the account's Total
};
HeaderRow MakeHeaderRow(const MailMessage& header, int number, qint64 size, int total);

// What the header listing and the deletion of unadded messages tell the user.
class HeadersObserver
{
public:
    virtual ~HeadersObserver() = default;
    // Status bar panel 0 or 1; the window stays alive meanwhile.
    virtual void panel(int index, const QString& text) = 0;
    virtual void addRow(const HeaderRow& row) = 0;
    virtual void errorBox(const QString& text) = 0;
    // A plain box with the caption "Mirelo!".
    virtual void messageBox(const QString& text) = 0;
    virtual void pause(int msec) = 0;
    // The user closed the window: the listing ends quietly.
    virtual bool stopRequested() const = 0;
};

enum class ListEnd {
    Listed,        // every header listed, the connection closed
    Empty,         // nothing on the server; the window goes away
    ConnectFailed, // sNonConn shown; the window goes away
    Failed,        // error shown; the rows so far stay, the connection may still be open
    Stopped,       // the window was closed
};

// The header listing of one account. The client must hold the account's settings.
ListEnd ListHeaders(Pop3Client& client, const MailBox& box, const QString& profileDir, HeadersObserver& observer);

// A message to delete on the server: its number at listing time and its Message-ID.
struct ListedMessage {
    int number = 0;
    QString messageId;
};

// Deletes the listed messages on the server (last to first), then writes
// Total := the new count into mailstats.ini. When the numbers may have changed
// since the listing (the download deleted messages), each message is found again
// by its Message-ID, and one that cannot be found surely is left alone.
// Returns the indexes (into messages) of those deleted; *connected is false when
// the server could not be reached.
QList<int> DeleteListedMessages(Pop3Client& client, const MailBox& box, const QString& profileDir,
                                const QList<ListedMessage>& messages, bool renumbered, HeadersObserver& observer,
                                bool* connected);

} // namespace mirelo
