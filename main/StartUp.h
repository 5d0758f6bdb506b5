#pragma once
// Start-up: the application's title and its three windows, in their order.
#include <memory>

class TForm1;
class Tfrm_about;
class Tfrm_options;

// The title the application shows for itself (one blank before "by"; the
// main window's caption has two, as it was designed).
inline constexpr const char* kApplicationTitle = "Battle.Net Ferrolan by Orvun / Tarnwick";

// The three windows, created in their order (the main window, then the About
// window, then the Preferences window) and owned until the process ends.
class TStartUp {
public:
    TStartUp();
    ~TStartUp();
    TStartUp(const TStartUp&) = delete;
    TStartUp& operator=(const TStartUp&) = delete;

    // After the message loop: tears the windows down and returns rc. When the
    // window was closed during a run, the list is stored already and workers
    // may still wait for replies; the process then ends at once.
    int Finish(int rc);

    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<Tfrm_about> frm_about;
    std::unique_ptr<Tfrm_options> frm_options;
};
