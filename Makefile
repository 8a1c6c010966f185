# Entry points of the project. Every target first makes sure the Debian packages
# it needs are installed (scripts/ensure-packages.sh).
#   make firmware   cross-build build/firmware/firmware.elf (.bin, .hex, .map)
#   make test       build both configurations and run every test
#   make size       flash and RAM use of the image
#   make run        build the image and run it on the virtual board through its first midnight
#   make bench      speed of the virtual board and cost of one tracking pass, and the board's
#                   engines against QEMU on one workload (BENCH_ROUNDS rounds, default 5)
#   make fuzz       build the fuzz targets (clang, libFuzzer) and run each for FUZZ_SECONDS
#   make report     the firmware's sun position over a year against libnova: CSV, plots and a
#                   summary in $(REPORT_DIR) (default build/report); REPORT_ARGS="--days 30"
#                   passes options on (sunpath-report --help)
#   make soak       the long runs at full length (a year, a century, ten minutes awake, ...)
#   make coverage   the firmware's system tests with the board's coverage on, merged with
#                   lcov, HTML by genhtml in $(COVERAGE_DIR) (default build/coverage)
# BUILD=dir puts all build trees under dir instead of ./build.

BUILD ?= build
MAKEFLAGS += --no-print-directory
B := $(abspath $(BUILD))
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
REPORT_DIR ?= $(B)/report
REPORT_ARGS ?=
BENCH_ROUNDS ?= 5
COVERAGE_DIR ?= $(B)/coverage

.PHONY: all setup firmware host host-release test size run bench fuzz report soak coverage format lint clean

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

# The long runs of tests/soak at full length, without the sanitizers for speed: a year of
# quarter-hourly readings, a century of days, the 8-bit year's wrap, ten minutes awake,
# repeated runs byte for byte. Each prints the figures it checked; `make test` runs shortened
# forms of them.
soak: host-release
	@ctest --test-dir $(B)/host-release -L soak --output-on-failure --timeout 7200 -j $(JOBS) \
	  --output-junit $(B)/soak-results.xml; status=$$?; \
	  grep -ohE '(year run|century|year wrap|awake run|determinism|stack): [^&<]*' \
	    $(B)/soak-results.xml; exit $$status

size: firmware
	@scripts/size-report.sh $(B)/firmware/firmware.elf

# The firmware's day: bring-up (4 s awake), then a row every 15 minutes of the calendar from
# 15:00 through the first midnight, the core awake for the last 1 ms of each step, the two
# angle sensors swept across their range (examples/sensor-sweep.csv).
run: host-release
	@$(B)/host-release/vboard/vboard run $(B)/firmware/firmware.elf \
	  --for 585min --every 15min --boot 4s --start 50s --awake 1ms \
	  --adc-csv examples/sensor-sweep.csv \
	  --watch day_of_year,H,A,motor_rad_1,motor_rad_2

bench: host-release
	@scripts/ensure-packages.sh bench
	@$(B)/host-release/bench/pass-bench $(B)/firmware
	@$(B)/host-release/bench/vboard-speed-bench $(B)/firmware/firmware.elf
	@$(B)/host-release/bench/engine-bench $(B)/firmware $(BENCH_ROUNDS)

# The watch-expression target resolves against the images of the firmware build.
fuzz: firmware
	@scripts/ensure-packages.sh fuzz
	@cmake --preset fuzz -B $(B)/fuzz -DFIRMWARE_BUILD_DIR=$(B)/firmware >/dev/null
	@cmake --build $(B)/fuzz -j $(JOBS)
	@fuzz/run-fuzzers.sh $(B)/fuzz $(FUZZ_SECONDS)

report: host-release
	@$(B)/host-release/tools/sunpath/sunpath-report $(B)/firmware/firmware.elf \
	  --out $(REPORT_DIR) $(REPORT_ARGS)

# Coverage of the shipped image by the firmware's system tests (bring-up, the fault matrix,
# the calendar through midnight, the acquisition, ...): every board of the tests records what
# ran and leaves a tracefile; lcov merges them, genhtml renders Src/ and Drivers/.
coverage: host-release
	@scripts/ensure-packages.sh coverage
	@rm -rf $(COVERAGE_DIR) && mkdir -p $(COVERAGE_DIR)/tracefiles
	@VBOARD_COVERAGE_DIR=$(abspath $(COVERAGE_DIR))/tracefiles \
	  $(B)/host-release/tests/system/firmware_system_tests --gtest_brief=1
	@cd $(COVERAGE_DIR) && lcov -q --rc lcov_branch_coverage=1 \
	  $$(for f in tracefiles/*.info; do echo -a $$f; done) -o all.info
	@cd $(COVERAGE_DIR) && lcov -q --rc lcov_branch_coverage=1 --extract all.info \
	  'Src/*' 'Drivers/*' -o firmware.info
	@genhtml -q --rc lcov_branch_coverage=1 --demangle-cpp --prefix $(CURDIR) \
	  -o $(COVERAGE_DIR)/html $(COVERAGE_DIR)/firmware.info
	@lcov --rc lcov_branch_coverage=1 --summary $(COVERAGE_DIR)/firmware.info
	@echo "HTML: $(COVERAGE_DIR)/html/index.html"

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

lint: host
	@scripts/lint.sh $(B)/host

clean:
	rm -rf $(B)
