# Entry points of the project. Every target first makes sure the Debian packages
# it needs are installed (scripts/ensure-packages.sh).
#   make firmware   cross-build build/firmware/firmware.elf (.bin, .hex, .map)
#   make test       build both configurations and run every test
#   make size       flash and RAM use of the image
#   make run        build the image and run it on the virtual board for a simulated day
#   make bench      speed of the virtual board and cost of one tracking pass
#   make fuzz       build the fuzz targets (clang, libFuzzer) and run each for FUZZ_SECONDS
# BUILD=dir puts all build trees under dir instead of ./build.

BUILD ?= build
MAKEFLAGS += --no-print-directory
B := $(abspath $(BUILD))
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all setup firmware host host-release test size run bench fuzz format lint clean

all: firmware

setup:
	@scripts/ensure-packages.sh

firmware: setup
	@cmake --preset firmware -B $(B)/firmware >/dev/null
	@cmake --build $(B)/firmware -j $(JOBS)

host: setup firmware
	@cmake --preset host -B $(B)/host -DFIRMWARE_BUILD_DIR=$(B)/firmware >/dev/null
	@cmake --build $(B)/host -j $(JOBS)

host-release: setup firmware
	@cmake --preset host-release -B $(B)/host-release -DFIRMWARE_BUILD_DIR=$(B)/firmware >/dev/null
	@cmake --build $(B)/host-release -j $(JOBS)

test: host
	@ctest --test-dir $(B)/host --output-on-failure --timeout 600 -j $(JOBS)

size: firmware
	@scripts/size-report.sh $(B)/firmware/firmware.elf

run: host-release
	@$(B)/host-release/vboard/vboard run $(B)/firmware/firmware.elf \
	  --for 26h --every 1h --awake 200ms \
	  --watch day_of_year,D,H,A,motor_rad_1,motor_rad_2

bench: host-release
	@$(B)/host-release/bench/pass-bench $(B)/firmware
	@$(B)/host-release/vboard/core/bench/vboard-speed-bench $(B)/firmware/firmware.elf

# The watch-expression target resolves against the images of the firmware build.
fuzz: firmware
	@scripts/ensure-packages.sh fuzz
	@cmake --preset fuzz -B $(B)/fuzz -DFIRMWARE_BUILD_DIR=$(B)/firmware >/dev/null
	@cmake --build $(B)/fuzz -j $(JOBS)
	@fuzz/run-fuzzers.sh $(B)/fuzz $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

lint: host
	@scripts/lint.sh $(B)/host

clean:
	rm -rf $(B)
