#pragma once

class QCompleter;
class QLineEdit;

namespace mirelo {

// Completes the address being typed into an address row (the text after the
// last ",") from the address book's names and addresses; a choice replaces
// only that address. Returns the completer (owned by the edit).
QCompleter* AttachAddressCompleter(QLineEdit* edit);

} // namespace mirelo
