#include "platform/app/FormPosition.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform {
namespace {

// How long after a box has closed the window manager's own choice of window
// is undone: it comes within milliseconds; a click of the player's own
// comes later.
constexpr int kFocusSettleMs = 500;

class TCentreOnce : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* w = static_cast<QWidget*>(watched);
            if (const QScreen* screen = w->screen())
                w->move(screen->availableGeometry().center() - w->rect().center());
            deleteLater();
        }
        return false;
    }
};

} // namespace

void CentreOnFirstShow(QWidget* window) { window->installEventFilter(new TCentreOnce(window)); }

void ShowInFront(QWidget* window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void ReturnFocusTo(QWidget* window)
{
    if (!window || !window->isVisible() || window->isMinimized())
        return;
    window->raise();
    window->activateWindow();
    // xfwm4 handles the box's unmapping after this request and then hands
    // the keyboard to a window of its own choice: the first such hand-over to
    // another of our windows in the moment after is taken back. A box or
    // dialog opened meanwhile keeps it.
    auto* watch = new QObject(window);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, watch, [window, watch](QWindow* now) {
        if (!now || now == window->windowHandle() || QApplication::activeModalWidget() || !window->isVisible())
            return;
        window->raise();
        window->activateWindow();
        watch->deleteLater();
    });
    QTimer::singleShot(kFocusSettleMs, watch, &QObject::deleteLater);
}

} // namespace platform
