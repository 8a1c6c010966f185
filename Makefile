# Entry points of the project. Every target first makes sure the Debian packages
# it needs are installed (scripts/ensure-packages.sh).
#   make firmware   cross-build build/firmware/firmware.elf (.bin, .hex, .map)
#   make test       build both configurations and run every test
#   make size       flash and RAM use of the image
#   make run        build the image and run it on the virtual board through its first midnight
#   make serve      build the image and show it live in a browser (vboard serve) with the
#                   sensor sweep, on $(SERVE_LISTEN) (default 127.0.0.1:8080)
#   make bench      speed of the virtual board and cost of one tracking pass, and the board's
#                   engines against QEMU on one workload (BENCH_ROUNDS rounds, default 5)
#   make fuzz       build the fuzz targets (clang, libFuzzer) and run each for FUZZ_SECONDS
#   make qemu-diff  the engine's translator and interpreter against QEMU 7.2 on
#                   QEMU_DIFF_PROGRAMS random Thumb-2 programs (default 10000) from
#                   QEMU_DIFF_SEED (default 1), JOBS at a time
#   make profile    the image's profile over PROFILE_FOR of virtual time (default 20s): callgrind
#                   (KCachegrind, callgrind_annotate), folded stacks and a flame graph SVG in
#                   $(PROFILE_DIR) (default build/profile)
#   make report     the firmware's sun position over a year against libnova: CSV, plots and a
#                   summary in $(REPORT_DIR) (default build/report); REPORT_ARGS="--days 30"
#                   passes options on (sunpath-report --help)
#   make soak       the long runs at full length (a year, a century, ten minutes awake, ...)
#   make coverage   the firmware's system tests with the board's coverage on, merged with
#                   lcov, HTML by genhtml in $(COVERAGE_DIR) (default build/coverage)
#   make lint       clang-format, cppcheck and clang-tidy over the project's sources
# BUILD=dir puts all build trees under dir instead of ./build.
#
# Builds are quiet (scripts/cmake-build.sh: a line of progress, the messages in full when one
# fails, the whole output in the build folder's build.log). Paths may hold spaces: every path
# a recipe passes to the shell goes through $(call quote,...), and $(BQ) is the build root so
# quoted.

BUILD ?= build
MAKEFLAGS += --no-print-directory
# The build root as an absolute path (make's abspath would split a path with spaces).
B := $(if $(filter /%,$(BUILD)),$(BUILD),$(CURDIR)/$(BUILD))
JOBS ?= $(shell nproc)
export JOBS
FUZZ_SECONDS ?= 60
REPORT_DIR ?= $(B)/report
REPORT_ARGS ?=
BENCH_ROUNDS ?= 5
QEMU_DIFF_PROGRAMS ?= 10000
QEMU_DIFF_SEED ?= 1
COVERAGE_DIR ?= $(B)/coverage
SERVE_LISTEN ?= 127.0.0.1:8080
PROFILE_DIR ?= $(B)/profile
PROFILE_FOR ?= 20s

# $(call quote,TEXT): TEXT as one word for the shell, whatever it holds.
quote = '$(subst ','\'',$(1))'
BQ := $(call quote,$(B))
CQ = $(call quote,$(COVERAGE_DIR))
# $(call cmake_build,PRESET,BUILD_SUBDIR,[CONFIGURE_ARGS],[TARGETS]): quiet configure + build.
cmake_build = scripts/cmake-build.sh $(1) $(BQ)/$(2) $(3) $(if $(4),--target $(4))
# The host configurations test and run the images of the firmware build.
with_firmware := -DFIRMWARE_BUILD_DIR=$(BQ)/firmware

.PHONY: all setup firmware images host host-release test size run serve bench qemu-diff fuzz report \
        soak coverage profile \
        format lint clean

all: firmware

setup:
	@scripts/ensure-packages.sh

# The image alone.
firmware: setup
	@$(call cmake_build,firmware,firmware,,firmware)

# The whole cross build: the image and the small test images that the host tests run.
images: setup
	@$(call cmake_build,firmware,firmware)

host: setup images
	@$(call cmake_build,host,host,$(with_firmware))

host-release: setup images
	@$(call cmake_build,host-release,host-release,$(with_firmware))

test: host
	@ctest --test-dir $(BQ)/host --output-on-failure --timeout 600 -j $(JOBS)

# The long runs of tests/soak at full length, without the sanitizers for speed: a year of
# quarter-hourly readings, a century of days, the 8-bit year's wrap, ten minutes awake,
# repeated runs byte for byte. Each prints the figures it checked; `make test` runs shortened
# forms of them.
soak: host-release
	@ctest --test-dir $(BQ)/host-release -L soak --output-on-failure --timeout 7200 -j $(JOBS) \
	  --output-junit $(BQ)/soak-results.xml; status=$$?; \
	  grep -ohE '(year run|century|year wrap|awake run|determinism|stack): [^&<]*' \
	    $(BQ)/soak-results.xml; exit $$status

size: firmware
	@scripts/size-report.sh $(BQ)/firmware/firmware.elf

# The firmware's day: bring-up (4 s awake), then a row every 15 minutes of the calendar from
# 15:00 through the first midnight, the core awake for the last 1 ms of each step, the two
# angle sensors swept across their range (examples/sensor-sweep.csv). Builds the image and
# the vboard command only.
# A row of units goes under the table's header (the globals' units are the firmware's).
profile: firmware
	@$(call cmake_build,host-release,host-release,$(with_firmware),vboard flamegraph-svg)
	@mkdir -p $(call quote,$(PROFILE_DIR))
	@$(BQ)/host-release/vboard/vboard run $(BQ)/firmware/firmware.elf --for $(PROFILE_FOR) \
	  --profile $(call quote,$(PROFILE_DIR)/firmware.callgrind) >/dev/null
	@$(BQ)/host-release/vboard/vboard run $(BQ)/firmware/firmware.elf --for $(PROFILE_FOR) \
	  --profile $(call quote,$(PROFILE_DIR)/firmware.folded) --profile-format folded >/dev/null
	@$(BQ)/host-release/tools/flamegraph/flamegraph-svg \
	  --title "firmware.elf, $(PROFILE_FOR) from power-on: instructions by stack" \
	  < $(call quote,$(PROFILE_DIR)/firmware.folded) > $(call quote,$(PROFILE_DIR)/firmware.svg)
	@callgrind_annotate --inclusive=yes $(call quote,$(PROFILE_DIR)/firmware.callgrind) | \
	  sed -n '/file:function/,/^$$/p' | head -25
	@echo "profile: $(PROFILE_DIR)/firmware.callgrind (kcachegrind, callgrind_annotate)," \
	  "firmware.folded, firmware.svg"

run: SHELL := /bin/bash
run: .SHELLFLAGS := -o pipefail -c
run: firmware
	@$(call cmake_build,host-release,host-release,$(with_firmware),vboard)
	@$(BQ)/host-release/vboard/vboard run $(BQ)/firmware/firmware.elf \
	  --for 585min --every 15min --boot 4s --start 50s --awake 1ms \
	  --adc-csv examples/sensor-sweep.csv \
	  --watch day_of_year,H,A,motor_rad_1,motor_rad_2 | \
	  scripts/units-row.sh 'time=virtual h:m:s' rtc=hh:mm:ss \
	    H=degrees A=degrees motor_rad_1=degrees motor_rad_2=degrees

# The firmware's day in a browser: bring-up (4 s awake), then from 15:00 on the calendar with
# the two angle sensors swept across their range (examples/sensor-sweep.csv) until a slider
# on the page takes over. Builds the image and the vboard command only; Ctrl-C ends it.
serve: firmware
	@$(call cmake_build,host-release,host-release,$(with_firmware),vboard)
	@$(BQ)/host-release/vboard/vboard serve $(BQ)/firmware/firmware.elf \
	  --listen $(call quote,$(SERVE_LISTEN)) --boot 4s --start 50s \
	  --adc-csv examples/sensor-sweep.csv --watch day_of_year

bench: host-release
	@scripts/ensure-packages.sh bench
	@$(BQ)/host-release/bench/pass-bench $(BQ)/firmware
	@$(BQ)/host-release/bench/vboard-speed-bench $(BQ)/firmware/firmware.elf
	@$(BQ)/host-release/bench/engine-bench $(BQ)/firmware $(BENCH_ROUNDS)

# The watch-expression target resolves against the images of the firmware build.
# A few minutes, so not part of `make test`; QEMU runs as `make bench` runs it (-icount
# shift=0), single-stepped (-singlestep) for exact registers at a divide-by-zero trap.
qemu-diff: host-release
	@scripts/ensure-packages.sh bench
	@$(BQ)/host-release/bench/engine-qemu-diff \
	  $(BQ)/firmware/bench/images/qemu_diff/qemu_diff_harness.elf \
	  $(QEMU_DIFF_PROGRAMS) $(QEMU_DIFF_SEED) $(JOBS)

fuzz: images
	@scripts/ensure-packages.sh fuzz
	@$(call cmake_build,fuzz,fuzz,$(with_firmware))
	@fuzz/run-fuzzers.sh $(BQ)/fuzz $(FUZZ_SECONDS)

report: firmware
	@$(call cmake_build,host-release,host-release,$(with_firmware),sunpath-report)
	@$(BQ)/host-release/tools/sunpath/sunpath-report $(BQ)/firmware/firmware.elf \
	  --out $(call quote,$(REPORT_DIR)) $(REPORT_ARGS)

# Coverage of the shipped image by the firmware's system tests (bring-up, the fault matrix,
# the calendar through midnight, the acquisition, ...): every board of the tests records what
# ran and leaves a tracefile; lcov merges them, genhtml renders Src/ and Drivers/.
coverage: host-release
	@scripts/ensure-packages.sh coverage
	@rm -rf $(CQ) && mkdir -p $(CQ)/tracefiles
	@cd $(CQ) && VBOARD_COVERAGE_DIR="$$PWD/tracefiles" \
	  $(BQ)/host-release/tests/system/firmware_system_tests --gtest_brief=1
	@cd $(CQ) && lcov -q --rc lcov_branch_coverage=1 \
	  $$(for f in tracefiles/*.info; do echo -a $$f; done) -o all.info
	@cd $(CQ) && lcov -q --rc lcov_branch_coverage=1 --extract all.info \
	  'Src/*' 'Drivers/*' -o firmware.info
	@genhtml -q --rc lcov_branch_coverage=1 --demangle-cpp --prefix $(call quote,$(CURDIR)) \
	  -o $(CQ)/html $(CQ)/firmware.info
	@lcov --rc lcov_branch_coverage=1 --summary $(CQ)/firmware.info
	@echo "HTML: $(COVERAGE_DIR)/html/index.html"

format:
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

# clang-tidy reads the host configuration's compile_commands.json; configuring it is enough.
lint: setup
	@scripts/ensure-packages.sh lint
	@mkdir -p $(BQ)/host && cmake --preset host -B $(BQ)/host $(with_firmware) \
	  >$(BQ)/host/configure.log 2>&1 || { cat $(BQ)/host/configure.log >&2; exit 1; }
	@scripts/lint.sh $(BQ)/host

clean:
	rm -rf $(BQ)
