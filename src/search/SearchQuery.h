#pragma once
// What a typed search becomes: the forms Xapian's query parser lacks rewritten
// (date:7d, date:2024, size:>1M, has:/is: checked), then the parser set up
// with the index's field prefixes, ranges and stemming.
#include <QDateTime>
#include <QString>

#include <xapian.h>

namespace mirelo::search {

// The index's terms and values; a change here is a new index format.
namespace terms {
inline constexpr char kSubject[] = "S";
inline constexpr char kFrom[] = "F";
inline constexpr char kTo[] = "T";
inline constexpr char kCc[] = "C";
inline constexpr char kFile[] = "XN";
inline constexpr char kAccount[] = "XA";
inline constexpr char kFolder[] = "XF";
inline constexpr char kHas[] = "XH";    // + "attachment"
inline constexpr char kIs[] = "XI";     // + "unread" / "read"
inline constexpr char kUnique[] = "Q";  // + a hash of account, folder and name
inline constexpr char kFolderKey[] = "XK"; // + a hash of account and folder
inline constexpr Xapian::valueno kDateSlot = 0; // seconds since 1970 (UTC), sortable_serialise
inline constexpr Xapian::valueno kSizeSlot = 1; // bytes, sortable_serialise
inline constexpr Xapian::valueno kFileSlot = 2; // folder key, name and header file state, for catch-ups
} // namespace terms

// English words by the English stemmer, Cyrillic ones by the Russian one (Ukrainian
// has none in Xapian 1.4; a Russian stem still joins many of its forms).
Xapian::Stem MailStemmer();

// The query text with our own forms rewritten into ones the parser reads; now
// is the moment date:7d counts back from (its local date). Empty and error set
// (a sentence naming the bad word) when a form of ours cannot be read.
QString PrepareQueryText(const QString& query, const QDateTime& now, QString* error);

// The parsed query; db (optional) expands word* over its terms. Throws
// Xapian::QueryParserError for what the parser cannot read, and returns an empty
// query with error set for what PrepareQueryText refuses.
Xapian::Query ParseQuery(const QString& query, const QDateTime& now, const Xapian::Database* db, QString* error);

// How many terms one word* may stand for (the most frequent ones).
inline constexpr int kMaxWildcardTerms = 2000;

} // namespace mirelo::search
