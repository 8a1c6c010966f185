#include "board_impl.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <elf.h>

#include "core_registers.h"
#include "stm32f103_core_registers.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

// Unicorn's CPU exception numbers (QEMU's EXCP_*) that reach the interrupt hook.
constexpr uint32_t kExcpUndef = 1;
constexpr uint32_t kExcpSvc = 2;
constexpr uint32_t kExcpPrefetchAbort = 3;
constexpr uint32_t kExcpDataAbort = 4;
constexpr uint32_t kExcpBkpt = 7;
constexpr uint32_t kExcpExceptionExit = 8;
constexpr uint32_t kExcpNoCoprocessor = 17;
constexpr uint32_t kExcpInvalidState = 18;
constexpr uint32_t kExcpUnaligned = 22;

constexpr uint64_t kMaxChunk = uint64_t{1} << 30;
constexpr uint32_t kPrivatePeripheralBus = 0xE0000000U;

constexpr uint32_t kXpsrThumb = 1U << 24;
constexpr uint32_t kXpsrRealigned = 1U << 9;  // stacked xPSR: frame was padded by 4 bytes
constexpr uint32_t kXpsrFlags = 0xF8000000U;
constexpr uint32_t kControlNpriv = 1;
constexpr uint32_t kControlSpsel = 2;
constexpr uint32_t kExcReturnHandler = 0xFFFFFFF1U;
constexpr uint32_t kExcReturnThreadMsp = 0xFFFFFFF9U;
constexpr uint32_t kExcReturnThreadPsp = 0xFFFFFFFDU;
constexpr int kFrameRegs[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                              UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};

void hook_block(uc_engine *, uint64_t address, uint32_t size, void *user) {
  static_cast<BoardImpl *>(user)->on_block(static_cast<uint32_t>(address), size);
}
void hook_code(uc_engine *, uint64_t address, uint32_t, void *user) {
  static_cast<BoardImpl *>(user)->on_instruction(static_cast<uint32_t>(address));
}
void hook_interrupt(uc_engine *, uint32_t intno, void *user) {
  static_cast<BoardImpl *>(user)->on_interrupt(intno);
}
bool hook_invalid(uc_engine *, uc_mem_type type, uint64_t address, int, int64_t, void *user) {
  return static_cast<BoardImpl *>(user)->on_invalid_memory(type, static_cast<uint32_t>(address));
}

std::string hex(uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex;
  s.width(8);
  s.fill('0');
  s << v;
  return s.str();
}

}  // namespace

// A Cortex-M3 engine with the board's hooks. Every hook an engine ever has is added here,
// before it translates anything: Unicorn does not take hooks added or deleted later into
// code it translated and chained before (and crashes patching such chains).
uc_engine *BoardImpl::open_core_engine() {
  uc_engine *uc = nullptr;
  if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc) !=
          UC_ERR_OK ||
      uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M3) != UC_ERR_OK ||
      uc_ctl_exits_enable(uc) != UC_ERR_OK) {
    if (uc != nullptr) uc_close(uc);
    throw std::runtime_error("unicorn: cannot open a Cortex-M3 engine");
  }
  uc_hook hook = 0;
  uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(hook_block), this, 1, 0);
  uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(hook_code), this, 1, 0);
  uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(hook_interrupt), this, 1, 0);
  uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(hook_invalid), this, 1, 0);
  return uc;
}

BoardImpl::BoardImpl(BoardOptions options) : options_(std::move(options)) {
  counted_engine_ = open_core_engine();
  uc_ = counted_engine_;
  mem_ = std::make_unique<MemoryMap>(uc_, scs_);
  constexpr uint16_t kClrex[] = {0xF3BF, 0x8F2F};
  mem_->write(kClearMonitorAt, kClrex, sizeof kClrex);
  blocks_ = std::make_unique<BlockCache>(*mem_);
  if (options_.coverage || options_.profile) coverage_ = std::make_unique<CoverageRecorder>();
  if (options_.profile) {
    profile_ = std::make_unique<ProfileRecorder>();
    profile_hits_offset_.assign(FLASH_SIZE / 2, 0);
  }
#ifdef VBOARD_HAS_TRANSLATOR
  const bool own_engine = options_.fast_engine == BoardOptions::FastEngineKind::Translator;
#else
  const bool own_engine = false;  // the interpreter alone would be far slower than Unicorn
#endif
  if (own_engine) {
    // The project's own engine: translated with the fast engine, interpreted without.
    own_ = std::make_unique<EngineCore>(*mem_, !options_.counted_engine_only);
    own_->set_stop_before(
        [this](uint32_t pc, const engine::Insn &insn) { return own_stops_before(pc, insn); });
    if (profile_) {
      // The profile's calls and returns reported from translated code, counted to the
      // instruction (board_engine_run.cpp).
      own_->set_branch_reports(
          [this](uint32_t pc, const engine::Insn &insn) { return own_reports(pc, insn); },
          [this](engine::BranchKind kind, uint32_t site, uint32_t to, uint32_t next,
                 uint64_t executed) {
            note_branch(kind, site, to, next, instructions_ + executed);
          });
    }
    if (coverage_) {
      coverage_tables_ = coverage_->tables();
      own_->set_coverage(&coverage_tables_);
    }
  } else if (coverage_) {
    coverage_feed_ = std::make_unique<CoverageFeed>(*coverage_, *mem_, false);
  }
  if (!own_ && !options_.counted_engine_only) {
    fast_ = std::make_unique<FastEngine>(*mem_, *blocks_, coverage_.get());
  }
  if (!own_) {
    mem_->on_core_access = [this] {
      ++register_accesses_;
      // A block that reaches register space runs on the counted engine from then on.
      if (fast_ && running_) blocks_->require_counted_engine(block_start_);
    };
  }
  reset(ResetKind::PowerOn);
}

BoardImpl::~BoardImpl() {
  fast_.reset();
  own_.reset();
  if (watch_engine_ != nullptr) mem_->forget_engine(watch_engine_);
  mem_.reset();
  if (watch_engine_ != nullptr) uc_close(watch_engine_);
  uc_close(counted_engine_);
}

uint32_t BoardImpl::reg(int r) const {
  if (own_) return own_->reg(r);
  return read_core_register(uc_, r);
}

void BoardImpl::set_reg(int r, uint32_t v) {
  if (own_) return own_->set_reg(r, v);
  if (r == UC_ARM_REG_PC) v |= 1U;  // Unicorn takes the Thumb state from bit 0
  write_core_register(uc_, r, v);
}

// ---- time ----

uint64_t BoardImpl::cycle_count() const {
  if (!running_) return cycles_;
  return cycles_ + (own_ ? own_->executed() : executed_at_pc());
}

// Every clock this chip can run its core at divides the tick rate, so the conversions are
// a multiplication and a division of 64-bit numbers; the 128-bit forms serve other clocks.
Ticks BoardImpl::slice_ticks_of(uint64_t cycles) const {
  return ticks_per_cycle_ != 0 ? cycles * ticks_per_cycle_ : cycles_to_ticks(cycles, slice_hz_);
}

uint64_t BoardImpl::slice_cycles_lasting(Ticks span) const {
  return ticks_per_cycle_ != 0 ? (span + ticks_per_cycle_ - 1) / ticks_per_cycle_
                               : ticks_to_cycles_ceil(span, slice_hz_);
}

Ticks BoardImpl::now() const {
  return slice_ticks_ + slice_ticks_of(cycle_count() - slice_cycle_);
}

void BoardImpl::rebase_time() {
  const Ticks t = now();
  slice_cycle_ = cycle_count();
  slice_ticks_ = t;
  slice_hz_ = clocks_->hz(Clock::Core);
  ticks_per_cycle_ = kTicksPerSecond % slice_hz_ == 0 ? kTicksPerSecond / slice_hz_ : 0;
}

void BoardImpl::clocks_changed() {
  rebase_time();
  request_stop();
  for (Peripheral *p : mem_->peripherals()) p->clocks_changed();
}

void BoardImpl::set_clock_tree(const ClockTree *clocks) {
  clocks_ = clocks != nullptr ? clocks : &default_clocks_;
  clocks_changed();
}

// Asked during an access of the running core: it stops right after the accessing
// instruction, or after the IT block that holds it (neither engine stops inside one).
// Unicorn cannot stop cleanly inside the access itself (the PC would stay on the accessing
// instruction, which would run again), so its instruction hook stops before the next one.
void BoardImpl::request_stop() {
  if (!running_) return;
  if (own_) {
    own_->request_stop();
  } else {
    stop_after_access_ = true;
  }
}

EventId BoardImpl::schedule_at(Ticks at, std::function<void()> action) {
  return schedule_owned(nullptr, at, std::move(action));
}

EventId BoardImpl::schedule_owned(const Peripheral *owner, Ticks at, std::function<void()> action) {
  const EventId id = events_.schedule(at, std::move(action), owner);
  if (running_ && at < chunk_end_ticks_) {
    request_stop();
  }
  return id;
}

void BoardImpl::set_irq_pending(int irq) {
  exc_.set_pending(kFirstIrq + irq, true);
  note_new_pending();
  request_stop();
}

void BoardImpl::clear_irq_pending(int irq) {
  exc_.set_pending(kFirstIrq + irq, false);
  note_new_pending();
}

void BoardImpl::set_irq_level(int irq, bool high) {
  if (exc_.level(kFirstIrq + irq) == high) return;
  exc_.set_level(kFirstIrq + irq, high);
  note_new_pending();
  if (high) request_stop();
}

void BoardImpl::exception_state_changed() {
  note_new_pending();
  request_stop();
}

// With SCR.SEVONPEND, an exception that goes from inactive to pending sets the event
// register, whether it is enabled and unmasked or not. Called wherever pending bits change.
void BoardImpl::note_new_pending() {
  uint64_t pending = 0;
  for (int n = 1; n < kExceptionCount; ++n) {
    if (exc_.pending(n) && !exc_.active(n)) pending |= uint64_t{1} << n;
  }
  if ((pending & ~pending_seen_) != 0) {
    const uint32_t scr = scs_.read(SCB_BASE - SCS_BASE + offsetof(SCB_Type, SCR), 4);
    if ((scr & SCB_SCR_SEVONPEND) != 0) {
      event_ = true;
      if (own_ && running_) own_->set_event_register(true);
    }
  }
  pending_seen_ = pending;
}

// Bus masters (DMA) reach the memories and the peripheral windows, not the core's private
// peripheral bus; and they cannot write flash (or its alias at 0) without the programming
// sequence: the flash interface answers such a write with an error.
bool BoardImpl::bus_read(uint32_t address, void *out, size_t len) {
  return address < kPrivatePeripheralBus && mem_->read(address, out, len);
}

bool BoardImpl::bus_write(uint32_t address, const void *in, size_t len) {
  const auto in_flash = [&](uint32_t base) {
    return address - base < FLASH_SIZE || (address < base && base - address < len);
  };
  if (address >= kPrivatePeripheralBus || in_flash(0) || in_flash(FLASH_BASE)) return false;
  const uint32_t offset = address - SRAM_BASE;
  if (offset >= SRAM_SIZE || len > SRAM_SIZE - offset) {
    if (address < PERIPH_BASE) ++memory_bus_writes_;  // peripheral windows count their own
    return mem_->write(address, in, len);
  }
  if (sram_hashed_) rehash_sram_words(offset, len, false);
  const bool written = mem_->write(address, in, len);
  if (sram_hashed_) rehash_sram_words(offset, len, true);
  return written;
}

void BoardImpl::request_system_reset() {
  reset_requested_ = true;
  request_stop();
}

// ---- loading and reset ----

bool BoardImpl::load(const ElfImage &image, std::string *error) {
  const auto fail = [error](const std::string &why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (const auto problem = check_board_image(image)) return fail(*problem);
  std::vector<uint8_t> flash(FLASH_SIZE, 0xFF);
  for (const ElfSegment &seg : image.segments()) {
    if (seg.file_size == 0) continue;
    if (seg.load_address < FLASH_BASE || seg.load_address - FLASH_BASE > FLASH_SIZE ||
        FLASH_SIZE - (seg.load_address - FLASH_BASE) < seg.file_size) {
      return fail(image.path() + ": segment at " + hex(seg.load_address) + " (" +
                  std::to_string(seg.file_size) + " bytes) does not fit in flash");
    }
    std::memcpy(&flash[seg.load_address - FLASH_BASE], seg.bytes.data(), seg.file_size);
  }
  // The engine keeps the host pointer of the flash mapping: copy into it, not a new buffer.
  std::copy(flash.begin(), flash.end(), mem_->flash().begin());
  mem_->invalidate_code(0, FLASH_SIZE);
  mem_->invalidate_code(FLASH_BASE, FLASH_BASE + FLASH_SIZE);
  image_ = image;
  function_starts_.clear();
  for (const ElfSymbol &sym : image.symbols()) {
    if (sym.type == STT_FUNC && sym.size != 0) function_starts_.insert(sym.value & ~1U);
  }
  uint32_t initial_sp = 0;
  mem_->read(0, &initial_sp, sizeof initial_sp);
  stack_.configure(image, initial_sp & ~3U);
  invalidate_code_cache();
  reset(ResetKind::PowerOn);
  return true;
}

void BoardImpl::fill_ram_with_garbage(uint32_t seed) {
  stack_.invalidate();
  uint64_t x = seed;
  for (uint8_t &b : mem_->sram()) {  // splitmix64, one byte per step
    x += 0x9E3779B97F4A7C15ULL;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    b = static_cast<uint8_t>(z ^ (z >> 31));
  }
}

void BoardImpl::reset(ResetKind kind) {
  events_.clear();
  exc_.reset();
  scs_.reset();
  if (kind == ResetKind::PowerOn) {
    std::fill(mem_->sram().begin(), mem_->sram().end(), 0);
    stack_.paint(mem_->sram());
    entries_.fill(0);
  }
  mem_->reset_storage(kind);
  for (Peripheral *p : mem_->peripherals()) p->reset(kind);
  // The models reset in address order, the clock controller among them: every model reads
  // the clocks again once all of them are back, whichever came first.
  for (Peripheral *p : mem_->peripherals()) p->clocks_changed();
  frames_.clear();
  ipsr_ = 0;
  sleep_ = Sleep::Awake;
  event_ = false;  // UNKNOWN after reset in the architecture; clear here
  sev_in_block_ = false;
  pending_seen_ = 0;
  reset_requested_ = false;
  stop_ = {};
  rebase_time();

  if (own_) own_->clear_state();
  for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) set_reg(r, 0);
  set_reg(UC_ARM_REG_CONTROL, 0);
  set_reg(UC_ARM_REG_XPSR, kXpsrThumb);
  set_reg(UC_ARM_REG_PRIMASK, 0);
  set_reg(UC_ARM_REG_FAULTMASK, 0);
  set_reg(UC_ARM_REG_BASEPRI, 0);
  set_reg(UC_ARM_REG_PSP, 0);
  set_reg(UC_ARM_REG_LR, 0xFFFFFFFFU);
  // Boot from flash: the table is read through the alias at 0.
  std::array<uint32_t, 2> vectors{};
  mem_->read(0, vectors.data(), sizeof vectors);
  set_reg(UC_ARM_REG_MSP, vectors[0] & ~3U);
  set_reg(UC_ARM_REG_SP, vectors[0] & ~3U);
  set_reg(UC_ARM_REG_PC, vectors[1] & ~1U);
  if (profile_) profile_->reset(vectors[1] & ~1U, instructions_);
  if (image_ && ((vectors[1] & 1U) == 0 || mem_->code_pointer(vectors[1] & ~1U, 2) == nullptr)) {
    stop_ = {StopKind::InvalidImage, kReset, "Reset", 0,
             "invalid image: the reset vector " + hex(vectors[1]) + " is not Thumb code in memory"};
  }
}

// ---- running ----

void BoardImpl::run_for(Ticks span) {
  run_loop(now() + span);
}

void BoardImpl::halt_for(Ticks span) {
  const Ticks end = now() + span;
  const bool skip = options_.skip_repeated_halted_time;
  if (skip) begin_halted_skip();
  while (!stopped()) {
    const auto next = events_.next_time();
    if (!next || *next > end) break;
    if (*next > now()) {
      slice_ticks_ = *next;
      slice_cycle_ = cycles_;
    }
    events_.run_one_due(now());
    if (!skip || stopped()) continue;
    // A quiet point: every event of this instant has run.
    if (const auto after = events_.next_time(); !after || *after > now()) at_quiet_point(end);
  }
  sram_hashed_ = false;
  if (end > now()) {
    slice_ticks_ = end;
    slice_cycle_ = cycles_;
  }
}

void BoardImpl::run_due_events() {
  while (events_.run_one_due(now())) {
  }
}

int BoardImpl::execution_priority() const {
  return exc_.execution_priority(reg(UC_ARM_REG_PRIMASK) != 0, reg(UC_ARM_REG_FAULTMASK) != 0,
                                 static_cast<uint8_t>(reg(UC_ARM_REG_BASEPRI)));
}

bool BoardImpl::take_pending_exceptions() {
  for (int guard = 0; guard < kExceptionCount && !stopped(); ++guard) {
    const int n = exc_.highest_pending();
    if (n == 0) break;
    const int prio = execution_priority();
    if (!exc_.preempts(n, prio)) {
      // WFI wakes on a pending interrupt whose priority is above the active ones, even
      // while PRIMASK masks it; WFE does not.
      if (sleep_ == Sleep::UntilInterrupt &&
          exc_.preempts(n, exc_.execution_priority(false, false, 0)))
        sleep_ = Sleep::Awake;
      break;
    }
    sleep_ = Sleep::Awake;
    if (!enter_exception(n)) return false;
  }
  // WFE also ends on an event, which it consumes.
  if (sleep_ == Sleep::UntilEvent && event_) {
    event_ = false;
    sleep_ = Sleep::Awake;
  }
  return !stopped();
}

void BoardImpl::account_systick(uint64_t from_cycle) {
  if (const auto z = scs_.systick().next_zero(from_cycle);
      z && *z <= cycles_ && scs_.systick().exception_enabled()) {
    exc_.set_pending(kSysTick, true);
    note_new_pending();
  }
}

void BoardImpl::run_loop(Ticks end) {
  debug_halt_ = {};
  watch_hit_.reset();
  while (!stopped() && !debug_halted()) {
    run_due_events();
    if (stopped() || now() >= end) break;
    if (instruction_limit_ && instructions_ >= *instruction_limit_) break;
    if (!take_pending_exceptions() || debug_halted()) break;

    Ticks target = end;
    if (const auto t = events_.next_time()) target = std::min(target, *t);
    uint64_t count = slice_cycle_ + slice_cycles_lasting(target - slice_ticks_) - cycles_;
    if (const auto z = scs_.systick().next_zero(cycles_)) count = std::min(count, *z - cycles_);
    if (instruction_limit_ && sleep_ == Sleep::Awake) {
      count = std::min(count, *instruction_limit_ - instructions_);
    }
    count = std::clamp<uint64_t>(count, 1, kMaxChunk);
    chunk_end_ticks_ = target;

    const uint64_t before = cycles_;
    if (sleep_ != Sleep::Awake) {
      cycles_ += count;  // the clock runs, no instruction executes
    } else if (fast_engine_may_run(count)) {
      execute_fast(count);
    } else {
      execute(count);
    }
    account_systick(before);
    if (reset_requested_) reset(ResetKind::System);
    if (instruction_limit_ && reg(UC_ARM_REG_PC) == kCallTrap) break;
  }
}

uint64_t BoardImpl::executed_at_pc() const {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  if (pc >= block_start_ && pc - block_start_ < block_size_) {
    if (const uint8_t *code = mem_->code_pointer(block_start_, block_size_)) {
      return executed_before_block_ + thumb_count(code, block_size_, pc - block_start_);
    }
  }
  return executed_in_chunk_;
}

void BoardImpl::on_block(uint32_t address, uint32_t size) {
  if (clearing_monitor_) return;
  if (heading_into_it_block_ && *heading_to_breakpoint_ - block_start_ < block_size_) {
    // The block before ended without the instruction hook seeing the breakpoint inside its
    // IT block or one after it there: their conditions failed (the hook comes only for
    // those that pass), so nothing changed since the breakpoint. Back to it.
    debug_halt_ = {DebugHalt::Reason::Breakpoint, *heading_to_breakpoint_, WatchKind::Write};
    heading_into_it_block_ = false;
    back_to_breakpoint_ = true;
    stop_requested_ = true;
    stop_before_block();
    return;
  }
  if (coverage_feed_) coverage_feed_->block(uc_, address, size);
  // The IT state here: the run's at its first block; after a block that ran on into this
  // one, what that block left (a block ends inside an IT block only so); else none, as
  // only the last instruction of an IT block may branch.
  uint8_t it = 0;
  if (first_block_of_run_) {
    it = run_it_;
  } else if (address == block_start_ + block_size_ && (block_it_ != 0 || block_holds_it_)) {
    if (const uint8_t *code = mem_->code_pointer(block_start_, block_size_)) {
      it = thumb_it_state_at(code, block_size_, block_size_, block_it_);
    }
  }
  first_block_of_run_ = false;
  block_it_ = it;
  block_code_ = mem_->code_pointer(address, size);
  if (address - SRAM_BASE < SRAM_SIZE) {
    mem_->note_code_in_sram();
    if (block_code_ != nullptr) sram_block_code_.assign(block_code_, block_code_ + size);
  } else {
    sram_block_code_.clear();
  }
  if (sev_in_block_) event_ = true;  // the block before ran to its end, its SEV included
  executed_before_block_ = executed_in_chunk_;
  block_start_ = address;
  block_size_ = size;
  const BlockInfo &info = blocks_->info(address, size);
  block_holds_it_ = info.holds_it;
  executed_in_chunk_ += info.count;
  sev_in_block_ = info.sends_event;
  // A loop onto itself that holds a breakpoint runs (and stops at the breakpoint).
  const bool spin = info.spin && !blocks_->holds_breakpoint(address, size);
  // A block that starts inside an IT block (Unicorn ends its blocks at 1 KB boundaries,
  // an IT block's among them) is no boundary the board stops at: a stop asked for here
  // comes at the IT block's end, where the instruction hook makes it.
  const bool inside_it = block_it_ != 0;
  if ((stop_at_next_block_ || stop_after_access_) && inside_it) {
    stop_at_next_block_ = false;
    stop_after_access_ = true;
  } else if (stop_at_next_block_ || stop_after_access_) {
    // Something asked the core to look at its exceptions or its deadline again, or the
    // block before unmasked exceptions: stop at this instruction boundary.
    stop_at_next_block_ = false;
    stop_after_access_ = false;
    stop_requested_ = true;
    stop_before_block();
    return;
  }
  // (A block the chunk's count ends before runs nothing: the core stops there anyway.)
  const auto breakpoint =
      executed_before_block_ < chunk_count_ ? breakpoint_in_block(address, size) : std::nullopt;
  if (breakpoint) {
    if (*breakpoint == address) {
      debug_halt_ = {DebugHalt::Reason::Breakpoint, address, WatchKind::Write};
      stop_requested_ = true;
      stop_before_block();
      return;
    }
    if (heading_to_breakpoint_ != breakpoint) {
      // The block holds a breakpoint past its start: stop before it, and run on in exact
      // steps as far as the breakpoint.
      breakpoint_ahead_ = breakpoint;
      stop_before_block();
      return;
    }
  }
  if (!ending_block_ && executed_in_chunk_ > chunk_count_ && !spin) {
    // Unicorn's counter would stop late in this block (see thumb_countable): stop before it
    // (or at the end of the IT block it starts in), and run on in exact steps.
    crossing_ = true;
    if (inside_it) {
      stop_after_access_ = true;
      return;
    }
    stop_before_block();
    return;
  }
  stop_at_next_block_ = info.may_unmask;
  if (spin) {
    // A branch to itself never leaves: only an interrupt gets out, so the time to the next
    // event is skipped; where none can preempt it, the firmware has stopped.
    cause_ = spin_is_final() ? Cause::Spin : Cause::Idle;
    stop_before_block();
    return;
  }
  if (fast_ && !watching()) {
    const uint64_t at = instructions_ + executed_before_block_;
    if (blocks_->needs_counted_engine(address) || info.may_unmask || info.has_hint ||
        info.ends_inside_it || blocks_->holds_breakpoint(address, size)) {
      counted_until_ = std::max(counted_until_, at + kCountedStretch);
    } else if (at >= counted_until_ && chunk_count_ - executed_before_block_ >= kMinFastRun &&
               !inside_it) {
      stop_requested_ = true;  // hand the core back to the fast engine at this block
      stop_before_block();
    }
  }
}

// A stop from the block hook keeps the block from running; but when Unicorn's counter runs
// and the block was reached by a chained direct jump, the PC it leaves behind is the jump's
// own address. The PC is put right after the run.
void BoardImpl::stop_before_block() {
  stopped_before_block_ = true;
  sev_in_block_ = false;
  if (coverage_feed_) coverage_feed_->cancel();
  uc_emu_stop(uc_);
}

// Unicorn's instruction hook. A store that changed an instruction ahead in the running SRAM
// block stops the core before it (Unicorn would run the instruction it translated). After an
// access that asked for a stop, the core stops before the next instruction outside an IT
// block (Unicorn's counter cannot end a run inside one).
void BoardImpl::on_instruction(uint32_t address) {
  if (clearing_monitor_) return;
  if (heading_into_it_block_ && address - block_start_ < block_size_ &&
      address >= *heading_to_breakpoint_) {
    halt_at_breakpoint_in_it_block();  // at it, or past it with nothing changed since
    return;
  }
  keep_registers_before_load(address);
  if (!sram_block_code_.empty() && code_changed_at(address)) {
    code_changed_ = true;
    stop_requested_ = true;
    uc_emu_stop(uc_);
    return;
  }
  if (!stop_after_access_ || inside_it_block(address)) return;
  stop_after_access_ = false;
  stop_requested_ = true;
  uc_emu_stop(uc_);
}

// A breakpoint inside an IT block, at the hook of its instruction (or of the first after it
// that passes its condition, all between having failed theirs): Unicorn stops a run only at
// the end of an IT block, running the instructions after a stop in the hook up to there.
// The state here is kept and put back after the run, unless one of those reached register
// space (which cannot be undone): then the core halts right after the IT block.
void BoardImpl::halt_at_breakpoint_in_it_block() {
  debug_halt_ = {DebugHalt::Reason::Breakpoint, *heading_to_breakpoint_, WatchKind::Write};
  heading_into_it_block_ = false;
  at_breakpoint_.core = read_core_state(uc_);
  at_breakpoint_.sram = mem_->sram();
  at_breakpoint_.register_accesses = register_accesses_;
  at_breakpoint_.kept = true;
  back_to_breakpoint_ = true;
  stop_requested_ = true;
  uc_emu_stop(uc_);
}

// After a run that halted at a breakpoint inside an IT block: the core goes back to it.
void BoardImpl::back_to_breakpoint(uint32_t address) {
  back_to_breakpoint_ = false;
  if (at_breakpoint_.kept) {
    at_breakpoint_.kept = false;
    if (at_breakpoint_.register_accesses != register_accesses_) return;
    at_breakpoint_.core.pc |= 1U;  // in Thumb state
    write_core_state(uc_, at_breakpoint_.core);
    std::memcpy(mem_->sram().data(), at_breakpoint_.sram.data(), at_breakpoint_.sram.size());
    if (mem_->code_in_sram()) uc_ctl_remove_cache(uc_, SRAM_BASE, SRAM_BASE + SRAM_SIZE);
  }
  set_reg(UC_ARM_REG_PC, address);
}

// Whether the instruction at `address` ahead of the PC is inside an IT block.
bool BoardImpl::inside_it_block_from_pc(uint32_t address) const {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  const uint8_t *code = mem_->code_pointer(pc, address - pc + 2);
  if (address < pc || code == nullptr) return false;
  const uint8_t it = xpsr_it_state(reg(UC_ARM_REG_XPSR));
  return thumb_it_state_at(code, address - pc + 2, address - pc, it) != 0;
}

// Whether the SRAM at `address` (up to four bytes, within the running block) differs from
// what the block was translated from.
bool BoardImpl::code_changed_at(uint32_t address) const {
  const uint32_t offset = address - block_start_;
  if (offset >= sram_block_code_.size()) return false;
  const size_t len = std::min<size_t>(4, sram_block_code_.size() - offset);
  const uint8_t *now = mem_->code_pointer(address, static_cast<uint32_t>(len));
  return now != nullptr && std::memcmp(now, sram_block_code_.data() + offset, len) != 0;
}

// Before an LDM, POP or LDRD at `address` whose words are not all in SRAM or flash (which
// never fault): keeps the registers it may load.
void BoardImpl::keep_registers_before_load(uint32_t address) {
  const uint32_t at = address - block_start_;
  if (block_code_ == nullptr || at >= block_size_ || block_size_ - at < 2) return;
  uint16_t h = 0;
  std::memcpy(&h, block_code_ + at, 2);
  int base = -1;
  uint32_t count = 0;              // words from the lowest address on
  bool down = false;               // the words end at the base
  int32_t offset = 0;              // LDRD's, from the base
  if ((h & 0xF800U) == 0xC800U) {  // LDM T1
    base = (h >> 8) & 7;
    count = static_cast<uint32_t>(__builtin_popcount(h & 0xFFU));
  } else if ((h & 0xFE00U) == 0xBC00U) {  // POP T1
    base = 13;
    count = static_cast<uint32_t>(__builtin_popcount(h & 0x1FFU));
  } else if (thumb_is_32bit(h)) {
    if (block_size_ - at < 4) return;
    uint16_t h2 = 0;
    std::memcpy(&h2, block_code_ + at + 2, 2);
    if ((h & 0xFFD0U) == 0xE890U || (h & 0xFFD0U) == 0xE910U) {  // LDM(IA/DB) T2, POP T2
      base = h & 0xF;
      count = static_cast<uint32_t>(__builtin_popcount(h2));
      down = (h & 0xFFD0U) == 0xE910U;
    } else if ((h & 0xFE50U) == 0xE850U && (h & 0x0120U) != 0) {  // LDRD (immediate)
      base = h & 0xF;
      count = 2;
      const int32_t imm = 4 * (h2 & 0xFF);
      if ((h & 0x0100U) != 0) offset = (h & 0x0080U) != 0 ? imm : -imm;  // pre-indexed
    }
  }
  if (base < 0 || base == 15) return;  // (LDRD from the PC reads this code's memory)
  const int id = base <= 12 ? UC_ARM_REG_R0 + base : base == 13 ? UC_ARM_REG_SP : UC_ARM_REG_LR;
  const uint32_t value = reg(id);
  const uint32_t first = (down ? value - 4 * count : value) + static_cast<uint32_t>(offset);
  const uint32_t bytes = 4 * count;
  const auto inside = [&](uint32_t start, uint32_t size) {
    return first - start <= size && bytes <= size - (first - start);
  };
  if (inside(SRAM_BASE, SRAM_SIZE) || inside(FLASH_BASE, FLASH_SIZE) || inside(0, FLASH_SIZE)) {
    return;
  }
  for (size_t i = 0; i < 13; ++i) {
    kept_registers_[i] = reg(UC_ARM_REG_R0 + static_cast<int>(i));
  }
  kept_registers_[13] = reg(UC_ARM_REG_LR);
  kept_at_ = address;
}

// The IT state before the instruction at `address` of the block running now or right after
// its end (none elsewhere), from the state the block started with.
uint8_t BoardImpl::it_state_at(uint32_t address) const {
  if (address - block_start_ > block_size_) return 0;
  const uint8_t *code = mem_->code_pointer(block_start_, block_size_);
  if (code == nullptr) return 0;
  return thumb_it_state_at(code, block_size_, address - block_start_, block_it_);
}

// Puts the IT state the board followed to the PC into the xPSR, where Unicorn left none.
void BoardImpl::put_it_state_at_pc() {
  const uint32_t xpsr = reg(UC_ARM_REG_XPSR);
  const uint32_t wanted = (xpsr & ~kXpsrItBits) | xpsr_it_bits(it_state_at(reg(UC_ARM_REG_PC)));
  if (wanted != xpsr) set_reg(UC_ARM_REG_XPSR, wanted);
}

void BoardImpl::on_interrupt(uint32_t intno) {
  cause_ = Cause::Interrupt;
  intno_ = intno;
  uc_emu_stop(uc_);
}

bool BoardImpl::on_invalid_memory(uc_mem_type type, uint32_t address) {
  // Unprivileged code may write STIR while CCR.USERSETMPEND is set: the System Control
  // Space is mapped for the access to go through, and the run stops right after it (the
  // next run starts with it unmapped again).
  if (type == UC_MEM_WRITE_UNMAPPED && address - SCS_BASE < SCS_SIZE &&
      !mem_->privileged_only(address, true)) {
    mem_->set_system_space_mapped(true);
    request_stop();
    return true;
  }
  cause_ = Cause::MemoryFault;
  fault_type_ = type;
  fault_address_ = address;
  return false;
}

// Unicorn's own instruction counter (uc_emu_start's count) keeps the PC exact in memory
// callbacks and stops exactly after `count` instructions. Without it the PC is exact only at
// block starts, and translated blocks made without the counter ignore it later, so every
// chunk runs counted.
void BoardImpl::execute(uint64_t count) {
  if (own_) return execute_own(count);
  // Unprivileged code reaches no register of the System Control Space: Unicorn's engines
  // have it mapped only while the core is privileged (it changes privilege between runs:
  // on exception entry and return, and MSR CONTROL ends the run).
  mem_->set_system_space_mapped(ipsr_ != 0 || (reg(UC_ARM_REG_CONTROL) & kControlNpriv) == 0);
  running_ = true;
  stop_after_access_ = false;
  stop_requested_ = false;
  cause_ = Cause::None;
  block_start_ = 0;
  block_size_ = 0;
  executed_before_block_ = 0;
  executed_in_chunk_ = 0;
  stop_at_next_block_ = false;
  chunk_count_ = count;
  uc_err err = UC_ERR_OK;
  uint64_t done = 0;
  uint64_t ask = count;
  // A chunk that ends inside the block it starts with (the tail after the fast engine, or
  // a short wait for an event) goes to its end in exact steps straight away.
  const BlockInfo *first = blocks_->known(reg(UC_ARM_REG_PC));
  ending_block_ = first != nullptr && first->count > count && !first->spin;
  if (ending_block_) ask = countable_from_pc(count);
  for (;;) {
    crossing_ = false;
    // The end address is ignored: with exits enabled the engine stops at the exits set, and
    // only call() sets one (the return trap), because after every run the engine drops the
    // translation of each exit, which costs about a microsecond per chunk.
    stopped_before_block_ = false;
    breakpoint_ahead_.reset();
    code_changed_ = false;
    run_it_ = xpsr_it_state(reg(UC_ARM_REG_XPSR));
    first_block_of_run_ = true;
    // From inside an IT block (a breakpoint or a fault there) Unicorn's counter, which
    // skips the instructions whose condition fails, cannot be asked for an exact count: the
    // instruction hook stops the run at the IT block's end, and exact steps go on from there.
    if (run_it_ != 0) stop_after_access_ = true;
    err = uc_emu_start(uc_, reg(UC_ARM_REG_PC) | 1U, 0, 0, ask);
    // The counter may end the run inside a block, or right after the hook at its start.
    if (coverage_feed_) coverage_feed_->end(uc_, reg(UC_ARM_REG_PC), false);
    if (stopped_before_block_) set_reg(UC_ARM_REG_PC, block_start_);
    if (back_to_breakpoint_) back_to_breakpoint(*heading_to_breakpoint_);
    heading_to_breakpoint_.reset();
    heading_into_it_block_ = false;
    if (code_changed_) {
      // Stopped before an instruction a store changed: its block is translated afresh.
      uc_ctl_remove_cache(uc_, block_start_, block_start_ + block_size_);
    }
    if (block_it_ != 0 || block_holds_it_) put_it_state_at_pc();
    note_events_sent();
    done = executed_at_pc();
    if (err != UC_ERR_OK || cause_ != Cause::None || done >= count || stop_requested_) break;
    if (breakpoint_ahead_) {
      // Stopped before a block that holds a breakpoint past its start: run up to it (or to
      // the chunk's end, if that comes first); the block hook stops there before it.
      ending_block_ = true;
      executed_in_chunk_ = done;
      block_start_ = 0;
      block_size_ = 0;
      heading_to_breakpoint_ = breakpoint_ahead_;
      ask = std::min(countable_from_pc(count - done), countable_to(*breakpoint_ahead_));
      // A breakpoint inside an IT block: Unicorn's counter would run the IT block whole,
      // and the instruction hook with it, so the hook alone stops the run there.
      heading_into_it_block_ = inside_it_block_from_pc(*breakpoint_ahead_) &&
                               instructions_to(*breakpoint_ahead_) < count - done;
      if (heading_into_it_block_) ask = count - done;
      continue;
    }
    if (!crossing_ && (!ending_block_ || reg(UC_ARM_REG_PC) == kCallTrap ||
                       hint_ending_at_pc() == ThumbHint::Wfi)) {
      break;
    }
    // Stopped before the block that holds the chunk's last instruction: run on only as far
    // as that, in steps that Unicorn's counter ends exactly (an IT block runs whole).
    ending_block_ = true;
    executed_in_chunk_ = done;
    block_start_ = 0;
    block_size_ = 0;
    ask = countable_from_pc(count - done);
  }
  running_ = false;
  cycles_ += done;
  instructions_ += done;

  const ThumbHint hint = hint_ending_at_pc();
  if (err == UC_ERR_INSN_INVALID && (hint == ThumbHint::Wfe || hint == ThumbHint::Yield)) {
    // Unicorn ends the run right after these hints with an error: the board carries them out.
    if (hint == ThumbHint::Wfe) wait_for_event();
    return;
  }
  if (err != UC_ERR_OK && err != UC_ERR_INSN_INVALID) {
    handle_memory_fault(err);
    return;
  }
  if (err == UC_ERR_INSN_INVALID) {
    // Unicorn stops on the instruction itself. Out of Thumb state (after a branch to an even
    // address) the core cannot execute any instruction: that is an invalid state.
    const bool thumb = (reg(UC_ARM_REG_XPSR) & kXpsrThumb) != 0;
    raise_fault(kUsageFault, thumb ? SCB_CFSR_UNDEFINSTR : SCB_CFSR_INVSTATE, 0);
    return;
  }
  switch (cause_) {
    case Cause::Interrupt:
      return handle_interrupt(intno_);
    case Cause::Spin:
      return report_spin();
    case Cause::Idle: {
      // Each pass of the loop is one instruction of one cycle: account for the rest.
      const uint64_t rest = count > done ? count - done : 0;
      if (coverage_feed_) coverage_feed_->ran(block_start_, block_start_ + block_size_, rest);
      cycles_ += rest;
      instructions_ += rest;
      return;
    }
    case Cause::MemoryFault:
    case Cause::None:
      break;
  }
  if (hint == ThumbHint::Wfi) sleep_ = Sleep::UntilInterrupt;
}

// The hint that ended the last block the core ran, when the core stopped right after it:
// WFI, WFE and YIELD each end their block, and Unicorn returns after them.
ThumbHint BoardImpl::hint_ending_at_pc() const {
  if (block_size_ < 2 || reg(UC_ARM_REG_PC) != block_start_ + block_size_) return ThumbHint::None;
  const uint8_t *code = mem_->code_pointer(block_start_, block_size_);
  return code != nullptr ? thumb_final_hint(code, block_size_) : ThumbHint::None;
}

// After a run: the SEVs of the block it ended in that ran (those before the PC) have set the
// event register. The blocks before it ran whole; the block hook noted theirs.
void BoardImpl::note_events_sent() {
  if (!sev_in_block_) return;
  sev_in_block_ = false;
  const uint32_t pc = reg(UC_ARM_REG_PC);
  const uint8_t *code = mem_->code_pointer(block_start_, block_size_);
  if (pc - block_start_ >= block_size_ || code == nullptr ||
      thumb_has_hint(code, block_size_, pc - block_start_, ThumbHint::Sev)) {
    event_ = true;
  }
}

// WFE: an event already registered is consumed and the core goes on; else it sleeps.
void BoardImpl::wait_for_event() {
  if (event_) {
    event_ = false;
  } else {
    sleep_ = Sleep::UntilEvent;
  }
}

// How many instructions Unicorn's counter is to run from the PC to stop at `address` (an IT
// block on the way runs whole).
uint64_t BoardImpl::countable_to(uint32_t address) const {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  const uint32_t len = address - pc;
  const uint8_t *code = mem_->code_pointer(pc, len);
  if (address <= pc || code == nullptr) return 1;
  return std::max<uint32_t>(1, thumb_countable(code, len, 0, thumb_count(code, len)));
}

// Instructions from the PC up to the one at `address` (1 where the code is not readable).
uint64_t BoardImpl::instructions_to(uint32_t address) const {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  const uint8_t *code = mem_->code_pointer(pc, address - pc);
  return address > pc && code != nullptr ? thumb_count(code, address - pc) : 1;
}

uint64_t BoardImpl::countable_from_pc(uint64_t left) const {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  for (uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(left * 4, 1024)); len >= 2;
       len /= 2) {
    if (const uint8_t *code = mem_->code_pointer(pc, len)) {
      return thumb_countable(code, len, 0, static_cast<uint32_t>(left));
    }
  }
  return left;
}

bool BoardImpl::fast_engine_may_run(uint64_t count) const {
  return fast_ && !watching() && count >= kMinFastRun && instructions_ >= counted_until_ &&
         !blocks_->needs_counted_engine(reg(UC_ARM_REG_PC));
}

void BoardImpl::execute_fast(uint64_t count) {
  const FastCore::Result r = fast_->run(uc_, std::min(count, kMaxFastStretch));
  if (r.rolled_back || r.executed == 0) {
    // The stretch reached something only the counted engine does (or stopped before its
    // first block): the counted engine runs from the same state.
    counted_until_ = instructions_ + kCountedStretch;
    return;
  }
  cycles_ += r.executed;
  instructions_ += r.executed;
  fast_instructions_ += r.executed;
  // It stopped before an instruction only the counted engine runs: that one runs next.
  if (r.stopped) counted_until_ = instructions_ + kCountedStretch;
  // Code that the counted engine translated in SRAM may have been overwritten.
  if (mem_->code_in_sram()) uc_ctl_remove_cache(uc_, SRAM_BASE, SRAM_BASE + SRAM_SIZE);
}

void BoardImpl::handle_interrupt(uint32_t intno) {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  switch (intno) {
    case kExcpExceptionExit:
      return handle_exception_return(pc | 1U);
    case kExcpSvc:
      exc_.set_pending(kSvCall, true);
      if (!exc_.preempts(kSvCall, execution_priority())) {
        exc_.set_pending(kSvCall, false);
        raise_fault(kHardFault, 0, SCB_HFSR_FORCED);
      }
      return;
    case kExcpUndef:
      return raise_fault(kUsageFault, SCB_CFSR_UNDEFINSTR, 0);
    case kExcpInvalidState:
      return raise_fault(kUsageFault, SCB_CFSR_INVSTATE, 0);
    case kExcpNoCoprocessor:
      return raise_fault(kUsageFault, SCB_CFSR_NOCP, 0);
    case kExcpUnaligned:
      return raise_fault(kUsageFault, SCB_CFSR_UNALIGNED, 0);
    case kExcpPrefetchAbort:
      // Fetches from memory the chip has nothing at arrive as memory faults; this one is a
      // fetch from a region that never executes (peripherals, devices, system space).
      return raise_fault(kMemManage, SCB_CFSR_IACCVIOL, 0);
    case kExcpDataAbort:
      // Accesses to memory the chip has nothing at arrive as memory faults, and this chip
      // has no MPU: the engine's own data aborts are alignment faults (LDREX, STREX).
      return raise_fault(kUsageFault, SCB_CFSR_UNALIGNED, 0);
    case kExcpBkpt:
      // With a debugger attached (halting debug enabled) the core halts on the BKPT itself.
      if (debugger_attached_) {
        debug_halt_ = {DebugHalt::Reason::Breakpoint, pc & ~1U, WatchKind::Write};
        return;
      }
      return raise_fault(kHardFault, 0, SCB_HFSR_DEBUGEVT);
    default:
      stop_ = {StopKind::Fault, ipsr_, exception_name(ipsr_), pc,
               "core stopped on CPU exception " + std::to_string(intno) + " at " + where(pc)};
      return;
  }
}

void BoardImpl::handle_memory_fault(uc_err err) {
  put_it_state_at_pc();  // a fault inside an IT block stacks what is left of it
  if (kept_at_ == reg(UC_ARM_REG_PC)) {
    // A load of several registers faulted part-way: none of them is loaded.
    for (size_t i = 0; i < 13; ++i) {
      set_reg(UC_ARM_REG_R0 + static_cast<int>(i), kept_registers_[i]);
    }
    set_reg(UC_ARM_REG_LR, kept_registers_[13]);
  }
  kept_at_ = UINT32_MAX;
  const bool fetch = err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT;
  if (fetch) {
    raise_fault(kBusFault, SCB_CFSR_IBUSERR, 0);
    return;
  }
  scs_.set_bfar(fault_address_);
  raise_fault(kBusFault, SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID, 0);
}

// A synchronous fault: taken at its own priority when enabled and able to preempt, else
// escalated to HardFault; a fault that HardFault cannot take either locks the core up.
void BoardImpl::raise_fault(int fault, uint32_t cfsr_bits, uint32_t hfsr_bits) {
  scs_.record_fault(cfsr_bits, hfsr_bits);
  const int prio = execution_priority();
  int target = fault;
  if (fault != kHardFault && (!exc_.enabled(fault) || !exc_.preempts(fault, prio))) {
    target = kHardFault;
    scs_.record_fault(0, SCB_HFSR_FORCED);
  }
  if (!exc_.preempts(target, prio)) {
    lockup(exception_name(fault) + " while the core runs at priority " + std::to_string(prio));
    return;
  }
  enter_exception(target);
}

void BoardImpl::lockup(const std::string &why) {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  const std::string name = ipsr_ == 0 ? "Thread mode" : exception_name(ipsr_);
  const std::string mode = ipsr_ == 0 ? name : name + " (exception " + std::to_string(ipsr_) + ")";
  stop_ = {StopKind::Lockup, ipsr_, name, pc,
           "lock-up in " + mode + ": " + why + ", at " + where(pc)};
}

// The fault that a bus error while stacking or unstacking raises (STKERR, UNSTKERR) for
// code at `priority`: BusFault when enabled and able to preempt, else HardFault; 0 when
// HardFault cannot preempt either (the core locks up).
int BoardImpl::derived_fault(uint32_t cfsr_bit, int priority) {
  scs_.record_fault(cfsr_bit, 0);
  if (exc_.enabled(kBusFault) && exc_.preempts(kBusFault, priority)) return kBusFault;
  scs_.record_fault(0, SCB_HFSR_FORCED);
  return exc_.preempts(kHardFault, priority) ? kHardFault : 0;
}

// Exception entry: the frame is stacked, the handler's vector fetched. A bus error while
// stacking does not stop the entry (the SP moves as if the frame were there): it sets
// STKERR and raises a derived fault, which is the same exception as the one being entered
// or is taken in its place when of higher priority (late arrival, the entered one stays
// pending), else stays pending behind it.
bool BoardImpl::enter_exception(int n) {
  const int preempted_priority = execution_priority();
  std::array<uint32_t, 8> frame{};
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = reg(kFrameRegs[i]);
  const uint32_t return_address = frame[6];
  const uint32_t control = reg(UC_ARM_REG_CONTROL);
  const bool on_psp = ipsr_ == 0 && (control & kControlSpsel) != 0;
  const uint32_t msp = reg(UC_ARM_REG_MSP);
  const uint32_t psp = reg(UC_ARM_REG_PSP);
  uint32_t sp = (on_psp ? psp : msp) - 32;
  frame[7] &= ~kXpsrRealigned;
  if (scs_.stack_align_8() && (sp & 4U) != 0) {
    sp -= 4;
    frame[7] |= kXpsrRealigned;
  }
  if (!push_frame(sp, frame)) {
    const int derived = derived_fault(SCB_CFSR_STKERR, preempted_priority);
    if (derived == 0) {
      lockup("stacking for " + exception_name(n) + " at " + hex(sp) + " failed");
      return false;
    }
    if (derived != n) {
      const bool late_arrival = exc_.group_priority(derived) < exc_.group_priority(n);
      exc_.set_pending(late_arrival ? n : derived, true);
      if (late_arrival) n = derived;
    }
  }
  uint32_t vector = 0;
  if (!mem_->read(scs_.vtor() + 4U * static_cast<uint32_t>(n), &vector, 4)) {
    lockup("vector table entry of " + exception_name(n) + " unreadable");
    return false;
  }
  const uint32_t exc_return = ipsr_ != 0 ? kExcReturnHandler
                              : on_psp   ? kExcReturnThreadPsp
                                         : kExcReturnThreadMsp;
  set_reg(UC_ARM_REG_CONTROL, control & ~kControlSpsel);
  set_reg(UC_ARM_REG_XPSR, (frame[7] & kXpsrFlags) | kXpsrThumb | static_cast<uint32_t>(n));
  set_reg(UC_ARM_REG_MSP, on_psp ? msp : sp);
  set_reg(UC_ARM_REG_PSP, on_psp ? sp : psp);
  set_reg(UC_ARM_REG_LR, exc_return);
  set_reg(UC_ARM_REG_PC, vector & ~1U);
  frames_.push_back({n, return_address});
  start_handler(n);
  return true;
}

// Stacks the frame at `sp` with the core's writes (flash and system memory do not take
// them): the words that can be written are; false when any cannot.
bool BoardImpl::push_frame(uint32_t sp, const std::array<uint32_t, 8> &frame) {
  if (sp - SRAM_BASE <= SRAM_SIZE - sizeof frame)
    return mem_->write(sp, frame.data(), sizeof frame);
  bool stacked = true;
  for (size_t i = 0; i < frame.size(); ++i) {
    stacked = mem_->cpu_write(sp + 4U * static_cast<uint32_t>(i), 4, frame[i]) && stacked;
  }
  return stacked;
}

// What entering a handler does besides the frame and the registers: Handler mode, the
// exception active and no longer pending, the local exclusive monitor cleared.
void BoardImpl::start_handler(int n) {
  ipsr_ = n;
  ++entries_[static_cast<size_t>(n)];
  if (profile_) profile_->exception_entry(reg(UC_ARM_REG_PC), instructions_);
  exc_.set_active(n, true);
  exc_.set_pending(n, false);
  clear_exclusive_monitor();
  event_ = true;  // exception entry and return set the event register
  note_new_pending();
  if (stepping_) debug_halt_.reason = DebugHalt::Reason::Step;  // halt before its first instruction
}

void BoardImpl::handle_exception_return(uint32_t exc_return) {
  if (ipsr_ == 0) {  // Thread mode branched to an EXC_RETURN value: a fetch from XN space
    set_reg(UC_ARM_REG_PC, exc_return & ~1U);
    raise_fault(kMemManage, SCB_CFSR_IACCVIOL, 0);
    return;
  }
  if (exc_return != kExcReturnHandler && exc_return != kExcReturnThreadMsp &&
      exc_return != kExcReturnThreadPsp) {
    raise_fault(kUsageFault, SCB_CFSR_INVPC, 0);
    return;
  }
  const int returning = ipsr_;
  const bool to_thread = (exc_return & 8U) != 0;
  const bool use_psp = (exc_return & 4U) != 0;
  const uint32_t msp = reg(UC_ARM_REG_MSP);
  const uint32_t psp = reg(UC_ARM_REG_PSP);
  const uint32_t sp = use_psp ? psp : msp;
  // The exception is no longer active, and FAULTMASK clears on return from any but NMI.
  exc_.set_active(returning, false);
  const uint32_t stacked_pc = !frames_.empty() ? frames_.back().stacked_pc : 0;
  if (!frames_.empty()) frames_.pop_back();
  if (returning != kNmi) set_reg(UC_ARM_REG_FAULTMASK, 0);
  clear_exclusive_monitor();
  event_ = true;
  std::array<uint32_t, 8> frame{};
  if (!mem_->read(sp, frame.data(), sizeof frame)) {
    // A bus error while unstacking: the derived fault is tail-chained, its handler taken
    // with the frame left where it is and the same EXC_RETURN in LR.
    const int derived = derived_fault(SCB_CFSR_UNSTKERR, execution_priority());
    if (derived == 0) {
      lockup("unstacking from " + hex(sp) + " failed");
      return;
    }
    uint32_t vector = 0;
    if (!mem_->read(scs_.vtor() + 4U * static_cast<uint32_t>(derived), &vector, 4)) {
      lockup("vector table entry of " + exception_name(derived) + " unreadable");
      return;
    }
    set_reg(UC_ARM_REG_XPSR,
            (reg(UC_ARM_REG_XPSR) & ~0x1FFU & ~kXpsrRealigned) | static_cast<uint32_t>(derived));
    set_reg(UC_ARM_REG_LR, exc_return);
    set_reg(UC_ARM_REG_PC, vector & ~1U);
    frames_.push_back({derived, stacked_pc});
    // To the profile the returning handler ends here and the derived fault's begins.
    if (profile_) profile_->exception_return(stacked_pc & ~1U, instructions_);
    start_handler(derived);
    return;
  }
  const uint32_t new_sp = sp + 32 + ((frame[7] & kXpsrRealigned) != 0 ? 4 : 0);
  ipsr_ = to_thread ? 0 : static_cast<int>(frame[7] & 0x1FFU);
  for (size_t i = 0; i < 6; ++i) set_reg(kFrameRegs[i], frame[i]);
  const uint32_t control = reg(UC_ARM_REG_CONTROL);
  set_reg(UC_ARM_REG_XPSR, (frame[7] & ~kXpsrRealigned & ~0x1FFU) | static_cast<uint32_t>(ipsr_));
  set_reg(UC_ARM_REG_CONTROL,
          (control & ~kControlSpsel) | (to_thread && use_psp ? kControlSpsel : 0U));
  set_reg(UC_ARM_REG_MSP, use_psp ? msp : new_sp);
  set_reg(UC_ARM_REG_PSP, use_psp ? new_sp : psp);
  set_reg(UC_ARM_REG_PC, frame[6] & ~1U);
  if (profile_) profile_->exception_return(frame[6] & ~1U, instructions_);
  note_new_pending();  // a level interrupt still high is pending again
}

// The local exclusive monitor goes back to open access on exception entry and return: a
// STREX after either fails. The own engine holds it in its state; Unicorn in its CPU state
// that nothing but its CLREX reaches, so it runs one.
void BoardImpl::clear_exclusive_monitor() {
  if (own_) {
    own_->state().exclusive = false;
    return;
  }
  const uint32_t pc = reg(UC_ARM_REG_PC);
  clearing_monitor_ = true;
  uc_emu_start(uc_, kClearMonitorAt | 1U, 0, 0, 1);
  clearing_monitor_ = false;
  set_reg(UC_ARM_REG_PC, pc);
}

// Whether a branch to itself at the PC never ends: in Handler mode (Thread mode waits for
// whatever comes), when nothing that can become pending while the core spins would preempt
// it. Only SysTick and the peripherals' interrupts can: a spinning core writes no register
// (NMI, PendSV and the faults come from software) and no bus master reaches the NVIC.
bool BoardImpl::spin_is_final() const {
  if (ipsr_ == 0) return false;
  const int priority = execution_priority();
  if (scs_.systick().exception_enabled() && exc_.preempts(kSysTick, priority)) return false;
  for (int n = kFirstIrq; n < kExceptionCount; ++n) {
    if (exc_.enabled(n) && exc_.preempts(n, priority)) return false;
  }
  return true;
}

void BoardImpl::report_spin() {
  const int n = ipsr_;
  const uint32_t pc = reg(UC_ARM_REG_PC);
  const uint32_t stacked = !frames_.empty() ? frames_.back().stacked_pc : 0;
  const bool fault = n >= kHardFault && n <= kUsageFault;
  stop_ = {fault ? StopKind::Fault : StopKind::UnhandledInterrupt, n, exception_name(n), stacked,
           exception_name(n) + " (exception " + std::to_string(n) + "): spinning at " + where(pc) +
               ", stacked PC " + where(stacked)};
}

// The address with the function that holds it; among aliases (weak handler names that all
// resolve to Default_Handler) the global definition is named.
std::string BoardImpl::where(uint32_t address) const {
  std::string s = hex(address);
  if (!image_) return s;
  const ElfSymbol *best = nullptr;
  for (const ElfSymbol &sym : image_->symbols()) {
    const uint32_t start = sym.value & ~1U;
    if (sym.type != STT_FUNC || address < start ||
        address - start >= std::max<uint32_t>(sym.size, 1)) {
      continue;
    }
    if (best == nullptr || (best->binding != STB_GLOBAL && sym.binding == STB_GLOBAL)) best = &sym;
  }
  if (best != nullptr) s += " (" + best->name + ")";
  return s;
}

// ---- peripherals and calls ----

void BoardImpl::add_peripheral(std::unique_ptr<Peripheral> p) {
  Peripheral *raw = p.get();
  if (!mem_->add_peripheral(std::move(p))) {
    throw std::invalid_argument("no peripheral window of the chip at " + hex(raw->base()));
  }
  raw->attach(*this);
  raw->reset(ResetKind::PowerOn);
}

std::optional<uint64_t> BoardImpl::call(uint32_t function, std::initializer_list<uint32_t> args,
                                        uint64_t max_instructions) {
  if (args.size() > 4 || stopped()) return std::nullopt;
  uc_context *saved = nullptr;
  engine::CpuState saved_own;
  if (own_) {
    saved_own = own_->state();
  } else {
    uc_context_alloc(uc_, &saved);
    uc_context_save(uc_, saved);
  }
  const int saved_ipsr = ipsr_;
  const std::vector<Frame> saved_frames = frames_;
  const Sleep saved_sleep = sleep_;

  int r = UC_ARM_REG_R0;
  for (const uint32_t a : args) set_reg(r++, a);
  set_reg(UC_ARM_REG_LR, kCallTrap | 1U);
  set_reg(UC_ARM_REG_PC, function & ~1U);
  sleep_ = Sleep::Awake;
  const uint64_t start = instructions_;
  instruction_limit_ = start + max_instructions;
  uint64_t trap = kCallTrap;
  if (!own_) uc_ctl_set_exits(uc_, &trap, 1);
  run_loop(UINT64_MAX);
  if (!own_) uc_ctl_set_exits(uc_, &trap, 0);
  instruction_limit_.reset();
  const bool returned = !stopped() && reg(UC_ARM_REG_PC) == kCallTrap;
  last_call_result_ = reg(UC_ARM_REG_R0);
  if (!stopped()) {
    if (own_) {
      own_->state() = saved_own;
    } else {
      uc_context_restore(uc_, saved);
    }
    ipsr_ = saved_ipsr;
    frames_ = saved_frames;
    sleep_ = saved_sleep;
  }
  if (saved != nullptr) uc_context_free(saved);
  if (!returned) return std::nullopt;
  return instructions_ - start;
}

// ---- coverage and profile ----

void BoardImpl::clear_coverage() {
  if (!coverage_) return;
  // The profile keeps its counts: what the clear drops is added back for it.
  if (profile_) {
    const CoverageData d = coverage_->data();
    for (size_t i = 0; i < d.hits.size(); ++i) {
      profile_hits_offset_[i] += static_cast<int64_t>(d.hits[i]);
    }
  }
  coverage_->clear();
}

// The register-access trace: the board adds the time and, for the core, the PC.
bool BoardImpl::set_register_trace(RegisterTraceSink *sink, const std::vector<std::string> &windows,
                                   std::string *unknown) {
  if (sink == nullptr) return mem_->set_trace(nullptr, {}, nullptr);
  return mem_->set_trace(
      [this, sink](RegisterAccess &access) {
        access.time = now();
        if (access.dma_channel == 0) access.pc = own_ ? own_->access_pc() : reg(UC_ARM_REG_PC);
        access.pc_after = own_ != nullptr;
        sink->on_access(access);
      },
      windows, unknown);
}

std::optional<BoardProfile> BoardImpl::profile() const {
  if (!profile_) return std::nullopt;
  BoardProfile p;
  p.calls = profile_->data(instructions_);
  p.hits = coverage_->data().hits;
  for (size_t i = 0; i < p.hits.size(); ++i) {
    p.hits[i] = static_cast<uint64_t>(static_cast<int64_t>(p.hits[i]) + profile_hits_offset_[i]);
  }
  return p;
}

void BoardImpl::clear_profile() {
  if (!profile_) return;
  profile_->start(reg(UC_ARM_REG_PC), instructions_);
  const CoverageData d = coverage_->data();
  for (size_t i = 0; i < d.hits.size(); ++i) {
    profile_hits_offset_[i] = -static_cast<int64_t>(d.hits[i]);
  }
}

}  // namespace vboard
