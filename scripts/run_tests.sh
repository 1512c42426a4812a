#!/usr/bin/env bash
# Sets up, builds and runs every test suite: the tests on the headless GL
# context, the same tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# the thread tests under ThreadSanitizer, each fuzz target for a bounded time,
# the Windows DLL's tests under Wine and its zip package, the Debian packages,
# the version in every artefact, the Python binding and the .NET binding.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$root/scripts/setup.sh"

fuzz_seconds=${PAMRIX_FUZZ_SECONDS:-30}
ctest_args=(--output-on-failure -j"$jobs" --timeout 600)

echo "== build and test =="
mkdir -p "$build_dir"
configure_and_build "$build_dir" -DPAMRIX_BUILD_TESTS=ON -DPAMRIX_BUILD_TOOLS=ON -DPAMRIX_BUILD_BENCHMARKS=ON \
  -DPAMRIX_NUGET_WIN_X64_DLL="$build_dir-windows/bin/pamrix.dll"
ctest --test-dir "$build_dir" "${ctest_args[@]}"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer =="
san_dir="$build_dir-sanitize"
mkdir -p "$san_dir"
configure_and_build "$san_dir" -DCMAKE_BUILD_TYPE=Debug -DPAMRIX_SANITIZE=ON -DPAMRIX_BUILD_TESTS=ON \
  -DPAMRIX_BUILD_TOOLS=OFF
# Leak checking stays off: the GL driver is unloaded at exit and leaves
# allocations behind that LeakSanitizer cannot attribute to any module.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$san_dir" "${ctest_args[@]}"

echo "== ThreadSanitizer =="
tsan_dir="$build_dir-tsan"
mkdir -p "$tsan_dir"
# Only the binary with the thread tests is built.
cmake -S "$root" -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAMRIX_SANITIZE_THREAD=ON \
  -DPAMRIX_BUILD_TESTS=ON -DPAMRIX_BUILD_TOOLS=OFF >"$tsan_dir.configure.log" 2>&1 ||
  { cat "$tsan_dir.configure.log"; exit 1; }
cmake --build "$tsan_dir" -j"$jobs" --target pamrix_stress_tests
# The driver's rasterizer runs on the calling threads; the suppressions cover
# the driver, which is not instrumented.
LP_NUM_THREADS=0 TSAN_OPTIONS="halt_on_error=1:suppressions=$root/tests/sanitizers/tsan.supp" \
  "$tsan_dir/tests/pamrix_stress_tests" --gtest_filter='ThreadTest.*'

echo "== fuzz targets (${fuzz_seconds} s each) =="
fuzz_dir="$build_dir-fuzz"
mkdir -p "$fuzz_dir"
configure_and_build "$fuzz_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPAMRIX_BUILD_FUZZERS=ON -DPAMRIX_BUILD_TESTS=OFF -DPAMRIX_BUILD_TOOLS=OFF
for fuzzer in "$fuzz_dir"/fuzz/pamrix_fuzz_*; do
  [[ -x "$fuzzer" ]] || continue
  name=$(basename "$fuzzer")
  corpus_src="$root/fuzz/corpus/${name#pamrix_fuzz_}"
  corpus="$fuzz_dir/corpus-$name"
  mkdir -p "$corpus"
  [[ -d "$corpus_src" ]] && cp -r "$corpus_src"/. "$corpus"/
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
    >"$fuzz_dir/$name.log" 2>&1 || { tail -50 "$fuzz_dir/$name.log"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$fuzz_dir/$name.log" || true
done

bash "$root/scripts/run_windows_tests.sh"

echo "== packages =="
# The Debian packages from the first build, installed into a scratch root and
# built against, with the Python binding installed over them by pip, and the
# GStreamer plugin's package installed and inspected with gst-inspect-1.0; then
# the version in every artefact (the Windows zip from the stage before).
rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G DEB -B "$build_dir/packages" >"$build_dir/cpack.log" 2>&1) ||
  { cat "$build_dir/cpack.log"; exit 1; }
bash "$root/tests/package/check_deb.sh" "$build_dir/packages" "$root/tests/api/consumer" "$build_dir/deb-check" \
  "$root/python"
bash "$root/tests/package/check_gst_deb.sh" "$build_dir/packages" "$build_dir/gst-deb-check"
/usr/bin/python3 "$root/tests/package/check_versions.py" "$root" --so "$build_dir/libpamrix.so" \
  --debs "$build_dir/packages" --zip "$build_dir-windows/packages"

echo "== python =="
# The binding under python/ with Debian's python3 (the one python3-numpy and
# python3-pytest install into), over the first build's shared library, and
# the analytics steps over the first build's tools.
PAMRIX_LIBRARY="$build_dir/libpamrix.so" PAMRIX_TOOLS_DIR="$build_dir/tools" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests"

echo "== .NET binding (Mono, NUnit) =="
# The NUnit tests over the first build's shared library, then the NuGet
# package with the DLL of the Windows stage, its contents and its version.
bash "$root/dotnet/tests/run_nunit.sh" "$build_dir"
rm -f "$build_dir"/Pamrix.*.nupkg
cmake --build "$build_dir" --target nuget >"$build_dir/nuget.log" 2>&1 || { cat "$build_dir/nuget.log"; exit 1; }
nupkg=("$build_dir"/Pamrix.*.nupkg)
/usr/bin/python3 "$root/dotnet/tests/check_nupkg.py" "${nupkg[0]}" "$root" "$build_dir"
/usr/bin/python3 "$root/tests/package/check_versions.py" "$root" --nupkg "${nupkg[0]}"

echo "All suites passed."
