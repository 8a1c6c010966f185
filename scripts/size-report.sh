#!/usr/bin/env bash
# Flash and RAM use of a firmware image against the STM32F103C8's 64 KB flash and 20 KB RAM,
# counted as the linker's --print-memory-usage counts them: the span from the start of each
# region to the end of the last byte placed in it, alignment gaps included.
#   flash    code, constants and tables (.isr_vector, .text, .rodata, the init/fini arrays),
#            the initial values of .data, and the gaps that alignment leaves between them
#   RAM      static data (.data, .bss) and the heap and stack reserve of the linker script
# Usage: scripts/size-report.sh build/firmware/firmware.elf
set -euo pipefail

elf=${1:?usage: $0 FIRMWARE.elf}
[[ -f "$elf" ]] || { echo "error: no such file: $elf" >&2; exit 1; }
objdump_tool=${OBJDUMP:-arm-none-eabi-objdump}
command -v "$objdump_tool" >/dev/null || { echo "error: $objdump_tool not found" >&2; exit 1; }

# objdump -h: index, name, size, VMA, LMA, ... and a line of flags under each section. A section
# whose load address (LMA) lies in flash and that has contents takes flash (.data its initial
# values); one whose run address (VMA) lies in RAM takes RAM.
read -r code data bss reserve flash_end ram_end < <("$objdump_tool" -h "$elf" | awk '
  function hex(s,   i, v) {
    v = 0
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(tolower(s), i, 1)) - 1
    return v
  }
  $1 ~ /^[0-9]+$/ { name = $2; size = hex($3); vma = hex($4); lma = hex($5); next }
  name != "" && /ALLOC/ {
    if (/CONTENTS/ && lma >= 134217728 && lma < 134217728 + 16777216) {
      if (lma + size > flash_end) flash_end = lma + size
      if (name != ".data") code += size
    }
    if (vma >= 536870912 && vma < 536870912 + 16777216) {
      if (vma + size > ram_end) ram_end = vma + size
      if (name == ".data") data += size
      else if (name == "._user_heap_stack") reserve += size
      else bss += size
    }
  }
  { name = "" }
  END { printf "%d %d %d %d %d %d\n", code, data, bss, reserve,
        flash_end - 134217728, ram_end ? ram_end - 536870912 : 0 }')

flash_total=$((64 * 1024))
ram_total=$((20 * 1024))

row() { printf '  %-22s %7d bytes\n' "$1" "$2"; }
use() {
  printf '%-6s %7d of %7d bytes (%5.1f%%), %7d free\n' "$1" "$2" "$3" \
    "$(awk -v u="$2" -v t="$3" 'BEGIN { print 100 * u / t }')" $(($3 - $2))
}

echo "Memory use of $elf"
use flash "$flash_end" "$flash_total"
row "code and constants" "$code"
row "initial values (.data)" "$data"
row "alignment" $((flash_end - code - data))
use RAM "$ram_end" "$ram_total"
row "static data (.data)" "$data"
row "static data (.bss)" "$bss"
row "heap and stack reserve" "$reserve"
