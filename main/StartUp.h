#pragma once
// Start-up: the application's title and its three windows, in their order.
namespace platform { class TApplication; }

inline constexpr const char* kApplicationTitle = "Battle.Net Ferrolan by Orvun / Tarnwick";

// Creates the main window, then the About window, then the Preferences window.
void CreateWindows();
// Destroys the three windows.
void DestroyWindows();
