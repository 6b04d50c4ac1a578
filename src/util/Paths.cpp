/*
 * Works out the directories the program reads from and the one that holds the profile, each made
 * absolute and ended with "/". Two function-local statics carry the state: a program directory set
 * by hand, which outranks the probes of the disk, and the profile directory, empty until
 * SetProfileDir is given one. ResolveProfileDir finds and creates a directory but does not store
 * it, so its result has to go through SetProfileDir before GetProfileDir can return it.
 */
#include "util/Paths.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Funcs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mirelo {

namespace {
// A relative path is taken from the current directory and ".." is folded: "a/../b" in /x gives
// "/x/b/". The root already ends in "/" and gets no second one.
QString withSlash(QString d)
{
    d = QDir::cleanPath(QDir(d).absolutePath());
    if (!d.endsWith(u'/'))
        d += u'/';
    return d;
}

QString& programDirOverride()
{
    static QString dir;
    return dir;
}

QString& profileDir()
{
    static QString dir;
    return dir;
}

bool isWritableDir(const QString& dir)
{
    const QFileInfo fi(dir);
    return fi.isDir() && fi.isWritable();
}
} // namespace

QString ProgramDir()
{
    if (!programDirOverride().isEmpty())
        return programDirOverride();
    return withSlash(QCoreApplication::applicationDirPath());
}

void SetProgramDir(const QString& dir)
{
    programDirOverride() = dir.isEmpty() ? QString() : withSlash(dir);
}

namespace {
// The program directory when `probe` is there, else the installed place.
QString besideOrInstalled(const QString& probe, const char* installedFromBin)
{
    const QString program = ProgramDir();
    // An override wins without a probe, so a directory set by hand never falls through to an
    // installed copy.
    if (!programDirOverride().isEmpty() || QFileInfo::exists(program + probe))
        return program;
    const QString installed = withSlash(program + QString::fromUtf8(installedFromBin));
    // With the probe in neither place the program directory is returned, so the result is not
    // empty.
    return QFileInfo::exists(installed + probe) ? installed : program;
}
} // namespace

QString DataDir()
{
    return besideOrInstalled(QStringLiteral("Lang"), MIRELO_DATA_FROM_BIN);
}

QString ModuleDir()
{
    return besideOrInstalled(QStringLiteral("mirelo_html.so"), MIRELO_MODULE_FROM_BIN);
}

QString ResolveProfileDir(const QStringList& arguments, QString* error)
{
    QString chosen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--profile") {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                if (error)
                    *error = QStringLiteral("--profile needs a directory");
                return {};
            }
            // The loop runs on, so the last of several profile options wins.
            chosen = arguments[i + 1];
        } else if (a.startsWith(u"--profile=")) {
            chosen = a.mid(10);
        }
    }
    if (chosen.isEmpty())
        chosen = qEnvironmentVariable("MIRELO_PROFILE");
    if (chosen.isEmpty()) {
        // A "Profile" beside the program is used only when it is already there (a
        // portable or copied profile): a new one there would live in the build
        // tree, where a clean rebuild deletes the mail.
        const QString besideProgram = ProgramDir() + QStringLiteral("Profile");
        if (isWritableDir(besideProgram)) {
            chosen = besideProgram;
        } else {
            QString data = qEnvironmentVariable("XDG_DATA_HOME");
            // The XDG rules call a relative path here invalid, so it counts as unset.
            if (data.isEmpty() || QDir::isRelativePath(data))
                data = QDir::homePath() + QStringLiteral("/.local/share");
            chosen = data + QStringLiteral("/mirelo/Profile");
        }
    }
    const QString dir = withSlash(chosen);
    EnsureDir(dir);
    // Checked after the attempt to create it: a directory that was already there passes, a plain
    // file of that name does not.
    if (!QFileInfo(dir).isDir()) {
        if (error)
            *error = FormatMsg(sCannotCreateProfile, {dir});
        return {};
    }
    return dir;
}

QString GetProfileDir()
{
    return profileDir();
}

void SetProfileDir(const QString& dir)
{
    profileDir() = dir.isEmpty() ? QString() : withSlash(dir);
}

QStringList StripProfileArgument(const QStringList& arguments)
{
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--profile") {
            // Steps over the directory too, which would otherwise be left behind as an argument of
            // its own.
            ++i;
            continue;
        }
        if (arguments[i].startsWith(u"--profile="))
            continue;
        out.append(arguments[i]);
    }
    return out;
}

} // namespace mirelo
