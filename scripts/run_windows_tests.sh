#!/usr/bin/env bash
# Cross-builds pamrix.dll and the Windows tests with mingw-w64 in
# "$build_dir-windows" and runs them under Wine (through CTest, with Wine as
# the cross-compiling emulator) on an X server with Mesa's OpenGL.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$root/scripts/setup.sh"

win_dir="$build_dir-windows"
echo "== Windows cross-build (mingw-w64) and tests under Wine =="
mkdir -p "$win_dir"
configure_and_build "$win_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DPAMRIX_BUILD_TESTS=ON -DPAMRIX_BUILD_TOOLS=OFF
bash "$root/tests/windows/run_under_wine.sh" "$win_dir" \
  ctest --test-dir "$win_dir" --output-on-failure -j"$jobs" --timeout 900
