#pragma once
// Mouse input as the window system delivers it: to a top-level window (not
// straight to a widget), so that the application's message hook and a form's
// caption see it, at positions given on the screen.
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace forminput {

inline QWindow* windowOf(QWidget* w) { return w->window()->windowHandle(); }

inline void press(QWidget* w, QPoint screen, Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mousePress(windowOf(w), b, {}, windowOf(w)->mapFromGlobal(screen));
}

inline void release(QWidget* w, QPoint screen, Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mouseRelease(windowOf(w), b, {}, windowOf(w)->mapFromGlobal(screen));
}

inline void move(QWidget* w, QPoint screen)
{
    QTest::mouseMove(windowOf(w), windowOf(w)->mapFromGlobal(screen));
}

// Shows a top-level widget at `geometry` and waits until it is active.
inline bool showAt(QWidget* w, const QRect& geometry)
{
    w->setGeometry(geometry);
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

} // namespace forminput
