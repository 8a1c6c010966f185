#!/usr/bin/env bash
# Static checks: clang-format, cppcheck and clang-tidy over the project's own sources, the
# three side by side and clang-tidy's files spread over JOBS processes. Prints a line per tool
# as it starts and as it ends (with clang-tidy's count of files done in between), every
# finding, and a closing line with the files each tool checked and what it found.
# Usage: scripts/lint.sh HOST_BUILD_DIR   (needs its compile_commands.json; configuring it
#        is enough)
# Exit status: 0 when no tool found anything, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t sources < <(git ls-files '*.cpp' '*.h')

if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "error: no $build/compile_commands.json: configure the host build first (make lint does)" >&2
  exit 1
fi
# The project's own sources that the host build compiles; the firmware-only units (start-up,
# HAL, bring-up) build with the cross compiler only and are covered by cppcheck.
mapfile -t host_units < <(python3 -c '
import json, os, subprocess, sys
built = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for f in subprocess.run(["git", "ls-files", "*.cpp"], capture_output=True, text=True).stdout.split():
    if os.path.realpath(f) in built:
        print(f)' "$build/compile_commands.json")

# Each tool writes its findings, one per line, to $work/TOOL.findings.
run_clang_format() {
  clang-format --dry-run -Werror "${sources[@]}" 2>&1 | grep -E ': (error|warning):' \
    >"$work/clang-format.findings"
}
run_cppcheck() {
  cppcheck --quiet -j "$jobs" --enable=warning,performance,portability --inline-suppr \
    --library=googletest --std=c++17 --language=c++ -IInc -IDrivers/Chip/Inc -IDrivers/HAL/Inc \
    --suppress=missingIncludeSystem --template='{file}:{line}: {severity}: {message} [{id}]' \
    "${sources[@]}" 2>"$work/cppcheck.findings" >/dev/null
}
run_clang_tidy() {
  printf '%s\0' "${host_units[@]}" |
    xargs -0 -n 1 -P "$jobs" sh -c \
      'clang-tidy -p "$0" --quiet "$2" 2>/dev/null | grep -E "(warning|error):"; echo "$2" >>"$1"' \
      "$build" "$work/clang-tidy.done" >"$work/clang-tidy.findings"
  true
}

declare -A files=([clang-format]=${#sources[@]} [cppcheck]=${#sources[@]}
                  [clang-tidy]=${#host_units[@]})
tools=(clang-format cppcheck clang-tidy)
declare -A pid=()
for tool in "${tools[@]}"; do
  echo "lint: $tool started on ${files[$tool]} files"
  "run_${tool//-/_}" &
  pid[$tool]=$!
done

# Progress: each tool's end as it comes, and clang-tidy's files done every 20 seconds.
declare -A done_=()
status=0
summary=()
last_report=$SECONDS
while [[ ${#done_[@]} -lt ${#tools[@]} ]]; do
  for tool in "${tools[@]}"; do
    [[ -n ${done_[$tool]:-} ]] && continue
    kill -0 "${pid[$tool]}" 2>/dev/null && continue
    wait "${pid[$tool]}"
    done_[$tool]=1
    findings=$(grep -c . "$work/$tool.findings")
    cat "$work/$tool.findings"
    echo "lint: $tool done: ${files[$tool]} files, $findings findings"
    summary+=("$tool ${files[$tool]} files $findings findings")
    [[ $findings -gt 0 ]] && status=1
  done
  if [[ -z ${done_[clang-tidy]:-} && $((SECONDS - last_report)) -ge 20 ]]; then
    echo "lint: clang-tidy $(grep -c . "$work/clang-tidy.done" 2>/dev/null || echo 0) of ${files[clang-tidy]} files"
    last_report=$SECONDS
  fi
  sleep 0.2
done

joined=$(printf '%s, ' "${summary[@]}")
echo "lint: ${joined%, }: $([[ $status == 0 ]] && echo clean || echo FINDINGS)"
exit $status
