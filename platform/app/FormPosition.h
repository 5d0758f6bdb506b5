#pragma once
// Window positions as forms declare them.
class QWidget;

namespace platform {

// Centres the window on its screen the first time it is shown; later shows
// leave it where it was moved to.
void CentreOnFirstShow(QWidget* window);

} // namespace platform
