#pragma once
// The program without its window: options for scripts and game launchers.

// Whether the arguments ask for the command line rather than the window.
bool WantsCommandLine(int argc, char** argv);

// Runs the command line with a core application only (no display needed)
// and returns the exit status.
int RunCommandLine(int argc, char** argv);
