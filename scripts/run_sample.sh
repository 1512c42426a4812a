#!/usr/bin/env bash
# The main job: sets up and builds everything, makes the sample recording
# (cached in the build folder) and runs pamrix-dewarp on it: an immersive
# tour, a 2 x 2 tiled output, the Mercator and the 270-degree panorama and
# the camera's metadata, written into OUTPUT_FOLDER (default ./sample-output).
# The still pictures of the sample renderer go into OUTPUT_FOLDER/stills.
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=${1:-$root/sample-output}
PAMRIX_WITH_WINDOWS=0 bash "$root/scripts/setup.sh"
mkdir -p "$build_dir" "$out"
echo "== build =="
configure_and_build "$build_dir" -DPAMRIX_BUILD_TESTS=OFF -DPAMRIX_BUILD_TOOLS=ON \
  -DPAMRIX_BUILD_DEWARP=ON

recording="$build_dir/sample-recording/courtyard.mp4"
if [[ ! -f "$recording" ]]; then
  echo "== sample recording (made once: $recording) =="
  mkdir -p "$(dirname "$recording")"
  "$build_dir/tools/pamrix-make-sample" "$recording"
fi

echo "== pamrix-dewarp =="
set -x
"$build_dir/tools/pamrix-dewarp" "$recording" \
  --view immersive,size=1280x720,tour=0:270:-20:0.1/2:330:-30:0.4/4:30:-50:0.3/6:0:-25:0,out="$out/tour.mp4" \
  --tile 2x2 --tile-size 640x360 \
  --view immersive,pan=270,tilt=-25,out="$out/tiled.mp4" \
  --view immersive,pan=180,tilt=-25,out="$out/tiled.mp4" \
  --view immersive,pan=0,tilt=-25,out="$out/tiled.mp4" \
  --view immersive,pan=270,tilt=-80,zoom=0.2,out="$out/tiled.mp4" \
  --view mercator,size=1600x600,out="$out/mercator.mp4" \
  --view 270,size=1600x600,out="$out/optimized270.mp4" \
  --metadata "$out/metadata.jsonl"
"$build_dir/tools/pamrix-sample" "$out/stills" >/dev/null
{ set +x; } 2>/dev/null
ls -l "$out"
