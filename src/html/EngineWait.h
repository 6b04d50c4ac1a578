#pragma once
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtDebug>

#include <functional>
#include <memory>

namespace mirelo {

// How many waits for the HTML engine are running, and how many were refused
// because another was running. Kept on the application object: the program and
// the engine module wait alike and share no symbol.
namespace engine_wait {
inline constexpr char kDepth[] = "_mirelo_engine_waits";
inline constexpr char kRefused[] = "_mirelo_nested_engine_waits";
inline constexpr char kPosted[] = "_mirelo_posted_engine_calls";
inline int Count(const char* name)
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(name).toInt() : 0;
}
inline void Add(const char* name, int n)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(name, app->property(name).toInt() + n);
}
} // namespace engine_wait

// A wait for the engine is running: whatever runs now is inside it.
inline bool EngineBusy()
{
    return engine_wait::Count(engine_wait::kDepth) > 0;
}
// Waits asked for inside another and refused (none when every caller keeps the rule).
inline int RefusedEngineWaits()
{
    return engine_wait::Count(engine_wait::kRefused);
}

// Calls the surface posts after user input (a click, Escape) and has not yet handed to the
// engine. Once none is left, whatever they do comes before the next call to the engine.
inline int PostedEngineCalls()
{
    return engine_wait::Count(engine_wait::kPosted);
}

// Runs `work` once no engine wait is running and `context` is still there: at
// once when none runs, else a moment after. Timers and posted calls that ask the
// engine go through here, so they never start a wait inside another.
inline void WhenEngineIdle(QObject* context, const std::function<void()>& work, int retryMs = 50)
{
    if (!context)
        return;
    if (!EngineBusy()) {
        work();
        return;
    }
    QTimer::singleShot(retryMs, context, [context, work, retryMs] { WhenEngineIdle(context, work, retryMs); });
}

// The one wait for an answer of the HTML engine. `start` hands the engine a
// callback; the wait ends when the engine calls it, when `guard` goes, or after
// `timeoutMs`, and then gives what the callback got (or `fallback`). Timers,
// sockets and painting go on meanwhile; user input waits, so no second command
// starts inside the first. An answer coming after the wait ended is dropped.
//
// Waits never nest: the engine answers a wait inside another only after the
// outer one ends, so the inner one could only time out. A wait asked for while
// another runs is refused at once with `fallback` (and counted). When the wait
// ended because `guard` went, `guardGone` is set: the caller must then touch
// nothing the guard owned.
template <class T>
T WaitForEngine(QObject* guard, const std::function<void(std::function<void(const T&)>)>& start, T fallback = T(),
                int timeoutMs = 30000, bool* guardGone = nullptr)
{
    if (guardGone)
        *guardGone = !guard;
    if (!guard)
        return fallback;
    if (EngineBusy()) {
        engine_wait::Add(engine_wait::kRefused, 1);
        qWarning("An HTML engine wait was asked for inside another; refused");
        return fallback;
    }
    struct State {
        bool done = false;
        T value;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    state->value = std::move(fallback);
    QPointer<QObject> watched(guard);
    QEventLoop loop;
    state->loop = &loop;
    QObject::connect(guard, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    engine_wait::Add(engine_wait::kDepth, 1);
    start([state](const T& value) {
        if (state->done)
            return;
        state->done = true;
        state->value = value;
        if (state->loop)
            state->loop->quit();
    });
    if (!state->done && watched)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    engine_wait::Add(engine_wait::kDepth, -1);
    state->loop = nullptr;
    state->done = true;
    if (guardGone)
        *guardGone = !watched;
    return state->value;
}

} // namespace mirelo
