#!/usr/bin/env bash
# Cross-builds pamrix.dll and the Windows tests with mingw-w64 in
# "$build_dir-windows" and runs them under Wine (through CTest, with Wine as
# the cross-compiling emulator) on an X server with Mesa's OpenGL; then makes
# the Windows zip package and checks it (tests/windows/check_zip.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$root/scripts/setup.sh"

win_dir="$build_dir-windows"
echo "== Windows cross-build (mingw-w64) and tests under Wine =="
mkdir -p "$win_dir"
configure_and_build "$win_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DPAMRIX_BUILD_TESTS=ON -DPAMRIX_BUILD_TOOLS=OFF

# pamrix-<version>-win64.zip (cpack in the build folder), checked in the
# same Wine session as the tests: starting Wine costs more than the checks.
rm -rf "$win_dir/packages"
(cd "$win_dir" && cpack -G ZIP -B "$win_dir/packages" >"$win_dir/cpack.log" 2>&1) || { cat "$win_dir/cpack.log"; exit 1; }
zips=("$win_dir"/packages/pamrix-*-win64.zip)
bash "$root/tests/windows/run_under_wine.sh" "$win_dir" bash -c '
  set -euo pipefail
  ctest --test-dir "$1" --output-on-failure -j"$2" --timeout 900
  echo "== Windows zip package: ${4#"$1/"} =="
  bash "$3/tests/windows/check_zip.sh" "$4" "$1/zip-check"' \
  run "$win_dir" "$jobs" "$root" "${zips[0]}"
