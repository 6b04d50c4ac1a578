#pragma once
#include <QString>

namespace mirelo {

struct MailtoRequest;
class TEditMsgForm;
class TMainForm;
class TViewMsgForm;

// A "mailto:" address: an editor for the selected account (the first one when
// none is selected) with the address's receivers, subject and text.
TEditMsgForm* OpenMailtoEditor(TMainForm& main, const MailtoRequest& request, QString* error);

// A message file shown in a view window without storing it in the profile: a
// whole message (".eml", or a ".msg" holding a body) is taken apart into a
// temporary folder that goes with the window; a stored header file (".msg")
// is shown with its companion files where it lies.
TViewMsgForm* OpenMessageFileView(TMainForm& main, const QString& path, QString* error);

// One request of a start (StartRequests): a "mailto:" address or a message
// file. False with the reason when it cannot be done.
bool OpenStartRequest(TMainForm& main, const QString& request, QString* error);

} // namespace mirelo
