// The window's index upkeep on a thread of its own.
#include "search/BackgroundIndex.h"

#include "search/SearchIndex.h"

#include <QtDebug>

namespace mirelo::search {

BackgroundIndex::BackgroundIndex(const QString& profileDir)
{
    if (!SearchIndexEnabled(profileDir))
        return;
    // One thread: the catch-ups run one after another, never two writers at once.
    m_pool.setMaxThreadCount(1);
    InstallIndexUpkeep(profileDir, [this](std::function<void()> work) { m_pool.start(std::move(work)); }, &m_stop);
    m_pool.start([this, profileDir] {
        IndexProgress progress;
        progress.stop = &m_stop;
        // Every file compared: a header rewritten in place by another program leaves its folder's time as it was.
        const CatchUpResult r = CatchUpIndex(profileDir, CatchUp::Full, progress);
        if (!r.ok)
            qWarning("%s", qPrintable(r.error));
    });
}

BackgroundIndex::~BackgroundIndex()
{
    m_stop = true;
    RemoveIndexUpkeep();
    m_pool.waitForDone();
}

void BackgroundIndex::waitForIdle()
{
    m_pool.waitForDone();
}

} // namespace mirelo::search
