/*
 * Builds, writes and removes the desktop entry that makes a login session start the program with
 * one profile. The text is made first, with the program's path absolute and the profile's path
 * cleaned, and an empty text means that no entry can be written. Writing and removing take the
 * file's path from the same function, so they meet at one file while the environment stays the
 * same.
 */
#include "app/Autostart.h"

#include "util/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace mirelo {

namespace {
// One argument of an Exec key: quoted when it holds a reserved character, with
// the quoting's own escapes, then "%" doubled and "\" escaped as the key's
// string value asks.
QString execArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    // An empty argument has to appear as a pair of quotes, or it would vanish from the command
    // line.
    bool quote = arg.isEmpty();
    for (const QChar c : arg)
        quote = quote || reserved.contains(c);
    QString out;
    if (quote) {
        out += u'"';
        for (const QChar c : arg) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    } else {
        out = arg;
    }
    out.replace(u'%', QStringLiteral("%%"));
    // Doubling the backslashes comes last because it must also cover those the quoting added:
    // "/opt/a $b" is first quoted with "\$" and ends up in the file with "\\$".
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

// A line break in a path would end the Exec line and let the rest be read as another key.
bool hasControl(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}
} // namespace

QString AutostartEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/mirelo.desktop");
}

QString AutostartEntryText(const QString& programPath, const QString& profileDir)
{
    QString profile = QDir::cleanPath(profileDir);
    const QString program = QFileInfo(programPath).absoluteFilePath();
    if (hasControl(program) || hasControl(profile))
        return {};
    // Both values go in with one arg call: with chained calls, a "%2" inside the program's path
    // would be taken for the second place marker.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Mirelo!\n"
                          "Comment=Mail client\n"
                          "Exec=%1 --profile %2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program), execArgument(profile));
}

bool WriteAutostartEntry(const QString& programPath, const QString& profileDir, QString* error)
{
    const QString text = AutostartEntryText(programPath, profileDir);
    const QString path = AutostartEntryPath();
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": the program's or the profile's path holds a control character").arg(path);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder of \"%1\"").arg(path);
        return false;
    }
    return WriteWholeFile(path, text.toUtf8(), error);
}

bool RemoveAutostartEntry(QString* error)
{
    QFile f(AutostartEntryPath());
    // An entry that is not there counts as removed, so the call can be repeated.
    if (!f.exists() || f.remove())
        return true;
    if (error)
        *error = QStringLiteral("Cannot remove \"%1\": %2").arg(f.fileName(), f.errorString());
    return false;
}

} // namespace mirelo
