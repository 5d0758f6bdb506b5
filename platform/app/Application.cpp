#include "platform/app/Application.h"

#include "platform/app/MessageBox.h"
#include "platform/app/NonClientForm.h"
#include "platform/colours/Colours.h"
#include "platform/core/Exception.h"
#include "platform/core/ServedWait.h"

#include <QFont>
#include <QInputEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace platform {
namespace {
TApplication* g_app = nullptr;
}

TApplication* Application() { return g_app; }

namespace {

// What ExitWhereNoDisplay set, and Qt's messages held back meanwhile: before
// the display is open they are the reasons of a failure, printed after ours.
struct TNoDisplayExit {
    const char* program = nullptr;
    int status = 0;
    const char* advice = nullptr;
    QtMessageHandler previous = nullptr;
    QStringList held;
};
TNoDisplayExit* g_noDisplay = nullptr;

void holdOrExit(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    TNoDisplayExit& d = *g_noDisplay;
    if (type != QtFatalMsg) {
        d.held << qFormatLogMessage(type, context, message);
        return;
    }
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x11.isEmpty() && wayland.isEmpty())
        std::fprintf(stderr, "%s: no display found (DISPLAY and WAYLAND_DISPLAY are not set); %s\n", d.program,
                     d.advice);
    else
        std::fprintf(stderr, "%s: the display could not be opened (%s); %s\n", d.program,
                     (x11.isEmpty() ? "WAYLAND_DISPLAY=" + wayland : "DISPLAY=" + x11).constData(), d.advice);
    for (const QString& line : std::as_const(d.held))
        std::fprintf(stderr, "  %s\n", qPrintable(line));
    std::fflush(stderr);
    // Not exit(): the half-made application object's statics must not run.
    std::_Exit(d.status);
}

// The constructor's end: Qt's messages go where they went before, those held
// back first.
void endNoDisplayExit()
{
    if (!g_noDisplay)
        return;
    const std::unique_ptr<TNoDisplayExit> d(std::exchange(g_noDisplay, nullptr));
    qInstallMessageHandler(d->previous);
    for (const QString& line : std::as_const(d->held))
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

// Qt paints large images and fills on its global pool's threads, made when
// first needed and gone after 30 idle seconds. A QThread makes its event
// dispatcher as it starts and aborts the process when no descriptor is left
// for its wake-up, which a run over many servers can use up; the window's
// next paint then ended the program. Made here, and kept for the program's
// life, the pool's threads are there whatever a run takes later. Should the
// system refuse one, the wait ends after a second and Qt makes it on demand.
void keepPaintThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    // Each task holds its thread until all have started, so that none is
    // reused and every thread is made.
    for (int i = 0; i < count; ++i)
        pool->start([started, go] {
            started->release();
            go->tryAcquire(1, 1000);
        });
    started->tryAcquire(count, 1000);
    go->release(count);
}

} // namespace

void ExitWhereNoDisplay(const char* program, int status, const char* advice)
{
    if (g_noDisplay)
        return;
    g_noDisplay = new TNoDisplayExit{program, status, advice, nullptr, {}};
    g_noDisplay->previous = qInstallMessageHandler(holdOrExit);
}

void PreferXwayland()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

QPalette DesignPalette()
{
    // Greys as dark as 109 still read at 4.5:1 on the face colour.
    const QColor grey(109, 109, 109);
    const QColor highlight(0, 120, 215);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, clBtnFace);
        p.setColor(group, QPalette::WindowText, off ? grey : clWindowText);
        p.setColor(group, QPalette::Base, off ? clBtnFace : clWindow);
        p.setColor(group, QPalette::AlternateBase, cl3DLight);
        p.setColor(group, QPalette::Text, off ? grey : clWindowText);
        p.setColor(group, QPalette::PlaceholderText, grey);
        p.setColor(group, QPalette::Button, clBtnFace);
        p.setColor(group, QPalette::ButtonText, off ? grey : clBtnText);
        p.setColor(group, QPalette::BrightText, clWindow);
        p.setColor(group, QPalette::Light, clBtnHighlight);
        p.setColor(group, QPalette::Midlight, cl3DLight);
        p.setColor(group, QPalette::Mid, clBtnShadow);
        p.setColor(group, QPalette::Dark, clBtnShadow);
        p.setColor(group, QPalette::Shadow, cl3DDkShadow);
        p.setColor(group, QPalette::Highlight, off ? clBtnShadow : highlight);
        p.setColor(group, QPalette::HighlightedText, clWindow);
        p.setColor(group, QPalette::Link, clBlue);
        p.setColor(group, QPalette::LinkVisited, QColor(128, 0, 128));
        p.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
        p.setColor(group, QPalette::ToolTipText, clWindowText);
    }
    return p;
}

QFont DesignFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    return f;
}

namespace {

// The button with the keyboard shows a dotted rectangle inside its face, apart
// from the default button's darker frame, which the style draws alike.
class TFocusStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButtonLabel || !(option->state & State_HasFocus))
            return;
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }
};

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    endNoDisplayExit();
    g_app = this;
    setApplicationName(QStringLiteral("ferrolan"));
    // Threads started from now on (one per server in a run) get Qt's own
    // event loop rather than GLib's, which costs a third more to set up per
    // thread; this thread keeps the one it was created with.
    qputenv("QT_NO_GLIB", "1");
    // The windows are laid out for "MS Sans Serif" at 11 pixels; these faces
    // come closest in width where it is not installed.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    keepPaintThreads();
    // The main window decides when the program ends, not the last window.
    setQuitOnLastWindowClosed(false);
    // While the window waits for Wine's `reg`, the pointer says so.
    waitCursorHooks() = {[] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                         [] { QApplication::restoreOverrideCursor(); }};
}

TApplication::~TApplication()
{
    if (g_app == this)
        g_app = nullptr;
    waitCursorHooks() = {};
}

void TApplication::Initialize()
{
    installEventFilter(this);
    // Every role at once: a dark scheme's light text never lands on the
    // forms' light faces. A theme leaves a palette set here alone.
    setPalette(DesignPalette());
    setStyle(new TFocusStyle);
}

void TApplication::SetTitle(const QString& title)
{
    // Only the title: the application name names folders (temporary files,
    // settings), and this title holds a "/".
    title_ = title;
}

int TApplication::Run() { return exec(); }

// quit() asks every window to close first and ends only if all accept;
// the secondary windows accept while this flag is up.
void TApplication::Terminate()
{
    terminating_ = true;
    quit();
}

bool TApplication::CanRestoreMinimized()
{
    return platformName() == QLatin1String("xcb") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void TApplication::MinimizeForGame()
{
    // The game opens in front of the window instead: better in view than
    // lost until the program is started again.
    if (CanRestoreMinimized())
        Minimize();
}

void TApplication::Minimize()
{
    minimized_ = true;
    for (QWidget* w : topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            w->showMinimized();
}

void TApplication::Restore()
{
    minimized_ = false;
    for (QWidget* w : topLevelWidgets())
        if (w->isMinimized())
            w->showNormal();
}

void TApplication::ShowException(const std::exception& e, QWidget* window)
{
    const auto* ours = dynamic_cast<const Exception*>(&e);
    ShowExceptionReport(title_, ours ? ours->Message : QString::fromUtf8(e.what()), window);
}

namespace {

// The dialogs and boxes, which are neither minimized nor maximized on their
// own (the main window minimizes them with it).
bool secondaryWindow(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Tool || type == Qt::Dialog);
}

bool fixedSize(const QWidget* w) { return w->minimumSize() == w->maximumSize(); }

} // namespace

// A window manager may minimize or maximize a window that asks for neither
// (openbox keeps its buttons; a compositor's decorations or shortcuts): the
// window takes its normal state again, in a moment, since undoing it while
// the state changes is not seen by every one.
void TApplication::undoStateOf(QWidget* w)
{
    QTimer::singleShot(0, w, [this, w] {
        const Qt::WindowStates s = w->windowState();
        if ((s & Qt::WindowMinimized) && minimized_)
            return;
        if (!(s & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        w->setWindowState(s & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
        // Back in front with the keyboard, as it was: KWin hands the keyboard
        // to no window when a box it minimized comes back, and the box's
        // Enter and Escape would then need a click first.
        if (s & Qt::WindowMinimized) {
            w->raise();
            w->activateWindow();
        }
    });
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    // A Wayland compositor that maximizes a window (its decorations, a
    // shortcut) ends the client whose next frame is not the size it gave:
    // a fixed-size dialog takes that size for the moment it is undone.
    if (event->type() == QEvent::Show && watched->isWidgetType()
        && platformName().startsWith(QLatin1String("wayland"))) {
        auto* w = static_cast<QWidget*>(watched);
        if (secondaryWindow(w) && fixedSize(w) && w->windowHandle())
            w->windowHandle()->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowStates s = w->windowState();
        if (secondaryWindow(w)
            && (((s & Qt::WindowMinimized) && !minimized_)
                || ((s & (Qt::WindowMaximized | Qt::WindowFullScreen)) && fixedSize(w))))
            undoStateOf(w);
    }
    // Each window has its own entry with the window manager, where Windows
    // had one for the application: whichever comes back brings the rest.
    if (minimized_ && event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
        const auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->isVisible() && !w->isMinimized())
            Restore();
    }
    if (OnMessage) {
        const TMouseMessage m = MouseMessageOf(watched, event);
        TMsg msg{watched, event, m.message, m.wParam, m.lParam, 0, m.screenPos};
        if (event->isInputEvent())
            msg.time = static_cast<QInputEvent*>(event)->timestamp();
        bool handled = false;
        OnMessage(msg, handled);
        if (handled)
            return true;
    }
    return QApplication::eventFilter(watched, event);
}

QWidget* TApplication::HandlerWindow() const { return inputWindow_ ? inputWindow_.data() : activeWindow(); }

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // A failing handler's report belongs to the window the player acted in.
    // The active one is not it once a first box has closed: the window
    // manager has then handed the keyboard to the main window, whatever
    // window the box belonged to.
    QPointer<QWidget> outer;
    const bool input = receiver->isWidgetType() && (event->isInputEvent() || event->type() == QEvent::Shortcut);
    if (input) {
        QWidget* window = static_cast<QWidget*>(receiver)->window();
        if (window->windowType() == Qt::Popup && window->parentWidget())
            window = window->parentWidget()->window();
        outer = std::exchange(inputWindow_, window);
    }
    const auto restore = qScopeGuard([&] {
        if (input)
            inputWindow_ = outer;
    });
    // The backstop: handlers wrap their own bodies with Guard, but anything
    // that still escapes stops here and never unwinds through Qt's loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e, HandlerWindow());
    } catch (...) {
        ShowExceptionReport(title_, QStringLiteral("Unknown error"), HandlerWindow());
    }
    return false;
}

void Guard(const std::function<void()>& handler, QWidget* window)
{
    try {
        handler();
    } catch (const std::exception& e) {
        if (g_app)
            g_app->ShowException(e, window ? window : g_app->HandlerWindow());
        else
            ShowExceptionReport(QString(), QString::fromUtf8(e.what()), window);
    } catch (...) {
        ShowExceptionReport(g_app ? g_app->Title() : QString(), QStringLiteral("Unknown error"),
                            window      ? window
                                : g_app ? g_app->HandlerWindow()
                                        : nullptr);
    }
}

} // namespace platform
