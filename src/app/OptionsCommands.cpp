// The options command and the address book command of the main window.
#include "accounts/AccountStore.h"
#include "accounts/Keyring.h"
#include "addressbook/TAdBookForm.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "app/TOptionsForm.h"
#include "ui/ViewStyleUi.h"
#include "lang/Lang.h"
#include "util/IniFile.h"
#include "util/Paths.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>

namespace mirelo {

void TMainForm::setupOptionsCommands()
{
    connect(actOptions, &QAction::triggered, this, &TMainForm::actOptionsExecute);
    connect(actAdressBook, &QAction::triggered, this, &TMainForm::actAdressBookExecute);
}

void TMainForm::actAdressBookExecute()
{
    // Without an address book window the command does nothing.
    if (!AdBookForm)
        return;
    // show() alone would leave a window that is already open behind the others, so it is also
    // raised and given the focus.
    AdBookForm->show();
    AdBookForm->raise();
    AdBookForm->activateWindow();
}

void TMainForm::actOptionsExecute()
{
    // Read once, so the keyring state, the options file and the account file below all belong to
    // the same profile.
    const QString profile = GetProfileDir();
    // 1.
    TOptionsForm form(this);
    // 2. Sorted by name, as the original platform's directory listing came.
    const QStringList langs =
        QDir(DataDir() + QStringLiteral("Lang")).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    form.cboLang->addItems(langs);
    // Stays -1 when no listed file matches the language in use. The box then has no current entry,
    // and unless the user picks one, the saving code leaves the Lang key as it was.
    int selected = -1;
    for (int i = 0; i < langs.size() && selected < 0; ++i)
        if (langs[i].compare(LangFile(), Qt::CaseInsensitive) == 0)
            selected = i;
    form.cboLang->setCurrentIndex(selected);
    // 3., 4.
    form.setRgMainIndex(NeedTray ? 0 : 1);
    // The form is filled from the running values here, while the saving code writes to the files
    // only; LoadOptions at the end brings the two together.
    form.chkQMActive->setChecked(QMActive);
    form.seQMSec->setValue(QMInterval);
    // 5.
    for (const MailBox& box : Mails) {
        // Giving the list as the parent both appends the item and hands over its ownership, so it
        // is never deleted here.
        auto* item = new QListWidgetItem(box.name, form.lstAva);
        // The check box carries the account's useqm flag; the item's text is the account name,
        // which the saving code uses to find the account again.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(box.useqm ? Qt::Checked : Qt::Unchecked);
    }
    // 6., 7.
    form.setRgEditDefaultIndex(NewMsgFormat);
    // The three styles come from the live widgets, so the dialog opens with what is on screen now.
    form.SetViewStyle(TOptionsForm::TreeGroup, ViewStyleOf(tvwAcc));
    form.SetViewStyle(TOptionsForm::ListGroup, ViewStyleOf(lvwMsg));
    form.SetViewStyle(TOptionsForm::TextGroup, ViewStyleOf(txtMsg));
    // Beyond the original: where the passwords are kept.
    auto* chkKeyring = new QCheckBox(sKeyringOption, &form);
    chkKeyring->setObjectName(QStringLiteral("chkKeyring"));
    // Kept for the comparison after the dialog: the passwords are moved only when the box really
    // changed, not on every OK.
    const bool keyringWas = KeyringInUse(profile);
    chkKeyring->setChecked(keyringWas);
    form.AddToMainPage(chkKeyring);
    // Beyond the original: the purge question's "do not ask again" can be taken back.
    auto* chkAskPurge = new QCheckBox(sPurgeAskOption, &form);
    chkAskPurge->setObjectName(QStringLiteral("chkAskPurge"));
    // A missing key reads as true, so the question is asked until the user has turned it off.
    chkAskPurge->setChecked(IniFile(ConfigFilePath(profile)).readBool(QStringLiteral("Options"), QStringLiteral("Ask_Purge"), true));
    form.AddToMainPage(chkAskPurge);
    // 8.
    const int result = ExecOptionsForm ? ExecOptionsForm(form) : form.exec();
    // A cancelled dialog leaves here, before anything is written. The form is a local object and
    // takes its two added check boxes with it.
    if (result != QDialog::Accepted)
        return;
    // 9.
    QString error;
    {
        // This block ends the life of both file objects before the keyring step and LoadOptions
        // run.
        IniFile config(ConfigFilePath(profile));
        const QString options = QStringLiteral("Options");
        // Index -1 means no language was chosen; writing then would replace the stored name with
        // an empty one.
        if (form.cboLang->currentIndex() >= 0)
            config.writeString(options, QStringLiteral("Lang"), form.cboLang->currentText());
        // The two keys are opposites of one choice: index 0 stores Need_Tray true and Need_Task
        // false, index 1 the reverse. Any other index stores false for both.
        config.writeBool(options, QStringLiteral("Need_Tray"), form.rgMainIndex() == 0);
        config.writeBool(options, QStringLiteral("Need_Task"), form.rgMainIndex() == 1);
        config.writeBool(options, QStringLiteral("Ask_Purge"), chkAskPurge->isChecked());
        ViewOptions v;
        v.qmActive = form.chkQMActive->isChecked();
        v.qmInterval = form.seQMSec->value();
        // A negative index, meaning no button chosen, is stored as format 0.
        v.newMsgFormat = qMax(0, form.rgEditDefaultIndex());
        v.tree = form.GetViewStyle(TOptionsForm::TreeGroup);
        v.list = form.GetViewStyle(TOptionsForm::ListGroup);
        v.text = form.GetViewStyle(TOptionsForm::TextGroup);
        IniFile accounts(AccountFilePath(profile));
        accounts.setOwnerOnly(true);
        // Section numbers need not equal positions, so the position of an account in Mails is
        // turned into its section through this list.
        const QList<int> sections = AccountSectionNumbers(accounts);
        for (int i = 0; i < form.lstAva->count(); ++i) {
            const QListWidgetItem* item = form.lstAva->item(i);
            // The match goes by name, and it is the position in Mails, not the row in the list,
            // that picks the section to write.
            for (size_t a = 0; a < Mails.size(); ++a)
                if (Mails[a].name == item->text())
                    accounts.writeBool(AccountSection(sections, static_cast<int>(a)), QStringLiteral("useqm"), item->checkState() == Qt::Checked);
        }
        WriteViewOptions(config, v);
        // A failed write is reported but does not stop the rest: the account file, the keyring
        // step and LoadOptions still have their turn.
        if (!config.updateFile(&error))
            ui::ErrorBox(this, error);
        // The account file is written only when a flag changed it, and one that could not be read
        // is left alone rather than replaced by the little known here.
        if (accounts.isDirty() && !accounts.unreadable() && !accounts.updateFile(&error))
            ui::ErrorBox(this, error);
    }
    // Moving the passwords fails as a whole (no keyring daemon): they stay where they were.
    if (chkKeyring->isChecked() != keyringWas && !SetKeyringUse(chkKeyring->isChecked(), Mails, profile, &error))
        ui::ErrorBox(this, error);
    // 10., 11.
    LoadOptions();
}

} // namespace mirelo
