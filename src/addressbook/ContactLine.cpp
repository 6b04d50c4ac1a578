#include "addressbook/ContactLine.h"

namespace mirelo {

Contact ParseContactLine(const QString& line)
{
    Contact c;
    const QStringView text(line);
    qsizetype start = 0;
    int index = 0;
    for (qsizetype sep; (sep = text.indexOf(u';', start)) >= 0; start = sep + 1) {
        const QString piece = text.mid(start, sep - start).toString();
        if (index < Contact::kFieldCount)
            c.fields[index] = piece;
        else
            c.fields.append(piece);
        ++index;
    }
    return c;
}

QString FormatContactLine(const Contact& contact)
{
    QString out;
    for (int i = 0; i < Contact::kFieldCount; ++i) {
        // A ";" would move every later field one column on at the next start.
        out += QString(contact.fields.value(i)).replace(u';', u',');
        out += u';';
    }
    // A line break would split the contact into two on the next start.
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

} // namespace mirelo
