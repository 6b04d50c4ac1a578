#pragma once
// The text of a stored message as the index takes it: its header file read
// whole, the start of its body file, HTML bodies as their text.
#include "store/FolderListing.h"

#include <QString>
#include <QStringList>

namespace mirelo {
class MailMessage;
}

namespace mirelo::search {

// Body files are indexed up to this many bytes: a huge body costs no more
// memory or time than its start (the rest is not found by its words).
inline constexpr qint64 kMaxIndexedBodyBytes = 2 << 20;

struct MessageText {
    MessageRow row;      // as the folder view shows it (date and size texts left empty)
    QString from;        // name and address
    QStringList to, cc;  // each name and address
    QString subject;
    QString body;        // plain text
    bool attachment = false;
    bool unread = false;
    qint64 size = 0;
};

// Reads the message `name` of folderDir; bodyFile is the name of its body file
// (empty: none). False with error naming the file when the header file cannot be read.
bool ReadMessageText(MailMessage& m, const QString& folderDir, const QString& name, const QString& bodyFile,
                     MessageText* text, QString* error);

// The text of an HTML document: tags, comments, scripts and styles left out,
// character references read. Linear in its length.
QString HtmlToText(QStringView html);

} // namespace mirelo::search
