// The main window's commands on the selected message or folder.
#include "store/MessageCommands.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "settings/Options.h"
#include "store/FolderListModel.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"
#include "store/TFolderPropsDialog.h"
#include "store/TSourceForm.h"
#include "ui/Dialogs.h"
#include "ui/MainShell.h"
#include "util/BoundedBuffer.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "util/WholeFile.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace mirelo {

namespace {
const QString kOptions = QStringLiteral("Options");
const QString kAskPurge = QStringLiteral("Ask_Purge"); // config: ask before deleting for good

// Asks before a message leaves Deleted for good, unless the user said not to ask again.
bool confirmPurge(QWidget* parent)
{
    // Only a stored false skips the question: a config without the key reads as true and asks.
    IniFile config(ConfigFilePath(GetProfileDir()));
    if (!config.readBool(kOptions, kAskPurge, true))
        return true;
    bool dontAsk = false;
    // No is the default button. The tick box counts only together with Yes, since any other answer
    // returns before the choice is stored.
    if (ui::AskWithCheck(parent, QStringLiteral("Mirelo!"), sPurgeAsk, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                         sDontAsk, &dontAsk)
        != QMessageBox::Yes)
        return false;
    if (dontAsk) {
        config.writeBool(kOptions, kAskPurge, false);
        QString error;
        // A setting that can't be saved is reported but doesn't stop the deletion the user just
        // agreed to. The question then comes again next time.
        if (!config.updateFile(&error))
            ui::ErrorBox(parent, error);
    }
    return true;
}
} // namespace

// Shared by delete and restore for a move that left files behind: names the target folder and the
// kept files, joined by commas.
void MessageCommands::reportKeptFiles(const QStringList& kept, const QString& target)
{
    ui::ErrorBox(m_shell.ShellWindow(), FormatMsg(sFilesNotMoved, {target, kept.join(QStringLiteral(", "))}));
}

void MessageCommands::actDeleteMsgExecute()
{
    // The row number is held for the whole command, as it is needed again after the list has been
    // refreshed without that row.
    const int k = m_shell.SelectedRow();
    const int account = m_shell.SelectedAccountIndex();
    const QString folder = m_shell.SelectedFolderName();
    if (k < 0 || account < 0 || folder.isEmpty())
        return;
    const QString accountName = m_shell.Accounts()[static_cast<size_t>(account)].name;
    const QString name = m_shell.ListedRows().row(k).name();
    if (folder == u"Deleted" && !confirmPurge(m_shell.ShellWindow()))
        return;
    // Comes after the question, so answering No leaves the read marker as it was, and before any
    // file is moved or removed.
    m_shell.StopReadMarker();
    if (folder != u"Deleted") {
        const QString target = FolderDir(GetProfileDir(), accountName, QStringLiteral("Deleted"));
        EnsureDir(target);
        // A name Deleted holds already (a message deleted before with the same
        // Message-ID) gives this one another name there, so the two never mix.
        MoveResult r;
        // The header file goes first. If it can't be moved, nothing else is, and r.kept names all
        // the message's files; if only a companion fails, the message is in Deleted and the kept
        // list names what stayed behind.
        MoveMessageToFreeName(GetProfileDir(), name, accountName, folder, accountName, QStringLiteral("Deleted"), &r);
        if (!r.complete())
            reportKeptFiles(r.kept, target);
        // Separate from the kept files: the message may have moved whole while its restore note
        // could not be written. A later restore without a note puts it in Inbox.
        if (!r.noteError.isEmpty())
            ui::ErrorBox(m_shell.ShellWindow(), r.noteError);
    } else {
        // Removes the restore note along with the header, body and attachment files.
        PurgeMessage(GetProfileDir(), accountName, name);
    }
    // Runs after a failed or partial move too, so the list shows what the folder now holds. The
    // selection comes second because k is a position to be applied to the refreshed list.
    m_shell.RefreshFolder();
    m_shell.SelectAfterRemoval(k);
}

// The source folder is fixed as Deleted and the selected folder isn't checked here, so the
// selected row must be one of Deleted's.
void MessageCommands::actRestoreExecute()
{
    const int k = m_shell.SelectedRow();
    const int account = m_shell.SelectedAccountIndex();
    if (k < 0 || account < 0)
        return;
    const QString accountName = m_shell.Accounts()[static_cast<size_t>(account)].name;
    const QString name = m_shell.ListedRows().row(k).name();
    // Read before the move, because a complete move out of Deleted removes the note. The answer is
    // Inbox, Outbox or Later, with Inbox for a missing note or another name.
    const QString folder = RestoreFolder(GetProfileDir(), accountName, name);
    const QString target = FolderDir(GetProfileDir(), accountName, folder);
    EnsureDir(target);
    MoveResult r;
    // If the target folder already has files named "x", the message arrives there as "x_2".
    MoveMessageToFreeName(GetProfileDir(), name, accountName, QStringLiteral("Deleted"), accountName, folder, &r);
    // The note error needs no check here: a note is written only when the target is Deleted, which
    // RestoreFolder never returns.
    if (!r.complete())
        reportKeptFiles(r.kept, target);
    m_shell.RefreshFolder();
    m_shell.SelectAfterRemoval(k);
}

void MessageCommands::actSaveAsMsgExecute()
{
    const int k = m_shell.SelectedRow();
    const QString dir = m_shell.SelectedFolderDir();
    if (k < 0 || dir.isEmpty())
        return;
    const QString name = m_shell.ListedRows().row(k).name();
    QString path = ChooseSaveMessageFile
        ? ChooseSaveMessageFile(name)
        : QFileDialog::getSaveFileName(m_shell.ShellWindow(), QString(), name, QStringLiteral("E-mail messages (*.msg *.eml)"));
    if (path.isEmpty())
        return;
    // "letter" becomes "letter.msg", while "letter.eml" keeps its ending.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".msg");
    MailMessage m;
    QString error;
    // Leaves out the program's Size, Attach and Unread fields. Attachments are only referred to at
    // this point and are read during the save, so that can still fail on one of them.
    if (!AssembleStoredMessage(m, dir, name, AssemblyPurpose::SaveOrShow, &error)) {
        ui::ErrorBox(m_shell.ShellWindow(), error);
        return;
    }
    if (!m.saveWhole(path, &error))
        ui::ErrorBox(m_shell.ShellWindow(), error);
    NoteFolderChanged(QFileInfo(path).absolutePath()); // a copy placed in a mail folder is listed there
}

void MessageCommands::actViewSrcCodeExecute()
{
    const int k = m_shell.SelectedRow();
    const QString dir = m_shell.SelectedFolderDir();
    if (k < 0 || dir.isEmpty())
        return;
    MailMessage m;
    QString error;
    if (!AssembleStoredMessage(m, dir, m_shell.ListedRows().row(k).name(), AssemblyPurpose::SaveOrShow, &error)) {
        ui::ErrorBox(m_shell.ShellWindow(), error);
        return;
    }
    // Only what the window shows is made: writing stops once that much is there.
    BoundedBuffer start(kShownSourceBytes);
    // A full buffer also makes writing fail, but then there is enough to show. Only a failure
    // without overflow is a real error.
    if (!m.writeTo(&start, &error) && !start.overflowed()) {
        ui::ErrorBox(m_shell.ShellWindow(), error);
        return;
    }
    // Created with new because show() returns at once and the window has to outlive this call.
    auto* source = new TSourceForm(m_shell.ShellWindow());
    source->setObjectName(QStringLiteral("SourceForm"));
    source->setWindowTitle(FormatMsg(sSrcCapt, {m_shell.ListedRows().row(k).texts[0]}));
    source->SetSourceStart(start.data(), start.overflowed());
    source->show();
}

void MessageCommands::actFolderPropsExecute()
{
    const int account = m_shell.SelectedAccountIndex();
    const QString caption = m_shell.SelectedFolderCaption();
    if (account < 0 || caption.isEmpty())
        return;
    const QString accountName = m_shell.Accounts()[static_cast<size_t>(account)].name;
    // The caption is for display; paths and the stored sort settings use the folder name derived
    // from it.
    const QString folder = SysFolderName(caption);
    const QString path = FolderDir(GetProfileDir(), accountName, folder);
    TFolderPropsDialog dialog(accountName + u'\\' + caption, m_shell.ShellWindow());
    dialog.lblName->setText(caption);
    dialog.lblDisc->setText(FolderDescription(caption));
    // Drops the "/" that FolderDir puts at the end.
    dialog.edPlaces->setText(QDir::toNativeSeparators(path.chopped(1)));
    dialog.edSize->setText(SizeToStr(GetFolderSize(path)));
    const QString accountDir = AccountDir(GetProfileDir(), accountName);
    const FolderSort sort = ReadFolderSort(accountDir, folder);
    // Entry 0 stands for column -1, the value read when no sort is stored, so column 2 selects
    // entry 3. A stored column beyond the list is clamped to the last entry.
    dialog.cboSortType->setCurrentIndex(qBound(0, sort.column + 1, dialog.cboSortType->count() - 1));
    (sort.ascending ? dialog.rbAB : dialog.rbBA)->setChecked(true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    // Reverses the shift by one: entry 0 is stored as -1, entry 3 as column 2.
    if (!WriteFolderSort(accountDir, folder, {dialog.cboSortType->currentIndex() - 1, dialog.rbAB->isChecked()}, &error))
        ui::ErrorBox(m_shell.ShellWindow(), error);
}

} // namespace mirelo
