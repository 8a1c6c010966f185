#!/usr/bin/env bash
# Every check of a bring-up step reaches Error_Handler through a call of its own in the image,
# so that a breakpoint on it sees each failure: counts the `bl Error_Handler` instructions per
# bring-up function (through the inlining chain of each call site, from the debug information)
# against the checks each one makes.
# Usage: error_handler_calls.sh FIRMWARE.elf
set -euo pipefail
elf=${1:?usage: $0 FIRMWARE.elf}

declare -A expected=([SystemClock_Config]=3 [MX_TIM3_Init]=3 [MX_ADC1_Init]=5
                     [HAL_ADC_MspInit]=1 [MX_RTC_Init]=3)
declare -A found=()

mapfile -t sites < <(arm-none-eabi-objdump -d --no-show-raw-insn "$elf" |
                     awk '/\tbl\t[0-9a-f]+ <Error_Handler>$/ { sub(":", "", $1); print "0x" $1 }')
for site in "${sites[@]}"; do
  # The names of the chain of functions inlined at the site, innermost first.
  caller=unknown
  while read -r name; do
    if [[ -n ${expected[$name]+set} ]]; then caller=$name; break; fi
  done < <(arm-none-eabi-addr2line -f -i -e "$elf" "$site" | awk 'NR % 2 == 1')
  found[$caller]=$((${found[$caller]:-0} + 1))
done

status=0
for caller in $(printf '%s\n' "${!expected[@]}" "${!found[@]}" | sort -u); do
  want=${expected[$caller]:-0} got=${found[$caller]:-0}
  if [[ $want != "$got" ]]; then
    echo "$caller: $got calls of Error_Handler in the image, $want checks in the source" >&2
    status=1
  fi
done
[[ $status == 0 ]] && echo "${#sites[@]} calls of Error_Handler, each caller's checks all kept"
exit $status
