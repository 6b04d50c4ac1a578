// The main window's account commands: new account, its properties, deleting it.
#include "app/TMainForm.h"

#include "accounts/AccountStore.h"
#include "accounts/TAccountForm.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "store/FolderSummary.h"
#include "ui/Dialogs.h"
#include "util/Funcs.h"
#include "util/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTreeWidget>

#include <sys/stat.h>

namespace mirelo {

namespace {

// Whether two paths name one directory (a case-only rename on a file system
// that ignores case).
bool sameInode(const QString& a, const QString& b)
{
    struct stat sa = {}, sb = {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The names of every account but the one at index: those the account's dialog refuses.
QStringList otherAccountNames(const MailBoxList& mails, size_t index)
{
    QStringList names;
    for (size_t k = 0; k < mails.size(); ++k)
        if (k != index)
            names.append(mails[k].name);
    return names;
}

} // namespace

int TMainForm::execAccountForm(TAccountForm& form)
{
    return ExecAccountForm ? ExecAccountForm(form) : form.exec();
}

void TMainForm::NewAccount()
{
    const QString profile = GetProfileDir();
    MailBox box;
    box.name = sNewAcc;
    box.pop3port = 0;
    box.smtpport = 0;
    box.pop3keeponsrv = false;
    Mails.push_back(box);
    const size_t index = Mails.size() - 1;

    TAccountForm form(this);
    form.IsNewAccount = true;
    form.ProfileDir = profile;
    form.AccountNames = otherAccountNames(Mails, index);
    form.edBoxName->setText(sNewAcc);
    const bool accepted = execAccountForm(form) == QDialog::Accepted;
    if (index >= Mails.size()) // the list changed under the dialog: leave it alone
        return;
    if (!accepted) {
        Mails.erase(Mails.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    form.CopyTo(Mails[index]);

    QString error;
    if (!CreateAccountFolders(profile, Mails[index].name, &error))
        ui::ErrorBox(this, error);
    BuildAccountTree();
    if (!SaveAccounts(Mails, profile, &error))
        ui::ErrorBox(this, error);
    ExpandTree();
}

void TMainForm::actBoxPropertiesExecute()
{
    if (IsNetworkBusy()) {
        ui::ErrorBox(this, sAlreadyConn);
        return;
    }
    QTreeWidgetItem* node = tvwAcc->currentItem();
    if (!node || !node->parent())
        return; // the root (or nothing) is selected
    const int i = SelectedAccountIndex();
    if (i < 0 || i >= static_cast<int>(Mails.size()))
        return;
    const QString profile = GetProfileDir();

    TAccountForm form(this);
    form.IsNewAccount = false;
    form.ProfileDir = profile;
    form.AccountNames = otherAccountNames(Mails, static_cast<size_t>(i));
    form.FillFrom(Mails[static_cast<size_t>(i)]);
    if (execAccountForm(form) != QDialog::Accepted || i >= static_cast<int>(Mails.size()))
        return;

    const QString oldName = Mails[static_cast<size_t>(i)].name;
    const QString newName = form.edBoxName->text();
    // A change of letter case alone renames the folder too: on a file system
    // that tells case apart the mail would otherwise stay under the old name.
    const bool renamed = oldName == newName || renameAccountFolder(oldName, newName);
    form.CopyTo(Mails[static_cast<size_t>(i)]);
    // Under the new name the account would not find its mail, or would take a folder not its own.
    if (!renamed)
        Mails[static_cast<size_t>(i)].name = oldName;

    BuildAccountTree();
    QString error;
    if (!SaveAccount(Mails, i, profile, &error))
        ui::ErrorBox(this, error);
    NoteFolderChanged(AccountDir(profile, Mails[static_cast<size_t>(i)].name)); // the search index follows the name
    ExpandTree();
}

bool TMainForm::renameAccountFolder(const QString& oldName, const QString& newName)
{
    const QString profile = GetProfileDir();
    QString from = AccountDir(profile, oldName);
    QString to = AccountDir(profile, newName);
    from.chop(1);
    to.chop(1);
    const QString kept = FormatMsg(sAccountKeepsName, {oldName});
    QString why;
    // The dialog refuses a bad new name; an old one from a hand-edited file may
    // be bad too: no folder of it was ever used, so the new name is taken.
    if (!IsValidAccountName(newName, &why)) {
        ui::ErrorBox(this, FormatMsg(sFolderNotRenamed, {from, to, why}) + kept);
        return false;
    }
    if (!IsValidAccountName(oldName, &why)) {
        ui::ErrorBox(this, FormatMsg(sFolderNotRenamed, {from, to, why}));
        return true;
    }
    const QFileInfo target(to);
    const QFileInfo source(from);
    // On a file system that ignores case, "a" already is the folder "A".
    const bool sameFolder = oldName.compare(newName, Qt::CaseInsensitive) == 0 && sameInode(from, to);
    if ((target.exists() || target.isSymLink()) && !sameFolder) {
        ui::ErrorBox(this, FormatMsg(sFolderRenameTaken, {from, to, to}) + kept);
        return false;
    }
    // No mail to leave behind: the new name is taken.
    if (!source.exists() && !source.isSymLink()) {
        ui::ErrorBox(this, FormatMsg(sFolderRenameMissing, {from, to, from}));
        return true;
    }
    if (!QDir().rename(from, to)) {
        ui::ErrorBox(this, FormatMsg(sFolderRenameFailed, {from, to}) + kept);
        return false;
    }
    return true;
}

void TMainForm::actDelBoxExecute()
{
    if (IsNetworkBusy()) {
        ui::ErrorBox(this, sAlreadyConn);
        return;
    }
    if (SelectedAccountIndex() < 0)
        return; // no account to ask about
    if (ui::Ask(this, QMessageBox::Question, QStringLiteral("Mirelo!"), sAreUSure,
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
        != QMessageBox::Ok)
        return;
    const QMessageBox::StandardButton keep =
        ui::Ask(this, QMessageBox::Question, QStringLiteral("Mirelo!"), sKeepMail,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (keep != QMessageBox::Yes && keep != QMessageBox::No)
        return;
    DeleteAccount(SelectedAccountIndex(), keep == QMessageBox::No);
}

void TMainForm::DeleteAccount(int index, bool deleteFolder)
{
    const QString profile = GetProfileDir();
    if (deleteFolder && index >= 0 && index < static_cast<int>(Mails.size())) {
        const QString name = Mails[static_cast<size_t>(index)].name;
        QString dir = AccountDir(profile, name);
        dir.chop(1);
        QString why;
        bool shared = false;
        for (size_t i = 0; i < Mails.size(); ++i)
            if (static_cast<int>(i) != index && Mails[i].name.compare(name, Qt::CaseInsensitive) == 0)
                shared = true;
        if (!IsValidAccountName(name, &why)) {
            // A bad name could point at "Mail" itself or outside it.
            ui::ErrorBox(this, FormatMsg(sAccountFolderNotDeleted, {name, why}));
        } else if (shared) {
            ui::ErrorBox(this, FormatMsg(sFolderShared, {dir}));
        } else if (QFileInfo(dir).isSymLink()) {
            QFile::remove(dir); // only the link: what it points at lies outside "Mail"
        } else if (QStringList kept; !DeleteDirTree(dir, &kept)) {
            ui::ErrorBox(this, FormatMsg(sFolderPartlyDeleted, {dir, kept.join(QStringLiteral(", "))}));
        }
    }
    if (!DeleteMailBoxAt(Mails, index))
        return;
    QString error;
    if (!SaveAccounts(Mails, profile, &error))
        ui::ErrorBox(this, error);
    NoteFolderChanged(AccountDir(profile, QString())); // the search index lets the account's mail go
    BuildAccountTree();
    ExpandTree();
}

} // namespace mirelo
