#pragma once
// A top-level form whose frame is our own: the window manager gets a frameless
// window, and this class draws the small caption (text and close button) and
// the sizing frame of a sizeable tool window into the window's edge, answers
// hit tests, and turns the mouse input on that edge into the non-client
// messages (WM_NCHITTEST, WM_NCLBUTTONDOWN, ...) of the form's handlers. A
// derived form overrides a handler and calls the inherited one first, as a
// Windows form does. Moving and sizing are handed to the window manager
// (QWindow::startSystemMove/startSystemResize); where none answers, the form
// moves and sizes itself until the button is released.
#include "platform/app/Canvas.h"
#include "platform/app/Messages.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QMouseEvent;

namespace platform {

inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CYSMCAPTION = 51;

// The frame's thickness (4) and the small caption's height with the line
// below it (19): 8 x 27 pixels around the client area, as designed.
int GetSystemMetrics(int index);

// The hit-test code of point p (window coordinates) on a window of outer size
// `size` drawn by TNonClientForm: the frame's edges and corners, the caption,
// its close button, the client area, or HTNOWHERE outside.
int NonClientHitTest(QSize size, QPoint p);

// The edges that a press on hit-test code `hit` drags; none where the window
// cannot change that way (a locked width leaves only the top and bottom).
Qt::Edges SizingEdges(int hit, bool widthFixed, bool heightFixed);

// The caption's close button, in window coordinates.
TRect CloseButtonRect(int width);

class TNonClientForm;

// The whole window's surface, caption and frame included (GetWindowDC), and
// its release (ReleaseDC), which puts what was drawn on the screen.
HDC GetWindowDC(TNonClientForm* form);
void ReleaseDC(TNonClientForm* form, HDC dc);

// What a mouse event that reaches one of the application's windows means as a
// window message: WM_MOUSEMOVE, WM_LBUTTONUP ... over a client area, or
// WM_NCMOUSEMOVE, WM_NCLBUTTONUP ... with the hit-test code as wParam over the
// edge of a TNonClientForm. Events sent to widgets rather than to a window,
// other events, and input the window manager or a drag of the form's own
// holds, mean none (0).
struct TMouseMessage {
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0; // screen position for non-client messages, else client position
    QPoint screenPos;
};
TMouseMessage MouseMessageOf(QObject* receiver, QEvent* event);

class TNonClientForm : public QWidget {
    Q_OBJECT
public:
    explicit TNonClientForm(QWidget* parent = nullptr);
    ~TNonClientForm() override;

    // Sends a message through the form's own handlers and returns its result.
    LRESULT Perform(unsigned msg, WPARAM wParam, LPARAM lParam);

    // The outer rectangle: position on the screen and size, frame included.
    int Left() const { return geometry().left(); }
    int Top() const { return geometry().top(); }
    int Width() const { return width(); }
    int Height() const { return height(); }

    // What is drawn on the window's edge (the surface that GetWindowDC gives).
    const QImage& WindowSurface() const { return surface_; }

    // Whether the form is moving or sizing itself (no window manager took the
    // drag); its window's mouse input is then the drag's alone.
    bool InModalDrag() const { return gesture_ == Gesture::ModalDrag; }

    // The message a mouse event on this form's window stands for.
    TMouseMessage MouseMessage(const QMouseEvent* event);

protected:
    virtual void Dispatch(TMessage& message);
    // Called after the window's size has changed.
    virtual void Resize() {}

    virtual void WMSetText(TMessage& message);
    virtual void WMNCPaint(TMessage& message);
    virtual void WMNCActivate(TMessage& message);
    virtual void WMNCHitTest(TMessage& message);
    virtual void WMNCLButtonDown(TMessage& message);
    virtual void WMNCLButtonUp(TMessage& message);
    virtual void WMNCMouseMove(TMessage& message);

    TCanvas Canvas;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend HDC GetWindowDC(TNonClientForm*);
    friend void ReleaseDC(TNonClientForm*, HDC);

    void paintNonClient();
    void paintCloseButton(QPainter& p);
    void repaintCloseButton();
    void watchWindow();
    bool windowMouse(QMouseEvent* event);
    void beginDrag(Qt::Edges edges, QPoint screenPos);
    void continueDrag(QPoint screenPos);
    void setEdgeCursor(int hit);

    // The mouse gesture on the window, from the first button down to the last
    // button up (or to the window manager taking it):
    //
    //   Idle --left press on the caption--------> MoveArmed --first move--> ModalDrag
    //   Idle --left press on the close button---> CloseDown <--moves off/on--> CloseUp
    //   Idle --left press on a sizing edge------> ModalDrag
    //   Idle --any other left press on the edge-> EdgePress
    //   Idle --a press in the client area-------> ClientPress
    //   MoveArmed, CloseDown, CloseUp --left up on the edge--> EdgePress
    //                                   (on the close button, the form closes)
    //   ModalDrag --last button up--> Idle
    //   where the window manager takes a move or a size: ManagerDrag, then Idle
    //   any other --last button up, or the first button down--> Idle
    // A press begins a gesture from Idle only; the first button down ends
    // whatever is left of the one before (a release that never came).
    enum class Gesture {
        Idle,
        ClientPress, // its moves and release stay client messages wherever the cursor goes
        EdgePress,   // input that began on the edge never reaches the client's widgets
        MoveArmed,   // a press on the caption waits for the first move to start a move
        CloseDown,   // a press on the close button, the cursor over it: drawn pressed
        CloseUp,     // the same press, the cursor elsewhere: drawn released
        ModalDrag,   // the form moves or sizes itself; the window's input is the drag's
        ManagerDrag, // the window manager took the drag that a handler just began
    };
    // The gestures that began with a left press on the edge.
    bool edgePressed() const;
    void endGesture();
    // Whether the surface has the window's size at the screen's pixel ratio.
    bool surfaceFits() const;

    QImage surface_;
    bool active_ = false;
    QPointer<QObject> watched_;
    Gesture gesture_ = Gesture::Idle;
    // The press on the caption (MoveArmed) and the drag it or a press on a
    // sizing edge began (ModalDrag).
    struct {
        Qt::Edges edges;
        QPoint startScreen;
        QRect startGeometry;
    } drag_;
    // The form's cursor is a sizing one that it set itself; it outlives a
    // gesture (the cursor rests on an edge while no button is down).
    bool edgeCursor_ = false;
};

} // namespace platform
