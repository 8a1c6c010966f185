#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a number of seconds each, one after another,
# and prints its executions per second and its total executions. Fails when a target finds
# a crash, a hang or a leak: the input that shows it is kept in BUILD/artifacts/TARGET/.
# Usage: fuzz/run-fuzzers.sh FUZZ_BUILD_DIR [SECONDS] [TARGET...]
#   TARGETs are elf_loader, watch_expression, command_line, gdb_session, engine_differential,
#   serve_message
#   (default: all).
# Each target grows its own corpus in BUILD/corpus/TARGET from the seeds in fuzz/seeds/TARGET.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run-fuzzers.sh FUZZ_BUILD_DIR [SECONDS] [TARGET...]}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(elf_loader watch_expression command_line gdb_session engine_differential serve_message)

status=0
printf '%-20s %12s %16s  %s\n' target exec/s executions result
for target in "${targets[@]}"; do
  binary=$build/${target}_fuzzer
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  log=$build/logs/$target.log
  if [[ ! -x $binary ]]; then
    echo "error: no fuzz target $binary (build the fuzz preset first: make fuzz)" >&2
    exit 2
  fi
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="$artifacts/")
  [[ -f $here/dictionaries/$target.dict ]] && options+=(-dict="$here/dictionaries/$target.dict")
  "$binary" "${options[@]}" "$corpus" "$here/seeds/$target" >"$log" 2>&1
  rc=$?
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  if [[ $rc -eq 0 ]]; then
    result=ok
  else
    result="FOUND A PROBLEM (exit $rc): see $log"
    status=1
  fi
  printf '%-20s %12s %16s  %s\n' "$target" "${rate:-?}" "${execs:-?}" "$result"
  if [[ $rc -ne 0 ]]; then
    # The reason, the frames in the project's own code and where the input was saved.
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written|^ +#[0-9]+ .*\.(cpp|h):[0-9]' "$log" |
      grep -v ' fuzzer::' | head -24 | sed 's/^/    /'
  fi
done
exit $status
