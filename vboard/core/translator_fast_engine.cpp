#include "translator_fast_engine.h"

#include <cstring>

#include "memory_map.h"
#include "stm32f103_memory_map.h"
#include "translator.h"

namespace vboard {
namespace {

using engine::CpuState;
using engine::HostRange;
using engine::Insn;
using engine::Op;
using engine::Stop;

// Flash (and its alias at 0) to read and fetch, SRAM to read and write; nothing else.
class MemoryBus final : public engine::Bus {
 public:
  explicit MemoryBus(MemoryMap &memory) : flash_(memory.flash()), sram_(memory.sram()) {}

  bool read(uint32_t address, unsigned size, uint32_t &value) override {
    const uint8_t *p = host(address, size, false);
    if (p == nullptr) return false;
    value = 0;
    std::memcpy(&value, p, size);  // little-endian host
    return true;
  }
  bool write(uint32_t address, unsigned size, uint32_t value) override {
    uint8_t *p = host(address, size, true);
    if (p == nullptr) return false;
    std::memcpy(p, &value, size);
    return true;
  }
  // Code runs from flash only.
  bool fetch(uint32_t address, uint16_t &halfword) override {
    const uint8_t *p = flash_at(address, 2);
    if (p == nullptr) return false;
    std::memcpy(&halfword, p, 2);
    return true;
  }
  HostRange code_memory() override {
    return {flash_.data(), FLASH_BASE, static_cast<uint32_t>(flash_.size())};
  }
  HostRange data_memory() override {
    return {sram_.data(), SRAM_BASE, static_cast<uint32_t>(sram_.size())};
  }

 private:
  uint8_t *flash_at(uint32_t address, unsigned size) {
    const uint32_t offset = address >= FLASH_BASE ? address - FLASH_BASE : address;
    if (address >= FLASH_BASE && address - FLASH_BASE >= flash_.size()) return nullptr;
    if (offset >= flash_.size() || flash_.size() - offset < size) return nullptr;
    return flash_.data() + offset;
  }
  uint8_t *host(uint32_t address, unsigned size, bool write) {
    if (address - SRAM_BASE < sram_.size() && sram_.size() - (address - SRAM_BASE) >= size) {
      return sram_.data() + (address - SRAM_BASE);
    }
    return write ? nullptr : flash_at(address, size);
  }

  std::vector<uint8_t> &flash_;
  std::vector<uint8_t> &sram_;
};

// Instructions the counted engine runs: those after which the board looks at its exceptions
// or its events, those whose state only Unicorn keeps, and the board's idle detection.
bool counted_engine_runs(uint32_t pc, const Insn &i) {
  switch (i.op) {
    case Op::Svc:
    case Op::Wfi:
    case Op::Wfe:
    case Op::Sev:
    case Op::Yield:
    case Op::Cps:
    case Op::Msr:
    case Op::Ldrex:
    case Op::Strex:
    case Op::Clrex:
      return true;
    case Op::B:
      return pc + 4 + i.imm == pc;  // a branch to itself
    default:
      return false;
  }
}

// In Handler mode: an instruction that may load EXC_RETURN into the PC.
bool may_return_from_exception(const Insn &i) {
  switch (i.op) {
    case Op::Bx:
    case Op::Blx:
      return true;
    default:
      return writes_pc_as_data(i);
  }
}

CpuState to_cpu_state(const CoreStateValues &v) {
  CpuState s;
  for (int r = 0; r < 13; ++r) s.r[r] = v.r[r];
  s.r[13] = v.sp;
  s.r[14] = v.lr;
  s.r[15] = v.pc & ~1U;
  s.set_apsr(v.xpsr);
  s.itstate = static_cast<uint8_t>(((v.xpsr >> 25) & 3U) | (((v.xpsr >> 10) & 0x3FU) << 2));
  s.thumb = ((v.xpsr >> 24) & 1U) != 0;
  s.ipsr = v.xpsr & 0x1FFU;
  s.control = static_cast<uint8_t>(v.control & 3U);
  s.other_sp = s.using_psp() ? v.msp : v.psp;
  s.primask = (v.primask & 1U) != 0;
  s.faultmask = (v.faultmask & 1U) != 0;
  s.basepri = static_cast<uint8_t>(v.basepri);
  return s;
}

CoreStateValues to_values(const CpuState &s) {
  CoreStateValues v{};
  for (int r = 0; r < 13; ++r) v.r[r] = s.r[r];
  v.sp = s.r[13];
  v.lr = s.r[14];
  v.pc = s.r[15] | (s.thumb ? 1U : 0U);  // Unicorn takes the Thumb state from PC bit 0
  v.xpsr = s.xpsr();
  v.control = s.control;
  v.msp = s.using_psp() ? s.other_sp : s.r[13];
  v.psp = s.using_psp() ? s.r[13] : s.other_sp;
  v.primask = s.primask ? 1U : 0U;
  v.faultmask = s.faultmask ? 1U : 0U;
  v.basepri = s.basepri;
  return v;
}

}  // namespace

struct TranslatorFastEngine::Impl {
  Impl(MemoryMap &memory, BlockCache &blocks)
      : bus(memory),
        blocks(blocks),
        thread_mode(state, bus),
        handler_mode(state, bus),
        breakpoints(blocks.breakpoint_generation()) {
    // With both traps on, an unaligned access or a division by zero stops the stretch
    // whatever the configuration control register says: the counted engine runs it.
    thread_mode.set_traps({true, true});
    handler_mode.set_traps({true, true});
    // The counted engine takes the core over outside IT blocks at the count.
    thread_mode.set_whole_it_blocks(true);
    handler_mode.set_whole_it_blocks(true);
    thread_mode.set_stop_before(
        [this](uint32_t pc, const Insn &i) { return stops_before(pc, i, false); });
    handler_mode.set_stop_before(
        [this](uint32_t pc, const Insn &i) { return stops_before(pc, i, true); });
  }
  bool stops_before(uint32_t pc, const Insn &i, bool handler) const {
    return counted_engine_runs(pc, i) || (handler && may_return_from_exception(i)) ||
           blocks.holds_breakpoint(pc, i.size);
  }
  void flush() {
    thread_mode.flush();
    handler_mode.flush();
  }

  CpuState state;
  MemoryBus bus;
  BlockCache &blocks;
  // One translation per mode: Handler mode stops before more.
  engine::Translator thread_mode;
  engine::Translator handler_mode;
  uint64_t breakpoints;  // the breakpoint list translated against
};

TranslatorFastEngine::TranslatorFastEngine(MemoryMap &memory, BlockCache &blocks)
    : impl_(std::make_unique<Impl>(memory, blocks)) {}
TranslatorFastEngine::~TranslatorFastEngine() = default;

void TranslatorFastEngine::forget_code() {
  impl_->flush();
}

FastCore::Result TranslatorFastEngine::run(uc_engine *core, uint64_t budget) {
  if (impl_->breakpoints != impl_->blocks.breakpoint_generation()) {
    impl_->breakpoints = impl_->blocks.breakpoint_generation();
    impl_->flush();
  }
  impl_->state = to_cpu_state(read_core_state(core));
  engine::Translator &t = impl_->state.handler_mode() ? impl_->handler_mode : impl_->thread_mode;
  engine::Step last;
  const uint64_t executed = t.run(budget, last);
  // Every stop but the count hands the core back before its instruction (translator.h);
  // the count may end inside an IT block.
  if (executed > 0) write_core_state(core, to_values(impl_->state));
  return {executed, false, last.stop != Stop::None};
}

}  // namespace vboard
