#!/usr/bin/env bash
# Static checks: clang-format, cppcheck and clang-tidy over the project's own sources.
# Usage: scripts/lint.sh HOST_BUILD_DIR   (needs its compile_commands.json)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')

echo "== clang-format"
if ! clang-format --dry-run -Werror "${sources[@]}"; then status=1; fi

echo "== cppcheck"
if ! cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability \
     --inline-suppr --library=googletest --std=c++17 --language=c++ -IInc -IDrivers/Chip/Inc -IDrivers/HAL/Inc \
     --suppress=missingIncludeSystem "${sources[@]}"; then status=1; fi

echo "== clang-tidy (translation units of the host build)"
if [[ -f "$build/compile_commands.json" ]]; then
  # The project's own sources that the host build compiles; the firmware-only units (start-up,
  # HAL, bring-up) build with the cross compiler only and are covered by cppcheck above.
  mapfile -t host_units < <(python3 -c '
import json, os, subprocess, sys
built = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for f in subprocess.run(["git", "ls-files", "*.cpp"], capture_output=True, text=True).stdout.split():
    if os.path.realpath(f) in built:
        print(f)' "$build/compile_commands.json")
  if ! clang-tidy -p "$build" --quiet "${host_units[@]}" 2>/dev/null | grep -E 'warning:|error:'; then :; else status=1; fi
else
  echo "no $build/compile_commands.json: run 'make host' first"; status=1
fi
exit $status
