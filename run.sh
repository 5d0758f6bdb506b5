#!/usr/bin/env bash
# Installs what is needed, builds, and starts Ferrolan.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-debian.sh
scripts/build.sh --target BNetFerrolan
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running on a virtual one (xvfb-run)." >&2
  exec xvfb-run -a build/main/BNetFerrolan
fi
exec build/main/BNetFerrolan
