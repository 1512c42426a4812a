#!/usr/bin/env bash
# Checks the Debian packages made by CPack: names, control fields, the
# copyright file, the changelog and contents (the library files in Debian's
# multiarch folder, the tools with their man pages and bash completion);
# installs them with dpkg -i into a scratch root whose package database holds
# only the packages they depend on (copied from this machine's, so the
# dependencies must really be satisfied), builds a consumer against the
# installed files through the CMake package and through pkg-config, and runs
# the installed pamrix-dewarp, a man page and the completion; given the
# Python binding's project folder (python/), also installs the binding with
# pip and runs it over the installed library.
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
tools=("$debs"/pamrix-tools_*_*.deb)
((${#tools[@]} == 1)) || fail "expected one pamrix-tools package in $debs"
runtime=${runtime[0]}
dev=${dev[0]}
tools=${tools[0]}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[[ "$(basename "$runtime")" =~ ^libpamrix([0-9]+)_([0-9.]+-[0-9]+)_${arch}\.deb$ ]] ||
  fail "unexpected file name $(basename "$runtime")"
major=${BASH_REMATCH[1]}
version=${BASH_REMATCH[2]}
[[ "$(basename "$dev")" == "libpamrix-dev_${version}_${arch}.deb" ]] || fail "unexpected file name $(basename "$dev")"
[[ "$(basename "$tools")" == "pamrix-tools_${version}_${arch}.deb" ]] || fail "unexpected file name $(basename "$tools")"

field() { dpkg-deb -f "$1" "$2"; }
[[ "$(field "$runtime" Package)" == "libpamrix$major" && "$(field "$runtime" Version)" == "$version" &&
   "$(field "$runtime" Architecture)" == "$arch" && "$(field "$runtime" Section)" == libs ]] ||
  fail "control fields of $(basename "$runtime"): $(dpkg-deb -f "$runtime")"
[[ "$(field "$dev" Package)" == libpamrix-dev && "$(field "$dev" Version)" == "$version" ]] ||
  fail "control fields of $(basename "$dev"): $(dpkg-deb -f "$dev")"
[[ "$(field "$dev" Depends)" == "libpamrix$major (= $version)" ]] ||
  fail "libpamrix-dev depends on '$(field "$dev" Depends)', not on libpamrix$major (= $version)"
tools_depends=$(field "$tools" Depends)
[[ "$(field "$tools" Package)" == pamrix-tools && "$(field "$tools" Version)" == "$version" &&
   "$tools_depends" == "libpamrix$major (= $version), "* ]] ||
  fail "control fields of $(basename "$tools"): $(dpkg-deb -f "$tools")"
maintainer=$(field "$runtime" Maintainer)
[[ "$maintainer" =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\.[a-z]+\>$ && "$maintainer" != *@localhost* &&
   "$(field "$dev" Maintainer)" == "$maintainer" ]] ||
  fail "Maintainer fields: '$maintainer', '$(field "$dev" Maintainer)'"

# The copyright file, in the machine-readable format: the header paragraph
# with the format, the name and the maintainer as contact, and a paragraph
# for all files with the copyright and the license text; the same in both.
copyright() { dpkg-deb --fsys-tarfile "$1" | tar -xO "./usr/share/doc/$(field "$1" Package)/copyright"; }
text=$(copyright "$runtime") || fail "libpamrix$major has no /usr/share/doc/libpamrix$major/copyright"
[[ "$(copyright "$dev")" == "$text" && "$(copyright "$tools")" == "$text" ]] ||
  fail "the copyright files of the packages differ"
header=$(sed '/^$/q' <<<"$text")
files=$(sed -n '/^Files: \*$/,/^$/p' <<<"$text")
[[ "$(head -1 <<<"$header")" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] &&
  grep -qx "Upstream-Name: pamrix" <<<"$header" && grep -qxF "Upstream-Contact: $maintainer" <<<"$header" &&
  grep -qE '^Copyright: .*[0-9]{4}' <<<"$files" && grep -qE '^License: [^ ]+$' <<<"$files" &&
  [[ $(grep -c '^ ' <<<"$files") -ge 1 ]] || fail "copyright file: $text"
# The licence: Apache 2.0, whose full text Debian keeps in common-licenses.
grep -qx 'License: Apache-2.0' <<<"$files" && grep -qF '/usr/share/common-licenses/Apache-2.0' <<<"$files" ||
  fail "copyright file without the Apache License 2.0: $text"

# The changelog of each package, as dpkg reads it: this version, by the
# maintainer.
for deb in "$runtime" "$dev" "$tools"; do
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
# What the database of the scratch root must hold: the dependencies of all
# three packages but the packages themselves.
all_dep_names=$(tr ',' '\n' <<<"$depends, $tools_depends" | sed -E 's/^ *//; s/[ (].*//' |
  grep -vx "libpamrix$major" | sort -u)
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
# The API reference beside them: the HTML pages of the header.
html=usr/share/doc/libpamrix-dev/html
dev_contents=$(contents "$dev" | grep -v "^$html/")
[[ "$dev_contents" == "$(LC_ALL=C sort <<<"$want_dev")" ]] || fail "contents of the development package: $dev_contents"
dpkg-deb --fsys-tarfile "$dev" | tar -xO "./$html/index.html" >/dev/null || fail "libpamrix-dev has no $html/index.html"
dpkg-deb --fsys-tarfile "$dev" | tar -xO "./$html/pamrix_8h.html" | grep -c zelvo_pamrix_set_log_callback >/dev/null ||
  fail "the API reference in libpamrix-dev does not document the header"
want_tools=""
for tool in pamrix-dewarp pamrix-viewer pamrix-make-sample; do
  want_tools+="usr/bin/$tool
usr/share/bash-completion/completions/$tool
usr/share/man/man1/$tool.1.gz
"
done
want_tools+="usr/share/doc/pamrix-tools/changelog.Debian.gz
usr/share/doc/pamrix-tools/copyright"
[[ "$(contents "$tools")" == "$(LC_ALL=C sort <<<"$want_tools")" ]] || fail "contents of pamrix-tools: $(contents "$tools")"
echo "packages: $(basename "$runtime") ($depends), $(basename "$dev")"

# dpkg -i into the scratch root. The database lists the dependencies as
# installed (their status stanzas from this machine); the maintainer scripts
# run outside a chroot, with a stand-in ldconfig that records its call.
root="$work/root"
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$work/bin"
# shellcheck disable=SC2086
dpkg-query -s $all_dep_names >"$root/var/lib/dpkg/status" ||
  fail "a dependency is not installed here: $depends, $tools_depends"
for p in $all_dep_names; do : >"$root/var/lib/dpkg/info/$p.list"; done
printf '#!/bin/sh\necho "ldconfig $*" >>"%s/ldconfig.calls"\n' "$work" >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"
: >"$work/ldconfig.calls"
PATH="$work/bin:$PATH" dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null \
  -i "$runtime" "$dev" "$tools" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' "libpamrix$major" libpamrix-dev pamrix-tools |
  sort -u)
[[ "$status" == "install ok installed" ]] || fail "after dpkg -i: $status"
[[ -s "$work/ldconfig.calls" ]] || fail "installing libpamrix$major did not run ldconfig"
lib="$root/usr/lib/$multiarch"
soname=$(readelf -d "$lib/libpamrix.so.$upstream" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[[ "$soname" == "libpamrix.so.$major" ]] || fail "SONAME of the installed library: $soname"
echo "dpkg -i: the three packages installed in a scratch root, SONAME $soname"

# The installed tools: pamrix-dewarp names both versions (it loads the
# installed library), its man page renders, and the completion offers its
# options.
out=$(LD_LIBRARY_PATH="$lib" "$root/usr/bin/pamrix-dewarp" --version) || fail "pamrix-dewarp --version failed"
[[ "$out" == "pamrix-dewarp $upstream"$'\n'"pamrix header $upstream, library $upstream" ]] ||
  fail "pamrix-dewarp --version: $out"
page=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/pamrix-dewarp.1.gz" 2>&1) || fail "man -l: $page"
grep -q '^NAME' <<<"$page" && grep -q 'pamrix-dewarp - dewarp the video' <<<"$page" &&
  grep -q -- '--view' <<<"$page" && grep -q -- '--verbose' <<<"$page" || fail "the man page of pamrix-dewarp: $page"
completion=$(PATH="$root/usr/bin:$PATH" LD_LIBRARY_PATH="$lib" bash -c '
  source "$1"
  COMP_WORDS=(pamrix-dewarp --ver); COMP_CWORD=1; _pamrix_tool pamrix-dewarp; echo "${COMPREPLY[*]}"
  COMP_WORDS=(pamrix-dewarp --tile ""); COMP_CWORD=2; _pamrix_tool pamrix-dewarp; echo "${COMPREPLY[*]}"' \
  completion "$root/usr/share/bash-completion/completions/pamrix-dewarp")
[[ "$completion" == "--verbose --version"$'\n'"2x2 1+3" ]] || fail "bash completion of pamrix-dewarp: $completion"
echo "pamrix-tools: $(head -1 <<<"$out"), its man page and its completion"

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
  grep -qx "Name: pamrix" "$dist/METADATA" && grep -qx "Requires-Dist: numpy" "$dist/METADATA" &&
    grep -qx "License: Apache-2.0" "$dist/METADATA" ||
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
