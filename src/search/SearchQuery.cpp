// Reading a typed search: our own forms first, then Xapian's query parser.
#include "search/SearchQuery.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace mirelo::search {

namespace {

// Xapian::Stem wraps a single algorithm, so this one picks per word and passes the word on. Only
// the first byte decides: a word that mixes scripts is stemmed by the script it starts with. Stems
// made while indexing must come from the same rule, or a query's stems would miss them.
class MailStem : public Xapian::StemImplementation
{
public:
    std::string operator()(const std::string& word) override
    {
        // Lowercase Cyrillic letters lie in U+0400..U+04FF: UTF-8 lead bytes D0..D3.
        const unsigned char c = word.empty() ? 0 : static_cast<unsigned char>(word[0]);
        return c >= 0xD0 && c <= 0xD3 ? m_russian(word) : m_english(word);
    }
    std::string get_description() const override { return "mirelo mail (english, russian)"; }

private:
    Xapian::Stem m_english{"english"};
    Xapian::Stem m_russian{"russian"};
};

// A day, month or year: its first and last second, local time.
bool periodOf(const QString& text, qint64* first, qint64* last)
{
    // The day group sits inside the month group, so a day without a month cannot match. Months and
    // days may have one digit: "2024-3-5" reads.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})(?:-(\\d{1,2})(?:-(\\d{1,2}))?)?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const int y = m.captured(1).toInt();
    const bool hasMonth = m.hasCaptured(2) && !m.captured(2).isEmpty();
    const bool hasDay = m.hasCaptured(3) && !m.captured(3).isEmpty();
    // Missing parts become 1, the start of the period. The pattern checks digits only; QDate
    // refuses "2024-13" or "2023-02-30".
    const QDate start(y, hasMonth ? m.captured(2).toInt() : 1, hasDay ? m.captured(3).toInt() : 1);
    if (!start.isValid())
        return false;
    // The end is the second before the next period starts: "2024-02" runs from 1 February 00:00:00
    // to 29 February 23:59:59. Going through the next date's own start, not adding 86400 seconds,
    // keeps days right on which the clocks change.
    const QDate next = hasDay ? start.addDays(1) : (hasMonth ? start.addMonths(1) : start.addYears(1));
    *first = start.startOfDay().toSecsSinceEpoch();
    *last = next.startOfDay().toSecsSinceEpoch() - 1;
    return true;
}

// 2^50 is 1125899906842624, 16 digits, which is as many as the pattern in bytesOf takes. So n + 1,
// written by rewrite, still reads when SizeRange parses it again, and a double holds it exactly.
constexpr qint64 kMaxSize = qint64(1) << 50;

// "1500", "200K", "1.5M", "2GB": bytes; -1 when it does not read.
qint64 bytesOf(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,16}(?:\\.\\d{1,6})?)\\s*([kmg]?)b?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return -1;
    // The fraction is kept until the unit is applied and rounding comes last: "1.5M" is 1.5 *
    // 1048576 = 1572864.
    double n = m.captured(1).toDouble();
    const QString unit = m.captured(2).toLower();
    switch (unit.isEmpty() ? u' ' : unit.at(0).unicode()) {
    case 'k': n *= 1024.0; break;
    case 'm': n *= 1024.0 * 1024; break;
    case 'g': n *= 1024.0 * 1024 * 1024; break;
    default: break;
    }
    // Past a petabyte no message goes; the bound also keeps every size we write back readable.
    if (n > double(kMaxSize))
        return -1;
    return static_cast<qint64>(std::llround(n));
}

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The flags say which ends are open, because 0 is a valid bound and cannot stand for "none".
// sortable_serialise makes strings that sort as the numbers do, which the slot comparison relies
// on; the index must store its values the same way.
Xapian::Query valueRange(Xapian::valueno slot, bool hasLow, double low, bool hasHigh, double high)
{
    if (hasLow && hasHigh)
        return Xapian::Query(Xapian::Query::OP_VALUE_RANGE, slot, Xapian::sortable_serialise(low),
                             Xapian::sortable_serialise(high));
    if (hasLow)
        return Xapian::Query(Xapian::Query::OP_VALUE_GE, slot, Xapian::sortable_serialise(low));
    if (hasHigh)
        return Xapian::Query(Xapian::Query::OP_VALUE_LE, slot, Xapian::sortable_serialise(high));
    return Xapian::Query(std::string()); // "date:.." alone: every message
}

// Turns "date:begin..end" into a range over the date slot; the parser hands over both ends with
// the prefix already taken off.
class DateRange : public Xapian::RangeProcessor
{
public:
    DateRange() : Xapian::RangeProcessor(terms::kDateSlot, "date:") {}
    Xapian::Query operator()(const std::string& begin, const std::string& end) override
    {
        // Each end may be a whole period: the low end uses its first second, the high end its
        // last. "2023..2024-02" therefore runs from the start of 2023 to the end of February 2024.
        // OP_INVALID tells the parser that this processor does not take the range.
        qint64 lo = 0, hi = 0, unused = 0;
        if ((!begin.empty() && !periodOf(fromUtf8(begin), &lo, &unused))
            || (!end.empty() && !periodOf(fromUtf8(end), &unused, &hi)))
            return Xapian::Query(Xapian::Query::OP_INVALID);
        return valueRange(slot, !begin.empty(), double(lo), !end.empty(), double(hi));
    }
};

class SizeRange : public Xapian::RangeProcessor
{
public:
    SizeRange() : Xapian::RangeProcessor(terms::kSizeSlot, "size:") {}
    Xapian::Query operator()(const std::string& begin, const std::string& end) override
    {
        // An empty end gives 0 here only as a placeholder; the flags passed to valueRange keep it
        // from becoming a bound. A negative value means the text did not read.
        const qint64 lo = begin.empty() ? 0 : bytesOf(fromUtf8(begin));
        const qint64 hi = end.empty() ? 0 : bytesOf(fromUtf8(end));
        if (lo < 0 || hi < 0)
            return Xapian::Query(Xapian::Query::OP_INVALID);
        return valueRange(slot, !begin.empty(), double(lo), !end.empty(), double(hi));
    }
};

// Checks a range before the parser sees it, so that a bad one gets our own message instead of a
// parser exception. Either end may be empty. The order of the ends is not checked: "2025..2024"
// passes and finds nothing.
bool validDateRange(const QString& v)
{
    const qsizetype dots = v.indexOf(QLatin1String(".."));
    qint64 a = 0, b = 0;
    if (dots < 0)
        return false;
    const QString from = v.left(dots), to = v.mid(dots + 2);
    return (from.isEmpty() || periodOf(from, &a, &b)) && (to.isEmpty() || periodOf(to, &a, &b)) && !to.contains(u'.');
}

bool validSizeRange(const QString& v)
{
    // A decimal point is a single dot, so in "1.5M..2M" the search for two dots still finds the
    // separator.
    const qsizetype dots = v.indexOf(QLatin1String(".."));
    if (dots < 0)
        return false;
    const QString from = v.left(dots), to = v.mid(dots + 2);
    return (from.isEmpty() || bytesOf(from) >= 0) && (to.isEmpty() || bytesOf(to) >= 0);
}

QString isoDate(const QDate& d)
{
    return d.toString(Qt::ISODate);
}

// One word of ours rewritten; false when it does not read.
bool rewrite(const QString& field, const QString& value, const QDateTime& now, QString* out)
{
    if (field == u"date") {
        // The unit letter is required, so a bare "2024" falls through to the period forms below.
        // Five digits at most keep the count within an int.
        static const QRegularExpression relative(QStringLiteral("^(\\d{1,5})([dwmy])$"),
                                                 QRegularExpression::CaseInsensitiveOption);
        const QDate today = now.toLocalTime().date();
        // Filled by periodOf but not used: here it only checks the text. "2024" is written as
        // "2024..2024", and DateRange then makes it the whole year out of the first second of one
        // end and the last of the other.
        qint64 a = 0, b = 0;
        if (const QRegularExpressionMatch m = relative.match(value); m.hasMatch()) {
            const int n = m.captured(1).toInt();
            QDate from;
            // With today at 2024-03-31, "7d" gives 2024-03-24 and "1m" gives 2024-02-29, as
            // addMonths falls back to the last day of a shorter month. The range is left open at
            // its end.
            switch (m.captured(2).toLower().at(0).unicode()) {
            case 'd': from = today.addDays(-n); break;
            case 'w': from = today.addDays(-7LL * n); break;
            case 'm': from = today.addMonths(-n); break;
            default: from = today.addYears(-n); break;
            }
            // A large count such as "99999y" goes back past any year accepted here.
            if (!from.isValid() || from.year() < 1000)
                return false;
            *out = QStringLiteral("date:") + isoDate(from) + QStringLiteral("..");
        } else if (value.compare(u"today", Qt::CaseInsensitive) == 0) {
            *out = QStringLiteral("date:%1..%1").arg(isoDate(today));
        } else if (value.compare(u"yesterday", Qt::CaseInsensitive) == 0) {
            *out = QStringLiteral("date:%1..%1").arg(isoDate(today.addDays(-1)));
        } else if (periodOf(value, &a, &b)) {
            *out = QStringLiteral("date:%1..%1").arg(value);
        } else if (validDateRange(value)) {
            *out = QStringLiteral("date:") + value;
        } else {
            return false;
        }
        return true;
    }
    if (field == u"size") {
        QString v = value;
        QString op;
        // The two-character operators come first: tried before ">=", the plain ">" would match
        // ">=1M" and leave "=1M", which does not read.
        for (const char* o : {">=", "<=", ">", "<", "="})
            if (v.startsWith(QLatin1String(o))) {
                op = QLatin1String(o);
                v = v.mid(op.size());
                break;
            }
        // A range is taken only without an operator; ">1K..2K" goes on to bytesOf and is refused.
        if (op.isEmpty() && validSizeRange(v)) {
            *out = QStringLiteral("size:") + v;
            return true;
        }
        // "size:>1M" reads as 1048576 and becomes "size:1048577..", while "size:1M" asks for
        // exactly that many bytes. Nothing is smaller than 0, so "<0" becomes the reversed range
        // 1..0, which matches no message.
        const qint64 n = bytesOf(v);
        if (n < 0)
            return false;
        // Sizes are whole bytes: "more than n" starts at n + 1.
        if (op == u">")
            *out = QStringLiteral("size:%1..").arg(n + 1);
        else if (op == u">=")
            *out = QStringLiteral("size:%1..").arg(n);
        else if (op == u"<")
            *out = n > 0 ? QStringLiteral("size:..%1").arg(n - 1) : QStringLiteral("size:1..0");
        else if (op == u"<=")
            *out = QStringLiteral("size:..%1").arg(n);
        else
            *out = QStringLiteral("size:%1..%1").arg(n);
        return true;
    }
    // These become exact filter terms, so case and the variants of "attachment" are folded into
    // one spelling here.
    const QString v = value.toLower();
    if (field == u"has" && (v == u"attachment" || v == u"attachments" || v == u"attach")) {
        *out = QStringLiteral("has:attachment");
        return true;
    }
    if (field == u"is" && (v == u"unread" || v == u"read")) {
        *out = QStringLiteral("is:") + v;
        return true;
    }
    return false;
}

} // namespace

Xapian::Stem MailStemmer()
{
    // The Stem object takes over the new implementation and deletes it when its last copy goes.
    return Xapian::Stem(new MailStem);
}

QString PrepareQueryText(const QString& query, const QDateTime& now, QString* error)
{
    QStringList out;
    bool quoted = false;
    qsizetype i = 0;
    const qsizetype n = query.size();
    while (i < n) {
        if (query[i].isSpace()) {
            ++i;
            continue;
        }
        // A word: up to a blank outside quotes.
        const qsizetype start = i;
        // Quotes anywhere in a word keep its blanks, so subject:"a b" stays in one piece. A quote
        // never closed runs to the end of the query.
        while (i < n && (quoted || !query[i].isSpace())) {
            if (query[i] == u'"')
                quoted = !quoted;
            ++i;
        }
        const QString word = query.mid(start, i - start);
        // Signs and brackets around the word are set aside and put back after the rewriting:
        // "-(size:>1M)" becomes "-(size:1048577..)".
        qsizetype a = 0, b = word.size();
        while (a < b && (word[a] == u'-' || word[a] == u'+' || word[a] == u'('))
            ++a;
        while (b > a && word[b - 1] == u')')
            --b;
        const QStringView core = QStringView(word).mid(a, b - a);
        const qsizetype colon = core.indexOf(u':');
        const QString field = colon > 0 ? core.left(colon).toString().toLower() : QString();
        if (field == u"date" || field == u"size" || field == u"has" || field == u"is") {
            QString value = core.mid(colon + 1).toString();
            value.remove(u'"');
            QString rewritten;
            // One bad form refuses the whole query. The empty text returned is also what a blank
            // query gives, so only error tells them apart.
            if (!rewrite(field, value.trimmed(), now, &rewritten)) {
                if (error) {
                    const QString shown = core.toString();
                    *error = field == u"date"   ? FormatMsg(sSearchBadDate, {shown})
                             : field == u"size" ? FormatMsg(sSearchBadSize, {shown})
                                                : FormatMsg(sSearchBadWord, {shown});
                }
                return {};
            }
            out.append(word.left(a) + rewritten + word.mid(b));
        } else {
            out.append(word);
        }
    }
    if (error)
        error->clear();
    // The parser takes "-a" alone as "a": a query of excluded words only says NOT for each.
    bool onlyExcluded = !out.isEmpty();
    // A lone "-" excludes nothing, hence the length test.
    for (const QString& w : std::as_const(out))
        onlyExcluded = onlyExcluded && w.size() > 1 && w[0] == u'-';
    // "-spam -date:2024" becomes "NOT spam NOT date:2024..2024". ParseQuery must keep
    // FLAG_PURE_NOT for a query that starts this way.
    if (onlyExcluded)
        for (QString& w : out)
            w = QStringLiteral("NOT ") + w.mid(1);
    return out.join(u' ');
}

Xapian::Query ParseQuery(const QString& query, const QDateTime& now, const Xapian::Database* db, QString* error)
{
    // error may be null, so the refusal is caught in a string of our own.
    QString problem;
    const QString text = PrepareQueryText(query, now, &problem);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return {};
    }
    Xapian::QueryParser qp;
    qp.set_stemmer(MailStemmer());
    // STEM_SOME looks up stems under the prefix Z, but capitalised words and phrases unstemmed, so
    // the index needs both kinds of term.
    qp.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
    qp.set_default_op(Xapian::Query::OP_AND);
    // Several prefixes added for one field are joined with OR, so a word there may match under any
    // of them. Account and folder are not in this list.
    for (const char* p : {"", terms::kSubject, terms::kFrom, terms::kTo, terms::kCc, terms::kFile})
        qp.add_prefix("", p);
    qp.add_prefix("body", "");
    qp.add_prefix("subject", terms::kSubject);
    qp.add_prefix("from", terms::kFrom);
    qp.add_prefix("to", terms::kTo);
    qp.add_prefix("cc", terms::kCc);
    qp.add_prefix("file", terms::kFile);
    qp.add_prefix("account", terms::kAccount);
    qp.add_prefix("folder", terms::kFolder);
    // Boolean prefixes filter without affecting the ranking. Two filters of the same field are
    // joined with OR despite the default AND: "is:read is:unread" finds both kinds.
    qp.add_boolean_prefix("has", terms::kHas);
    qp.add_boolean_prefix("is", terms::kIs);
    // release() hands the object to the parser's reference count, so it lives as long as the
    // parser needs it.
    qp.add_rangeprocessor((new DateRange)->release());
    qp.add_rangeprocessor((new SizeRange)->release());
    if (db) {
        qp.set_database(*db);
        // This limit type drops the rarer terms beyond the cap; with Xapian's default one a short
        // word* over the cap would throw.
        qp.set_max_expansion(kMaxWildcardTerms, Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT,
                             Xapian::QueryParser::FLAG_WILDCARD);
    }
    const unsigned flags = Xapian::QueryParser::FLAG_PHRASE | Xapian::QueryParser::FLAG_BOOLEAN
                           | Xapian::QueryParser::FLAG_LOVEHATE | Xapian::QueryParser::FLAG_WILDCARD
                           | Xapian::QueryParser::FLAG_PURE_NOT;
    // Cleared before parsing: when parse_query throws, error is empty and the caller has only the
    // exception to go by.
    if (error)
        error->clear();
    return qp.parse_query(text.toStdString(), flags);
}

} // namespace mirelo::search
