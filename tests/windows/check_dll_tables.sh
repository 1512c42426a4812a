#!/usr/bin/env bash
# pamrix.dll must be a 64-bit DLL, export exactly the expected C functions,
# undecorated, and import from system DLLs only (no compiler runtime DLLs
# such as libwinpthread-1.dll or libstdc++-6.dll).
set -euo pipefail
objdump=$1
dll=$2
expected=$3

tables=$("$objdump" -p "$dll")
status=0
if ! grep -q 'file format pei-x86-64' <<<"$tables" ||
  ! grep -q -E '^[[:space:]]+DLL$' <<<"$tables"; then
  echo "$dll is not a 64-bit Windows DLL"
  status=1
fi

# The names in the "[Ordinal/Name Pointer] Table" of the export directory.
actual=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
              on && /^[[:space:]]*$/ {on = 0}
              on {print $NF}' <<<"$tables" | sort)
want=$(grep -v '^#' "$expected" | sed '/^$/d' | sort)
if [[ "$actual" != "$want" ]]; then
  echo "exported names differ from $expected:"
  diff <(echo "$want") <(echo "$actual") || true
  status=1
else
  echo "$(echo "$actual" | wc -l) exports as expected"
fi

imports=$(awk '/DLL Name:/ {print $3}' <<<"$tables" | sort -u)
allowed='^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|opengl32|user32|gdi32)\.dll$'
bad=$(grep -v -i -E "$allowed" <<<"$imports" || true)
if [[ -n "$bad" ]]; then
  echo "imports from non-system DLLs:"
  echo "$bad"
  status=1
else
  echo "imports: $(echo "$imports" | tr '\n' ' ')"
fi
exit $status
