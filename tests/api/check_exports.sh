#!/usr/bin/env bash
# The shared library's dynamic symbol table must hold exactly the expected
# C functions, undecorated, and nothing else.
set -euo pipefail
lib=$1
expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -E '^(_init|_fini|__bss_start|_edata|_end)$' | sort)
want=$(grep -v '^#' "$expected" | sed '/^$/d' | sort)
if [[ "$actual" != "$want" ]]; then
  echo "exported symbols differ from $expected:"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports as expected"
