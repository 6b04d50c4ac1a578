#pragma once
#include <QString>
#include <QUrl>

#include <functional>

namespace mirelo {

class MainShell;
class TEditMsgForm;
enum class AnswerKind;

// The main window's commands that open an editor window: new message, reply, edit as
// new and feedback, and the offer to reopen recovered messages.
class EditorCommands
{
public:
    // Opens an empty editor window for the account (actNewMsg); none for no account.
    TEditMsgForm* NewEditor(int accountIndex);
    TEditMsgForm* actNewMsgExecute();
    TEditMsgForm* actReplyExecute();
    TEditMsgForm* actEditAsNewExecute();
    // Reply to all and the two forwards of the shown message, built by the core (MakeAnswer).
    TEditMsgForm* actReplyAllExecute();
    TEditMsgForm* actForwardExecute();
    TEditMsgForm* actForwardAttachedExecute();
    // The same for a stored message of an account (a view window's message).
    TEditMsgForm* AnswerMessage(AnswerKind kind, int accountIndex, const QString& folderDir, const QString& name);
    TEditMsgForm* actFeedbackExecute();
    // Offers to reopen the messages of editors a crash or a kill left behind.
    void OfferRecoveredMessages();

    // Opens an address with the desktop (feedback without an account); tests stand in.
    std::function<void(const QUrl& url)> OpenExternalUrl;

protected:
    explicit EditorCommands(MainShell& shell)
        : m_shell(shell)
    {
    }
    ~EditorCommands() = default;

private:
    TEditMsgForm* openAnswer(AnswerKind kind);
    MainShell& m_shell;
};

} // namespace mirelo
