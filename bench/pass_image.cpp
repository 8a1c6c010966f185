/*
 * Loads the bench image onto a virtual board, pokes each input into target memory by symbol name,
 * calls the two passes, and copies their states back for a bitwise comparison. The helpers report
 * a missing symbol as false or an empty optional, which run folds into one empty result.
 */
#include "pass_image.h"

#include <cmath>
#include <cstring>

namespace bench {

namespace {

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN equal an identical NaN, neither of
// which float == does.
uint32_t bits(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

constexpr uint64_t kMaxPassInstructions = 1'000'000;

}  // namespace

std::unique_ptr<PassImage> PassImage::load(const std::string &path, std::string *error) {
  auto elf = vboard::ElfImage::load(path, error);
  if (!elf) {
    return nullptr;
  }
  std::unique_ptr<PassImage> image(new PassImage(std::move(*elf)));
  // Loads from elf_, since the local elf has been moved from by now.
  if (!image->board_.load(image->elf_, error)) {
    return nullptr;
  }
  image->board_.run_for(vboard::kTicksPerSecond / 1000);  // through the start-up code
  return image;
}

std::optional<uint32_t> PassImage::address(const char *name) const {
  const auto symbol = elf_.symbol(name);
  if (!symbol) {
    return std::nullopt;
  }
  return symbol->value;
}

bool PassImage::write(const char *name, const void *value, size_t size) {
  const auto addr = address(name);
  return addr && board_.debug_write(*addr, value, size);
}

bool PassImage::read(const char *name, void *value, size_t size) {
  const auto addr = address(name);
  return addr && board_.debug_read(*addr, value, size);
}

std::optional<uint64_t> PassImage::call(const char *function) {
  const auto addr = address(function);
  if (!addr) {
    return std::nullopt;
  }
  // Bit 0 marks a Thumb address, the only state a Cortex-M3 can execute.
  return board_.call(*addr | 1U, {}, kMaxPassInstructions);
}

std::optional<PassResult> PassImage::run(const PassInput &input) {
  // The chain stops at the first failed write, leaving the inputs before it already changed on the
  // board.
  if (!write("bench_adc_val", input.adc_val, sizeof input.adc_val) ||
      !write("bench_hour", &input.hour, 1) || !write("bench_minutes", &input.minutes, 1) ||
      !write("bench_day", &input.day, 1) || !write("bench_month", &input.month, 1)) {
    return std::nullopt;
  }
  PassResult result{};
  // The fast pass is called even if the literal one gave nothing; both outcomes are checked
  // afterwards.
  const auto literal = call("bench_literal_pass");
  const auto fast = call("bench_fast_pass");
  if (!literal || !fast || !read("bench_literal", &result.literal, sizeof result.literal) ||
      !read("bench_fast", &result.fast, sizeof result.fast)) {
    return std::nullopt;
  }
  result.literal_instructions = *literal;
  result.fast_instructions = *fast;
  return result;
}

bool same_results(const PassState &literal, const PassState &fast) {
  // A literal NaN at hour 5 against 179.98 counts as a difference; at hour 0 it is accepted.
  const bool azimuth_same =
      bits(literal.A) == bits(fast.A) ||
      (std::isnan(literal.A) && literal.hour == 0 && bits(fast.A) == bits(3.14159274f * 57.29f));
  return literal.hour == fast.hour && literal.minutes == fast.minutes &&
         literal.seconds == fast.seconds && literal.day == fast.day &&
         literal.month == fast.month && literal.day_flag == fast.day_flag &&
         literal.day_of_year == fast.day_of_year && bits(literal.W) == bits(fast.W) &&
         bits(literal.ST) == bits(fast.ST) && bits(literal.D) == bits(fast.D) &&
         bits(literal.Height) == bits(fast.Height) && bits(literal.H) == bits(fast.H) &&
         azimuth_same && literal.motor_rad_1 == fast.motor_rad_1 &&
         literal.motor_rad_2 == fast.motor_rad_2;
}

}  // namespace bench
