#!/usr/bin/env bash
# Sets up, builds and renders the built-in sample camera frame.
set -euo pipefail
source "$(dirname "$0")/common.sh"
PAMRIX_WITH_WINDOWS=0 bash "$root/scripts/setup.sh"
mkdir -p "$build_dir"
configure_and_build "$build_dir" -DPAMRIX_BUILD_TESTS=OFF -DPAMRIX_BUILD_TOOLS=ON
"$build_dir/tools/pamrix_sample" "${@:-$root/sample-output}"
