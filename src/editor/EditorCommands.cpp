// The main window's commands that open an editor window: new message, reply,
// edit as new and feedback, and the offer to reopen recovered messages.
#include "app/Dialogs.h"
#include "app/TMainForm.h"
#include "editor/Compose.h"
#include "editor/EditorCore.h"
#include "editor/Recovery.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlEditor.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "viewer/TPreviewPane.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>

namespace mirelo {

namespace {

// The shown message as the preview pane holds it.
AnsweredMessage shownMessage(TPreviewPane* p)
{
    AnsweredMessage m;
    m.subject = p->info_subject->text();
    m.from = p->info_from->text();
    m.to = p->info_to->text();
    m.reply = p->info_reply->text();
    m.cc = p->info_cc->text();
    m.bcc = p->info_bcc->text();
    m.org = p->info_org->text();
    m.date = p->info_date->text();
    m.format = p->FormatText();
    m.sender = p->MailMsg().from();
    m.replyTo = p->MailMsg().replyTo().value(0);
    m.textLines = TextLines(p->txtMsg->toPlainText());
    if (p->HasHtmlBody())
        m.pageHtml = p->HtmlPage().html;
    return m;
}

void applyRows(TEditMsgForm* e, const HeaderRowValues& r)
{
    e->SetHeaderValue(seSubject, r.subject);
    e->SetHeaderValue(seTo, r.to);
    e->SetHeaderValue(seCC, r.cc);
    e->SetHeaderValue(seBCC, r.bcc);
    e->SetHeaderValue(seFrom, r.from);
    e->SetHeaderValue(seReply, r.reply);
    e->SetHeaderValue(seOrg, r.org);
}

} // namespace

// An editor for the account, its caption set and its sending tied to the folder
// view; not shown yet.
static TEditMsgForm* createEditor(TMainForm* main, int accountIndex)
{
    if (accountIndex < 0 || accountIndex >= static_cast<int>(main->Mails.size()))
        return nullptr;
    auto* editor = new TEditMsgForm(main);
    editor->AccountIndex = accountIndex;
    editor->Account = main->Mails[accountIndex];
    editor->setWindowTitle(FormatMsg(sEditCapt, {editor->Account.name}));
    QObject::connect(editor, &TEditMsgForm::messageFiled, main, [main] { main->tvwAccClick(); });
    return editor;
}

static void showEditor(TEditMsgForm* editor)
{
    editor->show();
    editor->raise();
    editor->activateWindow();
}

TEditMsgForm* TMainForm::NewEditor(int accountIndex)
{
    TEditMsgForm* editor = createEditor(this, accountIndex);
    if (!editor)
        return nullptr;
    showEditor(editor);
    if (editor->wbHTML)
        editor->wbHTML->loadHtml(TextLinesToHtmlPage({}));
    editor->MarkUnmodified();
    return editor;
}

TEditMsgForm* TMainForm::actNewMsgExecute()
{
    const int a = SelectedAccountIndex();
    TEditMsgForm* e = createEditor(this, a);
    if (!e)
        return nullptr;
    const MailBox& box = e->Account;
    applyRows(e, OpeningRows(OpenKind::New, box, {}, sNoSpec, QString()));
    QStringList lines;
    ExpandTemplate(lines, box, false, {});
    e->txtPlain->setPlainText(lines.join(u'\n'));
    if (e->wbHTML && !e->wbHTML->loadHtml(NewMessagePage(lines))) {
        delete e;
        return nullptr;
    }
    showEditor(e);
    switch (ReadViewOptions(IniFile(ConfigFilePath(GetProfileDir()))).newMsgFormat) {
    case FormatText:
        e->actFormatText->setChecked(true);
        e->nbMsg->setCurrentIndex(0);
        e->UpdateActions();
        break;
    case FormatTextHtml:
        e->actFormatTextExecute(e->actFormatTxtHTML);
        break;
    default:
        e->actFormatTextExecute(e->actFormatHTML);
        break;
    }
    e->MarkUnmodified();
    return e;
}

// Loads the page of reply, edit as new and feedback and shows the window on the
// HTML page; the window goes unshown when the surface yields no page.
static TEditMsgForm* finishOpening(TEditMsgForm* e, const HtmlContent& page)
{
    e->PageParts = page.parts;
    if (e->wbHTML && !e->wbHTML->loadContent(page)) {
        delete e;
        return nullptr;
    }
    e->actFormatHTML->setChecked(true);
    showEditor(e);
    e->MarkUnmodified();
    return e;
}

// Reply and edit as new: the editor of the selected row's account with the
// rows taken from the shown message; none without a selected row.
static TEditMsgForm* editorForShown(TMainForm* main, TPreviewPane* preview, OpenKind kind, AnsweredMessage& m)
{
    if (main->SelectedRow() < 0)
        return nullptr;
    TEditMsgForm* e = createEditor(main, main->SelectedAccountIndex());
    if (!e)
        return nullptr;
    m = shownMessage(preview);
    applyRows(e, OpeningRows(kind, e->Account, m, sNoSpec, QString()));
    return e;
}

TEditMsgForm* TMainForm::actReplyExecute()
{
    AnsweredMessage m;
    TEditMsgForm* e = editorForShown(this, Preview, OpenKind::Reply, m);
    if (!e)
        return nullptr;
    QStringList lines;
    ExpandTemplate(lines, e->Account, true, m);
    e->txtPlain->setPlainText(lines.join(u'\n'));
    HtmlContent page = Preview->HtmlPage();
    page.html = ReplyPage(lines, m.format, m.pageHtml);
    return finishOpening(e, page);
}

TEditMsgForm* TMainForm::actEditAsNewExecute()
{
    AnsweredMessage m;
    TEditMsgForm* e = editorForShown(this, Preview, OpenKind::EditAsNew, m);
    if (!e)
        return nullptr;
    QStringList lines;
    HtmlContent page = Preview->HtmlPage();
    page.html = EditAsNewPage(m, &lines);
    e->txtPlain->setPlainText(lines.join(u'\n'));
    for (int i = 0; i < Preview->lvwAttach->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = Preview->lvwAttach->topLevelItem(i);
        e->AddAttachment(item->text(1), item->text(0));
    }
    return finishOpening(e, page);
}

TEditMsgForm* TMainForm::actFeedbackExecute()
{
    const QString support = SupportAddress(GetProfileDir());
    const int a = SelectedAccountIndex();
    if (a < 0) {
        const QUrl url(QStringLiteral("mailto:") + support);
        if (OpenExternalUrl)
            OpenExternalUrl(url);
        else
            QDesktopServices::openUrl(url);
        return nullptr;
    }
    TEditMsgForm* e = createEditor(this, a);
    if (!e)
        return nullptr;
    applyRows(e, OpeningRows(OpenKind::Feedback, e->Account, {}, sNoSpec, support));
    const QStringList lines = FeedbackLines(e->Account, GetWindowsName());
    e->txtPlain->setPlainText(lines.join(u'\n'));
    HtmlContent page;
    page.html = FeedbackPage(lines);
    return finishOpening(e, page);
}

void TMainForm::OfferRecoveredMessages()
{
    QStringList unreadable;
    const QList<RecoveredMessage> found = ReadRecoveries(GetProfileDir(), &unreadable);
    for (const QString& f : std::as_const(unreadable))
        ui::ErrorBox(this, FormatMsg(sRecoveryUnreadable, {f}));
    for (const RecoveredMessage& r : found) {
        int index = -1;
        for (size_t i = 0; i < Mails.size(); ++i)
            if (Mails[i].name == r.account)
                index = static_cast<int>(i);
        const QString subject = r.fields.subject.isEmpty() ? sNoSpec : r.fields.subject;
        if (index < 0) {
            ui::ErrorBox(this, FormatMsg(sRecoveryNoAccount, {subject, r.account, r.file}));
            continue;
        }
        const auto answer = ui::Ask(this, QMessageBox::Question, QStringLiteral("Mirelo!"),
                                    sRecoveryAsk + QStringLiteral("\n\n") + FormatMsg(sRecoveryAccount, {r.account})
                                        + u'\n' + FormatMsg(sRecoverySubject, {subject}) + QStringLiteral("\n\n")
                                        + sRecoveryOpenAgain,
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::No)
            RemoveRecovery(r.file);
        if (answer != QMessageBox::Yes)
            continue;
        TEditMsgForm* e = createEditor(this, index);
        showEditor(e);
        e->LoadFields(r.fields);
        RemoveRecovery(e->RecoveryFile);
        e->RecoveryFile = r.file;
        e->MarkUnsaved();
    }
}

void TMainForm::setupEditorCommands()
{
    connect(actNewMsg, &QAction::triggered, this, [this] { actNewMsgExecute(); });
    connect(actReply, &QAction::triggered, this, [this] { actReplyExecute(); });
    connect(actEditAsNew, &QAction::triggered, this, [this] { actEditAsNewExecute(); });
    connect(actFeedback, &QAction::triggered, this, [this] { actFeedbackExecute(); });
}

} // namespace mirelo
