#include "platform/app/FormPosition.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace platform {
namespace {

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
}

} // namespace platform
