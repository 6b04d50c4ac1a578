#pragma once
#include <QIcon>
#include <QList>

namespace mirelo {

// How a folder's rows look: received mail as envelopes, sent copies and queued mail with their own mark.
enum class MessageIconKind { Received, Sent, Queued };

// The row icons of the message list, in the list's numbering: 0 read, 1 unread,
// 2 read with attachments, 3 unread with attachments; then the same four for a
// message the server refused (a red sign in place of the folder's mark). Drawn
// here, so read and unread never depend on what a style happens to offer.
QList<QIcon> MessageListIcons(MessageIconKind kind);

// The kind for a folder's stored name ("Outbox" sent, "Later" queued, else received).
MessageIconKind MessageIconKindOf(const QString& storedFolder);

} // namespace mirelo
