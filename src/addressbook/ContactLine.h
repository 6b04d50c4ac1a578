#pragma once
#include <QString>
#include <QStringList>

namespace mirelo {

// One contact of the address book as a line of `ContactLines` / contacts.list:
// the name and the six fields after it, each followed by ";", no quoting.
struct Contact {
    enum Field { Name, EMail, Web, Birthday, Residence, Phone, Info };
    static constexpr int kFieldCount = 7;

    // Always at least kFieldCount entries. A ";" inside a field starts a new one
    // on reading, so a line can give more: they stay while the program runs and
    // are not written again.
    QStringList fields = QStringList(kFieldCount);

    const QString& field(Field f) const { return fields.at(f); }
    QString& field(Field f) { return fields[f]; }
};

// Reads one line: the name is the text before the first ";", every later piece
// ended by ";" is the next field, text after the last ";" is dropped. A line with
// no ";" at all gives a contact whose fields are all empty.
Contact ParseContactLine(const QString& line);

// The line written for a contact: exactly the seven fields, each followed by ";";
// a line break inside a field becomes a blank.
QString FormatContactLine(const Contact& contact);

} // namespace mirelo
