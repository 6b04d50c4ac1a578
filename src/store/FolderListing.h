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
    QDateTime date;   // in UTC: sorted and kept without a time zone's sums; shown in local time
    qint64 size = -1; // the bytes texts[3] shows; -1: known only by that text
    QString fileName; // the header file's name
    // The message name: the header file's name without ".msg". The files of a
    // row are found by it, never by the Message-ID column.
    QString name() const { return fileName.chopped(4); }
};

class MailMessage;

// Lists a folder: one row per header file, reading only header blocks. A file
// that cannot be parsed, or with a "Size" that is not a number, is listed with
// size 0. Texts are cut to kMaxShownText characters. Rows come from the
// folder's summary where its header files are unchanged (FolderSummary.h).
std::vector<MessageRow> ListFolder(const QString& folderDir, const QLocale& locale = QLocale());
// The rows of the given messages of a folder, read from their header files.
std::vector<MessageRow> ListMessages(const QString& folderDir, const QStringList& names, const QLocale& locale = QLocale());
// The row of one header file (m is reused between calls); size: its "Size" as
// listed. dateFormat is DateTimeFormat(locale).
MessageRow ReadMessageRow(MailMessage& m, const QString& folderDir, const QString& name, const QLocale& locale,
                          const QString& dateFormat, qint32* size = nullptr);
// The row of a message whose header m holds (read whole or for a listing).
MessageRow MessageRowOf(const MailMessage& m, const QString& name, const QLocale& locale, const QString& dateFormat,
                        qint32* size = nullptr);
// The date and size texts of a row (for a locale other than the one it was made in).
QString RowDateText(const QDateTime& date, const QLocale& locale, const QString& dateFormat);
// -1, 0 or 1 by the column and direction.
int CompareMessages(const MessageRow& a, const MessageRow& b, int column, bool ascending,
                    const QLocale& locale = QLocale());
void SortRows(std::vector<MessageRow>& rows, int column, bool ascending, const QLocale& locale = QLocale());

} // namespace mirelo
