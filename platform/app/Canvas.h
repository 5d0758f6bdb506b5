#pragma once
// A drawing surface as the forms use it: a handle to a device context, a
// brush colour, filled rectangles, and the platform's push-button face.
#include "platform/app/Messages.h"

#include <QColor>

class QPainter;

namespace platform {

// The system colours the forms are drawn in (those of the desktop the
// windows were designed on).
inline const QColor clBtnFace{240, 240, 240};
inline const QColor clBtnText{0, 0, 0};
inline const QColor clBtnHighlight{255, 255, 255};
inline const QColor clBtnShadow{160, 160, 160};
inline const QColor cl3DDkShadow{105, 105, 105};
inline const QColor cl3DLight{227, 227, 227};
inline const QColor clWindowText{0, 0, 0};
inline const QColor clActiveCaption{153, 180, 209};
inline const QColor clGradientActiveCaption{185, 209, 234};
inline const QColor clCaptionText{0, 0, 0};
inline const QColor clInactiveCaption{191, 205, 219};
inline const QColor clGradientInactiveCaption{215, 228, 242};
inline const QColor clInactiveCaptionText{67, 78, 84};
// The named colours of the forms' texts.
inline const QColor clOlive{128, 128, 0};
inline const QColor clNavy{0, 0, 128};
inline const QColor clBlue{0, 0, 255};
inline const QColor clYellow{255, 255, 0};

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
TRect DrawButtonFace(TCanvas& canvas, const TRect& client, int bevelWidth, TButtonStyle style,
                     bool isRounded, bool isDown, bool isFocused);

} // namespace platform
