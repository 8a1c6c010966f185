// The STM32F103C8 memory map on a Unicorn engine: 64 KB flash at 0x08000000 and aliased at
// 0 (boot from flash), 20 KB SRAM, the system memory block, every peripheral window of the
// chip (a model, or plain storage that counts its accesses as unmodelled), the bit-band
// aliases of SRAM and of the peripheral windows, and the System Control Space. Everything
// else is left unmapped, so that an access there raises a bus fault.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "debug_components.h"
#include "peripheral.h"
#include "register_access.h"
#include "system_control.h"

namespace vboard {

class MemoryMap {
 public:
  MemoryMap(uc_engine *uc, SystemControl &scs);
  ~MemoryMap();
  MemoryMap(const MemoryMap &) = delete;
  MemoryMap &operator=(const MemoryMap &) = delete;

  // Maps flash, its alias, SRAM and system memory into another engine, on the same buffers.
  void map_memories(uc_engine *other);
  // Maps the whole map (memories and every window, on the same buffers and models) into
  // another engine.
  void map_everything(uc_engine *other);
  void forget_engine(uc_engine *other);

  std::vector<uint8_t> &flash() { return flash_; }
  std::vector<uint8_t> &sram() { return sram_; }
  // Host address of code at `address` (flash, its alias, SRAM, system memory), or nullptr.
  const uint8_t *code_pointer(uint32_t address, uint32_t size) const;

  // Installs a model in its window; false when no window of the chip matches it.
  bool add_peripheral(std::unique_ptr<Peripheral> model);
  std::vector<Peripheral *> peripherals() const;
  void reset_storage(ResetKind kind);  // unmodelled windows back to zero

  // Debugger / bus-master access (no unmodelled counting). False where nothing answers.
  bool read(uint32_t address, void *out, size_t len);
  bool write(uint32_t address, const void *in, size_t len);
  // Whether an unprivileged access of the core to `address` faults (a precise BusFault): the
  // private peripheral bus is privileged, but for writes to NVIC STIR while CCR.USERSETMPEND
  // is set.
  bool privileged_only(uint32_t address, bool write) const;
  // Unicorn's engines reach the System Control Space only while mapped: unprivileged code
  // runs with it unmapped, where every access faults (the board maps it for a write to STIR
  // that privileged_only() lets through).
  void set_system_space_mapped(bool mapped);
  // One data access of 1, 2 or 4 bytes by the core itself: flash, its alias and system
  // memory read-only, SRAM, every window through its model (unmodelled ones counted) and the
  // bit-band aliases; false where the access faults (nothing there, or a write to memory
  // that only reads). Register-space accesses call on_core_access first.
  bool cpu_read(uint32_t address, unsigned size, uint32_t &value);
  bool cpu_write(uint32_t address, unsigned size, uint32_t value);
  // One register-sized access by the CPU's rules (used by the debugger's register view), in
  // a window, a peripheral's bit-band alias or a debug component.
  std::optional<uint32_t> read_io(uint32_t address, uint32_t width);
  bool write_io(uint32_t address, uint32_t width, uint32_t value);

  // Name of the window at `address` and its register list (from the model, or from the
  // register map for the known layouts of an unmodelled window).
  struct WindowInfo {
    std::string name;
    uint32_t base;
    std::vector<RegisterInfo> registers;
  };
  std::vector<WindowInfo> windows() const;
  const std::map<std::string, uint64_t> &unmodelled_accesses() const;
  // Accesses through read_io() and write_io() (bus masters, the debugger) of every window
  // since the board was made, with the window's model (nullptr: plain storage).
  std::vector<std::pair<const Peripheral *, uint64_t>> io_accesses() const;

  // Drops what every engine translated of the code in [begin, end).
  void invalidate_code(uint32_t begin, uint32_t end);
  // The core has run code from SRAM: from now on writes there drop translated code too.
  // (Until then there is none to drop, and a DMA transfer into a buffer costs no more than
  // the copy.)
  void note_code_in_sram() { code_in_sram_ = true; }
  bool code_in_sram() const { return code_in_sram_; }

  // Called on every access of the core (not of the debugger) to register space.
  std::function<void()> on_core_access;
  void core_accessed() {
    if (on_core_access) on_core_access();
  }

  // Called by the MMIO callbacks.
  struct Window;
  uint32_t window_read(Window &w, uint32_t offset, uint32_t width, bool count);
  void window_write(Window &w, uint32_t offset, uint32_t width, uint32_t value, bool count);
  uint32_t bitband_read(Window &w, uint32_t alias_offset, uint32_t width, bool count = true);
  void bitband_write(Window &w, uint32_t alias_offset, uint32_t width, uint32_t value,
                     bool count = true);

  // The register-access trace: every access of the core or a DMA channel to the windows
  // named (peripheral windows by the chip's names, "SCS"; none named: all of them) is
  // handed to `on_traced` with its register's name, master, width and value; the debugger's
  // accesses are not traced. False (and nothing traced) when a name is no window's, with
  // the name in *unknown. `on_traced == nullptr` ends the trace.
  bool set_trace(std::function<void(RegisterAccess &)> on_traced,
                 const std::vector<std::string> &windows, std::string *unknown);
  bool tracing() const { return static_cast<bool>(on_traced_); }
  // Accesses traced since the board was made: a halted period with traced accesses in it
  // does not repeat (no skip drops a row).
  uint64_t traced_accesses() const { return traced_accesses_; }
  // The DMA channel (1..7) whose transfer makes the next read() and write() calls; 0: the
  // debugger's (untraced).
  void set_bus_master(int dma_channel) { bus_master_ = dma_channel; }

 private:
  Window *window_at(uint32_t address);
  // The access itself, untraced (window_read/window_write add the trace's row).
  uint32_t model_read(Window &w, uint32_t offset, uint32_t width, bool count);
  void model_write(Window &w, uint32_t offset, uint32_t width, uint32_t value, bool count);
  void trace(Window &w, uint32_t offset, uint32_t width, bool write, uint32_t value, bool core);
  const std::string &traced_name(Window &w, uint32_t offset);
  Window *peripheral_alias_at(uint32_t address, uint32_t *alias_offset);
  void map_memory_blocks(uc_engine *engine);  // flash, its alias, SRAM, system memory
  void map_windows(uc_engine *engine);        // peripherals, their bit-band aliases, SCS, ...

  uc_engine *uc_;
  std::vector<uc_engine *> other_engines_;   // share the memories; their code caches follow
  std::vector<uc_engine *> window_engines_;  // uc_ and those with every window mapped too
  bool system_space_mapped_ = true;
  SystemControl &scs_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> sram_;
  std::vector<uint8_t> system_memory_;
  std::vector<std::unique_ptr<Window>> windows_;
  mutable std::map<std::string, uint64_t> unmodelled_;
  bool code_in_sram_ = false;
  DebugComponents debug_components_;
  std::function<void(RegisterAccess &)> on_traced_;
  uint64_t traced_accesses_ = 0;
  int bus_master_ = 0;
  // The window of each 1 KB of peripheral space (nullptr where the chip has none): DMA and the
  // debugger find a register's window without searching.
  static constexpr uint32_t kPeripheralSpan = 0x24000;
  std::array<Window *, kPeripheralSpan / 0x400> peripheral_index_{};
};

}  // namespace vboard
