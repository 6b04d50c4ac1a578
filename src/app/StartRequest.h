#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mirelo {

// What a start of the program asks besides the window: "mailto:" addresses and
// message files, from the command line (options and the program name left out;
// a file named relative to the start's directory made absolute, because a
// running window that takes the request has a directory of its own).
QStringList StartRequests(const QStringList& arguments);

// The message a second start sends to the window holding the profile: "raise",
// one "open" line per request, an empty line at the end.
QByteArray EncodeStartMessage(const QStringList& requests);

// Reads a start message as it arrives. Returns true once it is whole (requests
// set; none for a message that is not a start's); false while more is to come. `tooLong` is set when the buffer passes
// what a start message can hold: the caller drops the connection.
bool DecodeStartMessage(const QByteArray& buffer, QStringList* requests, bool* tooLong);

} // namespace mirelo
