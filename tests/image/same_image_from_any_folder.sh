#!/usr/bin/env bash
# The same sources build the same image from any folder, one whose path holds a space among
# them: copies the tree (its tracked and new files as they are now) to a temporary folder
# named "my projects/tracker", builds the firmware there with `make firmware`, and compares
# firmware.elf, .bin and .hex byte for byte with the build under test.
# Usage: same_image_from_any_folder.sh SOURCE_DIR FIRMWARE_BUILD_DIR
set -euo pipefail
source_dir=${1:?usage: $0 SOURCE_DIR FIRMWARE_BUILD_DIR}
firmware_dir=${2:?usage: $0 SOURCE_DIR FIRMWARE_BUILD_DIR}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/my projects/tracker"
mkdir -p "$copy"
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
  (cd "$source_dir" && xargs -0 tar --no-recursion -cf - --ignore-failed-read 2>/dev/null) |
  tar -xf - -C "$copy"

if ! make -C "$copy" firmware JOBS="${JOBS:-2}" >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log" >&2
  echo "error: make firmware failed in '$copy'" >&2
  exit 1
fi

status=0
for kind in elf bin hex; do
  if cmp -s "$copy/build/firmware/firmware.$kind" "$firmware_dir/firmware.$kind"; then
    echo "firmware.$kind: identical"
  else
    echo "firmware.$kind differs between '$copy' and '$firmware_dir'" >&2
    status=1
  fi
done
# Where they differ, name the paths that the image embeds.
if [[ $status != 0 ]]; then
  strings -a "$copy/build/firmware/firmware.elf" | grep -F "$scratch" | sort -u | head >&2 || true
fi
exit $status
