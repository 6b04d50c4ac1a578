#pragma once
#include "store/MessageStore.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <vector>

namespace mirelo {

// One row of a folder list.
struct MessageRow {
    QString texts[7]; // subject, sender, date, size, recipients, priority, Message-ID
    int icon = 0;     // 0 read, 1 unread, +2 with attachments
    QString refused;  // the refusal note (kRefusedField), cut like the texts; empty: none
    QDateTime date;
    QString fileName; // the header file's name
    // The message name: the header file's name without ".msg". The files of a
    // row are found by it, never by the Message-ID column.
    QString name() const { return fileName.chopped(4); }
};

// Lists a folder: one row per header file, reading only header blocks. A file
// that cannot be parsed, or with a "Size" that is not a number, is listed with
// size 0. Texts are cut to kMaxShownText characters.
std::vector<MessageRow> ListFolder(const QString& folderDir, const QLocale& locale = QLocale());
// The rows of the given messages of a folder (a part of a long listing).
std::vector<MessageRow> ListMessages(const QString& folderDir, const QStringList& names, const QLocale& locale = QLocale());
// -1, 0 or 1 by the column and direction.
int CompareMessages(const MessageRow& a, const MessageRow& b, int column, bool ascending,
                    const QLocale& locale = QLocale());
void SortRows(std::vector<MessageRow>& rows, int column, bool ascending, const QLocale& locale = QLocale());

} // namespace mirelo
