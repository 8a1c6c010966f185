#!/usr/bin/env bash
# Makes sure the Debian packages that the build and the tests need are installed.
# Usage: scripts/ensure-packages.sh [GROUP...]
#   The base packages (build, cross build, tests, the sun-path report, `vboard serve` and the
#   headless Chromium its page is tested in) always; each GROUP
#   adds its own:
#     fuzz      clang and its libFuzzer runtime, for `make fuzz`
#     bench     QEMU's Arm system emulator, the peer that `make bench` measures the board against
#     coverage  lcov (lcov, genhtml), for `make coverage`
#     lint      clang-format, cppcheck and clang-tidy, for `make lint`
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
  lcov
  libcivetweb-dev
  nlohmann-json3-dev
  chromium
  chromium-driver
  python3-selenium
  valgrind
)

fuzz_packages=(
  clang
  libclang-rt-14-dev
)

bench_packages=(
  qemu-system-arm
)

# lcov is in the base set too: the tests of `vboard run --coverage` read its tracefiles.
coverage_packages=(
  lcov
)

lint_packages=(
  clang-format
  cppcheck
  clang-tidy
)

for group in "$@"; do
  case "$group" in
    fuzz) packages+=("${fuzz_packages[@]}") ;;
    bench) packages+=("${bench_packages[@]}") ;;
    coverage) packages+=("${coverage_packages[@]}") ;;
    lint) packages+=("${lint_packages[@]}") ;;
    *)
      echo "error: unknown package group '$group' (known: fuzz, bench, coverage, lint)" >&2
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
