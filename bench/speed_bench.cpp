// Speed of the virtual board on an image (the firmware by default), all in one run. The image
// runs on the board with every model of the chip fitted, from the state its own bring-up
// leaves (for the firmware: 72 MHz, SysTick at 1 ms, the calendar read every pass, the
// converter scanning through DMA):
//   chip       the default engines (the translator as the fast engine), with the image's own
//              events and with a busy model that adds an event every 100 us or 10 us; the
//              counted engine alone; the chip without its main crystal (8 MHz); the Unicorn
//              fast engine instead of the translator
//   unicorn    a bare Unicorn engine started from the same state as the 72 MHz rows, with
//              only a block hook that counts instructions, and with Unicorn's own
//              instruction counter (uc_emu_start count)
// Every figure is the median of REPEAT runs (the machines are noisy); the ratios are taken
// within each round.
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

// A timer-like model in the window of SPI2 (a block the chip's models leave alone): an event
// every `period`, forever.
class BusyTimer : public vboard::Peripheral {
 public:
  explicit BusyTimer(Ticks period) : period_(period) {}
  std::string name() const override { return "BUSY"; }
  uint32_t base() const override { return SPI2_BASE; }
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
  double event_us;  // 0: the image's own events only
  bool counted_only;
  bool hse_present;
  vboard::BoardOptions::FastEngineKind fast_engine = vboard::BoardOptions{}.fast_engine;
};

struct Measure {
  double ips = 0;   // emulated instructions per wall second
  double fast = 0;  // share of them run by the fast engine
  uint32_t core_hz = 0;
  std::string stop;
};

// The image on the board with the whole chip (and a busy model when asked), run through its
// bring-up: the clock tree, the tick and the acquisition are as the image leaves them, and the
// core is in Thread mode (so that a bare engine can take its state over). The firmware's
// bring-up takes about 3 s (the watch crystal's start); without the main crystal about 20 s
// (its RTC waits time out at the slow tick).
constexpr Ticks kBringUp = 5 * vboard::kTicksPerSecond;
constexpr Ticks kSlowBringUp = 30 * vboard::kTicksPerSecond;

std::unique_ptr<vboard::Board> brought_up(const vboard::ElfImage &image, const Scenario &sc,
                                          std::string *error) {
  vboard::BoardOptions options;
  options.counted_engine_only = sc.counted_only;
  options.fast_engine = sc.fast_engine;
  options.hse_present = sc.hse_present;
  options.analog_inputs = {{1, 1000}, {2, 3000}};
  auto board = std::make_unique<vboard::Board>(options);
  vboard::fit_chip(*board);
  if (sc.event_us > 0) {
    board->add_peripheral(std::make_unique<BusyTimer>(
        static_cast<Ticks>(sc.event_us * static_cast<double>(vboard::kTicksPerMicrosecond))));
  }
  if (!board->load(image, error)) return nullptr;
  board->run_for(sc.hse_present ? kBringUp : kSlowBringUp);
  for (int i = 0; i < 1000 && (board->core_register(UC_ARM_REG_XPSR) & 0x1FFU) != 0; ++i) {
    board->run_for(vboard::kTicksPerMicrosecond);
  }
  return board;
}

Measure run_chip(const vboard::ElfImage &image, const Scenario &sc, double virtual_seconds) {
  Measure m;
  auto board = brought_up(image, sc, &m.stop);
  if (!board) return m;
  m.core_hz = board->core_clock_hz();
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
      {"the image's own events", 0, false, true},
      {"and an event every 100 us", 100, false, true},
      {"and an event every 10 us", 10, false, true},
      {"own interpreter only", 0, true, true},
      {"own interpreter only, an event every 10 us", 10, true, true},
      {"without the main crystal (8 MHz)", 0, false, false},
      {"on Unicorn", 0, false, true, vboard::BoardOptions::FastEngineKind::Unicorn},
      {"on Unicorn, an event every 10 us", 10, false, true,
       vboard::BoardOptions::FastEngineKind::Unicorn},
  };
  constexpr size_t kScenarios = sizeof scenarios / sizeof scenarios[0];
  constexpr size_t kOwnEvents = 0;

  // A bare engine from the state of the first row after bring-up; a first run warms up its
  // translation cache as each board run warms up its own.
  auto start = brought_up(*image, scenarios[kOwnEvents], &error);
  Raw raw;
  if (!start || start->stopped() || !open_raw_at(raw, *image, *start)) {
    std::fprintf(stderr, "vboard-speed-bench: %s does not come up on the chip%s%s\n", path.c_str(),
                 error.empty() ? "" : ": ", error.c_str());
    return 1;
  }
  const uint64_t n = static_cast<uint64_t>(start->core_clock_hz() * virtual_seconds);
  start.reset();
  run_raw(raw, n / 10, true);

  // Rounds of every measurement in turn, so that a slow spell of the machine hits all of
  // them alike; the ratios are taken within each round.
  std::vector<std::vector<double>> ips(kScenarios);
  std::vector<Measure> last(kScenarios);
  std::vector<double> block_ips, count_ips, vs_block, vs_count;
  for (int r = 0; r < repeat; ++r) {
    for (size_t i = 0; i < kScenarios; ++i) {
      last[i] = run_chip(*image, scenarios[i], virtual_seconds);
      ips[i].push_back(last[i].ips);
    }
    Raw block_raw;
    Raw count_raw;
    auto from = brought_up(*image, scenarios[kOwnEvents], &error);
    open_raw_at(block_raw, *image, *from);
    open_raw_at(count_raw, *image, *from);
    const double block_s = run_raw(block_raw, n, false);
    block_ips.push_back(static_cast<double>(block_raw.counted) / block_s);
    count_ips.push_back(static_cast<double>(n) / run_raw(count_raw, n, true));
    uc_close(block_raw.uc);
    uc_close(count_raw.uc);
    vs_block.push_back(ips[kOwnEvents].back() / block_ips.back());
    vs_count.push_back(ips[kOwnEvents].back() / count_ips.back());
  }

  std::printf("image       %s\n", path.c_str());
  std::printf("virtual     %.3f s per run after bring-up; medians of %d rounds (min..max)\n\n",
              virtual_seconds, repeat);
  std::printf("%-44s %20s %6s %10s\n", "the image on the whole chip", "M instructions/s", "fast",
              "real time");
  for (size_t i = 0; i < kScenarios; ++i) {
    const double m = median(ips[i]);
    std::printf("%-44s %6.1f (%5.1f..%5.1f) %5.0f%% %9.2fx\n", scenarios[i].label, m / 1e6,
                *std::min_element(ips[i].begin(), ips[i].end()) / 1e6,
                *std::max_element(ips[i].begin(), ips[i].end()) / 1e6, last[i].fast * 100,
                last[i].core_hz != 0 ? m / last[i].core_hz : 0.0);
    if (!last[i].stop.empty()) std::printf("  stopped: %s\n", last[i].stop.c_str());
  }
  std::printf("\n%-44s %6.1f\n", "unicorn alone, block hook counting", median(block_ips) / 1e6);
  std::printf("%-44s %6.1f\n", "unicorn alone, its own counter", median(count_ips) / 1e6);
  std::printf("\nboard / unicorn on the same loop: %.2f (block hook), %.2f (own counter)\n",
              median(vs_block), median(vs_count));
  std::printf("real-time factor at %.0f MHz with the image's own events: %.2f\n",
              last[kOwnEvents].core_hz / 1e6, median(ips[kOwnEvents]) / last[kOwnEvents].core_hz);
  uc_close(raw.uc);
  return 0;
}
