#!/usr/bin/env bash
# Installs what building and testing need, builds Mirelo and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh --tests
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build
cd build
ctest --output-on-failure
