#!/usr/bin/env bash
# Runs one test with a home of its own: HOME, the XDG folders and TMPDIR in a
# temporary folder (Wine's prefixes, its server's folder and its menu files
# then land there), and Wine makes no menu entries. Afterwards whatever the
# test left running from there (a wineserver -p, Wine's services, after a
# crash too) is ended, and the folder removed.
# usage: in-own-home.sh COMMAND [ARG...]; exits with COMMAND's status.
set -u
# A short name: the status bar shows a test's prefix path whole.
dir=$(mktemp -d "${TMPDIR:-/tmp}/fh-XXXXXX") || exit 1
# TMPDIR as /tmp is, the home as a home is: a test that drops to another user
# still reaches its files.
chmod 1777 "$dir"
mkdir -m 755 "$dir/home"
mkdir -m 700 "$dir/run"
# The mark by which the test's processes are found again, whatever they
# changed of the rest of their environment.
export FERROLAN_TEST_HOME=$dir
export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_DATA_HOME=$dir/home/.local/share \
    XDG_CACHE_HOME=$dir/home/.cache XDG_STATE_HOME=$dir/home/.local/state XDG_RUNTIME_DIR=$dir/run \
    TMPDIR=$dir
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

# The test's processes still running, this shell and its subshell aside:
# their environment holds the mark (grep -z reads it NUL-ended line by line).
leftovers() {
    local p
    for p in /proc/[0-9]*; do
        [ "${p#/proc/}" = $$ ] || [ "${p#/proc/}" = "$BASHPID" ] && continue
        grep -qzxF "FERROLAN_TEST_HOME=$dir" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
    done
}
clean() {
    local pids
    # What this shell starts from here on is not the test's.
    unset FERROLAN_TEST_HOME
    # Twice: a process may start another as it is killed.
    for _ in 1 2; do
        pids=$(leftovers)
        [ -z "$pids" ] && break
        kill -9 $pids 2>/dev/null
        sleep 0.2
    done
    rm -rf "$dir"
}
trap 'clean; exit 130' INT
trap 'clean; exit 143' TERM
"$@"
status=$?
clean
exit $status
