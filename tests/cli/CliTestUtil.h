#pragma once
// mirelo-cli as the command-line tests start it.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace clitest {

// What one run gave back; code -1 when it did not exit normally.
struct Result {
    int code;
    QByteArray out;
    QByteArray err;
};

inline QString program()
{
    return qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli");
}

// A profile of the user running the tests must not be reached: the profile
// comes only from the arguments.
inline void withoutProfileEnv(QProcess& p)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MIRELO_PROFILE"));
    p.setProcessEnvironment(env);
}

// Runs it to the end with input on its standard input.
inline Result run(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    withoutProfileEnv(p);
    p.start(program(), args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        qFatal("mirelo-cli did not finish");
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace clitest
