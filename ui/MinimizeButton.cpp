#include "ui/MinimizeButton.h"

#include "platform/app/Canvas.h"

#include <QScopeGuard>

using namespace platform;

TRect MinimizeButtonRect(int width, int frame)
{
    const int left = width - 34;
    const int top = frame + 2;
    return {left, top, left + 13, top + 11};
}

TMinimizeButtonForm::TMinimizeButtonForm()
{
    // What a Windows form does after its construction; a C++ base runs before
    // its descendant's constructor, which installs no handler of its own.
    if (TApplication* app = Application()) {
        PreviousOnMessage = app->OnMessage;
        app->OnMessage = [this](TMsg& msg, bool& handled) { AppMessageHook(msg, handled); };
    }
    Tracking = false;
}

TMinimizeButtonForm::~TMinimizeButtonForm()
{
    if (TApplication* app = Application())
        app->OnMessage = PreviousOnMessage;
}

void TMinimizeButtonForm::DrawMinimizeButton(bool pressed)
{
    ButtonRect = MinimizeButtonRect(Width(), GetSystemMetrics(SM_CYFRAME));
    Canvas.SetHandle(GetWindowDC(this));
    const auto release = qScopeGuard([this] {
        ReleaseDC(this, Canvas.Handle());
        Canvas.SetHandle(nullptr);
    });
    DrawButtonFace(Canvas, ButtonRect, 2, TButtonStyle::bsAutoDetect, false, pressed, false);
    // The glyph sits in the lower half of the face and follows it down and
    // right by a pixel when pressed.
    const int d = pressed ? 1 : 0;
    const int left = ButtonRect.Left + 4 + d;
    const int top = ButtonRect.Top + 6 + d;
    Canvas.Brush.Color = clBtnText;
    Canvas.FillRect({left, top, left + 5, top + 2});
}

void TMinimizeButtonForm::AppMessageHook(TMsg& msg, bool& handled)
{
    if (PreviousOnMessage)
        PreviousOnMessage(msg, handled);
    if (msg.message == WM_LBUTTONUP) {
        Tracking = false;
        DrawMinimizeButton(false);
    }
    if (msg.message == WM_MOUSEMOVE)
        DrawMinimizeButton(false);
}

void TMinimizeButtonForm::Resize()
{
    TNonClientForm::Resize();
    // Repaints the caption at the new size, which wipes the button at its old
    // place; the handler draws it at the new one.
    Perform(WM_NCACTIVATE, isActiveWindow() ? 1 : 0, 0);
}

void TMinimizeButtonForm::WMSetText(TMessage& message)
{
    TNonClientForm::WMSetText(message);
    DrawMinimizeButton(false); // the caption text was painted over the button
}

void TMinimizeButtonForm::WMNCPaint(TMessage& message)
{
    TNonClientForm::WMNCPaint(message);
    DrawMinimizeButton(false);
}

void TMinimizeButtonForm::WMNCActivate(TMessage& message)
{
    TNonClientForm::WMNCActivate(message);
    DrawMinimizeButton(false);
}

void TMinimizeButtonForm::WMNCHitTest(TMessage& message)
{
    TNonClientForm::WMNCHitTest(message);
    const QPoint screen = LParamToPoint(message.LParam);
    if (PtInRect(ButtonRect, screen - QPoint(Left(), Top())))
        message.Result = HTBORDER;
}

void TMinimizeButtonForm::WMNCLButtonDown(TMessage& message)
{
    TNonClientForm::WMNCLButtonDown(message);
    if (int(message.WParam) == HTBORDER) {
        DrawMinimizeButton(true);
        Tracking = true;
    } else {
        Tracking = false;
    }
}

void TMinimizeButtonForm::WMNCLButtonUp(TMessage& message)
{
    TNonClientForm::WMNCLButtonUp(message);
    if (int(message.WParam) == HTBORDER) {
        DrawMinimizeButton(false);
        MinimizeButtonClick();
    }
    Tracking = false;
}

void TMinimizeButtonForm::WMNCMouseMove(TMessage& message)
{
    TNonClientForm::WMNCMouseMove(message);
    if (Tracking)
        DrawMinimizeButton(int(message.WParam) == HTBORDER);
}
