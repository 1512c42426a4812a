#!/usr/bin/env bash
# Runs one example program on the short sample recording and checks what it
# gives.
#   check_examples.sh png  <work> <recordings> <pamrix-example-png> <pamrix-dewarp>
#   check_examples.sh sei  <work> <recordings> <pamrix-example-sei>
#   check_examples.sh glfw <work> <recordings> <pamrix-example-glfw>
set -euo pipefail
kind=$1
work=$2
recordings=$3
program=$4
fail() { echo "$*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"

# The first frame of the recording as raw I420, and its layout and size.
raw_frame() {
  ffmpeg -v error -i "$recordings/short.mp4" -frames:v 1 -f rawvideo -pix_fmt yuv420p "$work/frame.yuv"
  layout=$(ffprobe -v error -show_entries format_tags=pamrix_layout -of default=noprint_wrappers=1:nokey=1 \
    "$recordings/short.mp4")
  local size
  mapfile -t size < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height \
    -of default=noprint_wrappers=1:nokey=1 "$recordings/short.mp4")
  width=${size[0]:-}
  height=${size[1]:-}
  [[ -n "$layout" && -n "$width" && -n "$height" ]] || fail "no layout or size in short.mp4"
}

# RGB bytes of a PNG file.
rgb() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgb24 -; }

case "$kind" in
png)
  raw_frame
  "$program" "$layout" "$width" "$height" "$work/frame.yuv" "$work/example.png" 270 -20 0.3
  "$5" "$recordings/short.mp4" --frames 1 -q --view "immersive,size=640x360,pan=270,tilt=-20,zoom=0.3" \
    -o "$work/dewarp_%d.png"
  # The same pose as pamrix-dewarp's picture of that frame.
  rgb "$work/example.png" >"$work/example.rgb"
  rgb "$work/dewarp_0.png" >"$work/dewarp.rgb"
  /usr/bin/python3 - "$work/example.rgb" "$work/dewarp.rgb" <<PY
import sys
a, b = (open(p, "rb").read() for p in sys.argv[1:])
assert len(a) == len(b) == 640 * 360 * 3, (len(a), len(b))
far = sum(1 for x, y in zip(a, b) if abs(x - y) > 3)
# Seamless cube filtering in the tool gives a few texels of difference along
# the edges of the cube faces.
assert far <= len(a) // 100, f"{far} of {len(a)} bytes differ by more than 3"
# Not a blank picture: the view shows the recording.
assert len(set(a)) > 50
print(f"pamrix-example-png: the picture of pamrix-dewarp ({far} bytes off by more than 3)")
PY
  ;;
sei)
  for codec in h264 h265; do
    out=$("$program" "$recordings/short.$codec")
    records=$(grep -c '^unit [0-9]*: 1491 "courtyard frame=' <<<"$out" || true)
    [[ $records -eq 30 ]] || fail "short.$codec: $records records instead of 30: $out"
    grep -q '^unit [0-9]*: 1491 "courtyard frame=0 time=2026-06-01T12:00:00.000Z" 1490 00000000' <<<"$out" ||
      fail "short.$codec: the record of frame 0 is missing: $out"
    grep -q "with the camera's records$" <<<"$out" || fail "short.$codec: no summary: $out"
    echo "pamrix-example-sei short.$codec: $(tail -1 <<<"$out")"
  done
  ;;
glfw)
  raw_frame
  # 30 frames, then the window closes itself.
  out=$(xvfb-run -a -s "-screen 0 1280x720x24" "$program" "$layout" "$width" "$height" "$work/frame.yuv" 30)
  [[ "$out" =~ ^pan\ ([0-9.]+)\ tilt\ [0-9.]+\ zoom\ [0-9.]+$ ]] || fail "pamrix-example-glfw printed: $out"
  start_pan=${BASH_REMATCH[1]}
  # A drag of 200 pixels to the left turns the view to a larger pan; Escape
  # closes the window.
  dragged=$(xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
    "$@" &
    pid=$!
    window=$(xdotool search --sync --onlyvisible --name "^pamrix$" | head -1)
    sleep 1
    xdotool mousemove --window "$window" 600 270 mousedown 1 sleep 0.3 mousemove --window "$window" 500 270 \
      sleep 0.3 mousemove --window "$window" 400 270 sleep 0.3 mouseup 1 sleep 0.5 key Escape
    wait "$pid"' drag "$program" "$layout" "$width" "$height" "$work/frame.yuv")
  [[ "$dragged" =~ ^pan\ ([0-9.]+)\ tilt ]] || fail "pamrix-example-glfw after a drag printed: $dragged"
  /usr/bin/python3 -c 'import sys; a, b = map(float, sys.argv[1:]); sys.exit(not 0.2 < b - a < 0.8)' \
    "$start_pan" "${BASH_REMATCH[1]}" || fail "a drag turned the view from pan $start_pan to ${BASH_REMATCH[1]}"
  echo "pamrix-example-glfw: 30 frames under Xvfb ($out); a drag to the left, then Escape: $dragged"
  ;;
*)
  fail "unknown example $kind"
  ;;
esac
