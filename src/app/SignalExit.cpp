/*
 * Carries a signal from its handler to the event loop through a socket pair: the handler writes
 * one byte to g_fds[0], the notifier on g_fds[1] reads it and emits exitRequested.
 */
#include "app/SignalExit.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelo {

namespace {
int g_fds[2] = {-1, -1};

void onSignal(int)
{
    const char b = 1;
    // Only async-signal-safe work here: wake the event loop.
    [[maybe_unused]] const auto n = ::write(g_fds[0], &b, 1);
}
} // namespace

SignalExit::SignalExit(QObject* parent)
    : QObject(parent)
{
    // The pair is made once and reused by a later object. If that fails, no handler is installed
    // and the signals keep their previous effect.
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char b;
        [[maybe_unused]] const auto n = ::read(g_fds[1], &b, 1);
        Q_EMIT exitRequested();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

SignalExit::~SignalExit()
{
    // With the default action back, a later signal ends the process at once.
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace mirelo
