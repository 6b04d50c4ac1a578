#pragma once
#include <QStringList>

#include <functional>

namespace mirelo {

class MainShell;

// The main window's commands on the selected message or folder: delete (to Deleted,
// or for good inside it), restore, save as, the source window and folder properties.
class MessageCommands
{
public:
    void actDeleteMsgExecute();
    void actRestoreExecute();
    void actSaveAsMsgExecute();
    void actViewSrcCodeExecute();
    void actFolderPropsExecute();

    // Where "Save as" writes; tests put their stand-in for the file dialog here.
    std::function<QString(const QString& proposed)> ChooseSaveMessageFile;

protected:
    explicit MessageCommands(MainShell& shell)
        : m_shell(shell)
    {
    }
    ~MessageCommands() = default;

private:
    void reportKeptFiles(const QStringList& kept, const QString& target);
    MainShell& m_shell;
};

} // namespace mirelo
