#include "fast_engine.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "core_registers.h"
#include "memory_map.h"

namespace vboard {
namespace {

void hook_block(uc_engine *, uint64_t address, uint32_t size, void *user) {
  static_cast<FastEngine *>(user)->on_block(static_cast<uint32_t>(address), size);
}
void hook_interrupt(uc_engine *, uint32_t, void *user) {
  static_cast<FastEngine *>(user)->on_interrupt();
}

// In the order they are written: xPSR sets the mode (IPSR) and CONTROL the stack in use,
// so that MSP and PSP land in their banks; the current SP follows from them.
constexpr std::array<int, 23> kCoreState = {
    UC_ARM_REG_XPSR,    UC_ARM_REG_CONTROL,   UC_ARM_REG_MSP, UC_ARM_REG_PSP, UC_ARM_REG_PRIMASK,
    UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,
    UC_ARM_REG_R3,      UC_ARM_REG_R4,        UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
    UC_ARM_REG_R8,      UC_ARM_REG_R9,        UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12,
    UC_ARM_REG_LR,      UC_ARM_REG_SP,        UC_ARM_REG_PC};
constexpr size_t kPcIndex = kCoreState.size() - 1;
static_assert(kCoreState[kPcIndex] == UC_ARM_REG_PC);

}  // namespace

// In the order of kCoreState.
static_assert(sizeof(CoreStateValues) == kCoreState.size() * sizeof(uint32_t));

CoreStateValues read_core_state(uc_engine *from) {
  CoreStateValues v{};
  auto *values = reinterpret_cast<uint32_t *>(&v);
  std::array<void *, kCoreState.size()> pointers{};
  for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &values[i];
  int ids[kCoreState.size()];
  std::memcpy(ids, kCoreState.data(), sizeof ids);
  const uint32_t control = make_privileged(from);
  uc_reg_read_batch(from, ids, pointers.data(), static_cast<int>(kCoreState.size()));
  restore_privilege(from, control);
  // The batch read CONTROL while the engine was made privileged, so the value from before that
  // takes its place.
  v.control = control;
  return v;
}

// CONTROL.nPRIV comes last (the other registers take no write once it is set).
void write_core_state(uc_engine *to, const CoreStateValues &v) {
  CoreStateValues w = v;
  w.control &= ~1U;
  auto *values = reinterpret_cast<uint32_t *>(&w);
  std::array<void *, kCoreState.size()> pointers{};
  for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &values[i];
  int ids[kCoreState.size()];
  std::memcpy(ids, kCoreState.data(), sizeof ids);
  // The target may still be unprivileged from the state it held before, whatever the new CONTROL
  // says.
  make_privileged(to);
  uc_reg_write_batch(to, ids, pointers.data(), static_cast<int>(kCoreState.size()));
  restore_privilege(to, v.control);
}

// Both engines are privileged while the registers move; Unicorn takes the Thumb state from
// bit 0 of a PC written to it (and shows it in xPSR).
void copy_core_state(uc_engine *from, uc_engine *to) {
  CoreStateValues v = read_core_state(from);
  v.pc |= 1U;
  write_core_state(to, v);
}

FastEngine::FastEngine(MemoryMap &memory, BlockCache &blocks, CoverageRecorder *coverage)
    : memory_(memory), blocks_(blocks), sram_copy_(memory.sram().size()) {
  if (coverage != nullptr) coverage_ = std::make_unique<CoverageFeed>(*coverage, memory, true);
  if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_) !=
          UC_ERR_OK ||
      uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3) != UC_ERR_OK ||
      uc_ctl_exits_enable(uc_) != UC_ERR_OK) {
    throw std::runtime_error("unicorn: cannot open a second Cortex-M3 engine");
  }
  // This also registers the engine with the map, so that invalidate_code() drops its translations
  // too.
  memory_.map_memories(uc_);
  // A begin above the end (1 and 0) makes a hook cover all addresses.
  uc_hook_add(uc_, &hooks_[0], UC_HOOK_BLOCK, reinterpret_cast<void *>(hook_block), this, 1, 0);
  uc_hook_add(uc_, &hooks_[1], UC_HOOK_INTR, reinterpret_cast<void *>(hook_interrupt), this, 1, 0);
}

FastEngine::~FastEngine() {
  // Must come before the close, or invalidate_code() would go on using a handle that is gone.
  memory_.forget_engine(uc_);
  uc_close(uc_);
}

void FastEngine::on_block(uint32_t address, uint32_t size) {
  if (!blocks_.needs_counted_engine(address) && !blocks_.holds_breakpoint(address, size)) {
    const BlockInfo &info = blocks_.info(address, size);
    // A block whose IT block runs on into the next: the stop before that one (at the
    // budget) would fall inside the IT block, so the counted engine runs it.
    if (!info.may_unmask && !info.spin && !info.has_hint && !info.ends_inside_it &&
        executed_ + info.count <= budget_ && !(coverage_ && coverage_->full())) {
      executed_ += info.count;
      last_block_ = address;
      any_block_ = true;
      if (coverage_) coverage_->block(uc_, address, size);
      return;
    }
  }
  uc_emu_stop(uc_);  // before this block: the PC is its start
}

void FastEngine::on_interrupt() {
  interrupted_ = true;
  uc_emu_stop(uc_);
}

FastEngine::Result FastEngine::run(uc_engine *core, uint64_t budget) {
  copy_core_state(core, uc_);
  std::memcpy(sram_copy_.data(), memory_.sram().data(), sram_copy_.size());
  budget_ = budget;
  executed_ = 0;
  any_block_ = false;
  interrupted_ = false;
  uint32_t pc = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  const uc_err err = uc_emu_start(uc_, pc | 1U, 0, 0, 0);
  if (err != UC_ERR_OK || interrupted_) {
    std::memcpy(memory_.sram().data(), sram_copy_.data(), sram_copy_.size());
    if (any_block_) blocks_.require_counted_engine(last_block_);
    if (coverage_) coverage_->discard();
    return {0, true};
  }
  if (coverage_) {
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    coverage_->end(uc_, pc, true);  // it stops only before blocks it does not announce
    coverage_->commit();
  }
  copy_core_state(uc_, core);
  return {executed_, false};
}

}  // namespace vboard
