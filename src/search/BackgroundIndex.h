#pragma once
// The search index kept by a window: the start-up catch-up and then every
// folder change of the program, on one thread of their own so the window never
// waits for the index. Made once the profile lock is held; its end stops the
// work running (what is done is kept) and waits for it.
#include <QString>
#include <QThreadPool>

#include <atomic>

namespace mirelo::search {

class BackgroundIndex
{
public:
    explicit BackgroundIndex(const QString& profileDir);
    ~BackgroundIndex();
    BackgroundIndex(const BackgroundIndex&) = delete;
    BackgroundIndex& operator=(const BackgroundIndex&) = delete;

    // Waits for the work handed over so far (tests).
    void waitForIdle();

private:
    QThreadPool m_pool;
    std::atomic<bool> m_stop{false};
};

} // namespace mirelo::search
