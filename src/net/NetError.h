#pragma once
#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QString>

namespace mirelo {

// A failed network step. What we were doing and why stay apart from the server's
// own words, which are untrusted text and shown as such.
struct NetError {
    QString what;        // the step and the server: "RETR 17 on pop.example.org:995"
    QString reason;      // our description: "the server refused it", "no answer within 120 s"
    QString serverReply; // the server's reply as received, empty when there was none

    bool isEmpty() const { return what.isEmpty() && reason.isEmpty(); }

    // The text of an error box.
    QString text() const
    {
        QString t = what + QStringLiteral(": ") + reason;
        if (!serverReply.isEmpty())
            t += u'\n' + FormatMsg(sNetServerReply, {serverReply});
        return t;
    }
};

} // namespace mirelo
