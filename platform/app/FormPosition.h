#pragma once
// Window positions and kinds as forms declare them.
#include <QtCore/qnamespace.h>

class QWidget;

namespace platform {

// A small-captioned window that stays on top, with no button to minimize or
// maximize it. X11 window managers read the allowed functions only when at
// least one is named, and every one keeps its close button anyway, so the
// close function is named; such a form refuses a close of its own.
inline constexpr Qt::WindowFlags kToolDialogFlags = Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
    | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Centres the window on its screen the first time it is shown; later shows
// leave it where it was moved to.
void CentreOnFirstShow(QWidget* window);

// Shows a window, or brings it to the front when it is shown already; one
// that was minimized on its own comes back.
void ShowInFront(QWidget* window);

// Gives the keyboard back to the window that a dialog or message box of its
// own belonged to, once that box has closed: window managers hand it to the
// window they prefer, and openbox and xfwm4 pass over a tool window such as
// Preferences for the main window. A window that is hidden or minimized
// meanwhile stays so.
void ReturnFocusTo(QWidget* window);

} // namespace platform
