#!/usr/bin/env bash
# Checks the Debian package of the GStreamer plugin made by CPack: its name,
# version, dependencies (the library's package at the same version) and
# contents (the plugin in GStreamer's plugin folder of Debian's multiarch
# folder, the copyright file and changelog); installs it with the library's
# package with dpkg -i into a scratch root whose package database holds only
# their dependencies (copied from this machine's), and runs gst-inspect-1.0
# pamrixdewarp on the installed plugin.
#   check_gst_deb.sh <folder-with-the-.debs> <work-dir>
set -euo pipefail
debs=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
fail() { echo "$*" >&2; exit 1; }

shopt -s nullglob
plugin=("$debs"/gstreamer1.0-pamrix_*_*.deb)
runtime=("$debs"/libpamrix[0-9]*_*_*.deb)
((${#plugin[@]} == 1 && ${#runtime[@]} == 1)) || fail "expected one gstreamer1.0-pamrix and one libpamrixN package in $debs"
plugin=${plugin[0]}
runtime=${runtime[0]}
field() { dpkg-deb -f "$1" "$2"; }
version=$(field "$runtime" Version)
library=$(field "$runtime" Package)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[[ "$(field "$plugin" Version)" == "$version" && "$(field "$plugin" Section)" == video ]] ||
  fail "control fields of $(basename "$plugin"): $(dpkg-deb -f "$plugin")"
depends=$(field "$plugin" Depends)
[[ "$depends" == "$library (= $version), "* && "$depends" == *libgstreamer1.0-0* && "$depends" == *libgstreamer-gl1.0-0* ]] ||
  fail "gstreamer1.0-pamrix depends on '$depends'"
contents=$(dpkg-deb -c "$plugin" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | LC_ALL=C sort)
want="usr/lib/$multiarch/gstreamer-1.0/libgstpamrix.so
usr/share/doc/gstreamer1.0-pamrix/changelog.Debian.gz
usr/share/doc/gstreamer1.0-pamrix/copyright"
[[ "$contents" == "$want" ]] || fail "contents of gstreamer1.0-pamrix: $contents"
dpkg-deb --fsys-tarfile "$plugin" | tar -xO ./usr/share/doc/gstreamer1.0-pamrix/changelog.Debian.gz | gzip -dc \
  >"$work/changelog"
[[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" == "$version" ]] || fail "changelog: $(cat "$work/changelog")"

# The dependencies other than the library's package, as installed here.
dep_names=$(sed 's/([^)]*)//g; s/,/ /g' <<<"$depends $(field "$runtime" Depends)" | tr ' ' '\n' |
  grep -v "^$library\$" | grep . | LC_ALL=C sort -u | tr '\n' ' ')
root="$work/root"
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$work/bin"
# shellcheck disable=SC2086
dpkg-query -s $dep_names >"$root/var/lib/dpkg/status" || fail "a dependency is not installed here: $dep_names"
for p in $dep_names; do : >"$root/var/lib/dpkg/info/$p.list"; done
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"
PATH="$work/bin:$PATH" dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null \
  -i "$runtime" "$plugin" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' gstreamer1.0-pamrix)
[[ "$status" == "install ok installed" ]] || fail "after dpkg -i: $status"

# gst-inspect-1.0 on the installed plugin alone (a registry of its own).
folder="$root/usr/lib/$multiarch/gstreamer-1.0"
out=$(GST_PLUGIN_PATH="$folder" GST_PLUGIN_SYSTEM_PATH=/nonexistent GST_REGISTRY="$work/registry.bin" \
  LD_LIBRARY_PATH="$root/usr/lib/$multiarch" gst-inspect-1.0 pamrixdewarp 2>&1) ||
  fail "gst-inspect-1.0 pamrixdewarp: $out"
grep -qE "^ +Filename +$folder/libgstpamrix.so$" <<<"$out" && grep -qE "^ +Version +${version%-*}$" <<<"$out" &&
  grep -q "src_%u" <<<"$out" && grep -qE "^ +pan +:" <<<"$out" || fail "gst-inspect-1.0 pamrixdewarp: $out"
echo "gstreamer1.0-pamrix: installed in a scratch root with $library; gst-inspect-1.0 pamrixdewarp loads $folder/libgstpamrix.so"
