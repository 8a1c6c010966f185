// Cost of one tracking pass on the emulated Cortex-M3: the fast tracking core of the firmware
// against the literal transcription of the tracking loop that the host tests keep as its
// reference, both from pass_bench.elf (built with the firmware's flags and math library),
// over a walk through a year; every pair of results is compared bit for bit. The firmware's
// own set_coordinate and get_time are timed in firmware.elf as well.
//
// Usage: pass-bench FIRMWARE_BUILD_DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "board.h"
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

void bench_firmware(const std::string &dir) {
  std::string error;
  const auto elf = vboard::ElfImage::load(dir + "/firmware.elf", &error);
  if (!elf) fail("firmware.elf: " + error);
  vboard::Board board;
  if (!board.load(*elf, &error)) fail("firmware.elf: " + error);
  board.run_for(vboard::kTicksPerSecond / 100);  // bring-up, then the tracking loop
  std::printf("firmware.elf, called from its tracking loop:\n");
  for (const char *function : {"set_coordinate", "get_time"}) {
    const auto symbol = elf->symbol(function);
    if (!symbol) fail(std::string("firmware.elf has no ") + function);
    const auto n = board.call(symbol->value | 1U, {}, 1'000'000);
    if (!n) fail(std::string(function) + " did not return");
    std::printf("  %-22s %9llu instructions\n", function, static_cast<unsigned long long>(*n));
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
