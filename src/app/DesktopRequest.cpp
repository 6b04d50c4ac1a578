/*
 * Carries out what the program was asked to open at its start: a "mailto:" address becomes a
 * filled editor, and other requests are taken as the path of a message file and shown in a view
 * window. Both openers return null on failure and write the reason through the error pointer,
 * which must therefore not be null. The last method tells the desktop about new mail and brings
 * the main window forward when the notification is activated.
 */
#include "app/DesktopRequest.h"

#include "app/MailtoUrl.h"
#include "app/TMainForm.h"
#include "editor/EditorCore.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlEditor.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "receive/DesktopNotifier.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"
#include "viewer/TPreviewPane.h"
#include "viewer/TViewMsgForm.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace mirelo {

namespace {

// The temporary folder of a message shown from a file; it goes with its window.
class ShownFileFolder : public QObject
{
public:
    using QObject::QObject;
    // The folder is removed by this member's destructor. As the object is a child of the view
    // window, the files stay for as long as the window lives.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/mirelo-view-XXXXXX")};
};

// A stored header file holds the header block only; anything after its blank line is a body.
bool holdsBody(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return true; // the whole-message reader names the failure
    // A blank line as the very end of the file is no body: "A: b", a blank line and then the end
    // gives false, while one more byte after the blank line gives true. A file without a blank
    // line gives false as well.
    while (!f.atEnd()) {
        const QByteArray line = f.readLine(1 << 20);
        if (line == "\r\n" || line == "\n")
            return !f.atEnd();
    }
    return false;
}

} // namespace

TEditMsgForm* OpenMailtoEditor(TMainForm& main, const MailtoRequest& request, QString* error)
{
    // The index stays -1 when there are no accounts; NewEditor then decides, and a null editor is
    // reported as a missing account.
    int account = main.SelectedAccountIndex();
    if (account < 0 && !main.Mails.empty())
        account = 0;
    TEditMsgForm* editor = main.NewEditor(account);
    if (!editor) {
        *error = QStringLiteral("There is no account to write from: create an account first.");
        return nullptr;
    }
    editor->SetHeaderValue(seTo, request.to.join(QStringLiteral(", ")));
    editor->SetHeaderValue(seCC, request.cc.join(QStringLiteral(", ")));
    editor->SetHeaderValue(seBCC, request.bcc.join(QStringLiteral(", ")));
    editor->SetHeaderValue(seSubject, request.subject);
    // Plain and HTML views both get the text, so it is there whichever one is used. With an empty
    // body neither is touched.
    if (!request.body.isEmpty()) {
        const QStringList lines = request.body.split(u'\n');
        editor->txtPlain->setPlainText(request.body);
        // A link's text is text: nothing in it becomes markup.
        QStringList escaped;
        for (const QString& l : lines)
            escaped.append(l.toHtmlEscaped());
        if (editor->wbHTML)
            editor->wbHTML->loadHtml(TextLinesToHtmlPage(escaped));
    }
    return editor;
}

TViewMsgForm* OpenMessageFileView(TMainForm& main, const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("\"%1\" is not a message file.").arg(path);
        return nullptr;
    }
    auto* view = new TViewMsgForm(&main);
    view->setAttribute(Qt::WA_DeleteOnClose);
    QString folder, name;
    // A header-only ".msg" is read where it lies, so that its companion files are found beside it.
    // Only the last suffix is cut from the name: "a.b.msg" gives "a.b".
    if (info.suffix().compare(u"msg", Qt::CaseInsensitive) == 0 && !holdsBody(path)) {
        folder = info.absolutePath() + u'/';
        name = info.completeBaseName();
    } else {
        auto* shown = new ShownFileFolder(view);
        MailMessage m;
        if (!shown->dir.isValid()) {
            *error = QStringLiteral("Cannot make a temporary folder to show \"%1\": %2").arg(path, shown->dir.errorString());
        } else if (m.loadWhole(path, error)) {
            folder = shown->dir.path() + u'/';
            // An empty folder is the mark of failure for the check below, so a message that was
            // only partly stored is not shown.
            if (!StoreMessage(m, folder, info.size(), &name, error))
                folder.clear();
        }
        if (folder.isEmpty()) {
            // The view was never shown, so WA_DeleteOnClose would not free it. Deleting it also
            // takes its child, the temporary folder, along.
            delete view;
            return nullptr;
        }
    }
    // The message is loaded into a pane that is never shown, and the window then takes its content
    // from there. The pane ends with this method.
    TPreviewPane pane;
    pane.ShowMessage(folder, name);
    view->CopyFrom(pane);
    view->setWindowTitle(view->windowTitle() + QStringLiteral(" — ") + ShownText(info.fileName()));
    view->ShowWindow();
    return view;
}

bool OpenStartRequest(TMainForm& main, const QString& request, QString* error)
{
    if (IsMailtoUrl(request)) {
        MailtoRequest r;
        return ParseMailtoUrl(request, &r, error) && OpenMailtoEditor(main, r, error);
    }
    return OpenMessageFileView(main, request, error) != nullptr;
}

} // namespace mirelo

namespace mirelo {

void TMainForm::NotifyNewMail(const QList<QPair<QString, int>>& accounts)
{
    // Zero turns notifications off, a negative value means the user has not chosen, and a positive
    // one notifies without asking whether a service is there.
    if (QMNotify == 0)
        return;
    // Made at the first need and kept, so the activated signal is connected just once.
    if (!Notifier) {
        Notifier = new DesktopNotifier(this);
        connect(Notifier, &DesktopNotifier::activated, this, [this] {
            show();
            // Only the minimized bit is cleared, so a maximized window comes back maximized.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            raise();
            activateWindow();
        });
    }
    // Not set: only where a service would show it.
    if (QMNotify < 0 && !Notifier->serviceAvailable())
        return;
    QStringList names, lines;
    for (const auto& [name, count] : accounts) {
        names.append(name);
        lines.append(name + QStringLiteral(": ") + FormatMsg(ssQMNew, {qint64(count)}));
    }
    // Two accounts "Home" and "Work" give the title "Home, Work" and a text with one line for
    // each, holding its count.
    Notifier->notify(names.join(QStringLiteral(", ")), lines.join(u'\n'));
}

} // namespace mirelo
