/*
 * Loads a firmware image into two host buffers, maps them into a bare Cortex-M3 Unicorn engine and
 * times the run from the reset vector to workload_halt. Symbols and the vector table are checked
 * before an engine is opened. Unicorn works directly on the buffers, so the checksum is taken from
 * the SRAM buffer after the run. Each failure fills *error and returns nothing.
 */
#include "unicorn_workload.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "stm32f103_memory_map.h"

namespace bench {

namespace {

// Closes the engine on every return path. It must be declared after the flash and SRAM buffers, so
// that it is destroyed before the memory it has mapped.
struct Engine {
  uc_engine *uc = nullptr;
  ~Engine() {
    if (uc != nullptr) uc_close(uc);
  }
};

}  // namespace

std::optional<WorkloadRun> run_workload_on_unicorn(const vboard::ElfImage &image,
                                                   std::string *error) {
  const auto halt = image.symbol("workload_halt");
  const auto checksum = image.symbol("workload_checksum");
  if (!halt || !checksum || checksum->value < SRAM_BASE ||
      checksum->value + 4 > SRAM_BASE + SRAM_SIZE) {
    *error = "the image has no workload_halt or workload_checksum in SRAM";
    return std::nullopt;
  }
  std::vector<uint8_t> flash(FLASH_SIZE, 0xFF);
  std::vector<uint8_t> sram(SRAM_SIZE, 0);
  if (!image.read_load_image(FLASH_BASE, flash.data(), 8)) {
    *error = "the image has no vector table at the start of flash";
    return std::nullopt;
  }
  for (const vboard::ElfSegment &s : image.segments()) {
    // Segments with no file bytes are skipped. The lower bound is tested first, since the
    // subtraction would wrap for an address below flash.
    if (s.file_size != 0 && s.load_address >= FLASH_BASE &&
        s.load_address - FLASH_BASE + s.file_size <= FLASH_SIZE) {
      std::memcpy(&flash[s.load_address - FLASH_BASE], s.bytes.data(), s.file_size);
    }
  }

  Engine engine;
  if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &engine.uc) !=
          UC_ERR_OK ||
      uc_ctl_set_cpu_model(engine.uc, UC_CPU_ARM_CORTEX_M3) != UC_ERR_OK ||
      uc_mem_map_ptr(engine.uc, 0, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC, flash.data()) !=
          UC_ERR_OK ||
      uc_mem_map_ptr(engine.uc, FLASH_BASE, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC,
                     flash.data()) != UC_ERR_OK ||
      uc_mem_map_ptr(engine.uc, SRAM_BASE, SRAM_SIZE, UC_PROT_ALL, sram.data()) != UC_ERR_OK) {
    *error = "unicorn: cannot open a Cortex-M3 engine";
    return std::nullopt;
  }
  uint32_t sp = 0;
  uint32_t pc = 0;
  std::memcpy(&sp, &flash[0], 4);
  std::memcpy(&pc, &flash[4], 4);
  // The low two bits of SP are always zero on a Cortex-M: 0x20005003 would load as 0x20005000.
  sp &= ~3U;
  uc_reg_write(engine.uc, UC_ARM_REG_SP, &sp);

  WorkloadRun run;
  const uint32_t end = halt->value & ~1U;
  const auto t0 = std::chrono::steady_clock::now();
  const uc_err err = uc_emu_start(engine.uc, pc | 1U, end, 0, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  uint32_t stopped_at = 0;
  uc_reg_read(engine.uc, UC_ARM_REG_PC, &stopped_at);
  if (err != UC_ERR_OK || (stopped_at & ~1U) != end) {
    *error = std::string("unicorn stopped before workload_halt: ") + uc_strerror(err);
    return std::nullopt;
  }
  std::memcpy(&run.checksum, &sram[checksum->value - SRAM_BASE], sizeof run.checksum);
  return run;
}

}  // namespace bench
