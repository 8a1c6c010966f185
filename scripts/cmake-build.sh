#!/usr/bin/env bash
# Configures and builds one CMake preset quietly: a single line of progress (updated in place
# on a terminal), and the build's messages in full only when it fails.
# Usage: scripts/cmake-build.sh PRESET BUILD_DIR [CONFIGURE_ARG...] [--target TARGET...]
#   CONFIGURE_ARGs go to `cmake --preset` (e.g. -DFIRMWARE_BUILD_DIR=...); TARGETs limit the
#   build to what is named (default: everything of the preset). JOBS sets the parallel jobs.
# The whole output of the last run stays in BUILD_DIR/build.log.
set -uo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: $0 PRESET BUILD_DIR [CONFIGURE_ARG...] [--target TARGET...]}
dir=${2:?usage: $0 PRESET BUILD_DIR [CONFIGURE_ARG...] [--target TARGET...]}
shift 2
configure_args=()
while [[ $# -gt 0 && $1 != --target ]]; do configure_args+=("$1"); shift; done
[[ $# -gt 0 ]] && shift
targets=("$@")
label="$preset${targets[*]:+ (${targets[*]})}"

mkdir -p "$dir"
log=$dir/build.log
: >"$log"

# Progress: on a terminal one line rewritten with the build's percentage; in the end (on any
# output) one line that says what was built.
if [[ -t 1 ]]; then tty=1; else tty=0; fi
show() { [[ $tty == 1 ]] && printf '\r\033[K%s' "$*"; }

run() {
  "$@" 2>&1 | while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then show "building $label: ${BASH_REMATCH[1]}%"; fi
  done
  return "${PIPESTATUS[0]}"
}

show "configuring $label"
status=0
run cmake --preset "$preset" -B "$dir" "${configure_args[@]}" || status=$?
# Where the build's own output starts in the log: a failed build shows it alone.
failed_from=1
if [[ $status == 0 ]]; then
  failed_from=$(($(wc -l <"$log") + 1))
  show "building $label"
  build_args=(-j "${JOBS:-$(nproc)}")
  [[ ${#targets[@]} -gt 0 ]] && build_args+=(--target "${targets[@]}")
  run cmake --build "$dir" "${build_args[@]}" || status=$?
fi
[[ $tty == 1 ]] && printf '\r\033[K'
if [[ $status != 0 ]]; then
  # The messages of the failed step, without the lines that only tell progress.
  tail -n +"$failed_from" "$log" |
    grep -vE '^\[ *[0-9]+%\] (Building|Linking|Built target|Generating|Scanning)' >&2
  echo "error: building $label failed (exit $status); its whole output: $log" >&2
  exit "$status"
fi
echo "built $label"
