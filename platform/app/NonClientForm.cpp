/*
 * Draws a window's frame, small caption and close button into an image and copies it to the edge
 * of a frameless Qt window, whose mouse input it reads as Windows-style messages. An event filter
 * on the native window sees each mouse event before the widgets do. It hit-tests the event, sends
 * edge messages through Perform and Dispatch to virtual handlers, and decides whether the widgets
 * still get it. The handlers share one gesture state, which also decides how the close button is
 * drawn, so it has to be set before a repaint. The filter is attached on the show event, when the
 * native window exists.
 */
#include "platform/app/NonClientForm.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>
#include <algorithm>

namespace platform {

// What an HDC points to. GetWindowDC allocates it and ReleaseDC deletes it, so a handle must not
// be used after its release.
struct TDeviceContext {
    QPainter painter;
};

// Null for a null handle and for a painter that is not active, so the result has to be checked
// before drawing.
QPainter* PainterOf(HDC dc) { return dc && dc->painter.isActive() ? &dc->painter : nullptr; }

namespace {

// The margins, the hit test and the drawing all rest on these two values, so a change here moves
// all three together.
constexpr int kFrame = 4;
constexpr int kCaption = 19; // 18 rows of caption and the line below it
// How far along an edge from a corner a press sizes both ways.
constexpr int kCornerGrip = 16;
// The property by which a window names the form it shows.
constexpr char kFormProperty[] = "ferrolanNonClientForm";

// A window without the property yields a null QObject, and so a null form. The window itself must
// not be null.
TNonClientForm* formOf(QWindow* window)
{
    return qobject_cast<TNonClientForm*>(window->property(kFormProperty).value<QObject*>());
}

// buttons() is the state after the event, so a released button is already gone: letting go of the
// left button with Shift held gives 0x0004, not 0x0005.
WPARAM keyState(const QMouseEvent* e)
{
    WPARAM w = 0;
    if (e->buttons() & Qt::LeftButton)
        w |= 0x0001; // MK_LBUTTON
    if (e->buttons() & Qt::RightButton)
        w |= 0x0002; // MK_RBUTTON
    if (e->modifiers() & Qt::ShiftModifier)
        w |= 0x0004; // MK_SHIFT
    if (e->modifiers() & Qt::ControlModifier)
        w |= 0x0008; // MK_CONTROL
    if (e->buttons() & Qt::MiddleButton)
        w |= 0x0010; // MK_MBUTTON
    return w;
}

// 0 means no message, as for the extra buttons of a mouse or a double click of any button but the
// left.
unsigned clientNumber(const QMouseEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseMove:
        return WM_MOUSEMOVE;
    case QEvent::MouseButtonPress:
        return e->button() == Qt::LeftButton  ? WM_LBUTTONDOWN
            : e->button() == Qt::RightButton  ? WM_RBUTTONDOWN
            : e->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                              : 0;
    case QEvent::MouseButtonRelease:
        return e->button() == Qt::LeftButton  ? WM_LBUTTONUP
            : e->button() == Qt::RightButton  ? WM_RBUTTONUP
            : e->button() == Qt::MiddleButton ? WM_MBUTTONUP
                                              : 0;
    case QEvent::MouseButtonDblClick:
        return e->button() == Qt::LeftButton ? WM_LBUTTONDBLCLK : 0;
    default:
        return 0;
    }
}

// The middle button has no number here, so pressing it on the edge gives 0, and windowMouse then
// neither sends a message nor begins a gesture for it.
unsigned nonClientNumber(const QMouseEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseMove:
        return WM_NCMOUSEMOVE;
    case QEvent::MouseButtonPress:
        return e->button() == Qt::LeftButton ? WM_NCLBUTTONDOWN : e->button() == Qt::RightButton ? WM_NCRBUTTONDOWN : 0;
    case QEvent::MouseButtonRelease:
        return e->button() == Qt::LeftButton ? WM_NCLBUTTONUP : e->button() == Qt::RightButton ? WM_NCRBUTTONUP : 0;
    case QEvent::MouseButtonDblClick:
        return e->button() == Qt::LeftButton ? WM_NCLBUTTONDBLCLK : 0;
    default:
        return 0;
    }
}

// The other fields are filled in even when the number is 0, so a caller has to test the number
// first.
TMouseMessage clientMessage(const QMouseEvent* e)
{
    return {clientNumber(e), keyState(e), PointToLParam(e->position().toPoint()), e->globalPosition().toPoint()};
}

// Guards the casts to QMouseEvent in MouseMessageOf and eventFilter; a type added here must be one
// that Qt delivers as a QMouseEvent.
bool isMouse(const QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

// The 0 of "no message" and the client numbers, from 0x0200 up, both fall outside this range.
bool isNonClient(unsigned message) { return message >= WM_NCMOUSEMOVE && message <= 0x00A9; }

void fill(QPainter& p, const QRect& r, const QColor& c) { p.fillRect(r, c); }

// A one-pixel ring: top and left in `tl`, bottom and right in `br`.
void ring(QPainter& p, const QRect& r, const QColor& tl, const QColor& br)
{
    // The top and left strips stop one pixel short, so the top right and bottom left corner pixels
    // take `br`. In a 10 x 10 ring the top strip covers x 0 to 8 and the right one holds x 9.
    fill(p, QRect(r.left(), r.top(), r.width() - 1, 1), tl);
    fill(p, QRect(r.left(), r.top(), 1, r.height() - 1), tl);
    fill(p, QRect(r.left(), r.bottom(), r.width(), 1), br);
    fill(p, QRect(r.right(), r.top(), 1, r.height()), br);
}

// QRect is built from width and height because its own right() is the last pixel inside: a TRect
// from 181 to 194 becomes 13 wide with right() 193.
QRect toQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

} // namespace

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXFRAME:
    case SM_CYFRAME:
        return kFrame;
    case SM_CYSMCAPTION:
        return kCaption;
    // An index not listed above gives 0, not an error.
    default:
        return 0;
    }
}

// The order of the tests matters: outside first, then the frame, then the caption, and what is
// left is client area. On a 200 x 100 window, (100,2) is HTTOP, (100,22) HTCAPTION, (187,10)
// HTCLOSE and (100,23) HTCLIENT.
int NonClientHitTest(QSize size, QPoint p)
{
    const int w = size.width();
    const int h = size.height();
    if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h)
        return HTNOWHERE;
    const bool left = p.x() < kFrame;
    const bool right = p.x() >= w - kFrame;
    const bool top = p.y() < kFrame;
    const bool bottom = p.y() >= h - kFrame;
    // Corners reach 16 pixels along both edges though the frame is only 4 thick: (10,2) and (2,10)
    // both give HTTOPLEFT. On a window narrower than 32 pixels the left corner wins where the two
    // grips overlap.
    if (top || bottom) {
        if (p.x() < kCornerGrip)
            return top ? HTTOPLEFT : HTBOTTOMLEFT;
        if (p.x() >= w - kCornerGrip)
            return top ? HTTOPRIGHT : HTBOTTOMRIGHT;
        return top ? HTTOP : HTBOTTOM;
    }
    if (left || right) {
        if (p.y() < kCornerGrip)
            return left ? HTTOPLEFT : HTTOPRIGHT;
        if (p.y() >= h - kCornerGrip)
            return left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
        return left ? HTLEFT : HTRIGHT;
    }
    if (p.y() < kFrame + kCaption)
        return PtInRect(CloseButtonRect(w), p) ? HTCLOSE : HTCAPTION;
    return HTCLIENT;
}

Qt::Edges SizingEdges(int hit, bool widthFixed, bool heightFixed)
{
    Qt::Edges e;
    switch (hit) {
    case HTLEFT:
        e = Qt::LeftEdge;
        break;
    case HTRIGHT:
        e = Qt::RightEdge;
        break;
    case HTTOP:
        e = Qt::TopEdge;
        break;
    case HTBOTTOM:
        e = Qt::BottomEdge;
        break;
    case HTTOPLEFT:
        e = Qt::TopEdge | Qt::LeftEdge;
        break;
    case HTTOPRIGHT:
        e = Qt::TopEdge | Qt::RightEdge;
        break;
    case HTBOTTOMLEFT:
        e = Qt::BottomEdge | Qt::LeftEdge;
        break;
    case HTBOTTOMRIGHT:
        e = Qt::BottomEdge | Qt::RightEdge;
        break;
    // The caption, the close button and the client area drag no edge.
    default:
        return {};
    }
    // A corner keeps the direction that is still free: HTTOPLEFT with a fixed width leaves the top
    // edge. With both fixed nothing is left, so a press there starts no drag.
    if (widthFixed)
        e &= ~(Qt::LeftEdge | Qt::RightEdge);
    if (heightFixed)
        e &= ~(Qt::TopEdge | Qt::BottomEdge);
    return e;
}

TRect CloseButtonRect(int width)
{
    // 13 x 11, two pixels inside the frame, as the small caption's buttons are.
    const int top = kFrame + 2;
    // A width of 200 gives 181, 6, 194, 17. The hit test and the drawing both use this rectangle,
    // so the button is pressed exactly where it is seen.
    return {width - kFrame - 2 - 13, top, width - kFrame - 2, top + 11};
}

// A surface that no longer fits is rebuilt before the painter opens on it, since paintNonClient
// replaces the image. An image takes one painter at a time, so release the handle before anything
// else draws on the surface.
HDC GetWindowDC(TNonClientForm* form)
{
    if (!form->surfaceFits())
        form->paintNonClient();
    auto* dc = new TDeviceContext;
    dc->painter.begin(&form->surface_);
    return dc;
}

void ReleaseDC(TNonClientForm* form, HDC dc)
{
    if (!dc)
        return;
    // The painter ends before the repaint is asked for, so the surface is free when paintEvent
    // reads it. Only the edge is refreshed: what was drawn over the client area does not show.
    dc->painter.end();
    delete dc;
    form->update(QRegion(form->rect()).subtracted(form->contentsRect()));
}

TMouseMessage MouseMessageOf(QObject* receiver, QEvent* event)
{
    // Qt passes a window's mouse event on to its widgets; counting only the window's keeps one
    // input from being read twice. The test also makes the cast to QWindow valid.
    if (!receiver || !receiver->isWindowType() || !isMouse(event))
        return {};
    const auto* e = static_cast<const QMouseEvent*>(event);
    // A window that names no form is taken as client area throughout.
    if (TNonClientForm* form = formOf(static_cast<QWindow*>(receiver)))
        return form->MouseMessage(e);
    return clientMessage(e);
}

TNonClientForm::TNonClientForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // These margins make contentsRect() the client area: 4 pixels in from the left, right and
    // bottom, 23 from the top. Painting and updates leave that rectangle out.
    setContentsMargins(kFrame, kFrame + kCaption, kFrame, kFrame);
    paintNonClient();
}

TNonClientForm::~TNonClientForm()
{
    // The native window can still be there while the QWidget base is torn down, so it must no
    // longer lead to this form. The pointer is null if the window went first.
    if (watched_) {
        watched_->removeEventFilter(this);
        watched_->setProperty(kFormProperty, QVariant());
    }
}

// Runs the handlers before it returns. Result starts at 0, so a message without a handler gives 0.
LRESULT TNonClientForm::Perform(unsigned msg, WPARAM wParam, LPARAM lParam)
{
    TMessage m{msg, wParam, lParam, 0};
    Dispatch(m);
    return m.Result;
}

void TNonClientForm::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case WM_SETTEXT:
        WMSetText(m);
        break;
    case WM_NCPAINT:
        WMNCPaint(m);
        break;
    case WM_NCACTIVATE:
        WMNCActivate(m);
        break;
    case WM_NCHITTEST:
        WMNCHitTest(m);
        break;
    case WM_NCLBUTTONDOWN:
        WMNCLButtonDown(m);
        break;
    case WM_NCLBUTTONUP:
        WMNCLButtonUp(m);
        break;
    case WM_NCMOUSEMOVE:
        WMNCMouseMove(m);
        break;
    // Messages such as WM_NCRBUTTONDOWN or WM_NCLBUTTONDBLCLK end here with their result
    // untouched; a derived form can take them by overriding Dispatch.
    default:
        break;
    }
}

void TNonClientForm::WMSetText(TMessage& m)
{
    // The text comes from windowTitle(), not from the message's parameters.
    paintNonClient();
    m.Result = 1;
}

void TNonClientForm::WMNCPaint(TMessage&) { paintNonClient(); }

void TNonClientForm::WMNCActivate(TMessage& m)
{
    // Kept in a field because later repaints, after a resize for example, need the same caption
    // colours.
    active_ = m.WParam != 0;
    paintNonClient();
    m.Result = 1;
}

void TNonClientForm::WMNCHitTest(TMessage& m)
{
    // The point arrives in screen coordinates: for a form at (100,50), screen point (110,52)
    // becomes (10,2), the top left corner. An override that changes the result also changes which
    // events count as client input.
    m.Result = NonClientHitTest(size(), LParamToPoint(m.LParam) - QPoint(Left(), Top()));
}

void TNonClientForm::WMNCLButtonDown(TMessage& m)
{
    activateWindow();
    const int hit = int(m.WParam);
    // A press alone moves nothing. The point is kept so that the first move can measure from where
    // the button went down.
    if (hit == HTCAPTION) {
        gesture_ = Gesture::MoveArmed;
        drag_.startScreen = LParamToPoint(m.LParam);
        return;
    }
    if (hit == HTCLOSE) {
        gesture_ = Gesture::CloseDown;
        repaintCloseButton();
        return;
    }
    // Equal minimum and maximum sizes mean that direction is locked. If no edge is left the
    // gesture stays Idle here, and windowMouse turns the press into EdgePress.
    const Qt::Edges edges = SizingEdges(hit, minimumWidth() == maximumWidth(), minimumHeight() == maximumHeight());
    if (edges)
        beginDrag(edges, LParamToPoint(m.LParam));
}

void TNonClientForm::WMNCLButtonUp(TMessage& m)
{
    // EdgePress rather than Idle, because another button may still be down; its input stays away
    // from the widgets until the last one is up.
    if (gesture_ == Gesture::MoveArmed) {
        gesture_ = Gesture::EdgePress;
    } else if (gesture_ == Gesture::CloseDown || gesture_ == Gesture::CloseUp) {
        // The state changes before the repaint, which reads it to draw the button released. The
        // form closes only if the button also came up over the close button, so sliding off it
        // cancels.
        gesture_ = Gesture::EdgePress;
        repaintCloseButton();
        if (int(m.WParam) == HTCLOSE)
            close();
    }
}

void TNonClientForm::WMNCMouseMove(TMessage& m)
{
    const int hit = int(m.WParam);
    const bool onClose = hit == HTCLOSE;
    // Repaints only when the cursor crosses the button's border, not on each move.
    if ((gesture_ == Gesture::CloseDown && !onClose) || (gesture_ == Gesture::CloseUp && onClose)) {
        gesture_ = onClose ? Gesture::CloseDown : Gesture::CloseUp;
        repaintCloseButton();
    }
    // While a press on the edge is held, the cursor keeps the shape it had.
    if (!edgePressed())
        setEdgeCursor(hit);
}

// Reached from both windowMouse and MouseMessageOf, so one event may be hit-tested more than once.
// It leaves the gesture alone, and a WM_NCHITTEST handler should bear repeated calls.
TMouseMessage TNonClientForm::MouseMessage(const QMouseEvent* e)
{
    if (gesture_ == Gesture::ModalDrag)
        return {};
    // Input captured by a press in the client area stays with the client,
    // as a control holds the mouse from its press to its release.
    if (gesture_ == Gesture::ClientPress)
        return clientMessage(e);
    if (!rect().contains(e->position().toPoint()))
        return {}; // over another program's window
    const QPoint screen = e->globalPosition().toPoint();
    // Asked through Perform, not NonClientHitTest directly, so that a derived form's handler has
    // its say.
    const int hit = int(Perform(WM_NCHITTEST, 0, PointToLParam(screen)));
    if (hit == HTCLIENT)
        return clientMessage(e);
    return {nonClientNumber(e), WPARAM(hit), PointToLParam(screen), screen};
}

// QWidget handles each event first, so the handlers work from its updated state. The edge is
// redrawn before Resize() is called, so a derived form finds the surface already at its new size.
bool TNonClientForm::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Resize: {
        const bool done = QWidget::event(e);
        Perform(WM_NCPAINT, 1, 0);
        Resize();
        return done;
    }
    case QEvent::Show: {
        const bool done = QWidget::event(e);
        watchWindow();
        Perform(WM_NCPAINT, 1, 0);
        return done;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: {
        const bool done = QWidget::event(e);
        Perform(WM_NCACTIVATE, e->type() == QEvent::WindowActivate ? 1 : 0, 0);
        return done;
    }
    case QEvent::WindowTitleChange: {
        const bool done = QWidget::event(e);
        Perform(WM_SETTEXT, 0, 0);
        return done;
    }
    default:
        return QWidget::event(e);
    }
}

void TNonClientForm::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // The surface spans the whole window, so without this clip its pixels would cover the client
    // area.
    p.setClipRegion(e->region().subtracted(contentsRect()));
    p.drawImage(0, 0, surface_);
}

bool TNonClientForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != watched_ || !isMouse(e))
        return false;
    // True stops the event at the window, before it reaches a widget.
    return windowMouse(static_cast<QMouseEvent*>(e));
}

void TNonClientForm::watchWindow()
{
    QWindow* w = windowHandle();
    // Showing the form again with the same window changes nothing. If the widget has been given
    // another native window, the filter moves over to it.
    if (!w || w == watched_)
        return;
    if (watched_)
        watched_->removeEventFilter(this);
    watched_ = w;
    w->installEventFilter(this);
    w->setProperty(kFormProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

bool TNonClientForm::windowMouse(QMouseEvent* e)
{
    const QPoint screen = e->globalPosition().toPoint();
    // Only the last button up counts: with left and right held, releasing the left one does not
    // end the gesture.
    const bool released = e->type() == QEvent::MouseButtonRelease && e->buttons() == Qt::NoButton;
    // The form's own drag comes before any hit test, since the cursor may be anywhere while it
    // lasts.
    if (gesture_ == Gesture::ModalDrag) {
        if (e->type() == QEvent::MouseMove)
            continueDrag(screen);
        if (released)
            gesture_ = Gesture::Idle;
        return true;
    }
    if (e->type() == QEvent::MouseButtonPress && e->buttons() == e->button()) {
        // The first button down begins a new gesture, whatever a window
        // manager's drag left behind.
        endGesture();
    }
    if (gesture_ == Gesture::MoveArmed && e->type() == QEvent::MouseMove) {
        // The first move after a press on the caption starts moving the
        // window, wherever the cursor has gone.
        beginDrag({}, drag_.startScreen);
        // Catches up with the distance already covered: pressed at x 300 and first seen moving at
        // 305, the form moves by 5 at once. If the window manager took the drag instead, nothing
        // is left to track.
        if (gesture_ == Gesture::ModalDrag)
            continueDrag(screen);
        else
            gesture_ = Gesture::Idle;
        return true;
    }
    const TMouseMessage m = MouseMessage(e);
    // Whether to consume the event is settled before the handlers and endGesture change the
    // gesture. A press on the caption released over the client area is thus still withheld from
    // the widgets.
    const bool edge = isNonClient(m.message);
    // Input that began on the edge never reaches the client's widgets.
    bool consume = edge || edgePressed();
    if (edge) {
        Perform(m.message, m.wParam, m.lParam);
        if (gesture_ == Gesture::ManagerDrag) {
            // The window manager holds the mouse now, and sees the release.
            gesture_ = Gesture::Idle;
            return true;
        }
    } else if (m.message == WM_MOUSEMOVE) {
        // Client moves do not reach WMNCMouseMove, so the sizing cursor and the pressed close
        // button are put right here once the cursor has come in from the edge.
        if (edgeCursor_)
            setEdgeCursor(HTCLIENT);
        if (gesture_ == Gesture::CloseDown) {
            gesture_ = Gesture::CloseUp;
            repaintCloseButton();
        }
    }
    // Comes after the handlers, so a gesture they began is kept. A right press on the edge begins
    // none.
    if (e->type() == QEvent::MouseButtonPress && gesture_ == Gesture::Idle) {
        // A press that a handler made nothing else of.
        if (edge && e->button() == Qt::LeftButton)
            gesture_ = Gesture::EdgePress;
        else if (!edge && m.message != 0)
            gesture_ = Gesture::ClientPress;
    }
    // Last, so that WMNCLButtonUp still finds the gesture that the release belongs to.
    if (released)
        endGesture();
    return consume;
}

// Decides both whether windowMouse keeps input from the widgets and whether WMNCMouseMove may
// change the cursor.
bool TNonClientForm::edgePressed() const
{
    switch (gesture_) {
    case Gesture::EdgePress:
    case Gesture::MoveArmed:
    case Gesture::CloseDown:
    case Gesture::CloseUp:
    case Gesture::ModalDrag:
        return true;
    case Gesture::Idle:
    case Gesture::ClientPress:
    case Gesture::ManagerDrag:
        return false;
    }
    return false;
}

void TNonClientForm::endGesture()
{
    // Read before the reset, but repainted after it, so that the button is drawn released.
    const bool closePressed = gesture_ == Gesture::CloseDown || gesture_ == Gesture::CloseUp;
    gesture_ = Gesture::Idle;
    if (closePressed)
        repaintCloseButton();
}

void TNonClientForm::beginDrag(Qt::Edges edges, QPoint screenPos)
{
    QWindow* w = windowHandle();
    // No edges means a move. Without a native window, or when the request is refused, the form
    // follows the mouse itself.
    if (w && (edges ? w->startSystemResize(edges) : w->startSystemMove())) {
        gesture_ = Gesture::ManagerDrag;
        return;
    }
    gesture_ = Gesture::ModalDrag;
    drag_.edges = edges;
    drag_.startScreen = screenPos;
    drag_.startGeometry = geometry();
}

void TNonClientForm::continueDrag(QPoint screenPos)
{
    // Measured from the press each time, not from the last move, so a drag that ran into a size
    // limit returns exactly when the cursor does.
    const QPoint d = screenPos - drag_.startScreen;
    QRect g = drag_.startGeometry;
    if (!drag_.edges) {
        move(g.topLeft() + d);
        return;
    }
    // Never smaller than the frame and caption themselves.
    const QSize least = minimumSize().expandedTo({2 * kFrame + 40, 2 * kFrame + kCaption + 1});
    const QSize most = maximumSize();
    // The opposite edge stays put. With a left of 100, a width of 200 and a least width of 48, a
    // drag 180 to the right would put the left at 280 but stops at 252, and the right side remains
    // at 300.
    if (drag_.edges & Qt::LeftEdge)
        g.setLeft(std::clamp(g.left() + d.x(), g.right() + 1 - most.width(), g.right() + 1 - least.width()));
    if (drag_.edges & Qt::RightEdge)
        g.setWidth(std::clamp(g.width() + d.x(), least.width(), most.width()));
    if (drag_.edges & Qt::TopEdge)
        g.setTop(std::clamp(g.top() + d.y(), g.bottom() + 1 - most.height(), g.bottom() + 1 - least.height()));
    if (drag_.edges & Qt::BottomEdge)
        g.setHeight(std::clamp(g.height() + d.y(), least.height(), most.height()));
    setGeometry(g);
}

void TNonClientForm::setEdgeCursor(int hit)
{
    // The shape follows the edges that can really move: the top left corner of a form with a fixed
    // width shows the vertical cursor.
    const Qt::Edges e = SizingEdges(hit, minimumWidth() == maximumWidth(), minimumHeight() == maximumHeight());
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (e == Qt::LeftEdge || e == Qt::RightEdge)
        shape = Qt::SizeHorCursor;
    else if (e == Qt::TopEdge || e == Qt::BottomEdge)
        shape = Qt::SizeVerCursor;
    else if (e == (Qt::TopEdge | Qt::LeftEdge) || e == (Qt::BottomEdge | Qt::RightEdge))
        shape = Qt::SizeFDiagCursor;
    else if (e)
        shape = Qt::SizeBDiagCursor;
    if (e) {
        // The flag lets a later move off the edge undo this cursor, and keeps that undo from
        // running when no sizing cursor was set here.
        setCursor(shape);
        edgeCursor_ = true;
    } else if (edgeCursor_) {
        unsetCursor();
        edgeCursor_ = false;
    }
}

// Redraws the whole edge, including anything drawn there through GetWindowDC, which is why a
// derived handler draws after the inherited one.
void TNonClientForm::paintNonClient()
{
    // At least 1 x 1, because an empty image cannot be painted on. surfaceFits compares against
    // the same minimum.
    const QSize size = this->size().expandedTo({1, 1});
    if (!surfaceFits()) {
        // In the screen's own pixels, so that the frame, the caption's text and
        // its buttons are drawn at the scale of the rest, not enlarged from 1x.
        const qreal ratio = devicePixelRatioF();
        surface_ = QImage((QSizeF(size) * ratio).toSize(), QImage::Format_RGB32);
        surface_.setDevicePixelRatio(ratio);
        surface_.fill(clBtnFace);
    }
    QPainter p(&surface_);
    const QRect all(QPoint(0, 0), size);
    // The sizing frame: a raised two-pixel edge, then two pixels of face.
    ring(p, all, cl3DLight, cl3DDkShadow);
    ring(p, all.adjusted(1, 1, -1, -1), clBtnHighlight, clBtnShadow);
    ring(p, all.adjusted(2, 2, -2, -2), clBtnFace, clBtnFace);
    ring(p, all.adjusted(3, 3, -3, -3), clBtnFace, clBtnFace);
    // The caption: a gradient in the active or inactive colours, its text,
    // and the line that parts it from the client area.
    const QRect caption(kFrame, kFrame, size.width() - 2 * kFrame, kCaption - 1);
    // Runs from left to right only; both ends change with the active state.
    QLinearGradient g(caption.topLeft(), caption.topRight());
    g.setColorAt(0, active_ ? clActiveCaption : clInactiveCaption);
    g.setColorAt(1, active_ ? clGradientActiveCaption : clGradientInactiveCaption);
    p.fillRect(caption, g);
    fill(p, QRect(kFrame, kFrame + kCaption - 1, caption.width(), 1), clBtnFace);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(active_ ? clCaptionText : clInactiveCaptionText);
    // The text ends before the caption's two buttons.
    const QRect text(caption.left() + 3, caption.top(), caption.width() - 3 - 38, caption.height());
    // Shortened with the metrics of the same bold font it is drawn in; the regular font's would
    // misjudge the width.
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(windowTitle(), Qt::ElideRight, text.width()));
    paintCloseButton(p);
    p.end();
    // Drawing on the surface changes nothing on the screen until paintEvent copies it, so the edge
    // is marked for repainting.
    update(QRegion(rect()).subtracted(contentsRect()));
}

void TNonClientForm::repaintCloseButton()
{
    // The close button alone, as the system redraws a caption button: what
    // else is drawn in the caption stays.
    if (!surfaceFits()) {
        // The full repaint includes the close button, so nothing more is needed.
        paintNonClient();
        return;
    }
    QPainter p(&surface_);
    paintCloseButton(p);
    p.end();
    update(toQRect(CloseButtonRect(width())));
}

bool TNonClientForm::surfaceFits() const
{
    // The pixel ratio counts too: it can change without the size when the window goes to another
    // screen.
    return surface_.deviceIndependentSize() == QSizeF(size().expandedTo({1, 1}))
        && surface_.devicePixelRatio() == devicePixelRatioF();
}

// Draws only inside CloseButtonRect, which lets repaintCloseButton refresh that rectangle alone.
// Anything but CloseDown is drawn raised.
void TNonClientForm::paintCloseButton(QPainter& p)
{
    const TRect r = CloseButtonRect(width());
    const QRect q = toQRect(r);
    const bool down = gesture_ == Gesture::CloseDown;
    if (down) {
        // Dark above and light below makes the button look sunken; the other branch reverses it.
        ring(p, q, cl3DDkShadow, clBtnHighlight);
        ring(p, q.adjusted(1, 1, -1, -1), clBtnShadow, clBtnFace);
    } else {
        ring(p, q, clBtnHighlight, cl3DDkShadow);
        ring(p, q.adjusted(1, 1, -1, -1), cl3DLight, clBtnShadow);
    }
    fill(p, q.adjusted(2, 2, -2, -2), clBtnFace);
    // The cross: two pixels thick, 6 x 5, moving with the face when pressed.
    static constexpr const char* kCross[] = {"XX..XX", ".XXXX.", "..XX..", ".XXXX.", "XX..XX"};
    // In a window 200 wide the cross starts at (184,9), and at (185,10) while pressed, where it
    // still fits inside the face.
    const int d = down ? 1 : 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            if (kCross[y][x] == 'X')
                fill(p, QRect(r.Left + 3 + x + d, r.Top + 3 + y + d, 1, 1), clBtnText);
}

} // namespace platform
