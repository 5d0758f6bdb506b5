#pragma once
// The application object: title, message loop, minimize/restore of the whole
// application, one application-wide message hook, and the default error
// report. An exception that escapes an event handler ends that handler, its
// message is shown, and the program goes on; none ever reaches Qt's loop.
#include "platform/app/Messages.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>

class QWidget;

namespace platform {

// What the application-wide hook sees of a message: every event that the
// loop delivers, and for mouse input that reaches one of the application's
// windows the window message it stands for (WM_MOUSEMOVE, WM_LBUTTONUP, the
// non-client WM_NC... on a form's own caption and frame; 0 for any other event).
struct TMsg {
    QObject* receiver = nullptr; // the window or object the event is for
    QEvent* event = nullptr;
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    quint64 time = 0; // milliseconds, input events only
    QPoint pt;        // cursor on the screen, mouse messages only
};
using TMessageEvent = std::function<void(TMsg& msg, bool& handled)>;

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();
    QString Title() const { return title_; }
    void SetTitle(const QString& title);
    int Run();
    void Terminate(); // leave the message loop
    // Whether the program is ending: a window that refuses a close of its
    // own lets this one through.
    bool Terminating() const { return terminating_; }
    // Minimizes every visible window of the application together; when the
    // window manager brings one of them back, the others come back with it.
    void Minimize();
    void Restore();
    // Minimize while a game runs, to be given back by Restore afterwards;
    // where the program could not give them back (see CanRestoreMinimized)
    // the windows stay where they are.
    void MinimizeForGame();
    // Whether a minimized window of ours can be brought back by the program
    // itself: only on an X11 server of its own. A Wayland client cannot
    // un-minimize itself, and mutter keeps even an Xwayland client's minimize.
    static bool CanRestoreMinimized();

    // A single slot, chained by hand by whoever installs a handler.
    TMessageEvent OnMessage;

    // Shows the message of an exception in the error report, in front of
    // `window` (by default the window the player is in).
    void ShowException(const std::exception& e, QWidget* window = nullptr);

    bool notify(QObject* receiver, QEvent* event) override;

    // The window of the key or mouse input being delivered, whose handler
    // runs now; else the active window. A popup menu stands for the window
    // it opened from.
    QWidget* HandlerWindow() const;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void undoStateOf(QWidget* w);
    QPointer<QWidget> inputWindow_;
    QString title_;
    bool minimized_ = false;
    bool terminating_ = false;
};

// Where no platform plugin can open a display, Qt ends the program inside
// the application object's constructor with abort(), a core and "Reinstalling
// the application may fix this problem". Called before the object is made,
// this turns that end into one line on stderr, "program: no display found"
// (or the display that could not be opened) and `advice`, then Qt's own
// reasons, and the exit status `status`. The object's constructor, once it
// has a display, lets Qt's messages through again.
void ExitWhereNoDisplay(const char* program, int status, const char* advice);

// The running application object (null before it exists).
TApplication* Application();

// Chooses Xwayland for the windows on a Wayland desktop that offers it,
// unless QT_QPA_PLATFORM names a platform: there the windows keep their
// placement (centred, in front of the main window) and nothing the
// compositor sends to a fixed-size window can end the program. To be called
// before the application object exists.
void PreferXwayland();

// The colours of every role the windows are drawn in, whatever the desktop's
// colour scheme: the forms fix their faces, so their texts take ours too.
QPalette DesignPalette();

// The face the windows are laid out for: "MS Sans Serif" at 11 pixels, or
// the closest substitute installed.
QFont DesignFont();

// Runs a handler at the boundary between Qt and our code: whatever it
// throws is reported and the handler's remaining steps are skipped. The
// report opens in front of `window`, by default the window whose control the
// player used (see HandlerWindow); a window's own show and close pass
// themselves, since they need not be the active one then.
void Guard(const std::function<void()>& handler, QWidget* window = nullptr);

// Wraps a handler for use as a slot; signal arguments the handler does not
// take are dropped, as Qt does for plain slots.
template <typename F, typename... A>
void InvokeDropping(const F& f, A&&... args)
{
    if constexpr (std::is_invocable_v<const F&, A...>)
        f(std::forward<A>(args)...);
    else
        f();
}

template <typename F>
auto Guarded(F f)
{
    return [f = std::move(f)](auto&&... args) { Guard([&] { InvokeDropping(f, args...); }); };
}

} // namespace platform
