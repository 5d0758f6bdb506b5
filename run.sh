#!/usr/bin/env bash
# Installs what is needed, builds, and starts Ferrolan.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-debian.sh
scripts/build.sh --target BNetFerrolan
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Nobody sees that window: it gets a home of its own, gone when it closes,
  # so that it leaves no registry file or settings in the real one.
  echo "No display: running on a virtual one (xvfb-run), in a temporary home." >&2
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  status=0
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    xvfb-run -a build/main/BNetFerrolan || status=$?
  exit "$status"
fi
exec build/main/BNetFerrolan
