#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROLAN_WERROR="${FERROLAN_WERROR:-OFF}" > build.log 2>&1 || { cat build.log; exit 1; }
cmake --build build -j"$(nproc)" "$@"
