#!/usr/bin/env bash
# Runs the .NET binding's NUnit tests (Mono, NUnit 2.6) over the shared
# library of a build and prints a closing "N passed, N failed" line.
#   run_nunit.sh <build-dir>
set -euo pipefail
build=$(cd "$1" && pwd)
tests="$build/dotnet/Pamrix.Net.Tests.dll"
[[ -f "$tests" ]] || { echo "no $tests: configure the build with Mono's mcs and NUnit 2.6 installed"; exit 1; }
result="$build/dotnet/TestResult.xml"
rm -f "$result"
status=0
# The library is found as libpamrix.so.1 (the assembly's dllmap) in the build folder.
LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  nunit-console -nologo -noshadow -xml="$result" "$tests" >"$build/dotnet/nunit.log" 2>&1 || status=$?
grep -vE '^\s+at ' "$build/dotnet/nunit.log" | sed -n '/^Tests run:/,$p'
[[ -f "$result" ]] || { cat "$build/dotnet/nunit.log"; echo "0 passed, 1 failed"; exit 1; }
/usr/bin/python3 - "$result" "$status" <<'PY'
import sys
import xml.etree.ElementTree as ET

cases = ET.parse(sys.argv[1]).getroot().iter("test-case")
passed = failed = 0
for case in cases:
    if case.get("executed") != "True":
        failed += 1  # a test that did not run is no pass
    elif case.get("success") == "True":
        passed += 1
    else:
        failed += 1
if int(sys.argv[2]) != 0 and failed == 0:
    failed = 1  # the runner itself failed
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed or not passed else 0)
PY
