#!/usr/bin/env bash
# The folders depend downward only: platform/ knows no subsystem; ping/,
# prefs/, ui/ and table/ know nothing above them; the context knows neither
# face of the program (the window in main/, the command line in cmdline/),
# and the command line no window.
# Prints every include that crosses a layer upward and fails if there is one.
# That each include is carried by a link of its library's own (the settings
# library links Qt Core alone, so it has no widgets) is check-links.cmake's.
set -u
cd "${1:-$(dirname "$0")/../..}" || exit 2
status=0
forbid() { # folder, pattern of included paths it may not use, reason
    local hits
    hits=$(grep -rnE "#include \"($2)/" --include='*.h' --include='*.cpp' "$1" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "$1 must not include $2 ($3):"
        echo "$hits"
        status=1
    fi
}
forbid platform 'main|cmdline|context|table|ping|prefs|ui' 'the platform layer knows no subsystem'
forbid ping 'main|cmdline|context|table|prefs|ui' 'latency measurement knows no settings and no window'
forbid prefs 'main|cmdline|context|table|ui' 'the settings and their window sit below the main window'
forbid ui 'main|cmdline|context|table|prefs' 'the About window sits below the main window'
forbid table 'main|cmdline|context|prefs|ui' 'the table knows no registry, no settings and no window'
forbid context 'main|cmdline|table|ui' 'the context sits below both faces of the program'
forbid cmdline 'main|ui' 'the command line knows no window'
[ $status -eq 0 ] && echo "layering: every include points downward"
exit $status
