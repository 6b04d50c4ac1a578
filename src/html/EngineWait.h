#pragma once
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace mirelo {

// The one wait for an answer of the HTML engine. `start` hands the engine a
// callback; the wait ends when the engine calls it, when `guard` goes, or after
// `timeoutMs`, and then gives what the callback got (or `fallback`). Timers,
// sockets and painting go on meanwhile; user input waits, so no second command
// starts inside the first. An answer coming after the wait ended is dropped.
template <class T>
T WaitForEngine(QObject* guard, const std::function<void(std::function<void(const T&)>)>& start, T fallback = T(),
                int timeoutMs = 30000)
{
    struct State {
        bool done = false;
        T value;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    state->value = std::move(fallback);
    QEventLoop loop;
    state->loop = &loop;
    if (guard)
        QObject::connect(guard, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    start([state](const T& value) {
        if (state->done)
            return;
        state->done = true;
        state->value = value;
        if (state->loop)
            state->loop->quit();
    });
    if (!state->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    state->loop = nullptr;
    state->done = true;
    return state->value;
}

} // namespace mirelo
