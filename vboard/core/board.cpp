/*
 * Public face of the board: most methods hand their arguments straight to the BoardImpl behind
 * impl_, which does the work. What is worked out here is turning register names into addresses,
 * listing those names, finding a model by name and dropping cached code before a debug write to
 * flash. Access by register name takes the memory map's read_io and write_io, whereas debug_read
 * and debug_write use its plain read and write.
 */
#include "board.h"

#include <unicorn/unicorn.h>

#include "board_impl.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

// Where a name leads: the absolute address (window base plus register offset) and the width that
// read_io and write_io are given.
struct NamedRegister {
  uint32_t address;
  uint32_t width;
};

// Folds ASCII letters only, independent of the locale. The length check comes first because the
// loop indexes b by a's length.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// By the model's name in any case: "TIM3.CR1", "tim3.cr1", "SysTick.CTRL".
std::optional<NamedRegister> find_register(const MemoryMap &mem, std::string_view name) {
  // Splits at the first dot: "tim3.cr1" has it at index 4, giving window "tim3" and register
  // "cr1". A name without a dot is never found.
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view periph = name.substr(0, dot);
  for (const RegisterInfo &r : SystemControl::registers()) {
    // System control registers carry their full dotted name, so the whole input is compared; they
    // are tried before the windows and win over an equal name there.
    if (same_ignoring_case(r.name, name)) return NamedRegister{SCS_BASE + r.offset, r.width};
  }
  for (const MemoryMap::WindowInfo &w : mem.windows()) {
    // The search goes on after a matching window that lacks the register, so windows sharing a
    // name are all tried.
    if (!same_ignoring_case(w.name, periph)) continue;
    for (const RegisterInfo &r : w.registers) {
      if (same_ignoring_case(r.name, name.substr(dot + 1))) {
        return NamedRegister{w.base + r.offset, r.width};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Board::Board(BoardOptions options) : impl_(std::make_unique<BoardImpl>(std::move(options))) {}
// Defined here rather than in the header because destroying impl_ needs the complete BoardImpl
// type.
Board::~Board() = default;

bool Board::load(const ElfImage &image, std::string *error) {
  return impl_->load(image, error);
}
void Board::power_on() {
  impl_->reset(ResetKind::PowerOn);
}
void Board::system_reset() {
  impl_->reset(ResetKind::System);
}
void Board::fill_ram_with_garbage(uint32_t seed) {
  impl_->fill_ram_with_garbage(seed);
}
void Board::run_for(Ticks span) {
  impl_->run_for(span);
}
void Board::halt_for(Ticks span) {
  impl_->halt_for(span);
}

Ticks Board::skipped_halted_time() const {
  return impl_->skipped_halted_time();
}
Ticks Board::now() const {
  return impl_->now();
}
uint64_t Board::instructions() const {
  return impl_->instructions();
}
uint64_t Board::fast_engine_instructions() const {
  return impl_->fast_instructions();
}
uint64_t Board::translated_blocks() const {
  return impl_->translated_blocks();
}
uint64_t Board::cycles() const {
  return impl_->cycle_count();
}
uint32_t Board::core_clock_hz() const {
  return impl_->core_hz();
}
bool Board::stopped() const {
  return impl_->stopped();
}
const StopReport &Board::stop_report() const {
  return impl_->stop_report();
}

bool Board::debug_read(uint32_t addr, void *out, size_t len) {
  return impl_->memory().read(addr, out, len);
}
bool Board::debug_write(uint32_t addr, const void *in, size_t len) {
  // Flash is visible at 0 and at FLASH_BASE, and a write through either changes the same code. The
  // addr >= FLASH_BASE test guards the unsigned subtraction, which would wrap for lower addresses.
  const bool in_flash = addr < FLASH_SIZE || (addr >= FLASH_BASE && addr - FLASH_BASE < FLASH_SIZE);
  // Comes before the write and does not depend on its success: a failed write costs a fresh
  // decoding, but stale code is not kept.
  if (in_flash) impl_->invalidate_code_cache();
  return impl_->memory().write(addr, in, len);
}

std::optional<uint32_t> Board::read_register(std::string_view name) {
  const auto r = find_register(impl_->memory(), name);
  // An unknown name ends here, before any access to the device.
  if (!r) return std::nullopt;
  return impl_->memory().read_io(r->address, r->width);
}

bool Board::write_register(std::string_view name, uint32_t value) {
  const auto r = find_register(impl_->memory(), name);
  // The && keeps an unknown name from reaching write_io; the result is then false.
  return r && impl_->memory().write_io(r->address, r->width, value);
}

std::vector<std::string> Board::register_names() const {
  std::vector<std::string> names;
  // Listed as they stand, since find_register compares them whole; window registers below get the
  // "window.register" form that it splits, so both kinds can be passed back to read_register.
  for (const RegisterInfo &r : SystemControl::registers()) names.push_back(r.name);
  for (const MemoryMap::WindowInfo &w : impl_->memory().windows()) {
    for (const RegisterInfo &r : w.registers) names.push_back(w.name + "." + r.name);
  }
  return names;
}

// The number is one of Unicorn's UC_ARM_REG_ constants, not the architectural register number: R0
// is UC_ARM_REG_R0.
uint32_t Board::core_register(int uc_arm_reg) {
  return impl_->reg(uc_arm_reg);
}
bool Board::has_model(std::string_view peripheral) const {
  for (const Peripheral *model : impl_->memory().peripherals()) {
    // Compares exactly, unlike the register lookup: "tim3" does not match a model named "TIM3".
    if (model->name() == peripheral) return true;
  }
  return false;
}

const std::map<std::string, uint64_t> &Board::unmodelled_accesses() const {
  return impl_->memory().unmodelled_accesses();
}
// Ownership moves to the board; a caller that wants to query the model later must take a raw
// pointer before the move.
void Board::add_peripheral(std::unique_ptr<Peripheral> p) {
  impl_->add_peripheral(std::move(p));
}
void Board::set_clock_tree(const ClockTree *clocks) {
  impl_->set_clock_tree(clocks);
}
void Board::clocks_changed() {
  impl_->clocks_changed();
}
void Board::set_irq_level(int irq, bool high) {
  impl_->set_irq_level(irq, high);
}
std::optional<uint64_t> Board::call(uint32_t function_address, std::initializer_list<uint32_t> args,
                                    uint64_t max_instructions) {
  return impl_->call(function_address, args, max_instructions);
}
uint32_t Board::last_call_result() const {
  return impl_->last_call_result();
}
uint64_t Board::exception_entries(int exception) const {
  return impl_->exception_entries(exception);
}
std::optional<CoverageData> Board::coverage() const {
  // No coverage object gives nullopt, which tells "not collected" apart from data that is merely
  // empty.
  if (impl_->coverage() == nullptr) return std::nullopt;
  return impl_->coverage()->data();
}
void Board::clear_coverage() {
  impl_->clear_coverage();
}
std::optional<BoardProfile> Board::profile() const {
  return impl_->profile();
}
bool Board::set_register_trace(RegisterTraceSink *sink, const std::vector<std::string> &windows,
                               std::string *unknown) {
  return impl_->set_register_trace(sink, windows, unknown);
}
void Board::clear_profile() {
  impl_->clear_profile();
}

std::optional<uint32_t> Board::stack_bytes() const {
  return impl_->stack_depth();
}

void Board::add_breakpoint(uint32_t address) {
  impl_->add_breakpoint(address);
}
void Board::remove_breakpoint(uint32_t address) {
  impl_->remove_breakpoint(address);
}
void Board::add_watchpoint(uint32_t address, uint32_t length, WatchKind kind) {
  impl_->add_watchpoint(address, length, kind);
}
void Board::remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind) {
  impl_->remove_watchpoint(address, length, kind);
}
void Board::clear_debug_points() {
  impl_->clear_debug_points();
}
bool Board::has_breakpoint(uint32_t address) const {
  // Clears the Thumb bit, so a function pointer such as 0x08000101 asks about the instruction at
  // 0x08000100.
  return impl_->has_breakpoint(address & ~1U);
}
void Board::step() {
  impl_->step();
}
const DebugHalt &Board::debug_halt() const {
  return impl_->debug_halt();
}
void Board::set_core_register(int uc_arm_reg, uint32_t value) {
  impl_->set_debugger_register(uc_arm_reg, value);
}

void Board::set_debugger_attached(bool attached) {
  impl_->set_debugger_attached(attached);
}

}  // namespace vboard
