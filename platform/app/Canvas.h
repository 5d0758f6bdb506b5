#pragma once
// A drawing surface as the forms use it: a handle to a device context, a
// brush colour, filled rectangles, and the platform's push-button face.
#include "platform/colours/Colours.h"
#include "platform/app/Messages.h"

#include <QColor>

class QPainter;

namespace platform {

// A device context: the painter of a window's surface while it is held.
struct TDeviceContext;
using HDC = TDeviceContext*;

QPainter* PainterOf(HDC dc);

class TCanvas {
public:
    HDC Handle() const { return handle_; }
    void SetHandle(HDC dc) { handle_ = dc; }
    struct {
        QColor Color = clBtnFace;
    } Brush;
    // Fills r with the brush colour; nothing without a handle.
    void FillRect(const TRect& r);

private:
    HDC handle_ = nullptr;
};

enum class TButtonStyle { bsAutoDetect, bsWin31, bsNew };

// A push button's face over `client`: filled in clBtnFace inside a two-pixel
// 3-D edge, raised, or sunken when `isDown`. Returns the face inside the edge.
TRect DrawButtonFace(TCanvas& canvas, const TRect& client, int bevelWidth, TButtonStyle style, bool isRounded,
                     bool isDown, bool isFocused);

} // namespace platform
