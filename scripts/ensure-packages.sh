#!/usr/bin/env bash
# Makes sure the Debian packages that the build and the tests need are installed.
# Usage: scripts/ensure-packages.sh [GROUP...]
#   The base packages (build, cross build, tests, the sun-path report) always; each GROUP
#   adds its own:
#     fuzz   clang and its libFuzzer runtime, for `make fuzz`
# As root it installs what is missing with apt-get; as anyone else it prints the
# exact command to run and stops, so that nothing is half set up.
set -euo pipefail

packages=(
  cmake
  make
  g++
  gcc-arm-none-eabi
  libnewlib-arm-none-eabi
  libstdc++-arm-none-eabi-newlib
  googletest
  libgtest-dev
  libunicorn-dev
  libxbyak-dev
  libelf-dev
  libdw-dev
  sigrok-cli
  libcli11-dev
  libnova-dev
  gnuplot-nox
  gdb-multiarch
)

fuzz_packages=(
  clang
  libclang-rt-14-dev
)

for group in "$@"; do
  case "$group" in
    fuzz) packages+=("${fuzz_packages[@]}") ;;
    *)
      echo "error: unknown package group '$group' (known: fuzz)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

cmd="apt-get install -y ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "error: missing Debian packages: ${missing[*]}" >&2
  echo "run as root:  apt-get update && $cmd" >&2
  exit 1
fi

echo "installing missing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
