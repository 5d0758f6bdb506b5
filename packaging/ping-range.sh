# The package's hold on net.ipv4.ping_group_range, shared by postinst and
# postrm (CMake pastes it into both). Plain sh: a minimal system may have
# neither systemd nor procps, so the value is read from the sysctl.d files
# here and written to /proc/sys directly. Only this one key is touched: a
# whole "sysctl --system" would also reset whatever else an administrator set
# by hand since boot.

ping_range_proc=/proc/sys/net/ipv4/ping_group_range
ping_range_saved=/var/lib/ferrolan/ping_group_range
# The folder the sysctl files are read under (a test points these three at
# its own).
ping_range_root=
# What the package's drop-in sets.
ping_range_ours="0 2147483647"

# The value the machine's sysctl configuration gives the key, as systemd-sysctl and procps's "sysctl --system" apply it
# at boot: the *.conf files of the sysctl.d folders, one per name (the first
# folder's wins, so /etc overrides /usr/lib), in the order of their names,
# then /etc/sysctl.conf; the last line that sets the key wins. Empty when no
# file sets it.
ping_range_configured() {
    pr_root=$ping_range_root
    pr_dirs="/etc/sysctl.d /run/sysctl.d /usr/local/lib/sysctl.d /usr/lib/sysctl.d /lib/sysctl.d"
    {
        for pr_dir in $pr_dirs; do
            for pr_file in "$pr_root$pr_dir"/*.conf; do
                [ -e "$pr_file" ] && printf '%s\n' "${pr_file##*/}"
            done
        done | LC_ALL=C sort -u | while IFS= read -r pr_name; do
            for pr_dir in $pr_dirs; do
                if [ -e "$pr_root$pr_dir/$pr_name" ]; then
                    cat "$pr_root$pr_dir/$pr_name"
                    echo
                    break
                fi
            done
        done
        [ -e "$pr_root/etc/sysctl.conf" ] && cat "$pr_root/etc/sysctl.conf"
        echo
    } | sed -n 's/^[[:space:]]*-\{0,1\}net[./]ipv4[./]ping_group_range[[:space:]]*=[[:space:]]*\([^[:space:]].*\)$/\1/p' \
      | tail -n 1 | ping_range_words
}

# The two numbers of a range, one blank between them (/proc gives a tab).
ping_range_words() {
    tr -s ' \t\r' '  ' | sed 's/^ //; s/ $//'
}

# The range in force, or nothing where /proc/sys cannot be read (a chroot
# without /proc).
ping_range_now() {
    [ -r "$ping_range_proc" ] && ping_range_words <"$ping_range_proc"
    return 0
}

ping_range_set() {
    # A container's /proc/sys may be read-only: the drop-in then takes
    # effect at the next boot.
    if ! { printf '%s\n' "$1" >"$ping_range_proc"; } 2>/dev/null; then
        echo "ferrolan: could not set net.ipv4.ping_group_range to \"$1\" now (it applies from the next boot)" >&2
    fi
}

# At configure: keeps the range found before the package's first
# configuration (an upgrade or a reinstall keeps that first one), then puts
# the key to what the configuration now says, ours or an administrator's.
ping_range_apply() {
    pr_now=$(ping_range_now)
    [ -n "$pr_now" ] || return 0
    if [ ! -e "$ping_range_saved" ]; then
        mkdir -p "${ping_range_saved%/*}"
        printf '%s\n' "$pr_now" >"$ping_range_saved"
    fi
    pr_want=$(ping_range_configured)
    [ -n "$pr_want" ] && [ "$pr_want" != "$pr_now" ] && ping_range_set "$pr_want"
    return 0
}

# At removal, once the drop-in is gone: if the range is still the package's,
# it goes back to what a remaining file says (an administrator's, another
# package's), else to the value kept at the first configuration. A range
# that someone changed since is left as it is.
ping_range_restore() {
    [ -e "$ping_range_saved" ] || return 0
    pr_now=$(ping_range_now)
    if [ "$pr_now" = "$ping_range_ours" ]; then
        pr_want=$(ping_range_configured)
        [ -n "$pr_want" ] || pr_want=$(ping_range_words <"$ping_range_saved")
        [ -n "$pr_want" ] && [ "$pr_want" != "$pr_now" ] && ping_range_set "$pr_want"
    fi
    rm -f "$ping_range_saved"
    rmdir "${ping_range_saved%/*}" 2>/dev/null || true
}
