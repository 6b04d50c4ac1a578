#pragma once
// A virtual X display of the test's own, for what only a real window system
// shows (closing, focus, menus, the HTML engine's waits). Made before the
// application object: the test then runs on xcb.
#include <QByteArray>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

// What a test without Xvfb returns: CTest reads it as skipped (SKIP_RETURN_CODE),
// except under CI=true, where a missing Xvfb fails the test.
inline constexpr int kSkipCode = 77;

class XDisplay
{
public:
    XDisplay() = default;
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ~XDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Starts Xvfb on a display number it picks itself (-displayfd) and points
    // DISPLAY and QT_QPA_PLATFORM at it. 0 when started; else the code main returns.
    int start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
            std::fprintf(stderr, "%s: Xvfb is missing (scripts/setup.sh --tests)\n", ci ? "FAIL" : "SKIP");
            return ci ? 1 : kSkipCode;
        }
        int fds[2];
        if (::pipe(fds) != 0)
            return 1;
        const QByteArray program = xvfb.toLocal8Bit();
        const QByteArray fd = QByteArray::number(fds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            ::execl(program.constData(), "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x900x24", "-nolisten",
                    "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        while (!number.endsWith('\n') && ::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        ::close(fds[0]);
        if (m_pid < 0 || !number.endsWith('\n')) {
            std::fprintf(stderr, "FAIL: Xvfb did not start\n");
            return 1;
        }
        qputenv("DISPLAY", ':' + number.trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return 0;
    }

private:
    pid_t m_pid = 0;
};

} // namespace testutil
