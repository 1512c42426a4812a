#!/usr/bin/env bash
# Checks that the library's folders form layers: a file includes only headers
# of its own folder or of folders below it. Usage: check_layers.sh SRC_DIR
set -euo pipefail
src=${1:?source folder}
# Top to bottom; folders on one line share a level and do not include each other.
levels=("api" "views" "stream" "context" "layout" "geometry metadata" "base" "platform")
declare -A level
for i in "${!levels[@]}"; do
  for folder in ${levels[$i]}; do level[$folder]=$i; done
done

status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z "${level[$folder]+x}" ]]; then
    echo "unknown folder src/$folder: give it a level in $(basename "$0")"
    status=1
    continue
  fi
  while IFS=: read -r file _ line; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    [[ "$target" == "$folder" || "$target" == "pamrix" ]] && continue
    if [[ -z "${level[$target]+x}" ]]; then
      echo "${file#"$src"/}: includes unknown folder '$target'"
      status=1
    elif ((level[$target] <= level[$folder])); then
      echo "${file#"$src"/}: $folder includes $target, which is not below it: $line"
      status=1
    fi
  done < <(grep -Hn '^#include "[^"/]*/' "$dir"* || true)
done
if ((status == 0)); then echo "layers hold: ${levels[*]}"; fi
exit $status
