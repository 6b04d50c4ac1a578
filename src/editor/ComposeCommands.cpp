// The editor's three ways out (send now, send later, save as) and its recovery
// file. The message is built by the core (editor/Compose); the window only
// gathers its rows, pages and list.
#include "ui/Dialogs.h"
#include "editor/Compose.h"
#include "editor/EditorCore.h"
#include "editor/Recovery.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlEditor.h"
#include "lang/Lang.h"
#include "net/CaFile.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "send/SendRun.h"
#include "send/TSendForm.h"
#include "store/MessageStore.h"
#include "util/Paths.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

namespace mirelo {

namespace {
// QTimer takes milliseconds: 60 * 1000 = 60000, so the recovery timer ticks once a minute.
constexpr int kRecoveryInterval = 60 * 1000;
} // namespace

// Connects the three commands and starts the recovery timer. RecoveryFile gets its name before the
// timer starts, because SaveRecovery returns at once while that name is empty. The client and the
// timer are children of the window and go with it.
void TEditMsgForm::setupComposing()
{
    lSMTP = new SmtpClient(this);
    connect(actSendNow, &QAction::triggered, this, &TEditMsgForm::actSendNowExecute);
    connect(actSendLater, &QAction::triggered, this, &TEditMsgForm::actSendLaterExecute);
    connect(actSaveAs, &QAction::triggered, this, &TEditMsgForm::actSaveAsExecute);
    RecoveryFile = NewRecoveryFile(GetProfileDir());
    auto* timer = new QTimer(this);
    timer->setInterval(kRecoveryInterval);
    connect(timer, &QTimer::timeout, this, &TEditMsgForm::SaveRecoveryWhenIdle);
    timer->start();
}

// Reads the window into one ComposeFields, used for building the message, for snapshots and for
// the recovery file. The account address is not filled in here; BuildMessage adds it. The page
// source is read only for the formats that use it and only if the page widget exists. Reading
// pageText selects the whole page, so it is done only on request and the periodic snapshots do not
// disturb the user's selection.
ComposeFields TEditMsgForm::GatherFields(bool withPageText)
{
    ComposeFields f;
    f.subject = HeaderValue(seSubject);
    f.to = HeaderValue(seTo);
    f.cc = HeaderValue(seCC);
    f.bcc = HeaderValue(seBCC);
    f.from = HeaderValue(seFrom);
    f.reply = HeaderValue(seReply);
    f.org = HeaderValue(seOrg);
    f.format = FormatTag();
    f.priority = PriorityTag();
    for (int i = 0; i < lvwAttach->topLevelItemCount(); ++i)
        f.attachments.append({lvwAttach->topLevelItem(i)->text(0), lvwAttach->topLevelItem(i)->text(1)});
    f.plainText = txtPlain->toPlainText();
    f.inReplyTo = InReplyTo;
    f.references = References;
    if (wbHTML && f.format != FormatText) {
        f.pageSource = wbHTML->source();
        if (withPageText && f.format == FormatTextHtml) {
            // The selection is left as it is.
            wbHTML->execCommand(QStringLiteral("selectall"));
            f.pageText = wbHTML->selectionText();
        }
    }
    return f;
}

// The reverse of GatherFields: puts stored fields back into the rows, list and pages. The old
// attachment rows are cleared first, so loading twice does not double them. UpdateActions comes
// last, when format, priority and list are all in place.
void TEditMsgForm::LoadFields(const ComposeFields& f)
{
    SetHeaderValue(seSubject, f.subject);
    SetHeaderValue(seTo, f.to);
    SetHeaderValue(seCC, f.cc);
    SetHeaderValue(seBCC, f.bcc);
    SetHeaderValue(seFrom, f.from);
    SetHeaderValue(seReply, f.reply);
    SetHeaderValue(seOrg, f.org);
    InReplyTo = f.inReplyTo;
    References = f.references;
    for (QAction* a : grpPriority->actions())
        if (a->data().toInt() == f.priority)
            actPri1Execute(a);
    lvwAttach->clear();
    for (const ComposeRow& r : f.attachments)
        AddAttachment(r.path, r.caption);
    txtPlain->setPlainText(f.plainText);
    if (f.format == FormatText) {
        actFormatText->setChecked(true);
        nbMsg->setCurrentIndex(0);
    } else {
        (f.format == FormatTextHtml ? actFormatTxtHTML : actFormatHTML)->setChecked(true);
        if (wbHTML)
            wbHTML->loadHtml(f.pageSource);
        nbMsg->setCurrentIndex(1);
    }
    UpdateActions();
}

// Turns local and quoted pictures into attachments before a message is built. It changes the
// window itself, the list and the page, so it has to run before BuildMessage, which reads both.
void TEditMsgForm::EmbedLocalImages()
{
    if (!wbHTML || FormatTag() == FormatText)
        return;
    HtmlContent page;
    const QString shown = wbHTML->source();
    page.html = shown;
    page.parts = PageParts;
    QList<ComposeRow> rows;
    for (int i = 0; i < lvwAttach->topLevelItemCount(); ++i)
        rows.append({lvwAttach->topLevelItem(i)->text(0), lvwAttach->topLevelItem(i)->text(1)});
    // Rows below this index are already in the list. With 2 listed and 3 afterwards, only row 2 is
    // added to the list, while all 3 captions go into the page's parts.
    const qsizetype listed = rows.size();
    // The qualifier is needed: inside the class the plain name would find this method and not the
    // free function.
    mirelo::EmbedLocalImages(page.html, rows);
    EmbedQuotedParts(page.html, PageParts, rows);
    // Both tests are needed: a quoted picture can take the row of a file already listed, which
    // changes the page without adding a row.
    if (rows.size() == listed && page.html == shown)
        return;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i >= listed)
            AddAttachment(rows[i].path, rows[i].caption);
        page.parts.insert(rows[i].caption, rows[i].path); // the page still shows them
    }
    wbHTML->loadContent(page);
}

// Fills TmpMsg from the window. Callers go on only when it returns true; on false the user has
// already seen the error.
bool TEditMsgForm::BuildMessage()
{
    const int priority = TmpMsg.priority();
    QString error;
    ComposeFields fields = GatherFields(true);
    // The message counts priority from 0 and ComposeFields from 1, so a stored 2 becomes 3. This
    // replaces the value GatherFields took from the menu.
    fields.priority = priority + 1;
    fields.account = Account.email;
    if (!mirelo::BuildMessage(fields, TmpMsg, &error)) {
        ui::ErrorBox(this, error);
        // A failed build may leave TmpMsg half filled, so it is emptied; the priority is put back
        // because the next attempt reads it from there.
        TmpMsg.clear();
        TmpMsg.setPriority(priority);
        return false;
    }
    return true;
}

// Ends the window after the message was filed. The flag is set before the recovery file is
// removed, so that SaveRecovery cannot write it again while the window closes.
void TEditMsgForm::finishComposed()
{
    m_closingOnPurpose = true;
    KeepGeometry = true;
    RemoveRecovery(RecoveryFile);
    TmpMsg.clear();
    close();
}

void TEditMsgForm::actSendLaterExecute()
{
    if (Account.name.isEmpty()) {
        ui::ErrorBox(this, QStringLiteral("The message has no account to be filed in."));
        return;
    }
    EmbedLocalImages();
    if (!BuildMessage())
        return;
    keepInLater();
}

// Files the TmpMsg that is already built, so it serves both send later and a failed send now. When
// filing fails the window stays open with its content.
void TEditMsgForm::keepInLater()
{
    QString error;
    if (!FileComposedMessage(TmpMsg, FolderDir(GetProfileDir(), Account.name, QStringLiteral("Later")),
                             LaterIdSource(TmpMsg), nullptr, &error)) {
        ui::ErrorBox(this, error);
        return;
    }
    Q_EMIT messageFiled();
    finishComposed();
}

void TEditMsgForm::actSendNowExecute()
{
    if (Account.name.isEmpty()) {
        ui::ErrorBox(this, QStringLiteral("The message has no account to be sent from."));
        return;
    }
    // Checked before the pictures are embedded, so a refused command leaves the page and list
    // untouched.
    if (lSMTP->isConnected()) {
        ui::ErrorBox(this, sAlreadyConn);
        return;
    }
    EmbedLocalImages();
    if (!BuildMessage())
        return;
    // The copy in Outbox carries the date the message went out with.
    TmpMsg.setDate(QDateTime::currentDateTime());
    // The form has no parent and may be gone when sending returns; the QPointer then reads null
    // and the form is not touched.
    QPointer<TSendForm> form = new TSendForm(lSMTP, nullptr);
    EditorSending = this;
    // Until the command ends the window stays (closeEvent, event), and the message
    // leaves it no other way.
    QPointer<TEditMsgForm> self(this);
    ++m_sending;
    actSendNow->setEnabled(false);
    actSendLater->setEnabled(false);
    // Runs on every return below, so the buttons come back after an error too. It holds its own
    // copy of self and does nothing if the window was destroyed during the send.
    const auto sent = qScopeGuard([this, self] {
        if (!self)
            return;
        --m_sending;
        actSendNow->setEnabled(true);
        actSendLater->setEnabled(true);
    });
    lSMTP->setSettings(SetSmtpAccount(Account, ConfiguredCaFile(GetProfileDir())));
    QString error;
    bool filed = false;
    QString fileError;
    // Handed to SendMessageNow to file the Outbox copy. filed starts false, so only a successful
    // filing lets the window close as sent.
    const auto file = [&] {
        filed = self && FileComposedMessage(TmpMsg, FolderDir(GetProfileDir(), Account.name, QStringLiteral("Outbox")),
                                            NowIdSource(TmpMsg), nullptr, &fileError);
    };
    const SendNowEnd end = SendMessageNow(*lSMTP, Account, GetProfileDir(), TmpMsg, *form, &error, file);
    // No member may be used before this test, as the window can be destroyed while the send runs.
    if (!self)
        return;
    if (form) {
        form->runReturned();
        form->finished();
    }
    EditorSending = nullptr;
    if (end == SendNowEnd::ConnectFailed) {
        ui::ErrorBox(this, error);
        return;
    }
    if (end == SendNowEnd::SendFailed) {
        // Not taken, so not filed as sent: it stays here, or waits in Later.
        if (ui::Ask(this, QMessageBox::Warning, QStringLiteral("Mirelo!"),
                    QStringLiteral("Failed: ") + error + QStringLiteral("\n\nKeep the message in Later, to send it later?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes)
            keepInLater();
        return;
    }
    if (!filed) {
        // The window stays with the message, so nothing of it is lost.
        ui::ErrorBox(this, QStringLiteral("The message was sent, but its copy could not be filed in Outbox: ")
                               + fileError);
        return;
    }
    Q_EMIT messageFiled();
    finishComposed();
}

// Writes the message to a chosen file and leaves the window open. An empty name means the dialog
// was cancelled. After a successful save the present content becomes the baseline, so IsModified
// returns false until the next edit.
void TEditMsgForm::actSaveAsExecute()
{
    const QString filter = QStringLiteral("Message Files (*.msg)");
    const QString chosen = ChooseSaveFile ? ChooseSaveFile(filter)
                                          : QFileDialog::getSaveFileName(this, QString(), QString(), filter);
    if (chosen.isEmpty())
        return;
    if (!BuildMessage())
        return;
    QString error;
    if (!SaveMessageAs(TmpMsg, SaveAsFileName(chosen), &error)) {
        ui::ErrorBox(this, error);
        return;
    }
    MarkUnmodified();
}

// --- recovery ----------------------------------------------------------------

QString TEditMsgForm::snapshot()
{
    const ComposeFields f = GatherFields();
    // Joined with a null character so that text moved between fields still shows: subject "ab"
    // with To "c" differs from "a" with "bc". The threading headers are left out and do not count
    // as a change.
    QStringList parts{f.subject, f.to, f.cc, f.bcc, f.from, f.reply, f.org, QString::number(f.format),
                      QString::number(f.priority), f.plainText, f.pageSource};
    for (const ComposeRow& r : f.attachments)
        parts << r.caption << r.path;
    return parts.join(QChar(0));
}

void TEditMsgForm::MarkUnmodified()
{
    m_baseline = snapshot();
    m_hasBaseline = true;
}

// Makes IsModified true whatever the window holds: a snapshot joins at least 11 parts and so has
// at least 10 separators, never equal to the empty baseline.
void TEditMsgForm::MarkUnsaved()
{
    m_baseline.clear();
    m_hasBaseline = true;
}

bool TEditMsgForm::IsModified()
{
    return m_hasBaseline && snapshot() != m_baseline;
}

void TEditMsgForm::SaveRecovery()
{
    // Not before the opening command filled the window, nor while it goes.
    if (!m_hasBaseline || m_closingOnPurpose || m_closing || RecoveryFile.isEmpty())
        return;
    const QString now = snapshot();
    // Skips content already written, and an untouched message that has no recovery file. Once
    // something was written, going back to the baseline is written too, so the file does not keep
    // the undone edit.
    if (now == m_lastRecovery || (now == m_baseline && m_lastRecovery.isEmpty() && !QFileInfo::exists(RecoveryFile)))
        return;
    QString error;
    // m_lastRecovery changes only after a successful write, so a failed one is tried again on a
    // later call.
    if (WriteRecovery(RecoveryFile, Account.name, GatherFields(), &error))
        m_lastRecovery = now;
    else
        statusBar()->showMessage(error);
}

} // namespace mirelo
