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

cmake -S "$consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log"
cmake --build "$work/cmake-consumer" >"$work/build.log"
LD_LIBRARY_PATH="$prefix/lib:${LD_LIBRARY_PATH:-}" "$work/cmake-consumer/pamrix_consumer"

pcdir=$(dirname "$(find "$prefix" -name pamrix.pc | head -1)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs pamrix)
# shellcheck disable=SC2086
cc -std=c99 -o "$work/pkgconfig-consumer" "$consumer/main.c" $flags
LD_LIBRARY_PATH="$prefix/lib:${LD_LIBRARY_PATH:-}" "$work/pkgconfig-consumer"
