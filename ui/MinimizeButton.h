#pragma once
// A form with a minimize button of its own in its small caption, where the
// system gives a sizeable tool window a close button only. The button is
// painted into the window's edge, reported to the system as a plain border
// (HTBORDER) so that a press there neither moves nor sizes the window, and
// followed through presses and moves; a click runs MinimizeButtonClick.
#include "platform/app/Application.h"
#include "platform/app/Messages.h"
#include "platform/app/NonClientForm.h"

// The button in window coordinates on a window `width` pixels wide whose
// frame is `frame` pixels thick: 13 x 11, its left edge 34 pixels left of the
// window's right edge, two pixels below the frame.
platform::TRect MinimizeButtonRect(int width, int frame);

class TMinimizeButtonForm : public platform::TNonClientForm {
    Q_OBJECT
public:
    // Chains AppMessageHook into Application.OnMessage.
    TMinimizeButtonForm();
    // Puts back the handler that was there before.
    ~TMinimizeButtonForm() override;

    // Runs once per click on the button, after it is drawn released.
    virtual void MinimizeButtonClick() = 0;

protected:
    void Resize() override;
    void WMSetText(platform::TMessage& message) override;
    void WMNCPaint(platform::TMessage& message) override;
    void WMNCActivate(platform::TMessage& message) override;
    void WMNCHitTest(platform::TMessage& message) override;
    void WMNCLButtonDown(platform::TMessage& message) override;
    void WMNCLButtonUp(platform::TMessage& message) override;
    void WMNCMouseMove(platform::TMessage& message) override;

    platform::TMessageEvent PreviousOnMessage;
    platform::TRect ButtonRect; // empty until the first painting
    bool Tracking = false;      // a press on the button, not yet released

private:
    void DrawMinimizeButton(bool pressed);
    void AppMessageHook(platform::TMsg& msg, bool& handled);
};
