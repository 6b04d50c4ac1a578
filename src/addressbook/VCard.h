#pragma once
#include "addressbook/ContactLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace mirelo {

// vCard files (3.0 and 4.0, one or many cards) to and from contacts:
// FN (else N) is the name, then EMAIL, URL, BDAY, ADR, TEL and NOTE, the first
// of each. contacts.list cannot hold line breaks nor ";" inside a field, so a
// read card has them as blanks and ","; an address's parts are joined by ", ".
QList<Contact> ReadVCards(const QByteArray& data);
// Cards of the given version (3 or 4), UTF-8, CR LF, lines folded at 75 bytes.
QByteArray WriteVCards(const QList<Contact>& contacts, int version = 3);

} // namespace mirelo
