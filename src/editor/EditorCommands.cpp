// The main window's commands that open an editor window: new message, reply,
// edit as new and feedback, and the offer to reopen recovered messages.
#include "editor/EditorCommands.h"

#include "ui/Dialogs.h"
#include "ui/MainShell.h"
#include "editor/Compose.h"
#include "editor/EditorCore.h"
#include "editor/Recovery.h"
#include "editor/ReplyForward.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlEditor.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "settings/Options.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "viewer/TPreviewPane.h"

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
    // Header texts are taken as the pane displays them. The plain sender and reply address come
    // from the parsed message instead, because a label may hold more than an address.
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
    // value(0) gives an empty entry when the message names no reply address, where indexing would
    // read past the end of the list.
    m.replyTo = p->MailMsg().replyTo().value(0);
    m.textLines = TextLines(p->BodyText());
    // pageHtml stays empty for a message that has only text; ReplyPage gets it in that state.
    if (p->HasHtmlBody())
        m.pageHtml = p->HtmlPage().html;
    return m;
}

void applyRows(TEditMsgForm* e, const HeaderRowValues& r)
{
    // All seven rows are written, so a field left empty in r also clears its row.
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
static TEditMsgForm* createEditor(MainShell& shell, int accountIndex)
{
    // The lower bound catches the negative index that stands for no selected account. Callers pass
    // the null on to their own caller, which must test it.
    if (accountIndex < 0 || accountIndex >= static_cast<int>(shell.Accounts().size()))
        return nullptr;
    QWidget* window = shell.ShellWindow();
    // The shell window is the parent, so Qt destroys an open editor together with it. Until then,
    // a command that gives up has to delete the editor itself.
    auto* editor = new TEditMsgForm(window);
    editor->AccountIndex = accountIndex;
    editor->Account = shell.Accounts()[accountIndex];
    editor->setWindowTitle(FormatMsg(sEditCapt, {editor->Account.name}));
    // Giving window as the context object ends the connection when either the editor or the window
    // is destroyed, so the lambda is not run for a window that is gone.
    QObject::connect(editor, &TEditMsgForm::messageFiled, window, [&shell] { shell.RefreshFolder(); });
    return editor;
}

static void showEditor(TEditMsgForm* editor)
{
    // Shown first, since raising and activating act on a visible window: raise puts it on top,
    // activateWindow asks for the keyboard focus.
    editor->show();
    editor->raise();
    editor->activateWindow();
}

TEditMsgForm* EditorCommands::NewEditor(int accountIndex)
{
    TEditMsgForm* editor = createEditor(m_shell, accountIndex);
    if (!editor)
        return nullptr;
    showEditor(editor);
    // An empty list makes a page with an empty body. The load result is not used here, so the
    // window stays open either way, unlike in actNewMsgExecute.
    if (editor->wbHTML)
        editor->wbHTML->loadHtml(TextLinesToHtmlPage({}));
    // Comes last, so that filling the window does not count as the user's own change.
    editor->MarkUnmodified();
    return editor;
}

TEditMsgForm* EditorCommands::actNewMsgExecute()
{
    const int a = m_shell.SelectedAccountIndex();
    TEditMsgForm* e = createEditor(m_shell, a);
    if (!e)
        return nullptr;
    // A reference into the editor, so it must not be used after the delete below.
    const MailBox& box = e->Account;
    applyRows(e, OpeningRows(OpenKind::New, box, {}, sNoSpec, QString()));
    QStringList lines;
    ExpandTemplate(lines, box, false, {});
    e->txtPlain->setPlainText(lines.join(u'\n'));
    // The page is loaded before the window is shown; if that fails the editor is deleted and the
    // user never sees it. An editor without an HTML surface skips the load and opens.
    if (e->wbHTML && !e->wbHTML->loadHtml(NewMessagePage(lines))) {
        delete e;
        return nullptr;
    }
    showEditor(e);
    // The options are read from the config file for each new message, so a changed format applies
    // from the next window on. Any value other than the two cases, FormatHtml included, opens as
    // HTML.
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
    // The function takes over e: after a failed load it deletes the editor and returns null, so a
    // caller must do nothing with e after this call.
    e->PageParts = page.parts;
    if (e->wbHTML && !e->wbHTML->loadContent(page)) {
        delete e;
        return nullptr;
    }
    // These openings start in the HTML format whatever the option for new messages says.
    e->actFormatHTML->setChecked(true);
    showEditor(e);
    e->MarkUnmodified();
    return e;
}

// Reply and edit as new: the editor of the selected row's account with the
// rows taken from the shown message; none without a selected row.
static TEditMsgForm* editorForShown(MainShell& shell, OpenKind kind, AnsweredMessage& m)
{
    if (shell.SelectedRow() < 0)
        return nullptr;
    TEditMsgForm* e = createEditor(shell, shell.SelectedAccountIndex());
    if (!e)
        return nullptr;
    // m is filled only on this path; when the function returns null the caller's m is still empty.
    m = shownMessage(shell.ShownPreview());
    applyRows(e, OpeningRows(kind, e->Account, m, sNoSpec, QString()));
    return e;
}

TEditMsgForm* EditorCommands::actReplyExecute()
{
    AnsweredMessage m;
    TEditMsgForm* e = editorForShown(m_shell, OpenKind::Reply, m);
    if (!e)
        return nullptr;
    QStringList lines;
    // The same expanded lines serve both the text page and the HTML page, so the two start with
    // the same wording.
    ExpandTemplate(lines, e->Account, true, m);
    e->txtPlain->setPlainText(lines.join(u'\n'));
    // The whole content is taken over and only its html replaced, so the parts belonging to the
    // quoted page stay with the reply.
    HtmlContent page = m_shell.ShownPreview()->HtmlPage();
    page.html = ReplyPage(lines, m.format, m.pageHtml);
    const MailMessage& original = m_shell.ShownPreview()->MailMsg();
    // Taken from the original message, not the labels, so that mail programs can thread the
    // answer. Without a message id value(0) leaves InReplyTo empty.
    e->InReplyTo = MessageIds(original.messageId()).value(0);
    e->References = AnswerReferences(original.references(), original.messageId());
    return finishOpening(e, page);
}

TEditMsgForm* EditorCommands::openAnswer(AnswerKind kind)
{
    TPreviewPane* preview = m_shell.ShownPreview();
    // The answer is built from the stored message, found by folder and name, so a preview that
    // shows no stored message has nothing to offer.
    if (m_shell.SelectedRow() < 0 || !preview || preview->ShownMessageName().isEmpty())
        return nullptr;
    return AnswerMessage(kind, m_shell.SelectedAccountIndex(), preview->ShownFolderDir(), preview->ShownMessageName());
}

TEditMsgForm* EditorCommands::AnswerMessage(AnswerKind kind, int accountIndex, const QString& folderDir,
                                            const QString& name)
{
    TEditMsgForm* e = createEditor(m_shell, accountIndex);
    if (!e)
        return nullptr;
    Answer answer;
    QString error;
    // The window only shows what the core made: the command line makes the same.
    if (!MakeAnswer(kind, e->Account, folderDir, name, RecoveryDir(GetProfileDir()), answer, &error)) {
        delete e;
        ui::ErrorBox(m_shell.ShellWindow(), error);
        return nullptr;
    }
    const ComposeFields& f = answer.fields;
    // The braces fill HeaderRowValues by position: subject, to, cc, bcc, from, reply, org.
    // Reordering that struct's fields would put values into the wrong rows.
    applyRows(e, {f.subject, f.to, f.cc, f.bcc, f.from, f.reply, f.org});
    e->InReplyTo = f.inReplyTo;
    e->References = f.references;
    // Hands the path to the editor; otherwise it would be lost when answer goes out of scope.
    e->ForwardFile = answer.tempFile;
    e->txtPlain->setPlainText(f.plainText);
    for (const ComposeRow& r : f.attachments)
        e->AddAttachment(r.path, r.caption);
    HtmlContent page;
    page.html = f.pageSource;
    page.parts = answer.pageParts;
    return finishOpening(e, page);
}

TEditMsgForm* EditorCommands::actReplyAllExecute()
{
    return openAnswer(AnswerKind::ReplyAll);
}

TEditMsgForm* EditorCommands::actForwardExecute()
{
    return openAnswer(AnswerKind::Forward);
}

TEditMsgForm* EditorCommands::actForwardAttachedExecute()
{
    return openAnswer(AnswerKind::ForwardAsAttachment);
}

TEditMsgForm* EditorCommands::actEditAsNewExecute()
{
    AnsweredMessage m;
    TEditMsgForm* e = editorForShown(m_shell, OpenKind::EditAsNew, m);
    if (!e)
        return nullptr;
    QStringList lines;
    HtmlContent page = m_shell.ShownPreview()->HtmlPage();
    // This call also fills lines, so it has to run before the text page is set from them.
    page.html = EditAsNewPage(m, &lines);
    e->txtPlain->setPlainText(lines.join(u'\n'));
    for (int i = 0; i < m_shell.ShownPreview()->lvwAttach->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_shell.ShownPreview()->lvwAttach->topLevelItem(i);
        // Column 1 holds the path and column 0 the caption, the reverse of the argument order.
        e->AddAttachment(item->text(1), item->text(0));
    }
    return finishOpening(e, page);
}

TEditMsgForm* EditorCommands::actFeedbackExecute()
{
    const QString support = SupportAddress(GetProfileDir());
    const int a = m_shell.SelectedAccountIndex();
    // Without an account there is nothing to send from, so the address goes to the desktop's mail
    // program. The null returned here does not mean a failure.
    if (a < 0) {
        const QUrl url(QStringLiteral("mailto:") + support);
        if (OpenExternalUrl)
            OpenExternalUrl(url);
        else
            QDesktopServices::openUrl(url);
        return nullptr;
    }
    TEditMsgForm* e = createEditor(m_shell, a);
    if (!e)
        return nullptr;
    applyRows(e, OpeningRows(OpenKind::Feedback, e->Account, {}, sNoSpec, support));
    const QStringList lines = FeedbackLines(e->Account, GetWindowsName());
    e->txtPlain->setPlainText(lines.join(u'\n'));
    HtmlContent page;
    page.html = FeedbackPage(lines);
    return finishOpening(e, page);
}

void EditorCommands::OfferRecoveredMessages()
{
    // Files that could not be read are named to the user but stay on disk, so they are reported
    // again at the next offer.
    QStringList unreadable;
    const QList<RecoveredMessage> found = ReadRecoveries(GetProfileDir(), &unreadable);
    for (const QString& f : std::as_const(unreadable))
        ui::ErrorBox(m_shell.ShellWindow(), FormatMsg(sRecoveryUnreadable, {f}));
    for (const RecoveredMessage& r : found) {
        int index = -1;
        // The recovery file knows its account by name only. The loop does not stop at a match, so
        // of two accounts with the same name the later one is used.
        for (size_t i = 0; i < m_shell.Accounts().size(); ++i)
            if (m_shell.Accounts()[i].name == r.account)
                index = static_cast<int>(i);
        const QString subject = r.fields.subject.isEmpty() ? sNoSpec : r.fields.subject;
        if (index < 0) {
            // The file is kept, so the message can still be offered once an account of that name
            // exists.
            ui::ErrorBox(m_shell.ShellWindow(), FormatMsg(sRecoveryNoAccount, {subject, r.account, r.file}));
            continue;
        }
        const auto answer = ui::Ask(m_shell.ShellWindow(), QMessageBox::Question, QStringLiteral("Mirelo!"),
                                    sRecoveryAsk + QStringLiteral("\n\n") + FormatMsg(sRecoveryAccount, {r.account})
                                        + u'\n' + FormatMsg(sRecoverySubject, {subject}) + QStringLiteral("\n\n")
                                        + sRecoveryOpenAgain,
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // Only "No" deletes the file. "Cancel" keeps it for a later offer, and both go on to the
        // next message.
        if (answer == QMessageBox::No)
            RemoveRecovery(r.file);
        if (answer != QMessageBox::Yes)
            continue;
        TEditMsgForm* e = createEditor(m_shell, index);
        showEditor(e);
        e->LoadFields(r.fields);
        // The order matters: the new editor's own recovery file is removed first, then the old
        // path takes its place. The other way round, this would delete the recovered copy.
        // Afterwards the message has one recovery file, not two.
        RemoveRecovery(e->RecoveryFile);
        e->RecoveryFile = r.file;
        // The recovered text exists only in the recovery file so far, so the window must not pass
        // for unmodified.
        e->MarkUnsaved();
    }
}

} // namespace mirelo
