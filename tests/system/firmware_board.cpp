/*
 * Wraps a virtual board, the firmware's ELF image and its debug information so that tests can
 * drive the firmware by symbol name. Loading reads the image and the DWARF, builds the board,
 * optionally fits the chip models and then puts the image on the board. Name lookups go through
 * the ELF symbols or DWARF expressions and end in debug reads of board memory. Lookup failures are
 * recorded as non-fatal test failures and give 0, so the calling test carries on. Destroying the
 * board may write its coverage.
 */
#include "firmware_board.h"

#include <cstdlib>
#include <fstream>

#include "lcov_tracefile.h"

#include <gtest/gtest.h>

#include <unicorn/arm.h>

#include <cstring>

#include "chip.h"
#include "real_time_clock.h"
#include "stm32f103_registers.h"
#include "value_io.h"

namespace {

// The board's debug port as the DWARF reader's memory.
class BoardPort : public vboard::MemoryPort {
 public:
  // Keeps only a reference, so the board must outlive the port; value() makes a fresh one for each
  // read.
  explicit BoardPort(vboard::Board &board) : board_(board) {}
  bool read(uint32_t addr, void *out, size_t n) override { return board_.debug_read(addr, out, n); }
  bool write(uint32_t addr, const void *in, size_t n) override {
    return board_.debug_write(addr, in, n);
  }

 private:
  vboard::Board &board_;
};

}  // namespace

// The directory of make coverage's tracefiles, if it runs the tests.
const char *coverage_directory() {
  const char *dir = std::getenv("VBOARD_COVERAGE_DIR");
  return dir != nullptr && dir[0] != '\0' ? dir : nullptr;
}

FirmwareBoard::~FirmwareBoard() {
  const char *dir = coverage_directory();
  const auto data = board_->coverage();
  if (dir == nullptr || !data) return;
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                     : std::string("system");
  // Counts across the whole process, so two boards made within one test still get separate files.
  static int boards = 0;
  name += "." + std::to_string(++boards);
  for (char &c : name) {
    // Parameterised gtest names contain slashes, which would otherwise be taken as directories in
    // the path.
    if (c == '/') c = '_';
  }
  std::ofstream out(std::string(dir) + "/" + name + ".info");
  std::string error;
  vboard::TracefileOptions t{name, SOURCE_ROOT, false};
  if (!vboard::write_lcov_tracefile(FIRMWARE_ELF, *data, t, out, &error)) {
    ADD_FAILURE() << "coverage: " << error;
  }
}

std::unique_ptr<FirmwareBoard> FirmwareBoard::load(const vboard::BoardOptions &given,
                                                   bool with_chip, std::string *error) {
  vboard::BoardOptions options = given;
  // Turned on in a copy of the caller's options, so that the destructor finds data to write.
  if (coverage_directory() != nullptr) options.coverage = true;
  auto elf = vboard::ElfImage::load(FIRMWARE_ELF, error);
  if (!elf) {
    return nullptr;
  }
  auto debug = vboard::DebugInfo::load(FIRMWARE_ELF, error);
  if (!debug) {
    return nullptr;
  }
  std::unique_ptr<FirmwareBoard> fb(new FirmwareBoard(std::move(*elf), std::move(*debug), options));
  if (with_chip) {
    fb->chip_ = vboard::fit_chip(fb->board());
  }
  if (!fb->board().load(fb->elf_, error)) {
    return nullptr;
  }
  return fb;
}

std::string FirmwareBoard::missing_models(std::initializer_list<const char *> peripherals) const {
  std::string missing;
  for (const char *name : peripherals) {
    if (!board_->has_model(name)) {
      missing += missing.empty() ? name : std::string(" ") + name;
    }
  }
  return missing;
}

uint32_t FirmwareBoard::address(std::string_view symbol) const {
  const auto s = elf_.symbol(symbol);
  EXPECT_TRUE(s.has_value()) << "no symbol " << symbol;
  // A Thumb function's symbol value has bit 0 set: 0x08000101 becomes 0x08000100, which can be
  // compared with a masked PC.
  return s ? s->value & ~1U : 0U;
}

uint32_t FirmwareBoard::address_of(std::string_view expression) {
  std::string error;
  const auto v = debug_.resolve(expression, &error);
  EXPECT_TRUE(v.has_value()) << error;
  return v ? v->address : 0U;
}

uint64_t FirmwareBoard::value(std::string_view expression) {
  std::string error;
  const auto v = debug_.resolve(expression, &error);
  if (!v) {
    ADD_FAILURE() << error;
    return 0;
  }
  BoardPort port(*board_);
  const auto bits = vboard::read_bits(*v, port, &error);
  EXPECT_TRUE(bits.has_value()) << expression << ": " << error;
  return bits.value_or(0);
}

uint32_t FirmwareBoard::word(uint32_t address) {
  uint32_t w = 0;
  EXPECT_TRUE(board_->debug_read(address, &w, sizeof w)) << std::hex << "0x" << address;
  return w;
}

float FirmwareBoard::real(std::string_view expression) {
  const auto bits = static_cast<uint32_t>(value(expression));
  float f = 0;
  // Copies the bit pattern rather than converting the number: 0x3F7126E9 becomes 0.942, not
  // 1064380137.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

bool FirmwareBoard::run_to(std::string_view function, uint64_t max_instructions) {
  return run_to_address(address(function), max_instructions);
}

bool FirmwareBoard::run_to_address(uint32_t target, uint64_t max_instructions) {
  // The budget counts from the instructions already run, not from reset.
  const uint64_t end = board_->instructions() + max_instructions;
  while (!board_->stopped() && board_->instructions() < end) {
    if ((board_->core_register(UC_ARM_REG_PC) & ~1U) == target) {
      return true;
    }
    // Advances by one core clock period, worked out anew each time because the firmware may change
    // the clock. A longer step could run past the target between two looks at the PC.
    board_->run_for(vboard::kTicksPerSecond / board_->core_clock_hz());
  }
  return false;
}

void FirmwareBoard::set_rtc_counter(uint32_t value) {
  const auto write = [&](uint32_t address, uint32_t v) {
    EXPECT_TRUE(board_->debug_write(address, &v, sizeof v)) << std::hex << "0x" << address;
  };
  const uint32_t crl_address = CHIP_REGISTER(RTC_BASE, RTC_TypeDef, CRL);
  const uint32_t crl = word(crl_address);
  // The RTC accepts counter writes only while CNF is set, and starts carrying them out when CNF is
  // cleared, so both halves go in between. For 86400 (0x15180) they are 1 and 0x5180.
  write(crl_address, crl | RTC_CRL_CNF);
  write(CHIP_REGISTER(RTC_BASE, RTC_TypeDef, CNTH), value >> 16U);
  write(CHIP_REGISTER(RTC_BASE, RTC_TypeDef, CNTL), value & 0xFFFFU);
  write(crl_address, crl & ~RTC_CRL_CNF);
  board_->halt_for(vboard::kTicksPerMillisecond);
  EXPECT_NE(word(crl_address) & RTC_CRL_RTOFF, 0U) << "the counter write did not complete";
  // Stops here on a bare board, where there is no RTC model to ask for its count.
  ASSERT_TRUE(chip_.rtc != nullptr);
  EXPECT_EQ(chip_.rtc->counter_now(), value);
}

bool FirmwareBoard::run_through_bring_up(vboard::Ticks limit) {
  const vboard::Ticks end = board_->now() + limit;
  while (!board_->stopped() && board_->now() < end) {
    // Start-up clears this variable to zero, so a nonzero value shows that the loop has computed a
    // day.
    if (value("day_of_year") != 0U) {
      return true;
    }
    board_->run_for(10 * vboard::kTicksPerMillisecond);
  }
  return false;
}

std::optional<uint32_t> FirmwareBoard::call(std::string_view function,
                                            std::initializer_list<uint32_t> args,
                                            uint64_t max_instructions) {
  if (!board_->call(address(function), args, max_instructions)) {
    return std::nullopt;
  }
  // Read only after a successful call, so a timeout is never mistaken for a result of 0.
  return board_->last_call_result();
}
