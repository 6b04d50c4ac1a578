// store, list, export, move: messages in an account's folders.
#include "cli/CliCommands.h"

#include "accounts/AccountStore.h"
#include "store/FolderListing.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"
#include "util/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

namespace mirelo::cli {

namespace {

// Resolves ACCOUNT and FOLDER of a message command; prints why not and returns false.
bool findFolder(const QString& profile, const QString& account, const QString& folder, QString* dir)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    if (const MailBox* box = accountNamed(mails, account); !box || !foldersUsable(*box))
        return false;
    // The folder must match a listed name exactly before a path is built from it. *dir is written
    // only on success.
    if (!SystemFolders().contains(folder)) {
        err() << "mirelo-cli: no folder \"" << folder << "\" (Inbox, Outbox, Later or Deleted)\n";
        return false;
    }
    *dir = FolderDir(profile, account, folder);
    return true;
}

// Checked against the folder's own list of names before the name is used to open or move files.
bool knownMessage(const QString& dir, const QString& name)
{
    if (MessageNames(dir).contains(name))
        return true;
    err() << "mirelo-cli: no message \"" << name << "\" in " << QDir::toNativeSeparators(dir) << '\n';
    return false;
}

} // namespace

// The arguments are account, folder, then the files; main() lets no fewer than three through. Each
// file stands alone: a failure is reported and makes the exit code 1, but the files after it are
// still stored. Standard output gets just the names of the stored messages.
int cmdStore(const QString& profile, const QStringList& args)
{
    QString dir;
    if (!findFolder(profile, args[0], args[1], &dir))
        return 1;
    EnsureDir(dir);
    // What a store killed midway left (a big message's temporary files).
    RemoveStaleWholeFileTemps(dir);
    const FolderSummaryBatch summaries; // once for all the files stored
    int rc = 0;
    for (const QString& file : args.mid(2)) {
        MailMessage m;
        QString error, name;
        // Loading and storing share error, and storing is skipped when loading fails, so the text
        // printed belongs to the step that failed.
        if (!m.loadWhole(file, &error, dir) || !StoreMessage(m, dir, QFileInfo(file).size(), &name, &error)) {
            err() << "mirelo-cli: " << file << ": " << error << '\n';
            rc = 1;
            continue;
        }
        out() << name << '\n';
    }
    return rc;
}

// Replaces one character by one blank, so "a\tb" becomes "a b" and the length stays. The Unicode
// line and paragraph separators are not in the control category and are tested by name.
QString oneLine(QString t)
{
    for (QChar& c : t)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return t;
}

int cmdList(const QString& profile, const QStringList& args)
{
    QString dir;
    if (!findFolder(profile, args[0], args[1], &dir))
        return 1;
    std::vector<MessageRow> rows = ListFolder(dir);
    const FolderSort sort = ReadFolderSort(AccountDir(profile, args[0]), args[1]);
    // A negative column means no stored sort, and the rows keep the order ListFolder() gave them.
    if (sort.column >= 0)
        SortRows(rows, sort.column, sort.ascending);
    // One row per line whatever a header holds: tabs, line breaks and every other
    // control character (a terminal's escapes among them) become blanks.
    const auto cell = oneLine;
    if (g_options.json) {
        // keys[i] names texts[i], so the order here must follow the order of the row's texts, and
        // the 7 in the loop must follow the length of this list.
        static const char* const keys[] = {"subject", "sender", "date", "size", "recipients", "priority", "messageId"};
        QJsonArray list;
        for (const MessageRow& r : rows) {
            QJsonObject o;
            for (int i = 0; i < 7; ++i)
                o.insert(QLatin1String(keys[i]), r.texts[i]);
            o.insert(QStringLiteral("icon"), r.icon);
            o.insert(QStringLiteral("name"), r.name());
            o.insert(QStringLiteral("refused"), r.refused);
            list.append(o);
        }
        printJson(list);
        return 0;
    }
    for (const MessageRow& r : rows) {
        // The texts come first, then icon, name and refused. Another text would shift those last
        // three columns for scripts that read by position.
        for (const QString& t : r.texts)
            out() << cell(t) << '\t';
        out() << r.icon << '\t' << cell(r.name()) << '\t' << cell(r.refused) << '\n';
    }
    return 0;
}

int cmdExport(const QString& profile, const QStringList& args)
{
    QString dir;
    // The order counts: knownMessage() looks in dir, which findFolder() has to fill first.
    if (!findFolder(profile, args[0], args[1], &dir) || !knownMessage(dir, args[2]))
        return 1;
    MailMessage m;
    QString error;
    if (!AssembleStoredMessage(m, dir, args[2], AssemblyPurpose::SaveOrShow, &error))
        return failed(error);
    if (!m.saveWhole(args[3], &error))
        return failed(error);
    NoteFolderChanged(QFileInfo(args[3]).absolutePath()); // a copy placed in a mail folder is listed there
    return 0;
}

int cmdMove(const QString& profile, const QStringList& args)
{
    QString from, to;
    // Both folders belong to the one account in args[0]. All checks pass before the target folder
    // is created, so a mistyped name leaves nothing behind.
    if (!findFolder(profile, args[0], args[1], &from) || !findFolder(profile, args[0], args[2], &to)
        || !knownMessage(from, args[3]))
        return 1;
    EnsureDir(to);
    const MoveResult r = MoveMessage(profile, args[3], args[0], args[1], args[0], args[2]);
    // Printed whatever became of the move; after a complete move it still turns the exit code into
    // 1.
    if (!r.noteError.isEmpty())
        err() << "mirelo-cli: " << r.noteError << '\n';
    if (r.nameTaken) {
        err() << "mirelo-cli: " << args[2] << " already holds a message named " << args[3] << "; nothing was moved\n";
        return 1;
    }
    // Part of the message may have moved by now; the files in kept are those still in the source
    // folder.
    if (!r.complete()) {
        err() << "mirelo-cli: these files could not be moved and stay in " << args[1] << ": "
              << r.kept.join(QStringLiteral(", ")) << '\n';
        return 1;
    }
    return r.noteError.isEmpty() ? 0 : 1;
}

} // namespace mirelo::cli
