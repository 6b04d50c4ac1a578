// The main window's commands that open an editor window.
#include "app/TMainForm.h"
#include "editor/EditorCore.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlEditor.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QAction>

namespace mirelo {

TEditMsgForm* TMainForm::NewEditor(int accountIndex)
{
    if (accountIndex < 0 || accountIndex >= static_cast<int>(Mails.size()))
        return nullptr;
    auto* editor = new TEditMsgForm(this);
    editor->AccountIndex = accountIndex;
    editor->setWindowTitle(FormatMsg(sEditCapt, {Mails[accountIndex].name}));
    editor->show();
    editor->raise();
    editor->activateWindow();
    if (editor->wbHTML)
        editor->wbHTML->loadHtml(TextLinesToHtmlPage({}));
    return editor;
}

void TMainForm::setupEditorCommands()
{
    connect(actNewMsg, &QAction::triggered, this, [this] { NewEditor(SelectedAccountIndex()); });
}

} // namespace mirelo
