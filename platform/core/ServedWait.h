#pragma once
// Waiting on the window's thread for another program without freezing the
// window: a local event loop that goes on painting and running timers but
// holds user input back until the wait is over, with the wait cursor shown
// where there is a GUI. Without an application object, or on another thread,
// it simply blocks.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace platform {

// Installed by the GUI's application object; Qt Core alone has no cursor.
struct WaitCursorHooks {
    void (*show)() = nullptr;
    void (*hide)() = nullptr;
};

inline WaitCursorHooks& waitCursorHooks()
{
    static WaitCursorHooks hooks;
    return hooks;
}

namespace detail {

// On the application's thread: a local event loop, with the wait cursor,
// until `process` ends (or, with `output`, says more) or `deadline` passes.
// False on any other thread, where the caller blocks instead.
inline bool serveWhile(QProcess& process, QDeadlineTimer deadline, bool output)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (output)
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (!deadline.isForever())
        limit.start(int(std::max<qint64>(0, std::min<qint64>(deadline.remainingTime(), INT_MAX))));
    if (process.state() != QProcess::NotRunning) {
        const WaitCursorHooks hooks = waitCursorHooks();
        if (hooks.show)
            hooks.show();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (hooks.hide)
            hooks.hide();
    }
    return true;
}

inline int remainingMs(QDeadlineTimer deadline) { return int(std::min<qint64>(deadline.remainingTime(), INT_MAX)); }

} // namespace detail

// Waits until the started `process` ends or `deadline` passes; true when it ended.
inline bool waitServed(QProcess& process, QDeadlineTimer deadline)
{
    if (!detail::serveWhile(process, deadline, false))
        return process.waitForFinished(detail::remainingMs(deadline)) || process.state() == QProcess::NotRunning;
    return process.state() == QProcess::NotRunning;
}

// Waits until the started `process` has more output, ends, or `deadline`
// passes, served as above; true when output came or it ended.
inline bool waitServedOutput(QProcess& process, QDeadlineTimer deadline)
{
    const qint64 before = process.bytesAvailable();
    if (!detail::serveWhile(process, deadline, true))
        return process.waitForReadyRead(detail::remainingMs(deadline)) || process.state() == QProcess::NotRunning;
    return process.bytesAvailable() > before || process.state() == QProcess::NotRunning;
}

} // namespace platform
