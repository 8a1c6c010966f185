// The shipped firmware.elf on a virtual board, with what the system tests do to it: run it to
// a function or through its bring-up, read its globals by name (through the image's DWARF,
// struct members included) and registers by address, and call its functions as a debugger.
#ifndef FIRMWARE_BOARD_H
#define FIRMWARE_BOARD_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board.h"
#include "chip.h"
#include "debug_info.h"
#include "elf_image.h"

class FirmwareBoard {
 public:
  // A board with `options`, bare (every peripheral window plain storage) or with the chip's
  // peripheral models fitted, and firmware.elf loaded; nullptr with *error on failure.
  static std::unique_ptr<FirmwareBoard> load(const vboard::BoardOptions &options, bool with_chip,
                                             std::string *error);

  // With VBOARD_COVERAGE_DIR set in the environment (make coverage), every board records
  // coverage and leaves an lcov tracefile there, named after the test, when it goes.
  ~FirmwareBoard();
  FirmwareBoard(const FirmwareBoard &) = delete;
  FirmwareBoard &operator=(const FirmwareBoard &) = delete;

  vboard::Board &board() { return *board_; }
  // The chip's models (all null on a bare board).
  const vboard::Chip &chip() const { return chip_; }
  const vboard::ElfImage &elf() const { return elf_; }

  // The names of those of `peripherals` that the board has no model of, blank-separated;
  // empty when it models them all.
  std::string missing_models(std::initializer_list<const char *> peripherals) const;

  // Address of a symbol (a function's without its Thumb bit); fails the test when absent.
  uint32_t address(std::string_view symbol) const;
  // A global, member or element by its expression ("hrtc.DateToUpdate.Month"), as raw bits
  // zero-extended; fails the test when it does not resolve or is not a scalar.
  uint64_t value(std::string_view expression);
  // Where an expression's value lives.
  uint32_t address_of(std::string_view expression);
  // A 32-bit word as the debugger reads it (registers through their models).
  uint32_t word(uint32_t address);

  // A float global or member by its expression.
  float real(std::string_view expression);

  // Runs instruction by instruction until the core is at the first instruction of
  // `function`; false when it is not reached within max_instructions.
  bool run_to(std::string_view function, uint64_t max_instructions = 100000);
  // The same for an instruction address (no Thumb bit).
  bool run_to_address(uint32_t target, uint64_t max_instructions);
  // Writes the RTC counter as a debugger does with the core halted: configuration mode, the
  // two halves, out of it, then halted until the write has completed (a few RTC clock
  // cycles); fails the test when the RTC did not take it.
  void set_rtc_counter(uint32_t value);
  // Runs until the tracking loop has made its first pass (the day number is set), looking
  // every 10 ms of virtual time; false when that has not happened within `limit` or the
  // board stopped. (After a system reset, which keeps RAM, run to main first.)
  bool run_through_bring_up(vboard::Ticks limit);
  // Calls a function of the image with up to four arguments and gives its result (R0);
  // nothing when it did not return within max_instructions.
  std::optional<uint32_t> call(std::string_view function, std::initializer_list<uint32_t> args,
                               uint64_t max_instructions);

 private:
  FirmwareBoard(vboard::ElfImage elf, vboard::DebugInfo debug, const vboard::BoardOptions &options)
      : elf_(std::move(elf)),
        debug_(std::move(debug)),
        board_(std::make_unique<vboard::Board>(options)) {}

  vboard::ElfImage elf_;
  vboard::DebugInfo debug_;
  std::unique_ptr<vboard::Board> board_;
  vboard::Chip chip_;
};

// Long enough for the slowest bring-up: no watch crystal (its 5000-tick wait of 45 s at the
// 9 ms tick) or no models at all (every wait times out).
constexpr vboard::Ticks kBringUpLimit = 90 * vboard::kTicksPerSecond;

// A test of the firmware image: the board loaded (with the chip's models unless asked for
// none) and run through bring-up, with the board at hand.
class FirmwareTest : public testing::Test {
 protected:
  void load(const vboard::BoardOptions &options = {}, bool with_chip = true) {
    std::string error;
    fw_ = FirmwareBoard::load(options, with_chip, &error);
    ASSERT_TRUE(fw_) << error;
  }
  void bring_up(vboard::Ticks limit = kBringUpLimit) {
    ASSERT_TRUE(fw_->run_through_bring_up(limit)) << board().stop_report().text;
  }
  vboard::Board &board() { return fw_->board(); }

  std::unique_ptr<FirmwareBoard> fw_;
};

// Register addresses from the register map: block base plus member offset.
#define CHIP_REGISTER(base, type, member) ((base) + static_cast<uint32_t>(offsetof(type, member)))

#endif  // FIRMWARE_BOARD_H
