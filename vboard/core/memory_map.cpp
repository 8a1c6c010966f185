/*
 * Routes accesses to the chip's address space. Flash, SRAM and system memory are host buffers
 * mapped straight into the Unicorn engines, while peripherals, the system control space and the
 * bit-band aliases are windows whose accesses come back through callbacks. The core's accesses
 * arrive by those callbacks or by cpu_read() and cpu_write(), those of the debugger and other bus
 * masters by read(), write(), read_io() and write_io(). Peripheral accesses from both sides meet
 * in window_read() and window_write(), which trace them and pass them to a model or to plain
 * storage. An engine must leave through forget_engine() before it is closed, because code
 * invalidation and remapping call into the registered engines.
 */
#include "memory_map.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "stm32f103_core_registers.h"
#include "stm32f103_memory_map.h"

namespace vboard {

// One mapped region. Unicorn's callbacks and peripheral_index_ hold raw pointers to it, so a
// window must stay at its heap address for as long as an engine has it mapped.
struct MemoryMap::Window {
  enum class Kind { Peripheral, Scs, SramBitband };
  MemoryMap *map = nullptr;
  Kind kind = Kind::Peripheral;
  std::string name;
  uint32_t base = 0;
  uint32_t size = 0;
  std::unique_ptr<Peripheral> model;  // nullptr: plain storage below
  // Sized for peripheral windows only; the SCS and SRAM alias windows leave it empty, which
  // reset_storage() tests. It stays allocated when a model takes over.
  std::vector<uint8_t> storage;
  // Accesses that reached storage for want of a model, counted only when the caller passes
  // `count`. A counted bit-band write adds two, since it reads the register and then writes it.
  uint64_t unmodelled = 0;
  uint64_t io_accesses = 0;    // through read_io() and write_io()
  bool backup_domain = false;  // storage kept over a system reset
  bool traced = false;         // in the register-access trace
  // The trace's register names by offset ("RCC.CR", "RCC.CR+1", "RCC+0x60"), made as met.
  std::unordered_map<uint32_t, std::string> trace_names;
  std::vector<RegisterInfo> trace_registers;
};

namespace {

// The constructor fills the index without a range check, so the end of the last window has to lie
// within the span: 0x24000 bytes at one slot per 0x400 are 144 slots.
static_assert(CRC_BASE + 0x400 - PERIPH_BASE <= 0x24000, "the index covers every window");
constexpr uint32_t kSystemMemorySize = 0x1000;  // 0x1FFFF000..0x1FFFFFFF
constexpr uint16_t kFlashSizeKb = FLASH_SIZE / 1024;
// The private peripheral bus: the System Control Space and the debug components.
constexpr uint32_t kPpbBase = 0xE0000000U;
constexpr uint32_t kPpbSize = 0x00100000U;
constexpr uint32_t kStirAddress = NVIC_BASE + offsetof(NVIC_Type, STIR);

// Unicorn passes the offset from the start of the mapping, not an address. The access is reported
// with core_accessed() before the model sees it, and the final true marks it as the core's for the
// trace and the unmodelled count.
uint64_t on_read(uc_engine *, uint64_t offset, unsigned size, void *user) {
  auto *w = static_cast<MemoryMap::Window *>(user);
  w->map->core_accessed();
  return w->map->window_read(*w, static_cast<uint32_t>(offset), size, true);
}
void on_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user) {
  auto *w = static_cast<MemoryMap::Window *>(user);
  w->map->core_accessed();
  w->map->window_write(*w, static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value), true);
}
// Here the offset counts alias bytes, 32 for each byte of the window, and bitband_read() converts
// it.
uint64_t on_bitband_read(uc_engine *, uint64_t offset, unsigned size, void *user) {
  auto *w = static_cast<MemoryMap::Window *>(user);
  w->map->core_accessed();
  return w->map->bitband_read(*w, static_cast<uint32_t>(offset), size);
}
void on_bitband_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user) {
  auto *w = static_cast<MemoryMap::Window *>(user);
  w->map->core_accessed();
  w->map->bitband_write(*w, static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
}

void check(uc_err err, const char *what) {
  if (err != UC_ERR_OK) {
    throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
  }
}

}  // namespace

// The windows are all created before map_windows() walks them. Moving a unique_ptr into windows_
// leaves the Window where it is, so the pointers taken earlier stay good. Flash starts as 0xFF,
// its erased state.
MemoryMap::MemoryMap(uc_engine *uc, SystemControl &scs)
    : uc_(uc),
      scs_(scs),
      flash_(FLASH_SIZE, 0xFF),
      sram_(SRAM_SIZE, 0),
      system_memory_(kSystemMemorySize, 0) {
  // Firmware reads the flash size in KB from this half-word; the rest of system memory starts as
  // zero.
  std::memcpy(&system_memory_[FLASHSIZE_BASE - SYSTEM_MEMORY_BASE], &kFlashSizeKb,
              sizeof kFlashSizeKb);
  for (const ChipPeripheralWindow &cw : kChipPeripheralWindows) {
    auto w = std::make_unique<Window>();
    w->map = this;
    w->name = cw.name;
    w->base = cw.base;
    w->size = cw.size;
    w->storage.assign(cw.size, 0);
    w->backup_domain = w->name == "BKP" || w->name == "RTC";
    // A window larger than 0x400 bytes takes several slots that point to the same Window: one of
    // 0x800 fills two. Slots without a window are how window_at() finds the gaps between
    // peripherals.
    for (uint32_t a = cw.base; a < cw.base + cw.size; a += 0x400) {
      peripheral_index_[(a - PERIPH_BASE) / 0x400] = w.get();
    }
    windows_.push_back(std::move(w));
  }
  auto scs_window = std::make_unique<Window>();
  scs_window->map = this;
  scs_window->kind = Window::Kind::Scs;
  scs_window->name = "SCS";
  scs_window->base = SCS_BASE;
  scs_window->size = SCS_SIZE;
  windows_.push_back(std::move(scs_window));

  auto sram_alias = std::make_unique<Window>();
  sram_alias->map = this;
  sram_alias->kind = Window::Kind::SramBitband;
  sram_alias->name = "SRAM bit-band";
  sram_alias->base = SRAM_BB_BASE;
  // Each SRAM bit has an alias word of its own: 8 bits of 4 bytes make 32 alias bytes per SRAM
  // byte.
  sram_alias->size = SRAM_SIZE * 32;
  windows_.push_back(std::move(sram_alias));

  map_memory_blocks(uc_);
  map_windows(uc_);
  // The main engine goes into window_engines_ but not into other_engines_; invalidate_code()
  // handles it separately.
  window_engines_.push_back(uc_);
}

// Each engine gets the same Window pointers as callback data, so models and storage are shared
// between engines, not copied.
void MemoryMap::map_windows(uc_engine *engine) {
  for (const auto &w : windows_) {
    switch (w->kind) {
      case Window::Kind::Peripheral:
        check(uc_mmio_map(engine, w->base, w->size, on_read, w.get(), on_write, w.get()),
              "map peripheral");
        // The alias of a window lies 32 times as far from its base and is 32 times as long: a
        // 0x400-byte window at PERIPH_BASE + 0x400 gets 0x8000 bytes at PERIPH_BB_BASE + 0x8000.
        check(
            uc_mmio_map(engine, PERIPH_BB_BASE + (w->base - PERIPH_BASE) * 32, size_t{w->size} * 32,
                        on_bitband_read, w.get(), on_bitband_write, w.get()),
            "map peripheral bit-band alias");
        break;
      case Window::Kind::Scs:
        check(uc_mmio_map(engine, w->base, w->size, on_read, w.get(), on_write, w.get()),
              "map SCS");
        break;
      case Window::Kind::SramBitband:
        check(uc_mmio_map(engine, w->base, w->size, on_bitband_read, w.get(), on_bitband_write,
                          w.get()),
              "map SRAM bit-band alias");
        break;
    }
  }
}

// Defined here because destroying the unique_ptrs in windows_ needs the complete Window type.
MemoryMap::~MemoryMap() = default;

// The engines work directly on these host buffers, so the vectors must never be resized while an
// engine has them mapped. Flash appears at 0 and at FLASH_BASE from one buffer, and without write
// permission, so a store by the core cannot change it.
void MemoryMap::map_memory_blocks(uc_engine *engine) {
  const uint32_t rx = UC_PROT_READ | UC_PROT_EXEC;
  check(uc_mem_map_ptr(engine, 0, FLASH_SIZE, rx, flash_.data()), "map flash alias");
  check(uc_mem_map_ptr(engine, FLASH_BASE, FLASH_SIZE, rx, flash_.data()), "map flash");
  check(uc_mem_map_ptr(engine, SRAM_BASE, SRAM_SIZE, UC_PROT_ALL, sram_.data()), "map SRAM");
  check(uc_mem_map_ptr(engine, SYSTEM_MEMORY_BASE, kSystemMemorySize, rx, system_memory_.data()),
        "map system memory");
}

// For an engine without windows. It is registered for code invalidation only, so
// set_system_space_mapped() does not try to map or unmap the SCS in it.
void MemoryMap::map_memories(uc_engine *other) {
  map_memory_blocks(other);
  other_engines_.push_back(other);
}

void MemoryMap::map_everything(uc_engine *other) {
  map_memory_blocks(other);
  map_windows(other);
  // map_windows() maps the SCS in any case; if it is currently hidden it is taken out again, so
  // that the new engine matches the others and the next switch finds the same state in all of
  // them.
  if (!system_space_mapped_) check(uc_mem_unmap(other, SCS_BASE, SCS_SIZE), "unmap SCS");
  other_engines_.push_back(other);
  window_engines_.push_back(other);
}

// Call it while the engine is still open. An engine that was never registered is no error: nothing
// is erased.
void MemoryMap::forget_engine(uc_engine *other) {
  other_engines_.erase(std::remove(other_engines_.begin(), other_engines_.end(), other),
                       other_engines_.end());
  window_engines_.erase(std::remove(window_engines_.begin(), window_engines_.end(), other),
                        window_engines_.end());
}

// Tells whether an address on the private peripheral bus is barred to unprivileged code. The one
// exception is a write to STIR while CCR.USERSETMPEND is set; reading STIR stays privileged even
// then.
bool MemoryMap::privileged_only(uint32_t address, bool write) const {
  if (address < kPpbBase || address - kPpbBase >= kPpbSize) return false;
  const bool stir = address == kStirAddress;
  return !(stir && write && (scs_.ccr() & SCB_CCR_USERSETMPEND) != 0);
}

void MemoryMap::set_system_space_mapped(bool mapped) {
  // Mapping a range twice or unmapping one that is not mapped makes Unicorn return an error, and
  // check() would throw.
  if (mapped == system_space_mapped_) return;
  system_space_mapped_ = mapped;
  // Mapping again uses the same Window, so the trace settings and counts outlive the time the SCS
  // was hidden.
  Window *scs = window_at(SCS_BASE);
  for (uc_engine *engine : window_engines_) {
    if (mapped) {
      check(uc_mmio_map(engine, SCS_BASE, SCS_SIZE, on_read, scs, on_write, scs), "map SCS");
    } else {
      check(uc_mem_unmap(engine, SCS_BASE, SCS_SIZE), "unmap SCS");
    }
  }
}

// Every engine keeps its own translated blocks, so code changed in the shared buffers has to be
// dropped from each. The range excludes `end`.
void MemoryMap::invalidate_code(uint32_t begin, uint32_t end) {
  uc_ctl_remove_cache(uc_, begin, end);
  for (uc_engine *other : other_engines_) uc_ctl_remove_cache(other, begin, end);
}

// Host pointer to `size` bytes that lie wholly within one memory, else nullptr. The length is
// checked by subtraction, so an address near the top of the 32-bit space cannot wrap round: in the
// 0x1000 bytes of system memory, address 0x1FFFFFFE has room for 2 bytes but not for 4.
const uint8_t *MemoryMap::code_pointer(uint32_t address, uint32_t size) const {
  const auto inside = [&](uint32_t base, size_t len) {
    return address >= base && address - base <= len && len - (address - base) >= size;
  };
  if (inside(FLASH_BASE, flash_.size())) return flash_.data() + (address - FLASH_BASE);
  if (inside(0, flash_.size())) return flash_.data() + address;
  if (inside(SRAM_BASE, sram_.size())) return sram_.data() + (address - SRAM_BASE);
  if (inside(SYSTEM_MEMORY_BASE, system_memory_.size())) {
    return system_memory_.data() + (address - SYSTEM_MEMORY_BASE);
  }
  return nullptr;
}

// Puts a model into the window whose base equals its own. No remapping is needed, because the
// window looks up its model at each access. It returns false, and the model is destroyed, if no
// window starts there or one already has a model.
bool MemoryMap::add_peripheral(std::unique_ptr<Peripheral> model) {
  for (auto &w : windows_) {
    if (w->kind == Window::Kind::Peripheral && w->base == model->base() && !w->model) {
      w->model = std::move(model);
      return true;
    }
  }
  return false;
}

std::vector<Peripheral *> MemoryMap::peripherals() const {
  std::vector<Peripheral *> out;
  for (const auto &w : windows_) {
    if (w->model) out.push_back(w->model.get());
  }
  return out;
}

// One entry per window, in the order of windows_; the pointer is null for windows without a model,
// the SCS and the SRAM alias among them.
std::vector<std::pair<const Peripheral *, uint64_t>> MemoryMap::io_accesses() const {
  std::vector<std::pair<const Peripheral *, uint64_t>> out;
  out.reserve(windows_.size());
  for (const auto &w : windows_) out.emplace_back(w->model.get(), w->io_accesses);
  return out;
}

// Clears plain storage and the debug components; the peripheral models are not reset here. A
// system reset spares the backup domain's storage and the unmodelled counts, a power-on reset
// clears both.
void MemoryMap::reset_storage(ResetKind kind) {
  debug_components_.reset(kind);
  for (auto &w : windows_) {
    if (!w->storage.empty() && (kind == ResetKind::PowerOn || !w->backup_domain)) {
      std::fill(w->storage.begin(), w->storage.end(), 0);
    }
    if (kind == ResetKind::PowerOn) w->unmodelled = 0;
  }
}

// A traced window's access and its row: a read's row after the read (with its value), a
// write's before the write, so that the rows of what the write sets off (a DMA transfer it
// starts) follow it.
uint32_t MemoryMap::window_read(Window &w, uint32_t offset, uint32_t width, bool count) {
  if (!w.traced) return model_read(w, offset, width, count);
  const uint32_t value = model_read(w, offset, width, count);
  trace(w, offset, width, false, value, count);
  return value;
}

void MemoryMap::window_write(Window &w, uint32_t offset, uint32_t width, uint32_t value,
                             bool count) {
  if (w.traced) trace(w, offset, width, true, value, count);
  model_write(w, offset, width, value, count);
}

uint32_t MemoryMap::model_read(Window &w, uint32_t offset, uint32_t width, bool count) {
  switch (w.kind) {
    case Window::Kind::Scs:
      // DEMCR lies inside the SCS window but belongs to the debug components. Masking the low two
      // address bits catches byte and half-word accesses too, such as a byte write to DEMCR + 3,
      // which holds TRCENA.
      if (((SCS_BASE + offset) & ~3U) == DebugComponents::kDemcr) {
        return *debug_components_.read(SCS_BASE + offset, width, scs_.cycle_now());
      }
      return scs_.read(offset, width);
    case Window::Kind::SramBitband:
      return bitband_read(w, offset, width);
    case Window::Kind::Peripheral:
      break;
  }
  if (w.model) return w.model->read(offset, width);
  if (count) ++w.unmodelled;
  uint32_t v = 0;
  // An access that runs past the window takes only the bytes that are there: a 4-byte read 2 bytes
  // before the end copies two, and the upper half stays zero.
  std::memcpy(&v, &w.storage[offset], std::min<uint32_t>(width, w.size - offset));
  return v;
}

void MemoryMap::model_write(Window &w, uint32_t offset, uint32_t width, uint32_t value,
                            bool count) {
  switch (w.kind) {
    case Window::Kind::Scs:
      if (((SCS_BASE + offset) & ~3U) == DebugComponents::kDemcr) {
        debug_components_.write(SCS_BASE + offset, width, value, scs_.cycle_now());
        return;
      }
      return scs_.write(offset, width, value);
    case Window::Kind::SramBitband:
      return bitband_write(w, offset, width, value);
    case Window::Kind::Peripheral:
      break;
  }
  if (w.model) return w.model->write(offset, width, value);
  if (count) ++w.unmodelled;
  std::memcpy(&w.storage[offset], &value, std::min<uint32_t>(width, w.size - offset));
}

// An alias word maps bit (offset / 4) % 8 of byte offset / 32 of the region. An access of
// N bytes reads or read-modify-writes the N-byte location that holds that bit.
uint32_t MemoryMap::bitband_read(Window &w, uint32_t alias_offset, uint32_t width, bool count) {
  // Alias offset 0x2C gives byte 1 (44 / 32) and bit 3 (11 % 8). For a word access the location is
  // aligned down to byte 0, so the result is bit 8 + 3 = 11 of the word read there.
  const uint32_t byte = alias_offset / 32;
  const uint32_t bit = (alias_offset / 4) % 8;
  if (w.kind == Window::Kind::SramBitband) return (sram_[byte] >> bit) & 1U;
  const uint32_t aligned = byte & ~(width - 1);
  const uint32_t value = window_read(w, aligned, width, count);
  return (value >> ((byte - aligned) * 8 + bit)) & 1U;
}

void MemoryMap::bitband_write(Window &w, uint32_t alias_offset, uint32_t width, uint32_t value,
                              bool count) {
  const uint32_t byte = alias_offset / 32;
  const uint32_t bit = (alias_offset / 4) % 8;
  // The SRAM alias changes the byte in place, so it never reaches the trace or the unmodelled
  // count.
  if (w.kind == Window::Kind::SramBitband) {
    sram_[byte] = static_cast<uint8_t>((sram_[byte] & ~(1U << bit)) | ((value & 1U) << bit));
    return;
  }
  const uint32_t aligned = byte & ~(width - 1);
  const uint32_t mask = 1U << ((byte - aligned) * 8 + bit);
  // The register really is read and then written at the access width, so a model sees both, with
  // any side effects, and the trace gets two rows. Only bit 0 of `value` matters. The write
  // happens even when the bit already has that value.
  const uint32_t old = window_read(w, aligned, width, count);
  window_write(w, aligned, width, (value & 1U) ? (old | mask) : (old & ~mask), count);
}

bool MemoryMap::set_trace(std::function<void(RegisterAccess &)> on_traced,
                          const std::vector<std::string> &windows, std::string *unknown) {
  const auto traceable = [](const Window &w) { return w.kind != Window::Kind::SramBitband; };
  // All names are checked before anything changes, so an unknown one leaves the previous trace
  // running as it was. Names are those of the windows, not of the models.
  for (const std::string &name : windows) {
    const auto named = [&](const std::unique_ptr<Window> &w) {
      return traceable(*w) && w->name == name;
    };
    if (std::none_of(windows_.begin(), windows_.end(), named)) {
      if (unknown != nullptr) *unknown = name;
      return false;
    }
  }
  on_traced_ = std::move(on_traced);
  for (auto &w : windows_) {
    // An empty callback turns tracing off everywhere; an empty list selects every window but the
    // SRAM alias.
    w->traced =
        on_traced_ && traceable(*w) &&
        (windows.empty() || std::find(windows.begin(), windows.end(), w->name) != windows.end());
    if (!w->traced) continue;
    // Cached names may date from before a model was added to the window, so they are built afresh.
    w->trace_names.clear();
    if (w->kind == Window::Kind::Scs) {
      w->trace_registers = SystemControl::registers();
    } else {
      const std::string prefix = (w->model ? w->model->name() : w->name) + ".";
      w->trace_registers = w->model ? w->model->registers() : chip_window_registers(w->name);
      for (RegisterInfo &r : w->trace_registers) r.name = prefix + r.name;
    }
  }
  return true;
}

// The reference stays valid when the map grows, since unordered_map does not move its elements;
// trace() hands out its address. Offset 0x12 in a 4-byte register at 0x10 gives that register's
// name with "+2".
const std::string &MemoryMap::traced_name(Window &w, uint32_t offset) {
  const auto found = w.trace_names.find(offset);
  if (found != w.trace_names.end()) return found->second;
  std::string name;
  for (const RegisterInfo &r : w.trace_registers) {
    if (offset >= r.offset && offset - r.offset < r.width) {
      name = r.name;
      if (offset != r.offset) name += "+" + std::to_string(offset - r.offset);
      break;
    }
  }
  if (name.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "+0x%X", static_cast<unsigned>(offset));
    name = (w.model ? w.model->name() : w.name) + text;
  }
  return w.trace_names.emplace(offset, std::move(name)).first->second;
}

// `core`: the access is the core's; else the bus master's of set_bus_master() (none: the
// debugger's, not traced).
void MemoryMap::trace(Window &w, uint32_t offset, uint32_t width, bool write, uint32_t value,
                      bool core) {
  if (!core && bus_master_ == 0) return;
  RegisterAccess access;
  access.dma_channel = core ? 0 : bus_master_;
  access.register_name = &traced_name(w, offset);
  access.address = w.base + offset;
  access.width = static_cast<uint8_t>(width);
  access.write = write;
  // Bits above the access width are cleared, with a mask of 0xFF for one byte. Width 4 is handled
  // apart because shifting a 32-bit value by 32 is undefined.
  access.value = width == 4 ? value : value & ((1U << (8 * width)) - 1);
  ++traced_accesses_;
  on_traced_(access);
}

MemoryMap::Window *MemoryMap::window_at(uint32_t address) {
  // An address below PERIPH_BASE wraps to a large number and fails this test too. Within the span
  // the slot is the final answer, nullptr for a gap; only other addresses go through the search.
  if (address - PERIPH_BASE < kPeripheralSpan)
    return peripheral_index_[(address - PERIPH_BASE) / 0x400];
  for (auto &w : windows_) {
    if (address >= w->base && address - w->base < w->size) return w.get();
  }
  return nullptr;
}

// The window whose bit-band alias holds `address`, and the offset in that alias.
MemoryMap::Window *MemoryMap::peripheral_alias_at(uint32_t address, uint32_t *alias_offset) {
  // For a window at PERIPH_BASE + 0x800, alias 0x1002C is byte 0x801, which falls in slot 2, and
  // the offset in the window's own alias is 0x1002C - 0x10000 = 0x2C. Without a window,
  // `alias_offset` is not written.
  const uint32_t alias = address - PERIPH_BB_BASE;
  if (alias / 32 >= kPeripheralSpan) return nullptr;
  Window *w = peripheral_index_[alias / 32 / 0x400];
  if (w != nullptr) *alias_offset = alias - (w->base - PERIPH_BASE) * 32;
  return w;
}

// Register access by something other than the core: it adds to io_accesses, not to the unmodelled
// count, and does not call core_accessed(). An empty result means that nothing answers at the
// address.
std::optional<uint32_t> MemoryMap::read_io(uint32_t address, uint32_t width) {
  if (Window *w = window_at(address)) {
    ++w->io_accesses;
    return window_read(*w, address - w->base, width, false);
  }
  uint32_t alias_offset = 0;
  if (Window *w = peripheral_alias_at(address, &alias_offset)) {
    ++w->io_accesses;
    return bitband_read(*w, alias_offset, width, false);
  }
  return debug_components_.read(address, width, scs_.cycle_now());
}

bool MemoryMap::write_io(uint32_t address, uint32_t width, uint32_t value) {
  if (Window *w = window_at(address)) {
    ++w->io_accesses;
    window_write(*w, address - w->base, width, value, false);
    return true;
  }
  uint32_t alias_offset = 0;
  if (Window *w = peripheral_alias_at(address, &alias_offset)) {
    ++w->io_accesses;
    bitband_write(*w, alias_offset, width, value, false);
    return true;
  }
  return debug_components_.write(address, width, value, scs_.cycle_now());
}

// A data read by the core without going through Unicorn's mapping: memories first, then windows,
// bit-band aliases and debug components. False means that nothing there takes the access, and
// `value` is then 0.
bool MemoryMap::cpu_read(uint32_t address, unsigned size, uint32_t &value) {
  value = 0;
  if (const uint8_t *p = code_pointer(address, size)) {
    std::memcpy(&value, p, size);
    return true;
  }
  if (Window *w = window_at(address)) {
    // The access must end within the window: in one of 0x400 bytes the last word starts at 0x3FC.
    if (address - w->base > w->size - size) return false;
    core_accessed();
    value = window_read(*w, address - w->base, size, true);
    return true;
  }
  uint32_t alias_offset = 0;
  if (Window *w = peripheral_alias_at(address, &alias_offset)) {
    core_accessed();
    value = bitband_read(*w, alias_offset, size);
    return true;
  }
  // The debug components the core reaches on the private peripheral bus (DWT, FPB, ITM, the
  // ROM table, DBGMCU), aligned; the rest of the bus faults.
  if (address >= ITM_BASE && address % size == 0) {
    if (const auto v = debug_components_.read(address, size, scs_.cycle_now())) {
      // Reported only after the read, because an access that no component answers does not count
      // as one.
      core_accessed();
      value = *v;
      return true;
    }
  }
  return false;
}

bool MemoryMap::cpu_write(uint32_t address, unsigned size, uint32_t value) {
  // The second test runs only when the offset is below the size, so its subtraction cannot wrap.
  if (address - SRAM_BASE < sram_.size() && sram_.size() - (address - SRAM_BASE) >= size) {
    std::memcpy(&sram_[address - SRAM_BASE], &value, size);
    return true;
  }
  if (Window *w = window_at(address)) {
    if (address - w->base > w->size - size) return false;
    core_accessed();
    window_write(*w, address - w->base, size, value, true);
    return true;
  }
  uint32_t alias_offset = 0;
  if (Window *w = peripheral_alias_at(address, &alias_offset)) {
    core_accessed();
    bitband_write(*w, alias_offset, size, value);
    return true;
  }
  if (address >= ITM_BASE && address % size == 0 &&
      debug_components_.write(address, size, value, scs_.cycle_now(), true)) {
    core_accessed();
    return true;
  }
  return false;  // flash, system memory, or nothing there
}

// A range wholly inside one memory is copied at once. Anything else is split: 7 bytes from an
// address ending in 1 become reads of 1, 2 and 4 bytes. If one fails, the bytes before it are
// already in `out`.
bool MemoryMap::read(uint32_t address, void *out, size_t len) {
  auto *dst = static_cast<uint8_t *>(out);
  if (const uint8_t *p = code_pointer(address, static_cast<uint32_t>(len))) {
    std::memcpy(dst, p, len);
    return true;
  }
  for (size_t i = 0; i < len;) {  // register space: the widest aligned accesses that fit
    const uint32_t a = address + static_cast<uint32_t>(i);
    const uint32_t width = (a % 4 == 0 && len - i >= 4) ? 4 : (a % 2 == 0 && len - i >= 2) ? 2 : 1;
    const auto v = read_io(a, width);
    if (!v) return false;
    std::memcpy(dst + i, &*v, width);
    i += width;
  }
  return true;
}

// Unlike cpu_write(), this can change flash and system memory too. In register space a failure
// leaves the earlier pieces written.
bool MemoryMap::write(uint32_t address, const void *in, size_t len) {
  const auto *src = static_cast<const uint8_t *>(in);
  if (const uint8_t *p = code_pointer(address, static_cast<uint32_t>(len))) {
    std::memcpy(const_cast<uint8_t *>(p), src, len);
    const bool in_sram = address - SRAM_BASE < SRAM_SIZE;
    // A change outside SRAM always drops translated code; one in SRAM does so only while
    // code_in_sram_ is set, which spares plain data writes the cost.
    if (!in_sram || code_in_sram_) invalidate_code(address, static_cast<uint32_t>(address + len));
    return true;
  }
  for (size_t i = 0; i < len;) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    const uint32_t width = (a % 4 == 0 && len - i >= 4) ? 4 : (a % 2 == 0 && len - i >= 2) ? 2 : 1;
    uint32_t v = 0;
    std::memcpy(&v, src + i, width);
    if (!write_io(a, width, v)) return false;
    i += width;
  }
  return true;
}

std::vector<MemoryMap::WindowInfo> MemoryMap::windows() const {
  std::vector<WindowInfo> out;
  for (const auto &w : windows_) {
    if (w->kind != Window::Kind::Peripheral) continue;
    out.push_back({w->model ? w->model->name() : w->name, w->base,
                   w->model ? w->model->registers() : chip_window_registers(w->name)});
  }
  return out;
}

// The map is rebuilt on each call, so a reference kept from an earlier call shows the new counts.
// Windows with a count of zero are left out.
const std::map<std::string, uint64_t> &MemoryMap::unmodelled_accesses() const {
  unmodelled_.clear();
  for (const auto &w : windows_) {
    if (w->unmodelled != 0) unmodelled_[w->name] = w->unmodelled;
  }
  return unmodelled_;
}

}  // namespace vboard
