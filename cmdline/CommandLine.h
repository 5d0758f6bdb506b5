#pragma once
// The program without its window: options for scripts and game launchers.

// Whether the arguments ask for the command line rather than the window.
bool WantsCommandLine(int argc, char** argv);

// Checks the arguments that open the window: --prefix (taken as the prefix
// to use) and Qt's own options (-platform, -style, ...), and nothing else.
// Anything else is reported on stderr and gives the exit status for bad
// options, before any window or display is needed; 0 when the window may open.
int CheckWindowArguments(int argc, char** argv);

// Runs the command line with a core application only (no display needed)
// and returns the exit status.
int RunCommandLine(int argc, char** argv);
