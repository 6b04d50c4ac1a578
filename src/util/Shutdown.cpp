/*
 * Keeps one atomic flag for waits that poll and one signal for waits with an event loop; until the
 * flag is cleared, only the first request emits the signal.
 */
#include "util/Shutdown.h"

#include <atomic>

namespace mirelo {

namespace {
std::atomic<bool> g_requested{false};
} // namespace

void RequestShutdown()
{
    if (g_requested.exchange(true))
        return;
    Q_EMIT ShutdownNotice::instance().requested();
}

bool ShutdownRequested()
{
    return g_requested.load();
}

void ClearShutdownRequest()
{
    g_requested = false;
}

ShutdownNotice& ShutdownNotice::instance()
{
    static ShutdownNotice notice;
    return notice;
}

} // namespace mirelo
