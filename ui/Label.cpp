/*
 * Fits a text label to its caption and hands mouse presses and releases to optional callbacks. A
 * new caption or font leads to autoSize, which measures the text, sets the geometry and lets
 * keepInsideWindow reduce the font. That reduction returns through changeEvent as another sizing,
 * and shrunk_ ends the loop after one round.
 */
#include "ui/Label.h"

#include "platform/app/Application.h"

#include <QEvent>
#include <QMouseEvent>

TLabel::TLabel(QWidget* parent, const char* name, int left, int top, int width, bool rightJustify)
    : QLabel(parent), right_(left + width), rightJustify_(rightJustify)
{
    setObjectName(QString::fromLatin1(name));
    setGeometry(left, top, width, 13);
    setAlignment((rightJustify ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    setAutoFillBackground(true);
}

void TLabel::SetCaption(const QString& caption)
{
    setText(caption);
    autoSize();
}

void TLabel::SetFontColor(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

QColor TLabel::FontColor() const { return palette().color(QPalette::WindowText); }

void TLabel::SetTransparent(bool transparent) { setAutoFillBackground(!transparent); }

void TLabel::autoSize()
{
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(text());
    // With left 10 and width 100, right_ is 110, so a text 40 pixels wide starts at 70.
    const int left = rightJustify_ ? right_ - w : x();
    setGeometry(left, y(), w, fm.height());
    keepInsideWindow();
}

void TLabel::keepInsideWindow()
{
    // Two pixels clear of the window's edges, as the narrowest margin of the forms.
    constexpr int kMargin = 2;
    const QWidget* parent = parentWidget();
    if (shrunk_ || !parent || parent->rect().adjusted(kMargin, 0, -kMargin, 0).contains(geometry()))
        return;
    QFont smaller = font();
    // pixelSize() is -1 for a font set in points, so such a font keeps its size.
    if (smaller.pixelSize() <= 1)
        return;
    // Must precede setFont, which re-enters this method through changeEvent; otherwise the font
    // would keep shrinking until it fitted or reached one pixel.
    shrunk_ = true;
    smaller.setPixelSize(smaller.pixelSize() - 1);
    setFont(smaller); // sizes the label again
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        autoSize();
}

void TLabel::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Even without a handler the event stays accepted, so the parent does not get the press.
    if (OnMouseDown)
        platform::Guard([&] { OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y()); });
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The label holds the mouse from its press, so the release arrives here
    // wherever it happens; only one over the label is a click.
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && rect().contains(p) && OnClick)
        platform::Guard([&] { OnClick(this); });
    if (OnMouseUp)
        platform::Guard([&] { OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y()); });
}
