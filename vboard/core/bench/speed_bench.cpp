// Speed of the virtual board on an image (the firmware by default), all in one run:
//   board      the whole board (both engines, exact instruction counting, SysTick) with a
//              peripheral model whose event fires every so often (a busy timer), at the
//              reset clock of 8 MHz and at 72 MHz, and on the counted engine alone
//   chip       the image on the board with every model of the chip fitted, after its own
//              bring-up (the firmware: 72 MHz, SysTick at 1 ms, the calendar read every pass,
//              the converter scanning through DMA)
//   unicorn    the same image on a bare Unicorn engine with only a block hook that counts
//              instructions, and with Unicorn's own instruction counter (uc_emu_start count);
//              for the chip rows, started from the board's state after bring-up, so that it
//              runs the same loop
// Every figure is the median of REPEAT runs (the machines are noisy).
// Usage: vboard-speed-bench [FIRMWARE.elf | FIRMWARE_BUILD_DIR] [VIRTUAL_SECONDS [REPEAT]]
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "chip.h"
#include "stm32f103_memory_map.h"
#include "thumb.h"

namespace {

using vboard::Ticks;
using Clock = std::chrono::steady_clock;

// A timer-like model in the TIM4 window: an event every `period`, forever.
class BusyTimer : public vboard::Peripheral {
 public:
  explicit BusyTimer(Ticks period) : period_(period) {}
  std::string name() const override { return "TIM4"; }
  uint32_t base() const override { return TIM4_BASE; }
  uint32_t size() const override { return 0x400; }
  std::vector<vboard::RegisterInfo> registers() const override { return {}; }
  void attach(vboard::PeripheralContext &context) override { ctx_ = &context; }
  void reset(vboard::ResetKind) override {
    next_ = ctx_->now();
    arm();
  }
  uint32_t read(uint32_t, uint32_t) override { return 0; }
  void write(uint32_t, uint32_t, uint32_t) override {}
  uint64_t fired = 0;

 private:
  // On a fixed grid: an event that ran late (after an IT block) does not delay the next.
  void arm() {
    if (period_ == 0) return;
    next_ += period_;
    ctx_->schedule_at(next_, [this] {
      ++fired;
      arm();
    });
  }
  Ticks next_ = 0;
  vboard::PeripheralContext *ctx_ = nullptr;
  Ticks period_;
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Raw {
  uc_engine *uc = nullptr;
  std::vector<uint8_t> flash = std::vector<uint8_t>(FLASH_SIZE, 0xFF);
  std::vector<uint8_t> sram = std::vector<uint8_t>(SRAM_SIZE, 0);
  std::vector<uint16_t> counts = std::vector<uint16_t>(FLASH_SIZE / 2, 0);  // per block start
  uint64_t counted = 0;
  uint64_t target = 0;
};

// The cheapest exact count a block hook can keep: each flash block decoded once.
void count_block(uc_engine *, uint64_t address, uint32_t size, void *user) {
  auto *raw = static_cast<Raw *>(user);
  const uint64_t a = address >= FLASH_BASE ? address - FLASH_BASE : address;
  if (a + size <= FLASH_SIZE) {
    uint16_t &n = raw->counts[a / 2];
    if (n == 0) n = static_cast<uint16_t>(vboard::thumb_count(&raw->flash[a], size));
    raw->counted += n;
  } else {
    raw->counted += size / 2;
  }
  if (raw->counted >= raw->target) uc_emu_stop(raw->uc);
}

// Unicorn alone: flash, SRAM, and peripheral and system space as plain memory.
bool open_raw(Raw &raw, const vboard::ElfImage &image) {
  for (const vboard::ElfSegment &s : image.segments()) {
    if (s.file_size != 0 && s.load_address >= FLASH_BASE &&
        s.load_address - FLASH_BASE + s.file_size <= FLASH_SIZE) {
      std::memcpy(&raw.flash[s.load_address - FLASH_BASE], s.bytes.data(), s.file_size);
    }
  }
  if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &raw.uc) !=
      UC_ERR_OK)
    return false;
  uc_ctl_set_cpu_model(raw.uc, UC_CPU_ARM_CORTEX_M3);
  uc_ctl_exits_enable(raw.uc);
  uc_mem_map_ptr(raw.uc, 0, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC, raw.flash.data());
  uc_mem_map_ptr(raw.uc, FLASH_BASE, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC, raw.flash.data());
  uc_mem_map_ptr(raw.uc, SRAM_BASE, SRAM_SIZE, UC_PROT_ALL, raw.sram.data());
  uc_mem_map(raw.uc, PERIPH_BASE, 0x30000, UC_PROT_ALL);
  uc_mem_map(raw.uc, 0xE0000000, 0x100000, UC_PROT_ALL);
  uc_mem_map(raw.uc, SYSTEM_MEMORY_BASE & ~0xFFFU, 0x1000, UC_PROT_ALL);
  uint32_t sp = 0;
  uint32_t pc = 0;
  std::memcpy(&sp, &raw.flash[0], 4);
  std::memcpy(&pc, &raw.flash[4], 4);
  sp &= ~3U;
  uc_reg_write(raw.uc, UC_ARM_REG_SP, &sp);
  uc_reg_write(raw.uc, UC_ARM_REG_PC, &pc);
  return true;
}

// Runs the bare engine in slices until `instructions` have run; gives the wall seconds.
double run_raw(Raw &raw, uint64_t instructions, bool with_count) {
  uc_hook hook = 0;
  if (!with_count)
    uc_hook_add(raw.uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(count_block), &raw, 1, 0);
  const uint64_t slice = 1'000'000;
  uint64_t done = 0;
  raw.counted = 0;
  raw.target = instructions;
  const auto t0 = Clock::now();
  while (done < instructions) {
    uint32_t pc = 0;
    uc_reg_read(raw.uc, UC_ARM_REG_PC, &pc);
    const uc_err err = uc_emu_start(raw.uc, pc | 1U, 0xFFFFFFFF, 0, with_count ? slice : 0);
    if (with_count) {
      done += slice;
    } else {
      done = raw.counted;
    }
    if (err != UC_ERR_OK) break;  // a fault: the bare engine has no exception model
    if (!with_count && done == 0) break;
  }
  const double s = seconds_since(t0);
  if (hook != 0) uc_hook_del(raw.uc, hook);
  return s;
}

struct Scenario {
  const char *label;
  uint32_t core_hz;
  double event_us;  // 0: no events
  bool counted_only;
};

struct Measure {
  double ips = 0;   // emulated instructions per wall second
  double fast = 0;  // share of them run by the fast engine
  uint64_t events = 0;
  std::string stop;
};

Measure run_board(const vboard::ElfImage &image, const Scenario &sc, double virtual_seconds) {
  vboard::BoardOptions options;
  options.counted_engine_only = sc.counted_only;
  vboard::Board board(options);
  std::string error;
  Measure m;
  if (!board.load(image, &error)) {
    m.stop = error;
    return m;
  }
  vboard::FixedClockTree clocks;
  clocks.set(vboard::Clock::Core, sc.core_hz);
  board.set_clock_tree(&clocks);
  auto timer =
      std::make_unique<BusyTimer>(static_cast<Ticks>(sc.event_us * vboard::kTicksPerMicrosecond));
  BusyTimer *busy = timer.get();
  board.add_peripheral(std::move(timer));
  board.power_on();
  const auto t0 = Clock::now();
  board.run_for(static_cast<Ticks>(virtual_seconds * vboard::kTicksPerSecond));
  const double s = seconds_since(t0);
  m.ips = static_cast<double>(board.instructions()) / s;
  m.fast = board.instructions() != 0 ? static_cast<double>(board.fast_engine_instructions()) /
                                           static_cast<double>(board.instructions())
                                     : 0;
  m.events = busy->fired;
  if (board.stopped()) m.stop = board.stop_report().text;
  return m;
}

// The image on the board with the whole chip fitted, run through its bring-up: the clock
// tree, the tick and the acquisition are as the image leaves them, and the core is in Thread
// mode (so that a bare engine can take its state over).
constexpr Ticks kBringUp = 5 * vboard::kTicksPerSecond;

std::unique_ptr<vboard::Board> brought_up(const vboard::ElfImage &image, bool counted_only,
                                          std::string *error) {
  vboard::BoardOptions options;
  options.counted_engine_only = counted_only;
  options.analog_inputs = {{1, 1000}, {2, 3000}};
  auto board = std::make_unique<vboard::Board>(options);
  vboard::fit_chip(*board);
  if (!board->load(image, error)) return nullptr;
  board->run_for(kBringUp);
  for (int i = 0; i < 1000 && (board->core_register(UC_ARM_REG_XPSR) & 0x1FFU) != 0; ++i) {
    board->run_for(vboard::kTicksPerMicrosecond);
  }
  return board;
}

Measure run_chip(const vboard::ElfImage &image, bool counted_only, double virtual_seconds,
                 uint32_t *core_hz) {
  Measure m;
  auto board = brought_up(image, counted_only, &m.stop);
  if (!board) return m;
  *core_hz = board->core_clock_hz();
  const uint64_t before = board->instructions();
  const uint64_t fast_before = board->fast_engine_instructions();
  const auto t0 = Clock::now();
  board->run_for(static_cast<Ticks>(virtual_seconds * vboard::kTicksPerSecond));
  const double s = seconds_since(t0);
  const uint64_t ran = board->instructions() - before;
  m.ips = static_cast<double>(ran) / s;
  m.fast = ran != 0 ? static_cast<double>(board->fast_engine_instructions() - fast_before) /
                          static_cast<double>(ran)
                    : 0;
  if (board->stopped()) m.stop = board->stop_report().text;
  return m;
}

// A bare engine that starts where the board stands: its RAM and core registers (peripheral
// space is plain memory, so the loop's register reads return what was last stored there).
bool open_raw_at(Raw &raw, const vboard::ElfImage &image, vboard::Board &board) {
  if (!open_raw(raw, image)) return false;
  board.debug_read(SRAM_BASE, raw.sram.data(), raw.sram.size());
  for (int r :
       {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4, UC_ARM_REG_R5,
        UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
        UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_XPSR, UC_ARM_REG_PC}) {
    uint32_t v = board.core_register(r);
    if (r == UC_ARM_REG_PC) v |= 1U;
    uc_reg_write(raw.uc, r, &v);
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  std::string path = argc > 1 ? argv[1] : "build/firmware/firmware.elf";
  if (path.size() < 4 || path.substr(path.size() - 4) != ".elf") path += "/firmware.elf";
  const double virtual_seconds = argc > 2 ? std::stod(argv[2]) : 1.0;
  const int repeat = std::max(1, argc > 3 ? std::stoi(argv[3]) : 3);
  std::string error;
  const auto image = vboard::ElfImage::load(path, &error);
  if (!image) {
    std::fprintf(stderr, "vboard-speed-bench: %s\n", error.c_str());
    return 1;
  }

  const Scenario scenarios[] = {
      {"8 MHz, no events", 8'000'000, 0, false},
      {"72 MHz, no events", 72'000'000, 0, false},
      {"72 MHz, event every 1 ms", 72'000'000, 1000, false},
      {"72 MHz, event every 100 us", 72'000'000, 100, false},
      {"72 MHz, event every 10 us", 72'000'000, 10, false},
      {"72 MHz, no events, counted engine only", 72'000'000, 0, true},
      {"72 MHz, event every 10 us, counted only", 72'000'000, 10, true},
  };
  constexpr size_t kScenarios = sizeof scenarios / sizeof scenarios[0];
  constexpr size_t kBoard72 = 1;  // 72 MHz, no events, both engines
  Raw raw;
  if (!open_raw(raw, *image)) {
    std::fprintf(stderr, "vboard-speed-bench: cannot open Unicorn\n");
    return 1;
  }
  // The bare engine runs as many instructions as the board does in a run at 72 MHz; a first
  // round warms up its translation cache as each board run warms up its own.
  const uint64_t n = static_cast<uint64_t>(72e6 * virtual_seconds);
  run_raw(raw, n / 10, false);

  // The image on the whole chip, and a bare engine from the same state after bring-up.
  std::string chip_error;
  auto chip_board = brought_up(*image, false, &chip_error);
  Raw chip_raw;
  const bool with_chip = chip_board && !chip_board->stopped() && chip_board->core_clock_hz() != 0 &&
                         open_raw_at(chip_raw, *image, *chip_board);
  const uint64_t chip_n =
      with_chip ? static_cast<uint64_t>(chip_board->core_clock_hz() * virtual_seconds) : 0;
  if (with_chip) run_raw(chip_raw, chip_n / 10, true);
  chip_board.reset();

  // Rounds of every measurement in turn, so that a slow spell of the machine hits all of
  // them alike; the ratios are taken within each round.
  std::vector<std::vector<double>> ips(kScenarios);
  std::vector<Measure> last(kScenarios);
  std::vector<double> block_ips;
  std::vector<double> count_ips;
  std::vector<double> vs_block;
  std::vector<double> vs_count;
  Measure chip[2];
  std::vector<double> chip_ips[2];
  std::vector<double> chip_count_ips;
  std::vector<double> chip_vs_count;
  uint32_t chip_hz = 0;
  for (int r = 0; r < repeat; ++r) {
    for (size_t i = 0; i < kScenarios; ++i) {
      last[i] = run_board(*image, scenarios[i], virtual_seconds);
      ips[i].push_back(last[i].ips);
    }
    const double block_s = run_raw(raw, n, false);
    block_ips.push_back(static_cast<double>(raw.counted) / block_s);
    count_ips.push_back(static_cast<double>(n) / run_raw(raw, n, true));
    vs_block.push_back(ips[kBoard72].back() / block_ips.back());
    vs_count.push_back(ips[kBoard72].back() / count_ips.back());
    if (with_chip) {
      for (int counted = 0; counted < 2; ++counted) {
        chip[counted] = run_chip(*image, counted != 0, virtual_seconds, &chip_hz);
        chip_ips[counted].push_back(chip[counted].ips);
      }
      chip_count_ips.push_back(static_cast<double>(chip_n) / run_raw(chip_raw, chip_n, true));
      chip_vs_count.push_back(chip_ips[0].back() / chip_count_ips.back());
    }
  }

  std::printf("image       %s\n", path.c_str());
  std::printf("virtual     %.3f s per run; medians of %d rounds (min..max)\n\n", virtual_seconds,
              repeat);
  std::printf("%-42s %20s %6s %8s %10s\n", "board", "M instructions/s", "fast", "events",
              "real time");
  for (size_t i = 0; i < kScenarios; ++i) {
    const Scenario &sc = scenarios[i];
    const double m = median(ips[i]);
    std::printf("%-42s %6.1f (%5.1f..%5.1f) %5.0f%% %8llu %9.2fx\n", sc.label, m / 1e6,
                *std::min_element(ips[i].begin(), ips[i].end()) / 1e6,
                *std::max_element(ips[i].begin(), ips[i].end()) / 1e6, last[i].fast * 100,
                static_cast<unsigned long long>(last[i].events), m / sc.core_hz);
    if (!last[i].stop.empty()) std::printf("  stopped: %s\n", last[i].stop.c_str());
  }
  std::printf("\n%-42s %6.1f\n", "unicorn alone, block hook counting", median(block_ips) / 1e6);
  std::printf("%-42s %6.1f\n", "unicorn alone, its own counter", median(count_ips) / 1e6);
  std::printf("\nboard / unicorn at 72 MHz without events: %.2f (block hook), %.2f (own counter)\n",
              median(vs_block), median(vs_count));
  std::printf("real-time factor at 72 MHz without events: %.2f (1 instruction per cycle)\n",
              median(ips[kBoard72]) / 72e6);
  if (!with_chip) {
    std::printf("\nchip: the image did not come up on the fitted chip%s%s\n",
                chip_error.empty() ? "" : ": ", chip_error.c_str());
  } else {
    std::printf("\n%-42s %20s %6s %10s\n", "the image on the whole chip, after bring-up",
                "M instructions/s", "fast", "real time");
    const char *labels[2] = {"both engines", "counted engine only"};
    for (int counted = 0; counted < 2; ++counted) {
      const std::vector<double> &v = chip_ips[counted];
      std::printf("%-42s %6.1f (%5.1f..%5.1f) %5.0f%% %9.2fx\n", labels[counted], median(v) / 1e6,
                  *std::min_element(v.begin(), v.end()) / 1e6,
                  *std::max_element(v.begin(), v.end()) / 1e6, chip[counted].fast * 100,
                  median(v) / chip_hz);
      if (!chip[counted].stop.empty()) std::printf("  stopped: %s\n", chip[counted].stop.c_str());
    }
    std::printf("%-42s %6.1f\n", "unicorn alone from the same state, counter",
                median(chip_count_ips) / 1e6);
    std::printf("chip at %.0f MHz: real-time factor %.2f, board / unicorn's counter %.2f\n",
                chip_hz / 1e6, median(chip_ips[0]) / chip_hz, median(chip_vs_count));
    uc_close(chip_raw.uc);
  }
  uc_close(raw.uc);
  return 0;
}
