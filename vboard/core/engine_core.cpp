/*
 * Runs the core's instructions on one of three engines that share a memory bus: the interpreter, a
 * translator with direct access to flash and SRAM, or a second translator whose data accesses go
 * through the bus so that they can be watched. run() picks one, and points the bus at the state
 * that engine works on, since privilege checks and access_pc() read it. Calls made from a bus
 * access, such as executed() and request_stop(), are routed by in_translator. Settings are passed
 * on to the engines that use them, so that changing engine between runs keeps them. The register
 * functions at the end map Unicorn's numbers to the state.
 */
#include "engine_core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "memory_map.h"
#include "stm32f103_memory_map.h"
#ifdef VBOARD_HAS_TRANSLATOR
#include "translator.h"
#endif

namespace vboard {
namespace {

using engine::CpuState;
using engine::HostRange;
using engine::Step;
using engine::Stop;

// The CPU's view of the memory map. Flash (at its own address) and SRAM are plain memory the
// translator reaches directly; the rest goes through the memory map's CPU accesses, with the
// privilege the core runs at.
class CpuBus final : public engine::Bus {
 public:
  // The state is held by pointer because run() redirects it for the length of a translator run.
  CpuBus(MemoryMap &memory, const CpuState &state) : memory_(memory), state_(&state) {}
  // The state of the engine running (a translator works on a copy of the core's).
  void set_running_state(const CpuState &state) { state_ = &state; }
  const CpuState &running_state() const { return *state_; }

  bool read(uint32_t address, unsigned size, uint32_t &value) override {
    // The watch comes before the privilege check, so an access that is then refused is shown too.
    if (watch_) watch_(address, size, false);
    if (!state_->privileged() && memory_.privileged_only(address, false)) return false;
    return memory_.cpu_read(address, size, value);
  }
  bool write(uint32_t address, unsigned size, uint32_t value) override {
    if (watch_) watch_(address, size, true);
    if (!state_->privileged() && memory_.privileged_only(address, true)) return false;
    return memory_.cpu_write(address, size, value);
  }
  // For accesses that count as unprivileged whatever mode the core is in, so the state is not
  // consulted.
  bool read_unprivileged(uint32_t address, unsigned size, uint32_t &value) override {
    if (watch_) watch_(address, size, false);
    if (memory_.privileged_only(address, false)) return false;
    return memory_.cpu_read(address, size, value);
  }
  bool write_unprivileged(uint32_t address, unsigned size, uint32_t value) override {
    if (watch_) watch_(address, size, true);
    if (memory_.privileged_only(address, true)) return false;
    return memory_.cpu_write(address, size, value);
  }
  bool fetch(uint32_t address, uint16_t &halfword) override {
    // Fetches are neither shown to the watch nor checked for privilege here. A null pointer means
    // there is no code to run at the address.
    const uint8_t *p = memory_.code_pointer(address, 2);
    if (p == nullptr) return false;
    std::memcpy(&halfword, p, 2);
    return true;
  }
  HostRange code_memory() override {
    return {memory_.flash().data(), FLASH_BASE, static_cast<uint32_t>(memory_.flash().size())};
  }
  HostRange data_memory() override {
    return {memory_.sram().data(), SRAM_BASE, static_cast<uint32_t>(memory_.sram().size())};
  }

  // Empty when nothing watches; set_watch() fills it.
  EngineCore::AccessWatch watch_;

 private:
  MemoryMap &memory_;
  const CpuState *state_;
};

// The same bus with no memory the translator may reach directly, so that every data access
// goes through it (and is watched); code is still translated from flash only.
class WatchedBus final : public engine::Bus {
 public:
  explicit WatchedBus(CpuBus &bus, HostRange code) : bus_(bus), code_(code) {}
  bool read(uint32_t address, unsigned size, uint32_t &value) override {
    return bus_.read(address, size, value);
  }
  bool write(uint32_t address, unsigned size, uint32_t value) override {
    return bus_.write(address, size, value);
  }
  bool read_unprivileged(uint32_t address, unsigned size, uint32_t &value) override {
    return bus_.read_unprivileged(address, size, value);
  }
  bool write_unprivileged(uint32_t address, unsigned size, uint32_t value) override {
    return bus_.write_unprivileged(address, size, value);
  }
  bool fetch(uint32_t address, uint16_t &halfword) override {
    return bus_.fetch(address, halfword);
  }
  // Gives the range of flash without a host pointer, so that data reads from flash cannot bypass
  // the watch.
  HostRange code_memory() override { return {nullptr, code_.base, code_.size}; }

 private:
  CpuBus &bus_;
  HostRange code_;
};

constexpr uint32_t kXpsrThumb = 1U << 24;

}  // namespace

struct EngineCore::Impl {
  Impl(MemoryMap &memory, CpuState &state, bool translate)
      : bus(memory, state), interpreter(state, bus), state(state) {
    // The interpreter keeps decoded instructions of flash, so forget_code() has to drop them when
    // flash changes.
    interpreter.cache_decoding(bus.code_memory());
#ifdef VBOARD_HAS_TRANSLATOR
    // With translation off both translators stay null, and run() tests for that to fall back on
    // the interpreter.
    if (translate) {
      translator = std::make_unique<engine::Translator>(state, bus);
      translator->set_code_memory_only(true);
      watched_bus = std::make_unique<WatchedBus>(bus, bus.code_memory());
      watch_translator = std::make_unique<engine::Translator>(state, *watched_bus);
      watch_translator->set_code_memory_only(true);
    }
#else
    (void)translate;
#endif
  }

  // The interpreter alone: one instruction at a time, the stops as the translator makes them.
  uint64_t interpret(uint64_t count, Step &last) {
    // Cleared at the start, so a stop asked for between runs has no effect on the next one.
    steps = 0;
    stop_requested = false;
    stop_here = false;
    last = Step{};
    bool finishing = false;  // a stop was asked for inside an IT block: run to its end
    // Once finishing, the count no longer limits the run: if the fifth of five instructions asks
    // for a stop with one left in its IT block, that one runs too and the result is 6.
    while (finishing ? state.in_it_block() : steps < count) {
      const uint32_t pc = state.r[15];
      // Asked before the first instruction as well, so a run that starts on a breakpoint returns 0
      // at once; step_over() gets past it. It is not asked while an IT block is being finished.
      if (!finishing && stop_before && state.thumb && stops_before(pc)) {
        last = {Stop::Boundary, pc};
        break;
      }
      last = interpreter.step();
      switch (last.stop) {
        case Stop::None:
          ++steps;
          break;
        case Stop::Svc:
        case Stop::Wfi:
        case Stop::Wfe:
        case Stop::ExceptionReturn:
          // These instructions have completed, so they count. The stops under default return
          // without counting the instruction. Either way the engine's own reason takes precedence
          // over a requested stop.
          ++steps;
          return steps;
        default:
          return steps;
      }
      // Tested before stop_requested, because this kind of stop does not wait for the end of the
      // IT block.
      if (stop_here) {
        last = {Stop::Requested, state.r[15]};
        return steps;
      }
      if (stop_requested && !finishing) {
        finishing = true;
        last = {Stop::Requested, state.r[15]};
      }
    }
    // The steps that finished the block have overwritten `last`, so the reason is put back with
    // the PC reached.
    if (finishing) last = {Stop::Requested, state.r[15]};
    return steps;
  }

  // Whether the run stops before the instruction at `pc`: asked once per flash halfword.
  bool stops_before(uint32_t pc) {
    // For a PC below flash the subtraction wraps to a large offset, so code outside flash has no
    // slot and is asked about each time. In a slot, 1 means run on and 2 means stop.
    const uint32_t offset = pc - FLASH_BASE;
    uint8_t *known = offset < FLASH_SIZE && !fresh_answers ? &stop_answers[offset / 2] : nullptr;
    if (known != nullptr && *known != 0) return *known == 2;
    uint16_t h1 = 0, h2 = 0;
    // When the instruction cannot be fetched the answer is no and is not kept, so that the step
    // itself meets the failure. The second halfword is fetched just for 32-bit instructions, which
    // avoids reading past the end of memory for a 16-bit one.
    if (!bus.fetch(pc, h1) || (engine::is_32bit(h1) && !bus.fetch(pc + 2, h2))) return false;
    const bool stops = stop_before(pc, engine::decode(h1, h2));
    if (known != nullptr) *known = stops ? 2 : 1;
    return stops;
  }
  bool fresh_answers = false;  // run_interpreted(): ask every answer again, keep none
  void forget_answers() {
    std::fill(stop_answers.begin(), stop_answers.end(), 0);
  }

  // The interpreter and translators are built on this bus, so it is declared ahead of them and
  // outlives them.
  CpuBus bus;
  engine::Interpreter interpreter;
  CpuState &state;
#ifdef VBOARD_HAS_TRANSLATOR
  // The translator, and the one that runs while watching: every data access on the bus.
  std::unique_ptr<engine::Translator> translator;
  std::unique_ptr<WatchedBus> watched_bus;
  std::unique_ptr<engine::Translator> watch_translator;
  // Null when translation is off, so callers check `translator` or in_translator first. The choice
  // is made afresh at each call, so the watch must not be switched on or off during a run.
  engine::Translator *active() const {
    return watching ? watch_translator.get() : translator.get();
  }
  // Applies a setting to both translators, including the idle one, which may be picked for the
  // next run. Does nothing when translation is off.
  template <typename F>
  void each_translator(F f) {
    if (translator) f(*translator);
    if (watch_translator) f(*watch_translator);
  }
#endif
  StopBefore stop_before;
  std::vector<uint8_t> stop_answers = std::vector<uint8_t>(FLASH_SIZE / 2, 0);  // 0: not asked
  bool watching = false;
  bool in_translator = false;  // a translator run is in progress
  // Also what executed() reports. It grows after an instruction completes, so during a bus access
  // it does not yet include the accessing one.
  uint64_t steps = 0;          // of the interpreter's run in progress
  bool stop_requested = false;
  bool stop_here = false;  // even inside an IT block
};

EngineCore::EngineCore(MemoryMap &memory, bool translate)
    : impl_(std::make_unique<Impl>(memory, state_, translate)) {}
// Defined here because Impl is incomplete in the header, and unique_ptr needs the full type to
// delete it.
EngineCore::~EngineCore() = default;

uint64_t EngineCore::run(uint64_t count, Step &last) {
#ifdef VBOARD_HAS_TRANSLATOR
  if (impl_->translator) {
    impl_->in_translator = true;
    // The translator works on its own copy of the registers; without this the bus would judge
    // privilege by the state from before the run.
    impl_->bus.set_running_state(impl_->active()->running_state());
    const uint64_t done = impl_->active()->run(count, last);
    // Back to the core's state, which the interpreter works on directly.
    impl_->bus.set_running_state(state_);
    impl_->in_translator = false;
    return done;
  }
#endif
  return impl_->interpret(count, last);
}

uint64_t EngineCore::step_over(Step &last) {
  // With no function set, interpret() skips the boundary test, and so the kept answers are neither
  // used nor changed. The translators keep their own copy of the function throughout.
  const StopBefore keep = std::move(impl_->stop_before);
  impl_->stop_before = nullptr;
  const uint64_t done = impl_->interpret(1, last);
  impl_->stop_before = keep;
  return done;
}

uint64_t EngineCore::run_interpreted(uint64_t count, Step &last) {
  // Makes stops_before() pass over its table both ways: old answers are not used and new ones are
  // not stored, so later interpreter runs find it as it was.
  impl_->fresh_answers = true;
  const uint64_t done = impl_->interpret(count, last);
  impl_->fresh_answers = false;
#ifdef VBOARD_HAS_TRANSLATOR
  // The interpreter kept the event register (SEV, WFE): the translators take it on.
  const bool event = impl_->interpreter.event_register();
  impl_->each_translator([&](engine::Translator &t) { t.set_event_register(event); });
#endif
  return done;
}

uint64_t EngineCore::executed() const {
#ifdef VBOARD_HAS_TRANSLATOR
  if (impl_->in_translator) return impl_->active()->executed();
#endif
  return impl_->steps;
}

void EngineCore::request_stop() {
#ifdef VBOARD_HAS_TRANSLATOR
  if (impl_->in_translator) {
    impl_->active()->request_stop();
    return;
  }
#endif
  // Seen by interpret() after the current instruction, and then held until the IT block ends.
  impl_->stop_requested = true;
}

void EngineCore::stop_after_this_instruction() {
#ifdef VBOARD_HAS_TRANSLATOR
  if (impl_->in_translator) {
    // The false asks for the stop without running on to the end of an IT block, as stop_here does
    // for the interpreter.
    impl_->active()->request_stop(false);
    return;
  }
#endif
  impl_->stop_here = true;
}

void EngineCore::set_stop_before(StopBefore stop_before) {
  impl_->stop_before = stop_before;
  // The kept answers came from the previous function.
  impl_->forget_answers();
#ifdef VBOARD_HAS_TRANSLATOR
  impl_->each_translator([&](engine::Translator &t) { t.set_stop_before(stop_before); });
#endif
}

void EngineCore::set_branch_reports(StopBefore reports, ReportBranch report) {
#ifdef VBOARD_HAS_TRANSLATOR
  impl_->each_translator([&](engine::Translator &t) { t.set_branch_reports(reports, report); });
#else
  (void)reports;
  (void)report;
#endif
}

// Drops what was derived from the code: the stop answers, the decoded instructions and the
// translated blocks. Needed after flash contents change as well as after a stop changes, or the
// engines would go on running the old code.
void EngineCore::forget_code() {
  impl_->forget_answers();
  impl_->interpreter.forget_decoded();
#ifdef VBOARD_HAS_TRANSLATOR
  impl_->each_translator([](engine::Translator &t) { t.flush(); });
#endif
}

uint64_t EngineCore::translated_blocks() const {
  uint64_t blocks = 0;
#ifdef VBOARD_HAS_TRANSLATOR
  // Both translators are summed, so code run with and without a watch is counted once for each.
  impl_->each_translator([&](const engine::Translator &t) { blocks += t.translated_blocks(); });
#endif
  return blocks;
}

void EngineCore::set_coverage(const engine::CoverageTables *tables) {
  impl_->interpreter.set_coverage(tables);
#ifdef VBOARD_HAS_TRANSLATOR
  impl_->each_translator([&](engine::Translator &t) { t.set_coverage(tables); });
#endif
}

void EngineCore::set_traps(engine::Traps traps) {
  impl_->interpreter.set_traps(traps);
#ifdef VBOARD_HAS_TRANSLATOR
  impl_->each_translator([&](engine::Translator &t) { t.set_traps(traps); });
#endif
}

bool EngineCore::event_register() const {
#ifdef VBOARD_HAS_TRANSLATOR
  // The translators' copy is the current one here, since run_interpreted() hands the interpreter's
  // over when it ends.
  if (impl_->translator) return impl_->active()->event_register();
#endif
  return impl_->interpreter.event_register();
}

void EngineCore::set_event_register(bool on) {
  // Set in each engine, so that a pending event is not lost when the next run uses another one.
  impl_->interpreter.set_event_register(on);
#ifdef VBOARD_HAS_TRANSLATOR
  impl_->each_translator([&](engine::Translator &t) { t.set_event_register(on); });
#endif
}

void EngineCore::set_watch(AccessWatch on_access) {
  // Read before the move, which leaves the function in an unspecified state. An empty function
  // turns watching off, and the next run uses the direct translator again.
  impl_->watching = static_cast<bool>(on_access);
  impl_->bus.watch_ = std::move(on_access);
}

// ---- registers ----

namespace {

// r[13] holds the stack pointer in use and other_sp the one that is not, so which is MSP depends
// on using_psp().
uint32_t main_sp(const CpuState &s) {
  return s.using_psp() ? s.other_sp : s.r[13];
}
uint32_t process_sp(const CpuState &s) {
  return s.using_psp() ? s.r[13] : s.other_sp;
}
// After a change of the mode or of CONTROL.SPSEL: the stack pointers where they now belong.
void place_stack_pointers(CpuState &s, uint32_t msp, uint32_t psp) {
  // Needs the new mode already in `s`, and both values read before the change. With MSP 0x20001000
  // and PSP 0x20002000, switching to PSP leaves 0x20002000 in r[13] and 0x20001000 in other_sp.
  s.r[13] = s.using_psp() ? psp : msp;
  s.other_sp = s.using_psp() ? msp : psp;
}

}  // namespace

uint32_t EngineCore::access_pc() const {
  // state_ would be stale during a translator run, so the PC comes from the state the bus is
  // using.
  return impl_->bus.running_state().r[15];
}

uint32_t EngineCore::reg(int r) const {
  const CpuState &s = state_;
  // Relies on Unicorn numbering R0 to R12 consecutively.
  if (r >= UC_ARM_REG_R0 && r <= UC_ARM_REG_R12) return s.r[r - UC_ARM_REG_R0];
  switch (r) {
    case UC_ARM_REG_SP:
      return s.r[13];
    case UC_ARM_REG_LR:
      return s.r[14];
    case UC_ARM_REG_PC:
      return s.r[15];
    case UC_ARM_REG_XPSR:
      return s.xpsr();
    case UC_ARM_REG_APSR:
      return s.apsr();
    case UC_ARM_REG_MSP:
      return main_sp(s);
    case UC_ARM_REG_PSP:
      return process_sp(s);
    case UC_ARM_REG_PRIMASK:
      return s.primask ? 1U : 0U;
    case UC_ARM_REG_BASEPRI:
    case UC_ARM_REG_BASEPRI_MAX:
      return s.basepri;
    case UC_ARM_REG_FAULTMASK:
      return s.faultmask ? 1U : 0U;
    case UC_ARM_REG_CONTROL:
      return s.control;
    default:
      // Registers not listed read as 0, and set_reg() ignores writes to them.
      return 0;
  }
}

void EngineCore::set_reg(int r, uint32_t v) {
  CpuState &s = state_;
  if (r >= UC_ARM_REG_R0 && r <= UC_ARM_REG_R12) {
    s.r[r - UC_ARM_REG_R0] = v;
    return;
  }
  // Taken before the switch, because writing XPSR or CONTROL can change which pointer r[13] stands
  // for.
  const uint32_t msp = main_sp(s);
  const uint32_t psp = process_sp(s);
  switch (r) {
    case UC_ARM_REG_SP:
      s.r[13] = v;
      return;
    case UC_ARM_REG_LR:
      s.r[14] = v;
      return;
    case UC_ARM_REG_PC:
      // As on the board's other engine: a written PC runs Thumb code.
      s.r[15] = v & ~1U;
      s.thumb = true;
      return;
    case UC_ARM_REG_APSR:
      s.set_apsr(v);
      return;
    case UC_ARM_REG_XPSR:
      s.set_apsr(v);
      // xPSR holds the IT state in two pieces: bits 26:25 are its low two bits and bits 15:10 its
      // upper six. A value of 0x01000800 gives 2 from the upper piece, shifted to 0x08: one
      // instruction left, with condition EQ.
      s.itstate = static_cast<uint8_t>(((v >> 25) & 3U) | (((v >> 10) & 0x3FU) << 2));
      s.thumb = (v & kXpsrThumb) != 0;
      s.ipsr = v & 0x1FFU;
      // The new exception number can move the core between handler and thread mode, and with it
      // the stack pointer in use.
      place_stack_pointers(s, msp, psp);
      return;
    case UC_ARM_REG_MSP:
      // Goes through the placement so that the value lands in r[13] or other_sp, whichever is MSP
      // now. The low two bits are cleared, as stack pointers are word-aligned.
      place_stack_pointers(s, v & ~3U, psp);
      return;
    case UC_ARM_REG_PSP:
      place_stack_pointers(s, msp, v & ~3U);
      return;
    case UC_ARM_REG_PRIMASK:
      s.primask = (v & 1U) != 0;
      return;
    case UC_ARM_REG_BASEPRI:
    case UC_ARM_REG_BASEPRI_MAX:
      // Both names store the value as given; the rule that BASEPRI_MAX can only raise the masking
      // belongs to the MSR instruction and is not applied here.
      s.basepri = static_cast<uint8_t>(v);
      return;
    case UC_ARM_REG_FAULTMASK:
      s.faultmask = (v & 1U) != 0;
      return;
    case UC_ARM_REG_CONTROL:
      // Keeps the privilege bit and the stack selection bit; the latter may swap the pointers,
      // hence the placement that follows.
      s.control = static_cast<uint8_t>(v & 3U);
      place_stack_pointers(s, msp, psp);
      return;
    default:
      return;
  }
}

}  // namespace vboard
