#pragma once
#include <QString>

namespace mirelo {

// config [Options] "CAFile" of the profile: extra trusted CAs for the TLS of
// both the POP3 and the SMTP connection.
QString ConfiguredCaFile(const QString& profileDir);

} // namespace mirelo
