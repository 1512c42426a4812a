#!/usr/bin/env bash
# Checks the Debian packages made by CPack: names, control fields, the
# copyright file, the changelog and contents (the library files in Debian's
# multiarch folder); installs them with dpkg -i into a scratch root whose package
# database holds only the packages they depend on (copied from this
# machine's, so the dependencies must really be satisfied), and builds a
# consumer against the installed files through the CMake package and
# through pkg-config; given the Python binding's project folder (python/),
# also installs the binding with pip and runs it over the installed library.
#   check_deb.sh <folder-with-the-.debs> <consumer-source> <work-dir> [<python-project>]
set -euo pipefail
debs=$(cd "$1" && pwd)
consumer=$2
mkdir -p "$3"
work=$(cd "$3" && pwd)
fail() { echo "$*" >&2; exit 1; }

shopt -s nullglob
runtime=("$debs"/libpamrix[0-9]*_*_*.deb)
dev=("$debs"/libpamrix-dev_*_*.deb)
((${#runtime[@]} == 1 && ${#dev[@]} == 1)) || fail "expected one libpamrixN and one libpamrix-dev package in $debs"
runtime=${runtime[0]}
dev=${dev[0]}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[[ "$(basename "$runtime")" =~ ^libpamrix([0-9]+)_([0-9.]+-[0-9]+)_${arch}\.deb$ ]] ||
  fail "unexpected file name $(basename "$runtime")"
major=${BASH_REMATCH[1]}
version=${BASH_REMATCH[2]}
[[ "$(basename "$dev")" == "libpamrix-dev_${version}_${arch}.deb" ]] || fail "unexpected file name $(basename "$dev")"

field() { dpkg-deb -f "$1" "$2"; }
[[ "$(field "$runtime" Package)" == "libpamrix$major" && "$(field "$runtime" Version)" == "$version" &&
   "$(field "$runtime" Architecture)" == "$arch" && "$(field "$runtime" Section)" == libs ]] ||
  fail "control fields of $(basename "$runtime"): $(dpkg-deb -f "$runtime")"
[[ "$(field "$dev" Package)" == libpamrix-dev && "$(field "$dev" Version)" == "$version" ]] ||
  fail "control fields of $(basename "$dev"): $(dpkg-deb -f "$dev")"
[[ "$(field "$dev" Depends)" == "libpamrix$major (= $version)" ]] ||
  fail "libpamrix-dev depends on '$(field "$dev" Depends)', not on libpamrix$major (= $version)"
maintainer=$(field "$runtime" Maintainer)
[[ "$maintainer" =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\.[a-z]+\>$ && "$maintainer" != *@localhost* &&
   "$(field "$dev" Maintainer)" == "$maintainer" ]] ||
  fail "Maintainer fields: '$maintainer', '$(field "$dev" Maintainer)'"

# The copyright file, in the machine-readable format: the header paragraph
# with the format, the name and the maintainer as contact, and a paragraph
# for all files with the copyright and the license text; the same in both.
copyright() { dpkg-deb --fsys-tarfile "$1" | tar -xO "./usr/share/doc/$(field "$1" Package)/copyright"; }
text=$(copyright "$runtime") || fail "libpamrix$major has no /usr/share/doc/libpamrix$major/copyright"
[[ "$(copyright "$dev")" == "$text" ]] || fail "the copyright files of the two packages differ"
header=$(sed '/^$/q' <<<"$text")
files=$(sed -n '/^Files: \*$/,/^$/p' <<<"$text")
[[ "$(head -1 <<<"$header")" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] &&
  grep -qx "Upstream-Name: pamrix" <<<"$header" && grep -qxF "Upstream-Contact: $maintainer" <<<"$header" &&
  grep -qE '^Copyright: .*[0-9]{4}' <<<"$files" && grep -qE '^License: [^ ]+$' <<<"$files" &&
  [[ $(grep -c '^ ' <<<"$files") -ge 1 ]] || fail "copyright file: $text"

# The changelog of each package, as dpkg reads it: this version, by the
# maintainer.
for deb in "$runtime" "$dev"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$(field "$deb" Package)/changelog.Debian.gz" |
    gzip -dc >"$work/changelog" || fail "$(basename "$deb") has no changelog.Debian.gz"
  parsed=$(dpkg-parsechangelog -l "$work/changelog" 2>&1) || fail "changelog of $(basename "$deb"): $parsed"
  [[ "$(sed -n 's/^Version: //p' <<<"$parsed")" == "$version" &&
     "$(sed -n 's/^Maintainer: //p' <<<"$parsed")" == "$maintainer" ]] ||
    fail "changelog of $(basename "$deb"): $parsed"
done

# Dependencies as dpkg-shlibdeps computed them from the libraries the shared
# library links: GLEW, GL (through the GL vendor-neutral dispatch), the C
# and C++ runtimes.
depends=$(field "$runtime" Depends)
dep_names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//' | sort)
for want in libc6 libstdc++6 libglew2.2 libopengl0; do
  grep -qx "$want" <<<"$dep_names" || fail "libpamrix$major does not depend on $want: $depends"
done
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs | grep -qx "libpamrix $major libpamrix$major (>= $version)" ||
  fail "libpamrix$major has no shlibs entry for libpamrix.so.$major"

# Contents: the runtime package holds only the library and its SONAME link.
# (The targets file of the build type is named after it.)
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6 ($7 == "->" ? " -> " $8 : "")}' |
    sed 's|pamrixTargets-[a-z]*\.cmake$|pamrixTargets-<config>.cmake|' | LC_ALL=C sort
}
upstream=${version%-*}
want_runtime="usr/lib/$multiarch/libpamrix.so.$major -> libpamrix.so.$upstream
usr/lib/$multiarch/libpamrix.so.$upstream
usr/share/doc/libpamrix$major/changelog.Debian.gz
usr/share/doc/libpamrix$major/copyright"
[[ "$(contents "$runtime")" == "$(LC_ALL=C sort <<<"$want_runtime")" ]] || fail "contents of the runtime package: $(contents "$runtime")"
want_dev="usr/include/pamrix/pamrix.h
usr/lib/$multiarch/cmake/pamrix/pamrixConfig.cmake
usr/lib/$multiarch/cmake/pamrix/pamrixConfigVersion.cmake
usr/lib/$multiarch/cmake/pamrix/pamrixTargets-<config>.cmake
usr/lib/$multiarch/cmake/pamrix/pamrixTargets.cmake
usr/lib/$multiarch/libpamrix.so -> libpamrix.so.$major
usr/lib/$multiarch/pkgconfig/pamrix.pc
usr/share/doc/libpamrix-dev/changelog.Debian.gz
usr/share/doc/libpamrix-dev/copyright"
[[ "$(contents "$dev")" == "$(LC_ALL=C sort <<<"$want_dev")" ]] || fail "contents of the development package: $(contents "$dev")"
echo "packages: $(basename "$runtime") ($depends), $(basename "$dev")"

# dpkg -i into the scratch root. The database lists the dependencies as
# installed (their status stanzas from this machine); the maintainer scripts
# run outside a chroot, with a stand-in ldconfig that records its call.
root="$work/root"
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$work/bin"
# shellcheck disable=SC2086
dpkg-query -s $dep_names >"$root/var/lib/dpkg/status" || fail "a dependency is not installed here: $depends"
for p in $dep_names; do : >"$root/var/lib/dpkg/info/$p.list"; done
printf '#!/bin/sh\necho "ldconfig $*" >>"%s/ldconfig.calls"\n' "$work" >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"
: >"$work/ldconfig.calls"
PATH="$work/bin:$PATH" dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null \
  -i "$runtime" "$dev" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' "libpamrix$major" libpamrix-dev | sort -u)
[[ "$status" == "install ok installed" ]] || fail "after dpkg -i: $status"
[[ -s "$work/ldconfig.calls" ]] || fail "installing libpamrix$major did not run ldconfig"
lib="$root/usr/lib/$multiarch"
soname=$(readelf -d "$lib/libpamrix.so.$upstream" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[[ "$soname" == "libpamrix.so.$major" ]] || fail "SONAME of the installed library: $soname"
echo "dpkg -i: both packages installed in a scratch root, SONAME $soname"

# Consumers of the installed files: the CMake package found in the multiarch
# folder links its library there.
rm -rf "$work/cmake-consumer"
cmake -S "$consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/cmake-consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "CMake consumer"; }
found=$(sed -n 's/^pamrix_DIR:[A-Z]*=//p' "$work/cmake-consumer/CMakeCache.txt")
[[ "$(realpath "$found")" == "$lib/cmake/pamrix" ]] || fail "the CMake consumer found the package in $found"
grep -qF " $lib/libpamrix.so.$upstream " "$work/cmake-consumer/CMakeFiles/pamrix_consumer.dir/link.txt" ||
  fail "the CMake consumer does not link $lib/libpamrix.so.$upstream: $(cat "$work/cmake-consumer/CMakeFiles/pamrix_consumer.dir/link.txt")"
flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_LIBDIR=/nonexistent pkg-config --cflags --libs pamrix)
read -r -a words <<<"$flags"
[[ ${#words[@]} -eq 3 && "${words[0]}" == -I* && "${words[1]}" == -L* && "${words[2]}" == -lpamrix &&
   "$(realpath "${words[0]#-I}")" == "$root/usr/include" && "$(realpath "${words[1]#-L}")" == "$lib" ]] ||
  fail "pkg-config flags: $flags"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Werror -o "$work/pkgconfig-consumer" "$consumer/main.c" $flags
for program in "$work/cmake-consumer/pamrix_consumer" "$work/pkgconfig-consumer"; do
  resolved=$(LD_LIBRARY_PATH="$lib" ldd "$program" | awk '$1 == "libpamrix.so.'"$major"'" {print $3}')
  [[ "$resolved" == "$lib/libpamrix.so.$major" ]] || fail "$program resolves libpamrix.so.$major to '$resolved'"
  echo "$(basename "$program"): $(LD_LIBRARY_PATH="$lib" "$program")"
done

# The Python binding, installed with pip from its project folder (a copy,
# so that the build leaves nothing in the source tree) into a scratch
# folder, offline; it finds the installed library by its SONAME.
if [[ -n "${4:-}" ]]; then
  rm -rf "$work/python"
  mkdir -p "$work/python/project"
  cp -r "$4/pyproject.toml" "$4/build_backend" "$4/pamrix" "$work/python/project/"
  (cd "$work/python" && /usr/bin/python3 -m pip install --no-build-isolation --no-deps --no-index --no-cache-dir \
    --no-compile --disable-pip-version-check --root-user-action=ignore --target "$work/python/site" \
    "$work/python/project" >"$work/python/pip.log" 2>&1) || { cat "$work/python/pip.log"; fail "pip install of the binding"; }
  dist="$work/python/site/pamrix-$upstream.dist-info"
  [[ -f "$dist/METADATA" ]] || fail "pip installed no pamrix-$upstream.dist-info: $(ls "$work/python/site")"
  grep -qx "Name: pamrix" "$dist/METADATA" && grep -qx "Requires-Dist: numpy" "$dist/METADATA" ||
    fail "metadata of the binding: $(cat "$dist/METADATA")"
  modules=$(cut -d, -f1 "$dist/RECORD" | grep -v '\.dist-info/' | LC_ALL=C sort)
  [[ "$modules" == "$(cd "$4" && ls pamrix/*.py | LC_ALL=C sort)" ]] || fail "files pip installed: $modules"
  out=$(cd "$work" && env -u PAMRIX_LIBRARY PYTHONPATH="$work/python/site" PYTHONDONTWRITEBYTECODE=1 \
    LD_LIBRARY_PATH="$lib" /usr/bin/python3 -c '
import pamrix
print(pamrix.__file__, pamrix._library.library()._name, pamrix.map_spherical_coordinates(1.0, 0.0, 0.5, 0.0)[0])')
  [[ "$out" == "$work/python/site/pamrix/__init__.py libpamrix.so.$major 1.5"* ]] ||
    fail "the Python binding over the installed library: $out"
  echo "Python binding: pamrix-$upstream installed with pip, loads libpamrix.so.$major"
fi
