#!/usr/bin/env bash
# Checks the Windows zip as an integrator receives it: unpacks it, compares
# its table of contents, checks that the .def file, the DLL's export table
# and the header name the same functions, and links two programs against the
# unpacked folder, one with mingw-w64 through the CMake package and one with
# an MSVC-style linker (lld-link) against pamrix.lib, and runs both under
# Wine. Run it inside run_under_wine.sh.
#   check_zip.sh <zip> <work-dir>
set -euo pipefail
zip=$(realpath "$1")
mkdir -p "$2"
work=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
triple=x86_64-w64-mingw32
name=$(basename "$zip" .zip)
[[ "$name" =~ ^pamrix-[0-9]+\.[0-9]+\.[0-9]+-win64$ ]] || { echo "unexpected zip name $name"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$zip")
pkg="$work/$name"
[[ -d "$pkg" ]] || { echo "the zip does not unpack into $name/"; exit 1; }

# Table of contents.
expected_files="LICENSE.txt
README.txt
bin/pamrix.dll
dotnet/Pamrix.Net.dll
dotnet/Pamrix.Net.xml
include/pamrix/pamrix.h
lib/cmake/pamrix/pamrixConfig.cmake
lib/cmake/pamrix/pamrixConfigVersion.cmake
lib/cmake/pamrix/pamrixTargets-<config>.cmake
lib/cmake/pamrix/pamrixTargets.cmake
lib/pamrix.def
lib/pamrix.dll.a
lib/pamrix.lib
lib/pkgconfig/pamrix.pc"
# The targets file of the build type is named after it; the API reference's
# pages are checked on their own.
actual_files=$(cd "$pkg" && find . -type f | sed 's|^\./||; s|pamrixTargets-[a-z]*\.cmake$|pamrixTargets-<config>.cmake|' |
  grep -v '^doc/html/' | LC_ALL=C sort)
[[ -f "$pkg/doc/html/index.html" ]] && grep -q zelvo_pamrix_set_log_callback "$pkg/doc/html/pamrix_8h.html" ||
  { echo "the zip has no API reference of the header in doc/html"; exit 1; }
if [[ "$actual_files" != "$(LC_ALL=C sort <<<"$expected_files")" ]]; then
  echo "contents of $name.zip differ from the expected list:"
  diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$actual_files") || true
  exit 1
fi
cmp -s "$pkg/include/pamrix/pamrix.h" "$root/include/pamrix/pamrix.h" || { echo "the zip's header is not include/pamrix/pamrix.h"; exit 1; }
cmp -s "$pkg/LICENSE.txt" "$root/LICENSE" || { echo "the zip's LICENSE.txt is not the licence of the source tree"; exit 1; }
echo "contents: $(wc -l <<<"$actual_files") files as expected"

# The same function names in the .def file, the DLL's export table, the
# header and the list of expected exports.
def_names=$(awk 'on && NF {print $1} /^EXPORTS/ {on = 1}' "$pkg/lib/pamrix.def" | sort)
grep -q '^LIBRARY "pamrix.dll"' "$pkg/lib/pamrix.def" || { echo "pamrix.def does not name pamrix.dll"; exit 1; }
dll_names=$("$triple-objdump" -p "$pkg/bin/pamrix.dll" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
  on && /^[[:space:]]*$/ {on = 0}
  on {print $NF}' | sort)
# A declaration may wrap after its return type: the header is read as one line.
header_names=$(tr '\n' ' ' <"$pkg/include/pamrix/pamrix.h" |
  grep -oE 'ZELVO_PAMRIX_API[[:space:]]+zelvo_pamrix_result[[:space:]]+zelvo_pamrix_[A-Za-z0-9_]+' | awk '{print $3}' | sort)
listed_names=$(grep -v '^#' "$root/tests/api/expected_exports.txt" | sed '/^$/d' | sort)
status=0
for source in dll header listed; do
  var=${source}_names
  if [[ "${!var}" != "$def_names" ]]; then
    echo "the names of pamrix.def and of the $source differ:"
    diff <(echo "$def_names") <(echo "${!var}") || true
    status=1
  fi
done
((status == 0)) || exit 1
count=$(wc -l <<<"$def_names")
listed_count=$(wc -l <<<"$listed_names")
[[ $count -eq $listed_count ]] || { echo "$count names instead of $listed_count"; exit 1; }
echo "names: the .def, the DLL and the header declare the same $count functions"

# Both import libraries name pamrix.dll and the same functions.
for lib in pamrix.lib pamrix.dll.a; do
  lib_names=$("$triple-nm" "$pkg/lib/$lib" | awk '$2 == "T" {print $3}' | sort -u)
  if [[ "$lib_names" != "$def_names" ]]; then
    echo "$lib does not import exactly the functions of pamrix.def:"
    diff <(echo "$def_names") <(echo "$lib_names") || true
    exit 1
  fi
done

# The import library the CMake package picks for each kind of toolchain.
for consumer_msvc in 1 0; do
  out=$(cmake -S "$here/package_implib" -B "$work/implib-$consumer_msvc" -DCONSUMER_MSVC=$consumer_msvc \
    -Dpamrix_DIR="$pkg/lib/cmake/pamrix" 2>&1) || { echo "$out"; exit 1; }
  want_implib=$([[ $consumer_msvc == 1 ]] && echo pamrix.lib || echo pamrix.dll.a)
  grep -q -E "location=$pkg/bin/pamrix.dll\$" <<<"$out" || { echo "$out"; echo "IMPORTED_LOCATION is not bin/pamrix.dll"; exit 1; }
  grep -q -E "implib=$pkg/lib/$want_implib\$" <<<"$out" ||
    { echo "$out"; echo "MSVC=$consumer_msvc: IMPORTED_IMPLIB is not lib/$want_implib"; exit 1; }
done
echo "CMake package: bin/pamrix.dll with lib/pamrix.lib for MSVC, lib/pamrix.dll.a for mingw-w64"

# A mingw-w64 consumer through find_package(pamrix CONFIG). The toolchain
# file confines package searches to the mingw sysroot, so the package is
# named by pamrix_DIR (as the zip's README says for cross toolchains).
consumer="$work/mingw-consumer"
cmake -S "$here/package_consumer" -B "$consumer" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -Dpamrix_DIR="$pkg/lib/cmake/pamrix" >"$work/mingw-consumer.log" 2>&1 ||
  { cat "$work/mingw-consumer.log"; exit 1; }
cmake --build "$consumer" >>"$work/mingw-consumer.log" 2>&1 || { cat "$work/mingw-consumer.log"; exit 1; }
grep -qx "implib=$pkg/lib/pamrix.dll.a" "$consumer/imported-files.txt" ||
  { cat "$consumer/imported-files.txt"; echo "the mingw consumer did not link pamrix.dll.a"; exit 1; }
echo "mingw-w64 consumer: $(wine "$consumer/pamrix_consumer.exe" </dev/null | tr -d '\r')"

# An MSVC-style link against pamrix.lib: clang for the MSVC target, lld-link.
msvc="$work/msvc-consumer"
mkdir -p "$msvc"
clang --target=x86_64-pc-windows-msvc -ffreestanding -std=c99 -Wall -Wextra -Werror -I"$pkg/include" \
  -c "$here/msvc_consumer.c" -o "$msvc/msvc_consumer.obj"
lld-link /nologo /nodefaultlib /entry:mainCRTStartup /subsystem:console "$msvc/msvc_consumer.obj" \
  "$pkg/lib/pamrix.lib" /out:"$msvc/msvc_consumer.exe"
imports=$("$triple-objdump" -p "$msvc/msvc_consumer.exe" | awk '/DLL Name:/ {print $3}')
[[ "$imports" == "pamrix.dll" ]] || { echo "the MSVC-linked program imports: $imports"; exit 1; }
cp "$pkg/bin/pamrix.dll" "$msvc/"
if wine "$msvc/msvc_consumer.exe" </dev/null; then
  echo "MSVC-style consumer: linked against pamrix.lib, ran under Wine"
else
  echo "the MSVC-linked program failed with exit code $?"
  exit 1
fi
