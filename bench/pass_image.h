// pass_bench.elf on the virtual board: the fast tracking core and its literal reference, one
// pass of each called as a debugger would call it, with the same inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "board.h"
#include "elf_image.h"

namespace bench {

// The application state of one pass, as the image lays it out.
struct PassState {
  uint8_t hour, minutes, seconds, day, month, pad[3];
  uint32_t day_flag, day_of_year;
  float W, D, H, A, ST, Height;
  uint32_t motor_rad_1, motor_rad_2;
};
static_assert(sizeof(PassState) == 48, "layout of literal::Globals on the target");

struct PassInput {
  uint32_t adc_val[4];
  uint8_t hour, minutes, day, month;
};

struct PassResult {
  PassState literal, fast;
  uint64_t literal_instructions, fast_instructions;
};

class PassImage {
 public:
  // Loads the image and runs it through its start-up code; nullptr with *error on failure.
  static std::unique_ptr<PassImage> load(const std::string &path, std::string *error);

  // Feeds one calendar reading and sample pair to both passes and runs each once. Each pass
  // keeps its own state from call to call, like the firmware's globals.
  std::optional<PassResult> run(const PassInput &input);

 private:
  PassImage(vboard::ElfImage elf) : elf_(std::move(elf)) {}
  std::optional<uint32_t> address(const char *name) const;
  bool write(const char *name, const void *value, size_t size);
  bool read(const char *name, void *value, size_t size);
  std::optional<uint64_t> call(const char *function);

  vboard::ElfImage elf_;
  vboard::Board board_;
};

// Whether the fast pass gave the literal pass's results bit for bit, with one mended
// difference: where the literal azimuth is NaN at hour 0 (the arccosine argument rounded
// below -1), the fast one holds the clamped 179.98 degrees.
bool same_results(const PassState &literal, const PassState &fast);

}  // namespace bench
