#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <QStringList>

#include "util/WholeFile.h"

class QIODevice;
struct _GMimeMessage;

namespace mirelo {

struct MailAddress {
    QString name;
    QString address;
    // "Name <address>", or the bare address when there is no name.
    QString display() const;
    bool isEmpty() const { return name.isEmpty() && address.isEmpty(); }
};
using MailAddressList = QList<MailAddress>;

struct TextPart {
    QString mimeType; // "text/plain", "text/html"
    QString text;     // decoded, UTF-8
};

// How bytes kept in a file are written there.
enum class FileEncoding { Decoded, Base64, QuotedPrintable };

struct Attachment {
    QString fileName;    // a safe single file name
    QByteArray data;     // decoded bytes, when they are held here
    QString contentType; // e.g. "image/png"
    QString contentId;   // without angle brackets; empty when none
    // A big part's bytes stay in a file instead of data: filePath from
    // fileStart, fileLength bytes of it (-1: to its end), written as fileEncoding
    // says (a stored attachment, or a stretch of the message file it came in).
    QString filePath;
    qint64 fileStart = 0;
    qint64 fileLength = -1;
    FileEncoding fileEncoding = FileEncoding::Decoded;
    std::shared_ptr<const void> keepFile; // a temporary filePath lives as long as this
    bool inFile() const { return !filePath.isEmpty(); }
    static Attachment FromFile(const QString& path)
    {
        Attachment a;
        a.filePath = path;
        return a;
    }
};

// Hands an attachment's decoded bytes to put in pieces (its data at once, a
// file's in pieces of a megabyte), so a big one is never held; false when its
// file cannot be read (error names it) or put said false.
bool ReadAttachment(const Attachment& a, const ByteSink& put, QString* error = nullptr);
// All of them at once, for the small uses; false (and error) as above.
bool AttachmentBytes(const Attachment& a, QByteArray* bytes, QString* error = nullptr);
// Writes them to path whole (WriteWholeFile), read in pieces.
bool WriteAttachmentFile(const Attachment& a, const QString& path, QString* error = nullptr,
                         ExistingFile existing = ExistingFile::Ours);

// An Internet message: the raw header list as it came (or as the program built
// it), the standard fields parsed from it, and, for a whole message, its text
// parts and attachments.
//
// Headers-only writing keeps every raw line in its order and place; a standard
// field is written from its current value only when it was set since reading
// (so a header file the program rewrites keeps its bytes apart from the change).
class MailMessage
{
public:
    enum class Field { From, Sender, To, Cc, ReplyTo, Subject, Date, Organization, MessageId, References, Priority, ContentType };

    MailMessage();

    void clear();

    // Headers only: the lines up to the first empty line.
    bool loadHeaders(const QString& path, QString* error = nullptr);
    // Headers only, for a folder listing: rawHeaders() holds just the fields a row
    // shows (From, Subject, To, Date, Message-ID, the priorities, Content-Type and
    // the program's fields), so a huge header block costs no line list. Never saved.
    bool loadListingHeaders(const QString& path, QString* error = nullptr);
    // The piece a header file is read in by the two above.
    static constexpr qsizetype kHeaderReadPiece = 64 * 1024;
    void parseHeaders(const QByteArray& bytes);
    // The whole message: headers, text parts and attachments. A big file's
    // parts stay in it; what must be written to read it (a mended copy, an
    // attached message) goes to hidden temporary files in tempDir (the folder
    // the message is stored in; empty: beside the file), removed with the last
    // copy of the message that refers to them.
    bool loadWhole(const QString& path, QString* error = nullptr, const QString& tempDir = QString());
    // A file over this size is parsed from the file: the contents of its parts
    // stay there (attachments refer to them) instead of being read whole.
    static constexpr qint64 kParsedInMemory = 8 << 20;
    // Replaces everything; header fields already parsed from the very same header
    // block (and not changed since) are kept instead of decoded again.
    void parseWhole(const QByteArray& bytes);

    // Standard fields
    MailAddress from() const { return m_from; }
    void setFrom(const MailAddress& a);
    MailAddress sender() const { decodeLazy(); return m_sender; }
    void setSender(const MailAddress& a);
    MailAddressList to() const { decodeLazy(); return m_to; }
    void setTo(const MailAddressList& l);
    MailAddressList cc() const { decodeLazy(); return m_cc; }
    void setCc(const MailAddressList& l);
    MailAddressList bcc() const { decodeLazy(); return m_bcc; } // never written
    void setBcc(const MailAddressList& l) { decodeLazy(); m_bcc = l; }
    MailAddressList replyTo() const { decodeLazy(); return m_replyTo; }
    void setReplyTo(const MailAddressList& l);
    QString subject() const { return m_subject; }
    void setSubject(const QString& s);
    QDateTime date() const { return m_date; } // invalid when missing or unreadable
    // The Date of a header block, as date() would give it, without the other fields.
    static QDateTime HeaderDate(const QByteArray& headerBlock);
    void setDate(const QDateTime& d);
    QString organization() const { decodeLazy(); return m_organization; }
    void setOrganization(const QString& s);
    // The Message-ID as stored, normally in angle brackets.
    QString messageId() const { return m_messageId; }
    void setMessageId(const QString& id); // held in the object; the raw line is the caller's
    QString references() const { return m_references; }
    void setReferences(const QString& s);
    // 0 highest, 1 high, 2 normal, 3 low, 4 lowest
    int priority() const { return m_priority; }
    void setPriority(int p);
    QString contentType() const { return m_contentType; } // "text/plain", "multipart/mixed", ...
    QString charset() const { return m_charset; }
    void setContentType(const QString& type, const QString& charset = QString());

    // Program fields by name (names compared without regard to case)
    const QList<QByteArray>& rawHeaders() const { return m_raw; }
    bool hasField(const QString& name) const;
    QString field(const QString& name) const;        // unfolded, trimmed; empty when missing
    void setField(const QString& name, const QString& value); // in place, or added at the end
    void addField(const QString& name, const QString& value);
    void removeField(const QString& name);             // every line of that name

    // Content
    QString body() const { return m_body; } // the body of a message without parts
    void setBody(const QString& text) { m_body = text; }
    QList<TextPart>& textParts() { return m_textParts; }
    const QList<TextPart>& textParts() const { return m_textParts; }
    QList<Attachment>& attachments() { return m_attachments; }
    const QList<Attachment>& attachments() const { return m_attachments; }
    bool hasParts() const { return m_hasParts; }
    void setHasParts(bool on) { m_hasParts = on; }

    // Header block, CR LF lines and the closing empty line.
    QByteArray headersBytes() const;
    bool saveHeaders(const QString& path, QString* error = nullptr) const; // atomic
    // The whole message: headers (no Bcc, a Date when none is set) and MIME body.
    // ok (optional) turns false, and the bytes are empty, when an attachment's
    // file cannot be read.
    QByteArray toBytes(bool* ok = nullptr, QString* error = nullptr) const;
    // The same bytes written to out as they are made, so a message with big
    // parts is never held whole; false (and error naming out) when a write fails.
    bool writeTo(QIODevice* out, QString* error = nullptr) const;
    // The whole message written to path whole (WriteWholeFile) as it is made.
    bool saveWhole(const QString& path, QString* error = nullptr, ExistingFile existing = ExistingFile::Users) const;

    // Header text as shown: RFC 2047 encoded words decoded (adjacent ones joined,
    // a word in a charset nobody knows left as written), folding line ends taken
    // out, raw 8-bit text read as UTF-8 when it is, else by charset (the message's
    // declared one), else as windows-1251.
    static QString DecodeHeaderText(const QByteArray& raw, const QByteArray& charset = QByteArray());

    // Reduces a name from a message to one safe file name (no path, no control
    // characters, never "." or ".."; "attachment" when nothing is left).
    static QString SafeFileName(const QString& name);
    // What a safe name never holds: control characters, and format characters,
    // which hide or reorder text (bidirectional overrides and isolates among them).
    static bool IsHiddenCharacter(QChar c);

    // An address list as a user types it ("a@x, Name <b@y>") and as a header
    // value (encoded words for names that need them).
    static MailAddressList ParseAddressList(const QString& text);
    static QByteArray FormatAddressList(const MailAddressList& list);

private:
    void parseStandardFields();
    bool takeHeaderBlock(QList<QByteArray>&& raw);
    void readParts(_GMimeMessage* parsed, const QString& bigPartsFile, const std::shared_ptr<const void>& keep,
                   const QString& tempBesides);
    bool loadBig(const QString& path, QString* error, const QString& tempDir);
    bool loadHeaderFile(const QString& path, QString* error, bool listing);
    void markChanged(Field f) { m_changed |= 1u << static_cast<unsigned>(f); }
    bool isChanged(Field f) const { return m_changed & (1u << static_cast<unsigned>(f)); }
    QList<QByteArray> formattedField(Field f) const; // lines; empty when the value is empty
    QList<QByteArray> headerLines(bool whole) const;

    QList<QByteArray> m_raw;
    unsigned m_changed = 0;
    // The fields a run or a listing seldom needs are decoded on first use: their
    // raw values wait here until then.
    struct Undecoded {
        QByteArray sender, to, cc, bcc, replyTo, organization;
        QByteArray charset; // the declared one, for raw 8-bit text
    };
    void decodeLazy() const
    {
        if (m_undecoded)
            decodeNow();
    }
    void decodeNow() const;

    mutable std::optional<Undecoded> m_undecoded;
    MailAddress m_from;
    mutable MailAddress m_sender;
    mutable MailAddressList m_to, m_cc, m_bcc, m_replyTo;
    mutable QString m_organization;
    QString m_subject, m_messageId, m_references;
    QDateTime m_date;
    int m_priority = 2;
    QString m_contentType = QStringLiteral("text/plain");
    QString m_charset;
    QString m_body;
    QList<TextPart> m_textParts;
    QList<Attachment> m_attachments;
    bool m_hasParts = false;
};

// A stored body file's text. We write UTF-8; profiles copied from the older
// program hold the message's own charset: text that is not valid UTF-8 is read by
// the charset the header file declares, and only then as windows-1251.
QString DecodeBodyText(const QByteArray& bytes, const QString& declaredCharset);
// The whole file so decoded; missing or unreadable: empty, ok=false.
QString ReadBodyFile(const QString& path, const QString& declaredCharset, bool* ok = nullptr);

} // namespace mirelo
