#!/usr/bin/env bash
# Installs the build into a scratch prefix and links a consumer against it,
# once through find_package(pamrix CONFIG) and once through pkg-config.
set -euo pipefail
build=$1
consumer=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
# Everything under the configured library folder (lib unless the build was
# configured for /usr), nothing of the Debian packages' own rules.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
installed=$(cd "$prefix" && find . ! -type d | sed -E 's|^\./||; s|pamrixTargets-[a-z]*\.cmake$|pamrixTargets-<config>.cmake|
  s|\.so\.[0-9]+$|.so.<major>|; s|\.so\.[0-9]+\.[0-9]+\.[0-9]+$|.so.<version>|' | LC_ALL=C sort)
expected=$(LC_ALL=C sort <<EOF
include/pamrix/pamrix.h
$libdir/cmake/pamrix/pamrixConfig.cmake
$libdir/cmake/pamrix/pamrixConfigVersion.cmake
$libdir/cmake/pamrix/pamrixTargets-<config>.cmake
$libdir/cmake/pamrix/pamrixTargets.cmake
$libdir/libpamrix.so
$libdir/libpamrix.so.<major>
$libdir/libpamrix.so.<version>
$libdir/pkgconfig/pamrix.pc
$(sed '/^$/d; s|^|bin/|' "$build/installed-tools.txt")
EOF
)
[[ "$installed" == "$(sed '/^$/d' <<<"$expected")" ]] || { echo "installed files:"; echo "$installed"; exit 1; }
# The installed tools find the installed library.
if grep -qx pamrix-dewarp "$build/installed-tools.txt"; then
  version=$(env -u LD_LIBRARY_PATH "$prefix/bin/pamrix-dewarp" --version)
  resolved=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/pamrix-dewarp" | awk '$1 ~ /^libpamrix\.so/ {print $3}' | xargs realpath)
  [[ "$resolved" == "$prefix/$libdir/"* ]] || { echo "the installed pamrix-dewarp loads '$resolved'"; exit 1; }
  echo "installed pamrix-dewarp: ${version//$'\n'/; }"
fi

cmake -S "$consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log"
cmake --build "$work/cmake-consumer" >"$work/build.log"
LD_LIBRARY_PATH="$prefix/$libdir:${LD_LIBRARY_PATH:-}" "$work/cmake-consumer/pamrix_consumer"

pcdir=$prefix/$libdir/pkgconfig
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs pamrix)
# shellcheck disable=SC2086
cc -std=c99 -o "$work/pkgconfig-consumer" "$consumer/main.c" $flags
LD_LIBRARY_PATH="$prefix/$libdir:${LD_LIBRARY_PATH:-}" "$work/pkgconfig-consumer"
