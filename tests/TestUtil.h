#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

namespace testutil {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A file of tests/data/.
inline QString fixture(const QString& name)
{
    return qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/tests/data/" + name;
}

} // namespace testutil
