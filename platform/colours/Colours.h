#pragma once
// The colours the windows are drawn in, by the names the forms give them.
#include <QColor>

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
inline const QColor clGreen{0, 128, 0};
inline const QColor clRed{255, 0, 0};
inline const QColor clMaroon{128, 0, 0};
inline const QColor clWindow{255, 255, 255};

} // namespace platform
