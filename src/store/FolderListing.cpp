// Listing a folder for the message list: one row per header file, and its order.
#include "store/FolderListing.h"

#include "mime/MailMessage.h"
#include "store/FolderSummary.h"
#include "util/Funcs.h"

#include <algorithm>
#include <climits>

namespace mirelo {

namespace {
const QString kMsg = QStringLiteral(".msg");
} // namespace

std::vector<MessageRow> ListFolder(const QString& folderDir, const QLocale& locale)
{
    FolderScan scan(folderDir, locale);
    // One call takes up to INT_MAX pending headers, so the loop body has nothing to do. finish()
    // then hands over the rows and rewrites the summary if it differed.
    while (scan.readMore(INT_MAX)) {
    }
    return scan.finish();
}

std::vector<MessageRow> ListMessages(const QString& folderDir, const QStringList& names, const QLocale& locale)
{
    std::vector<MessageRow> rows;
    rows.reserve(static_cast<size_t>(names.size()));
    MailMessage m;
    // Made once for the whole list, as is the message object, and passed to each read.
    const QString dateFormat = DateTimeFormat(locale);
    for (const QString& name : names)
        rows.push_back(ReadMessageRow(m, folderDir, name, locale, dateFormat));
    return rows;
}

QString RowDateText(const QDateTime& date, const QLocale& locale, const QString& dateFormat)
{
    return date.isValid() ? locale.toString(date.toLocalTime(), dateFormat) : QString();
}

MessageRow ReadMessageRow(MailMessage& m, const QString& folderDir, const QString& name, const QLocale& locale,
                          const QString& dateFormat, qint32* sizeOut)
{
    // The parts are joined without a separator, so folderDir must end in a slash: "in/" and "a"
    // give "in/a.msg".
    m.loadListingHeaders(folderDir + name + kMsg);
    return MessageRowOf(m, name, locale, dateFormat, sizeOut);
}

MessageRow MessageRowOf(const MailMessage& m, const QString& name, const QLocale& locale, const QString& dateFormat,
                        qint32* sizeOut)
{
    MessageRow row;
    row.fileName = name + kMsg;
    bool ok = false;
    const qint64 size = m.field(QStringLiteral("Size")).toLongLong(&ok);
    // Missing or non-numeric sizes become 0, negative ones 0, and anything above 2147483647 is
    // held at that value, so the cast cannot overflow.
    const qint32 shownSize = ok ? static_cast<qint32>(qBound<qint64>(qint64(0), size, qint64(INT32_MAX))) : 0;
    if (sizeOut)
        *sizeOut = shownSize;
    row.size = shownSize;
    row.texts[0] = ShownText(m.subject());
    row.texts[1] = ShownText(QStringLiteral("%1 (%2)").arg(m.from().name, m.from().address));
    // An invalid date stays null; its text is then empty and it sorts as the earliest.
    row.date = m.date().isValid() ? m.date().toUTC() : QDateTime();
    row.texts[2] = RowDateText(row.date, locale, dateFormat);
    row.texts[3] = SizeToStr(shownSize, locale);
    QStringList to;
    for (const MailAddress& a : m.to()) {
        to.append(a.display());
        // A long recipient list is not formatted to its end, since the joined text is cut anyway.
        // The test follows the append, so one address more than a quarter of the limit can be
        // kept.
        if (to.size() > kMaxShownText / 4)
            break;
    }
    row.texts[4] = ShownText(to.join(QStringLiteral(", ")));
    row.texts[5] = QString::number(m.priority());
    row.texts[6] = ShownText(m.messageId());
    // Unread with attachments gives 1 + 2 = 3; any value other than "1" counts as not set.
    row.icon = (m.field(QStringLiteral("Unread")) == u"1" ? 1 : 0) + (m.field(QStringLiteral("Attach")) == u"1" ? 2 : 0);
    row.refused = ShownText(m.field(QLatin1String(kRefusedField)));
    return row;
}

int CompareMessages(const MessageRow& a, const MessageRow& b, int column, bool ascending, const QLocale& locale)
{
    int r = 0;
    if (column == 2) {
        const qint64 x = a.date.isValid() ? a.date.toMSecsSinceEpoch() : LLONG_MIN;
        const qint64 y = b.date.isValid() ? b.date.toMSecsSinceEpoch() : LLONG_MIN;
        r = x < y ? -1 : (x > y ? 1 : 0);
    } else if (column == 3) {
        // A row without a byte count (-1) is compared by the number parsed back from its shown
        // text.
        const qint64 x = a.size >= 0 ? a.size : SizeStrToBytes(a.texts[3], locale);
        const qint64 y = b.size >= 0 ? b.size : SizeStrToBytes(b.texts[3], locale);
        r = x < y ? -1 : (x > y ? 1 : 0);
    } else if (column >= 0 && column < 7) {
        const int c = locale.toUpper(a.texts[column]).compare(locale.toUpper(b.texts[column]));
        r = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // r is only -1, 0 or 1 here, so negating it is harmless. An unknown column leaves 0, which
    // makes all rows equal.
    return ascending ? r : -r;
}

// Gives the same order as CompareMessages, column by column; a change to one must be made in the
// other, or found rows and folder rows would sort differently.
void SortRows(std::vector<MessageRow>& rows, int column, bool ascending, const QLocale& locale)
{
    // The keys are made once per row, not once per comparison: large folders sort at once.
    struct Key {
        QString text;
        qint64 number = 0;
        // The row's position before sorting, by which it is fetched once the keys are in order.
        size_t index = 0;
    };
    std::vector<Key> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        keys[i].index = i;
        if (column == 2)
            keys[i].number = rows[i].date.isValid() ? rows[i].date.toMSecsSinceEpoch() : LLONG_MIN;
        else if (column == 3)
            keys[i].number = rows[i].size >= 0 ? rows[i].size : SizeStrToBytes(rows[i].texts[3], locale);
        else if (column >= 0 && column < 7)
            keys[i].text = locale.toUpper(rows[i].texts[column]);
    }
    const bool numeric = column == 2 || column == 3;
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        // Equal keys compare false in both directions, so with the stable sort they keep their
        // earlier order, descending included.
        const int c = numeric ? (a.number < b.number ? -1 : (a.number > b.number ? 1 : 0)) : a.text.compare(b.text);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<MessageRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs in exactly one key, so no row is moved from twice.
    for (const Key& k : keys)
        sorted.push_back(std::move(rows[k.index]));
    rows = std::move(sorted);
}

} // namespace mirelo
