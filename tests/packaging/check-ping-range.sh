#!/usr/bin/env bash
# The package's maintainer scripts on the ICMP group range (ping-range.sh),
# over a machine of files: the range in force is a file, the sysctl folders
# are under a folder of the test's own. Each case is a list of steps:
#   file PATH TEXT   a sysctl file under the root ("rm PATH" removes one)
#   hand VALUE       someone sets the range by hand
#   configure        dpkg unpacks the drop-in and runs postinst configure
#   remove           dpkg removes the drop-in and runs postrm remove
#   range VALUE      expects the range in force
#   kept VALUE|-     expects the value kept for postrm (-: none, folder gone)
# usage: check-ping-range.sh PING_RANGE_SH DROP_IN
set -uo pipefail
functions=$1
drop_in=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

run_case() {
    local name=$1
    shift
    local root=$tmp/$name
    mkdir -p "$root/proc"
    # A subshell: each case sources the functions afresh.
    (
        set -e
        . "$functions"
        ping_range_root=$root
        ping_range_proc=$root/proc/ping_group_range
        ping_range_saved=$root/var/lib/ferrolan/ping_group_range
        printf '1\t0\n' >"$ping_range_proc"
        for step in "$@"; do
            read -r verb arg <<<"$step"
            case $verb in
                file) mkdir -p "$(dirname "$root${arg%% *}")"; printf '%s\n' "${arg#* }" >"$root${arg%% *}" ;;
                rm) rm "$root$arg" ;;
                hand) printf '%s\n' "$arg" >"$ping_range_proc" ;;
                configure) mkdir -p "$root/usr/lib/sysctl.d"; cp "$drop_in" "$root/usr/lib/sysctl.d/"
                           ping_range_apply ;;
                remove) rm -f "$root/usr/lib/sysctl.d/${drop_in##*/}"; ping_range_restore ;;
                range) got=$(ping_range_words <"$ping_range_proc")
                       [ "$got" = "$arg" ] || { echo "$name: at \"$step\" the range is \"$got\""; exit 1; } ;;
                kept) if [ "$arg" = - ]; then
                          [ ! -e "${ping_range_saved%/*}" ] || { echo "$name: at \"$step\" a value is kept"; exit 1; }
                      else
                          got=$(cat "$ping_range_saved" 2>/dev/null)
                          [ "$got" = "$arg" ] || { echo "$name: at \"$step\" kept \"$got\""; exit 1; }
                      fi ;;
                *) echo "$name: unknown step $step"; exit 1 ;;
            esac
        done
    ) || failed=1
}

# Install, then removal: the range opens and goes back.
run_case install-remove "range 1 0" configure "range 0 2147483647" "kept 1 0" remove "range 1 0" "kept -"
# An upgrade or reinstall configures again: the value kept is still the first.
run_case upgrade configure configure "kept 1 0" remove "range 1 0"
# Reinstalled after a removal: the value is kept anew.
run_case reinstall configure remove "hand 5 5" configure "kept 5 5" remove "range 5 5"
# An administrator's file that sorts later wins, and stays after removal.
run_case admin-later "file /etc/sysctl.d/60-ping.conf net.ipv4.ping_group_range = 100 200" configure \
    "range 100 200" remove "range 100 200" "kept -"
# One of the same name in /etc replaces the package's; an empty one masks it.
run_case admin-same-name "file /etc/sysctl.d/50-ferrolan.conf net.ipv4.ping_group_range = 7 7" configure "range 7 7"
run_case admin-masks "file /etc/sysctl.d/50-ferrolan.conf # none" configure "range 1 0" remove "range 1 0"
# One that sorts earlier loses to the package's, and decides once it is gone.
run_case admin-earlier "file /etc/sysctl.d/10-ping.conf net.ipv4.ping_group_range=3 3" configure \
    "range 0 2147483647" remove "range 3 3"
# /etc/sysctl.conf comes last; keys may be written with slashes, and "-".
run_case sysctl-conf "file /etc/sysctl.conf -net/ipv4/ping_group_range = 9 9" configure "range 9 9"
# Set by hand after the install: removal leaves it.
run_case by-hand-since configure "hand 4 4" remove "range 4 4" "kept -"
# Another package's file (/usr/lib) decides once ours is gone.
run_case other-package "file /usr/lib/sysctl.d/50-default.conf net.ipv4.ping_group_range = 0 2147483647" \
    configure remove "range 0 2147483647"

if ((failed)); then
    echo "ping-range: FAILED"
    exit 1
fi
echo "ping-range: every case passed"
