#!/usr/bin/env bash
# Runs a command (normally ctest on the Windows build) with Wine ready for
# the Windows test executables: an X server for Wine's OpenGL (Wine has no
# headless GL path), a Wine prefix under the build tree and a running
# wineserver. Everything started here is stopped on exit.
#   run_under_wine.sh <build-dir> <command> [args...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift

log="$build/wine-host.log"
: >"$log"
xvfb_pid=
cleanup() {
  local status=$?
  if [[ -n "${WINEPREFIX:-}" ]]; then
    wineserver -k </dev/null >>"$log" 2>&1 || true
    wineserver -w </dev/null >>"$log" 2>&1 || true
  fi
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number itself and writes it to the file once it
# accepts connections.
display_file="$build/wine-host.display"
: >"$display_file"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" </dev/null >>"$log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$display_file" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$log"; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -s "$display_file" ]] || { cat "$log"; echo "Xvfb did not report a display" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"

export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer; no debugger on a crash (it would wait, not fail).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
mkdir -p "$WINEPREFIX"
# A wineserver left over from an interrupted run would refuse the new one.
wineserver -k </dev/null >>"$log" 2>&1 || true
wineserver -w </dev/null >>"$log" 2>&1 || true
# Started up front with every standard stream redirected: a wineserver
# started by the first test would inherit CTest's pipes and keep them open.
wineserver -p </dev/null >>"$log" 2>&1
wine wineboot --init </dev/null >>"$log" 2>&1 || { cat "$log"; echo "wineboot failed" >&2; exit 1; }

"$@"
