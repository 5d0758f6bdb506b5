#pragma once
// Start-up: the application's title and its three windows, in their order.
namespace platform { class TApplication; }

inline constexpr const char* kApplicationTitle = "Battle.Net Ferrolan by Orvun / Tarnwick";

// One echo socket per server measured at once: allow as many open files as
// the system lets us.
void RaiseFileLimit();
// Creates the main window, then the About window, then the Preferences window.
void CreateWindows();
// Destroys the three windows.
void DestroyWindows();
// After the message loop: tears the windows down and returns rc. When the
// window was closed during a run, the list is stored already and workers may
// still wait for replies; the process then ends at once without waiting.
int FinishApplication(int rc);
