#!/usr/bin/env bash
# Flash and RAM use of a firmware image against the STM32F103C8's 64 KB flash and 20 KB RAM.
#   text     vector table, code, constants and start-up tables (flash)
#   data     initialised data: its image in flash and its copy in RAM
#   bss      zero-initialised data (RAM)
#   reserve  the heap and stack reserve of the linker script (RAM)
# Usage: scripts/size-report.sh build/firmware/firmware.elf
set -euo pipefail

elf=${1:?usage: $0 FIRMWARE.elf}
[[ -f "$elf" ]] || { echo "error: no such file: $elf" >&2; exit 1; }
size_tool=${SIZE:-arm-none-eabi-size}
command -v "$size_tool" >/dev/null || { echo "error: $size_tool not found" >&2; exit 1; }

flash_total=$((64 * 1024))
ram_total=$((20 * 1024))

# size -A prints: section  size  address. Sections at 0x08000000 and up lie in flash, those at
# 0x20000000 and up in RAM; .data lies in RAM and has its load image in flash.
read -r text data bss reserve < <("$size_tool" -A -d "$elf" | awk '
  $1 == ".data" { data += $2; next }
  $1 == "._user_heap_stack" { reserve += $2; next }
  $3 >= 134217728 && $3 < 134217728 + 16777216 { text += $2; next }
  $3 >= 536870912 && $3 < 536870912 + 16777216 { bss += $2; next }
  END { printf "%d %d %d %d\n", text, data, bss, reserve }')

flash=$((text + data))
ram=$((data + bss + reserve))

row() { printf '  %-8s %7d bytes\n' "$1" "$2"; }
use() {
  printf '%-6s %7d of %7d bytes (%5.1f%%), %7d free\n' "$1" "$2" "$3" \
    "$(awk -v u="$2" -v t="$3" 'BEGIN { print 100 * u / t }')" $(($3 - $2))
}

echo "Memory use of $elf"
row text "$text"
row data "$data"
row bss "$bss"
row reserve "$reserve"
use flash "$flash" "$flash_total"
use RAM "$ram" "$ram_total"
