#include "platform/app/Canvas.h"

#include <QPainter>

namespace platform {
namespace {

void fill(QPainter* p, int left, int top, int width, int height, const QColor& c)
{
    if (width > 0 && height > 0)
        p->fillRect(left, top, width, height, c);
}

// One pixel wide: the top and left lines in `tl`, the bottom and right in `br`.
void frame(QPainter* p, const TRect& r, const QColor& tl, const QColor& br)
{
    fill(p, r.Left, r.Top, r.Width() - 1, 1, tl);
    fill(p, r.Left, r.Top, 1, r.Height() - 1, tl);
    fill(p, r.Left, r.Bottom - 1, r.Width(), 1, br);
    fill(p, r.Right - 1, r.Top, 1, r.Height(), br);
}

} // namespace

void TCanvas::FillRect(const TRect& r)
{
    if (QPainter* p = PainterOf(handle_))
        fill(p, r.Left, r.Top, r.Width(), r.Height(), Brush.Color);
}

TRect DrawButtonFace(TCanvas& canvas, const TRect& client, int bevelWidth, TButtonStyle /*style*/, bool /*isRounded*/,
                     bool isDown, bool /*isFocused*/)
{
    // Only the 3-D look exists here, so every style draws it; the edge is
    // always two pixels, as on the desktop this was designed for.
    (void)bevelWidth;
    QPainter* p = PainterOf(canvas.Handle());
    TRect r = client;
    if (!p)
        return r;
    const TRect inner{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    if (isDown) {
        frame(p, r, cl3DDkShadow, clBtnHighlight);
        frame(p, inner, clBtnShadow, clBtnFace);
    } else {
        frame(p, r, clBtnHighlight, cl3DDkShadow);
        frame(p, inner, cl3DLight, clBtnShadow);
    }
    r = {r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
    fill(p, r.Left, r.Top, r.Width(), r.Height(), clBtnFace);
    return r;
}

} // namespace platform
