// Speed of the virtual board on an image (the firmware by default):
//   board      the whole board: exact instruction counting, SysTick, and a peripheral model
//              whose event fires every EVENT_US of virtual time (a busy timer; 0: none)
//   unicorn    the same image on a bare Unicorn engine with only a block hook that counts
//              instructions, and with Unicorn's own instruction counter (uc_emu_start count)
// Usage: vboard-speed-bench [FIRMWARE.elf | FIRMWARE_BUILD_DIR] [VIRTUAL_SECONDS [EVENT_US]]
#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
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
  void reset(vboard::ResetKind) override { arm(); }
  uint32_t read(uint32_t, uint32_t) override { return 0; }
  void write(uint32_t, uint32_t, uint32_t) override {}
  uint64_t fired = 0;

 private:
  void arm() {
    if (period_ == 0) return;
    ctx_->schedule_at(ctx_->now() + period_, [this] {
      ++fired;
      arm();
    });
  }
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
  uint64_t counted = 0;
  uint64_t target = 0;
};

void count_block(uc_engine *, uint64_t address, uint32_t size, void *user) {
  auto *raw = static_cast<Raw *>(user);
  const uint64_t a = address;
  const uint8_t *code = nullptr;
  if (a >= FLASH_BASE && a - FLASH_BASE + size <= FLASH_SIZE)
    code = &raw->flash[a - FLASH_BASE];
  else if (a + size <= FLASH_SIZE)
    code = &raw->flash[a];
  else if (a >= SRAM_BASE && a - SRAM_BASE + size <= SRAM_SIZE)
    code = &raw->sram[a - SRAM_BASE];
  raw->counted += code != nullptr ? vboard::thumb_count(code, size) : size / 2;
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

}  // namespace

int main(int argc, char **argv) {
  std::string path = argc > 1 ? argv[1] : "build/firmware/firmware.elf";
  if (path.size() < 4 || path.substr(path.size() - 4) != ".elf") path += "/firmware.elf";
  const double virtual_seconds = argc > 2 ? std::stod(argv[2]) : 2.0;
  const double event_us = argc > 3 ? std::stod(argv[3]) : 10.0;
  std::string error;
  const auto image = vboard::ElfImage::load(path, &error);
  if (!image) {
    std::fprintf(stderr, "vboard-speed-bench: %s\n", error.c_str());
    return 1;
  }

  vboard::Board board;
  if (!board.load(*image, &error)) {
    std::fprintf(stderr, "vboard-speed-bench: %s\n", error.c_str());
    return 1;
  }
  auto timer =
      std::make_unique<BusyTimer>(static_cast<Ticks>(event_us * vboard::kTicksPerMicrosecond));
  BusyTimer *busy = timer.get();
  board.add_peripheral(std::move(timer));
  board.power_on();
  const auto t0 = Clock::now();
  board.run_for(static_cast<Ticks>(virtual_seconds * vboard::kTicksPerSecond));
  const double board_s = seconds_since(t0);
  const uint64_t n = board.instructions();
  const double board_ips = static_cast<double>(n) / board_s;

  // The bare engine is run for the same number of instructions; the first round warms up
  // its translation cache as the board's run did.
  Raw raw;
  if (!open_raw(raw, *image)) {
    std::fprintf(stderr, "vboard-speed-bench: cannot open Unicorn\n");
    return 1;
  }
  run_raw(raw, n / 10, false);
  const double block_s = run_raw(raw, n, false);
  const uint64_t block_n = raw.counted;
  const double count_s = run_raw(raw, n, true);

  std::printf("image                 %s\n", path.c_str());
  std::printf("virtual time          %.3f s at a core clock of %u Hz%s\n", virtual_seconds,
              board.core_clock_hz(), board.stopped() ? " (board stopped early)" : "");
  if (board.stopped()) std::printf("stop                  %s\n", board.stop_report().text.c_str());
  std::printf(
      "board                 %llu instructions, %llu events in %.3f s: %.1f M instructions/s\n",
      static_cast<unsigned long long>(n), static_cast<unsigned long long>(busy->fired), board_s,
      board_ips / 1e6);
  std::printf("unicorn, block count  %llu instructions in %.3f s: %.1f M instructions/s\n",
              static_cast<unsigned long long>(block_n), block_s,
              static_cast<double>(block_n) / block_s / 1e6);
  std::printf("unicorn, uc count     %llu instructions in %.3f s: %.1f M instructions/s\n",
              static_cast<unsigned long long>(n), count_s, static_cast<double>(n) / count_s / 1e6);
  std::printf("board / unicorn       %.2f (block count), %.2f (uc count)\n",
              board_ips / (static_cast<double>(block_n) / block_s),
              board_ips / (static_cast<double>(n) / count_s));
  std::printf("real-time factor      %.2f at 72 MHz (1 instruction per cycle)\n", board_ips / 72e6);
  uc_close(raw.uc);
  return 0;
}
