// Cost of one tracking pass on the emulated Cortex-M3: the fast tracking core of the firmware
// against the literal transcription of the tracking loop that the host tests keep as its
// reference, both from pass_bench.elf (built with the firmware's flags and math library),
// over a walk through a year; every pair of results is compared bit for bit. The firmware's
// own set_coordinate and get_time are timed in firmware.elf as well.
//
// Usage: pass-bench FIRMWARE_BUILD_DIR
#include <unicorn/unicorn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "board.h"
#include "chip.h"
#include "elf_image.h"
#include "pass_image.h"

namespace {

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "error: %s\n", what.c_str());
  std::exit(1);
}

void bench_passes(const std::string &dir) {
  std::string error;
  const auto image = bench::PassImage::load(dir + "/bench/images/pass_bench.elf", &error);
  if (!image) fail("pass_bench.elf: " + error);

  static const uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint64_t literal_total = 0, fast_total = 0, passes = 0, differ = 0, nan_azimuths = 0;
  uint32_t sample = 1;
  // Every third day of a year, every hour, the minutes that the solar rule tells apart, with
  // samples over the converter's whole range.
  for (uint8_t month = 1; month <= 12; ++month) {
    for (uint8_t day = 1; day <= kDaysInMonth[month - 1]; day += 3) {
      for (uint8_t hour = 0; hour < 24; ++hour) {
        for (uint8_t minutes : {0, 1, 30}) {
          sample = (sample * 1103515245U + 12345U) & 0x7FFFFFFFU;
          const uint32_t s = sample % 4096U;
          const auto r = image->run({{s, 4095U - s, 0, 0}, hour, minutes, day, month});
          if (!r) fail("a pass did not return");
          literal_total += r->literal_instructions;
          fast_total += r->fast_instructions;
          ++passes;
          nan_azimuths += std::isnan(r->literal.A) ? 1 : 0;
          differ += bench::same_results(r->literal, r->fast) ? 0 : 1;
        }
      }
    }
  }
  const double literal_mean = static_cast<double>(literal_total) / static_cast<double>(passes);
  const double fast_mean = static_cast<double>(fast_total) / static_cast<double>(passes);
  std::printf("tracking pass on the emulated Cortex-M3 (newlib nano, -O2), %llu passes:\n",
              static_cast<unsigned long long>(passes));
  std::printf("  literal transcription  %9.0f instructions per pass\n", literal_mean);
  std::printf("  fast tracking core     %9.0f instructions per pass\n", fast_mean);
  std::printf("  ratio fast / literal   %9.3f  (limit 0.800)\n", fast_mean / literal_mean);
  std::printf("  results that differ    %9llu  (literal NaN azimuths, clamped in the core: %llu)\n",
              static_cast<unsigned long long>(differ),
              static_cast<unsigned long long>(nan_azimuths));
}

// Instructions from the core standing at `address` until it stands there again, one step of
// one cycle (one instruction) at a time; 0 when that takes more than `limit`.
uint64_t instructions_round(vboard::Board &board, uint32_t address, uint64_t limit) {
  const auto pc = [&] { return board.core_register(UC_ARM_REG_PC) & ~1U; };
  const auto step = [&] { board.run_for(vboard::kTicksPerSecond / board.core_clock_hz()); };
  for (uint64_t i = 0; i < limit && pc() != address; ++i) step();
  const uint64_t start = board.instructions();
  do {
    step();
  } while (pc() != address && board.instructions() - start < limit && !board.stopped());
  return pc() == address ? board.instructions() - start : 0;
}

void bench_firmware(const std::string &dir) {
  std::string error;
  const auto elf = vboard::ElfImage::load(dir + "/firmware.elf", &error);
  if (!elf) fail("firmware.elf: " + error);
  vboard::Board board;
  vboard::fit_chip(board);
  if (!board.load(*elf, &error)) fail("firmware.elf: " + error);
  board.run_for(5 * vboard::kTicksPerSecond);  // bring-up, then the tracking loop
  if (board.core_clock_hz() != 72'000'000U) fail("firmware.elf did not come up at 72 MHz");
  std::printf("firmware.elf on the whole chip, from its tracking loop at 72 MHz:\n");
  const auto get_time = elf->symbol("get_time");
  if (!get_time) fail("firmware.elf has no get_time");
  const uint64_t pass = instructions_round(board, get_time->value & ~1U, 1'000'000);
  if (pass == 0) fail("the loop did not come round to get_time again");
  std::printf("  %-22s %9llu instructions (%.0f passes a second)\n", "one pass of the loop",
              static_cast<unsigned long long>(pass), 72e6 / static_cast<double>(pass));
  for (const char *function : {"set_coordinate", "get_time"}) {
    const auto symbol = elf->symbol(function);
    if (!symbol) fail(std::string("firmware.elf has no ") + function);
    const auto n = board.call(symbol->value | 1U, {}, 1'000'000);
    if (!n) fail(std::string(function) + " did not return");
    std::printf("  %-22s %9llu instructions%s\n", function, static_cast<unsigned long long>(*n),
                std::string(function) == "get_time" ? " (both calendar reads on the RTC)" : "");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FIRMWARE_BUILD_DIR\n", argv[0]);
    return 2;
  }
  bench_passes(argv[1]);
  bench_firmware(argv[1]);
  return 0;
}
