#!/usr/bin/env bash
# The Debian package on a minimal Debian 12, as root, by hand (not a ctest
# entry: debootstrap and apt take minutes, and need Debian's mirror):
#   - before the package, an ordinary user's --optimize --dry-run in the test
#     network gets exit status 4 (no echo requests allowed);
#   - apt installs it with its dependencies; its postinst opens the range at
#     once, and in a new namespace its drop-in gives the same range as boot
#     would: the same run then measures the simulated servers;
#   - purged, the range is back to what it was, and nothing of it is left.
# The package's scripts run in a network namespace of this script's own, so
# the host's range never changes.
# usage: check-chroot.sh BUILD_DIR DEB [CHROOT_DIR]
#   BUILD_DIR holds the built testnet-run and netsim; CHROOT_DIR (made with
#   debootstrap --variant=minbase when missing) is kept for the next run.
set -euo pipefail
build=$(readlink -f "$1")
deb=$(readlink -f "$2")
root=${3:-/var/tmp/ferrolan-bookworm}
here=$(dirname "$(readlink -f "$0")")
range=/proc/sys/net/ipv4/ping_group_range

step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAILED: $*"; exit 1; }

if [ ! -x "$root/usr/bin/apt-get" ]; then
    step "debootstrap --variant=minbase bookworm $root"
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
fi

# The chroot a mount point of its own (unshare's private propagation needs
# one), with the kernel's file systems; undone on exit, innermost first.
mounts=()
cleanup() {
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" || true; done
}
trap cleanup EXIT
mount --bind "$root" "$root" && mounts+=("$root")
for fs in proc sys dev; do
    mount --rbind "/$fs" "$root/$fs" && mounts+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf" # for apt, outside the test network
# debootstrap writes none; the installer would (testnet-run mounts its own on it).
[ -e "$root/etc/hosts" ] || echo '127.0.0.1 localhost' >"$root/etc/hosts"
in_root() { chroot "$root" "$@"; }

# The test network's harness and simulator, and what it needs there
# (systemd-sysctl for --mode boot, ip); a player; a prefix whose list holds
# simulated gateways.
mkdir -p "$root/opt/testnet"
cp "$build/tools/testnet/testnet-run" "$build/tools/netsim/netsim" "$root/opt/testnet/"
cp "$here/chroot-servers.conf" "$here/chroot-hosts" "$root/opt/testnet/"
cp "$deb" "$root/tmp/"
debfile=/tmp/${deb##*/}
step "apt-get install systemd iproute2 (for the test network), and the package's dependencies"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd iproute2 >/dev/null
# Before the package: its program unpacked elsewhere, its dependencies from
# the mirror now (the package itself is installed in the private namespace,
# where there is no network, so apt finds them all there).
deps=$(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/,/ /g')
# shellcheck disable=SC2086
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $deps >/dev/null
rm -rf "$root/opt/unpacked"
dpkg-deb -x "$deb" "$root/opt/unpacked"
in_root id player >/dev/null 2>&1 || in_root useradd -m player
prefix=/home/player/pfx
mkdir -p "$root$prefix"
printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\Machine' '' '#arch=win64' '' \
    '[Software\\Wow6432Node\\Battle.net\\Configuration] 1700000000' \
    '"Server List"="slow.gw.test;fast.gw.test;198.18.7.9"' >"$root$prefix/system.reg"
in_root chown -R player: "$prefix"

# One run as the player in the test network, its range as boot gives it.
optimize() {
    local program=$1
    in_root env FERROLAN_NETSIM=/opt/testnet/netsim /opt/testnet/testnet-run --mode boot \
        --servers /opt/testnet/chroot-servers.conf --hosts /opt/testnet/chroot-hosts -- \
        runuser -u player -- env HOME=/home/player "$program" --optimize --dry-run --prefix "$prefix"
}

step "the private namespace's range, and the ICMP socket before the package"
unshare --net bash -euo pipefail -c "
    $(declare -f step fail in_root optimize)
    root=$root prefix=$prefix range=$range debfile=$debfile
    before=\$(cat \$range)
    echo \"range: \$before\"
    set +e; optimize /opt/unpacked/usr/bin/BNetFerrolan; rc=\$?; set -e
    echo \"exit status \$rc\"
    [ \$rc = 4 ] || fail 'without the package, expected exit status 4'

    step 'apt install ./${deb##*/}'
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \$debfile \
        | grep -E '^(Setting up|Unpacking|Selecting) ' || true
    after=\$(cat \$range)
    echo \"range: \$after\"
    [ \"\$after\" = \"\$(printf '0\t2147483647')\" ] || fail 'postinst did not open the range'
    echo \"kept: \$(cat \$root/var/lib/ferrolan/ping_group_range)\"
    optimize /usr/bin/BNetFerrolan || fail 'the installed program did not measure the servers'

    step 'apt purge ferrolan'
    in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y ferrolan | grep -E '^(Removing|Purging) ' || true
    now=\$(cat \$range)
    echo \"range: \$now\"
    [ \"\$now\" = \"\$before\" ] || fail \"the range is \$now, was \$before\"
    [ ! -e \$root/var/lib/ferrolan ] || fail '/var/lib/ferrolan is left'
    [ ! -e \$root/usr/lib/sysctl.d/50-ferrolan.conf ] || fail 'the drop-in is left'
    set +e; optimize /opt/unpacked/usr/bin/BNetFerrolan >/dev/null 2>&1; rc=\$?; set -e
    echo \"after the purge, exit status \$rc\"
    [ \$rc = 4 ] || fail 'after the purge, expected exit status 4'
"
echo
echo "check-chroot: passed"
