// The board's insides: the core (on the own engine, engine_core.h, or on Unicorn with its
// hooks), the run loop over virtual time, exception entry and return, fault escalation and
// stop reports. Board forwards to it.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "block_cache.h"
#include "board.h"
#include "coverage_feed.h"
#include "coverage_recorder.h"
#include "engine_core.h"
#include "event_queue.h"
#include "exceptions.h"
#include "fast_engine.h"
#include "memory_map.h"
#include "stack_watermark.h"
#include "stm32f103_memory_map.h"
#include "system_control.h"
#include "thumb.h"

namespace vboard {

class BoardImpl : public ScsHost, public PeripheralContext {
 public:
  // Return address of call(): the first halfword of the system memory block, which the
  // firmware never executes. The core stops before running it.
  static constexpr uint32_t kCallTrap = SYSTEM_MEMORY_BASE;
  // A CLREX there, which Unicorn runs (outside the program, its hooks silent) to clear its
  // local exclusive monitor on exception entry and return.
  static constexpr uint32_t kClearMonitorAt = SYSTEM_MEMORY_BASE + 0x10;

  explicit BoardImpl(BoardOptions options);
  ~BoardImpl() override;
  BoardImpl(const BoardImpl &) = delete;
  BoardImpl &operator=(const BoardImpl &) = delete;

  bool load(const ElfImage &image, std::string *error);
  void reset(ResetKind kind);
  void fill_ram_with_garbage(uint32_t seed);
  void run_for(Ticks span);
  void halt_for(Ticks span);
  std::optional<uint64_t> call(uint32_t function, std::initializer_list<uint32_t> args,
                               uint64_t max_instructions);

  uint64_t cycle_count() const;
  uint64_t instructions() const { return instructions_; }
  uint64_t fast_instructions() const { return fast_instructions_; }
  uint64_t translated_blocks() const { return own_ ? own_->translated_blocks() : 0; }
  Ticks skipped_halted_time() const { return skipped_ticks_; }
  uint32_t core_hz() const { return slice_hz_; }
  const StopReport &stop_report() const { return stop_; }
  bool stopped() const { return stop_.kind != StopKind::None; }
  uint32_t reg(int r) const;
  void set_reg(int r, uint32_t v);
  MemoryMap &memory() { return *mem_; }
  const MemoryMap &memory() const { return *mem_; }
  void add_peripheral(std::unique_ptr<Peripheral> p);
  void set_clock_tree(const ClockTree *clocks);
  uint32_t last_call_result() const { return last_call_result_; }
  uint64_t exception_entries(int n) const {
    return n > 0 && n < kExceptionCount ? entries_[static_cast<size_t>(n)] : 0;
  }
  std::optional<uint32_t> stack_depth() const { return stack_.depth(mem_->sram()); }
  const CoverageRecorder *coverage() const { return coverage_.get(); }
  void clear_coverage();
  std::optional<BoardProfile> profile() const;
  void clear_profile();
  bool set_register_trace(RegisterTraceSink *sink, const std::vector<std::string> &windows,
                          std::string *unknown);
  // After a debugger write into flash: forget what was decoded of the old code.
  void invalidate_code_cache() {
    blocks_->clear();
    if (coverage_feed_) coverage_feed_->forget_code();
    if (fast_) fast_->forget_code();
    if (own_) own_->forget_code();
  }

  // ScsHost
  uint64_t cycle_now() const override { return cycle_count(); }
  int current_exception() const override { return ipsr_; }
  void exception_state_changed() override;
  void request_system_reset() override;
  // PeripheralContext
  Ticks now() const override;
  EventId schedule_at(Ticks at, std::function<void()> action) override;
  EventId schedule_owned(const Peripheral *owner, Ticks at, std::function<void()> action) override;
  bool cancel(EventId id) override { return events_.cancel(id); }
  void set_irq_pending(int irq) override;
  void clear_irq_pending(int irq) override;
  void set_irq_level(int irq, bool high) override;
  const ClockTree &clocks() const override { return *clocks_; }
  void clocks_changed() override;
  bool bus_read(uint32_t address, void *out, size_t len) override;
  bool bus_write(uint32_t address, const void *in, size_t len) override;
  void set_bus_master(int dma_channel) override { mem_->set_bus_master(dma_channel); }
  const BoardOptions &options() const override { return options_; }

  // Debugger support (board_debug.cpp).
  void add_breakpoint(uint32_t address);
  void remove_breakpoint(uint32_t address);
  bool has_breakpoint(uint32_t address) const { return breakpoints_.count(address) != 0; }
  void add_watchpoint(uint32_t address, uint32_t length, WatchKind kind);
  void remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind);
  void clear_debug_points();
  void step();
  const DebugHalt &debug_halt() const { return debug_halt_; }
  void set_debugger_register(int r, uint32_t v);
  // Halting debug enabled: a BKPT instruction halts the core instead of faulting.
  void set_debugger_attached(bool attached) { debugger_attached_ = attached; }

  // Hooks (called from Unicorn's callbacks).
  void on_block(uint32_t address, uint32_t size);
  void on_interrupt(uint32_t intno);
  bool on_invalid_memory(uc_mem_type type, uint32_t address);  // true: access retried
  void on_data_access(uc_mem_type type, uint32_t address, int size);
  void on_instruction_while_watching();
  void on_instruction(uint32_t address);

 private:
  enum class Cause { None, Interrupt, MemoryFault, Spin, Idle };
  uc_engine *open_core_engine();
  // What ends a sleep: WFI wakes on an interrupt that would preempt if PRIMASK were clear;
  // WFE on an exception that is taken, or on an event (SEVONPEND).
  enum class Sleep : uint8_t { Awake, UntilInterrupt, UntilEvent };
  struct Frame {
    int exception;
    uint32_t stacked_pc;
  };

  void run_loop(Ticks end);
  // Skipping repeated halted time (board_skip.cpp).
  void begin_halted_skip();
  void at_quiet_point(Ticks end);
  bool halted_state(std::vector<uint64_t> &out);
  void skip_periods(Ticks period, Ticks end);
  bool periodic_owner(const void *owner) const;
  void rehash_sram_words(uint32_t offset, size_t len, bool add);
  void run_due_events();
  bool take_pending_exceptions();
  void execute(uint64_t count);
  bool fast_engine_may_run(uint64_t count) const;
  ThumbHint hint_ending_at_pc() const;
  void note_events_sent();
  void note_new_pending();
  void wait_for_event();
  void stop_before_block();
  uint64_t countable_from_pc(uint64_t left) const;
  uint64_t countable_to(uint32_t address) const;
  uint64_t instructions_to(uint32_t address) const;
  void execute_fast(uint64_t count);
  // The core on the project's own engine (board_engine_run.cpp).
  void execute_own(uint64_t count);
  bool own_stops_before(uint32_t pc, const engine::Insn &insn) const;
  bool own_boundary(uint64_t count, uint64_t &done);
  bool profiled_branch(uint32_t pc, const engine::Insn &insn) const;
  bool board_stops_before(uint32_t pc, const engine::Insn &insn) const;
  bool own_reports(uint32_t pc, const engine::Insn &insn) const;
  void note_profiled(uint32_t pc, const engine::Insn &insn, uint32_t lr_before);
  void note_branch(engine::BranchKind kind, uint32_t site, uint32_t to, uint32_t next,
                   uint64_t now);
  void own_stopped(const engine::Step &last);
  bool inside_it_block(uint32_t address) const { return it_state_at(address) != 0; }
  uint8_t it_state_at(uint32_t address) const;
  void put_it_state_at_pc();
  bool code_changed_at(uint32_t address) const;
  void keep_registers_before_load(uint32_t address);
  void halt_at_breakpoint_in_it_block();
  void back_to_breakpoint(uint32_t address);
  bool inside_it_block_from_pc(uint32_t address) const;
  uint64_t executed_at_pc() const;
  void handle_interrupt(uint32_t intno);
  void handle_memory_fault(uc_err err);
  void handle_exception_return(uint32_t exc_return);
  bool enter_exception(int n);
  bool push_frame(uint32_t sp, const std::array<uint32_t, 8> &frame);
  void start_handler(int n);
  int derived_fault(uint32_t cfsr_bit, int priority);
  void clear_exclusive_monitor();
  bool spin_is_final() const;
  void raise_fault(int fault, uint32_t cfsr_bits, uint32_t hfsr_bits);
  void lockup(const std::string &why);
  void report_spin();
  int execution_priority() const;
  void account_systick(uint64_t from_cycle);
  void request_stop();
  void rebase_time();
  Ticks slice_ticks_of(uint64_t cycles) const;
  uint64_t slice_cycles_lasting(Ticks span) const;
  std::string where(uint32_t address) const;
  bool debug_halted();
  bool watching() const { return !watchpoints_.empty(); }
  void choose_engine();
  std::optional<uint32_t> breakpoint_in_block(uint32_t address, uint32_t size) const;

  BoardOptions options_;
  // The core on the project's own engine (BoardOptions::fast_engine Translator), or nullptr:
  // the core is on Unicorn (uc_), and everything below that speaks of engines is Unicorn's.
  std::unique_ptr<EngineCore> own_;
  // The breakpoint list its code was translated against, and the list's change count then:
  // gdb removes its breakpoints at every stop and inserts them again at the next resume, and
  // the code is translated again only when the list it comes back to differs.
  std::set<uint32_t> own_breakpoint_list_;
  uint64_t own_breakpoints_ = 0;
  uint32_t own_ccr_ = 0;  // the configuration control register its traps follow
  // The engine the core runs on: the counted engine, or while watchpoints exist the watching
  // engine (the same memories and models, with hooks on every access and instruction).
  uc_engine *uc_ = nullptr;
  uc_engine *counted_engine_ = nullptr;
  uc_engine *watch_engine_ = nullptr;  // made at the first watchpoint
  ExceptionState exc_;
  SystemControl scs_{exc_, *this};
  std::unique_ptr<MemoryMap> mem_;
  EventQueue events_;
  FixedClockTree default_clocks_;
  const ClockTree *clocks_ = &default_clocks_;
  std::optional<ElfImage> image_;
  StackWatermark stack_;  // painted at every power-on
  StopReport stop_;

  // Virtual time: at cycle slice_cycle_ it was slice_ticks_, and the core clock has been
  // slice_hz_ since then.
  Ticks slice_ticks_ = 0;
  uint64_t slice_cycle_ = 0;
  uint32_t slice_hz_ = kHsiHz;
  Ticks ticks_per_cycle_ = kTicksPerSecond / kHsiHz;  // 0 when slice_hz_ does not divide it
  uint64_t cycles_ = 0;  // core cycles completed (at the start of a running chunk)
  uint64_t instructions_ = 0;

  // The chunk of instructions Unicorn is running now.
  bool running_ = false;
  Ticks chunk_end_ticks_ = 0;
  uint32_t block_start_ = 0;
  uint32_t block_size_ = 0;
  // The IT state where the running block starts. Unicorn keeps the IT state of the block
  // it translated to itself and leaves none in the xPSR it shows (at a memory fault, at a
  // stop inside an IT block), so the board follows it from the run's start.
  const uint8_t *block_code_ = nullptr;  // its code, where the board's memory holds it
  uint8_t block_it_ = 0;
  bool block_holds_it_ = false;
  bool first_block_of_run_ = false;
  uint8_t run_it_ = 0;  // the IT state the run starts with
  // The bytes of the running block when it is in SRAM, as Unicorn translated them: a store
  // that changes one ahead of the PC stops the core before it, and the block is translated
  // again (a store takes effect for every instruction after it, as on the own engine).
  std::vector<uint8_t> sram_block_code_;
  bool code_changed_ = false;
  // r0-r12 and LR before a load of several registers (LDM, POP, LDRD) at kept_at_ whose
  // words may fault: Unicorn leaves the registers before the faulting word loaded, the board
  // none (the instruction did not happen, as on the own engine), so they are put back.
  std::array<uint32_t, 14> kept_registers_{};
  uint32_t kept_at_ = UINT32_MAX;
  uint64_t executed_before_block_ = 0;
  uint64_t executed_in_chunk_ = 0;
  Cause cause_ = Cause::None;
  uint32_t intno_ = 0;
  uc_mem_type fault_type_ = UC_MEM_READ;
  uint32_t fault_address_ = 0;
  bool stop_requested_ = false;
  bool stop_at_next_block_ = false;
  // An access asked for a stop: the instruction hook stops before the next instruction
  // outside an IT block.
  bool stop_after_access_ = false;
  bool stopped_before_block_ = false;
  bool crossing_ = false;      // stopped before the block that holds the chunk's end
  bool ending_block_ = false;  // running the last block of the chunk in exact steps
  bool reset_requested_ = false;
  Sleep sleep_ = Sleep::Awake;
  // The event register of WFE and SEV, and what sets it: the SEVs of the block running now
  // (Unicorn runs SEV as a NOP), and the exceptions that were pending when last looked at.
  bool event_ = false;
  bool sev_in_block_ = false;
  uint64_t pending_seen_ = 0;
  std::optional<uint64_t> instruction_limit_;  // during call()

  // Skipping repeated halted time: states seen at the quiet points of this halt_for (hash of
  // the description -> when, and the description), and a period found once, waiting to be
  // confirmed one period later, SRAM included byte for byte.
  struct SeenState {
    Ticks at;
    std::vector<uint64_t> state;
  };
  struct PeriodCandidate {
    Ticks at;
    Ticks period;
    std::vector<uint64_t> state;
    std::vector<uint8_t> sram;
  };
  static constexpr size_t kMaxSeenStates = 512;
  static constexpr uint64_t kMaxLookEvery = 64;
  uint64_t quiet_points_ = 0;  // of this halt_for
  uint64_t look_every_ = 1;    // describe every n-th quiet point
  std::unordered_map<uint64_t, SeenState> seen_states_;
  std::optional<PeriodCandidate> candidate_;
  std::vector<Peripheral *> periodic_models_;
  bool sram_hashed_ = false;        // sram_hash_ follows the bus masters' writes
  uint64_t sram_hash_ = 0;          // sum of a mix of every SRAM word with its place
  uint64_t memory_bus_writes_ = 0;  // bus master writes to memory other than SRAM
  uint64_t skipped_ticks_ = 0;      // halted time jumped over, since power-on

  std::unique_ptr<BlockCache> blocks_;
  // Coverage (BoardOptions::coverage): the record, fed by the counted engine's block hook
  // here and by the fast engine's own.
  std::unique_ptr<CoverageRecorder> coverage_;
  engine::CoverageTables coverage_tables_;  // the own engine's view of coverage_
  std::unique_ptr<CoverageFeed> coverage_feed_;
  // The profile (BoardOptions::profile): the call graph, the function starts a branch is a
  // tail call to, and what to add to the coverage counts for the profile's stretch (minus
  // the counts where the profile was cleared, plus those a clear of the coverage dropped).
  std::unique_ptr<ProfileRecorder> profile_;
  std::set<uint32_t> function_starts_;
  std::vector<int64_t> profile_hits_offset_;
  // The uncounted engine for long stretches of flash code (nullptr: counted engine only),
  // and the policy between the two: the counted engine keeps the core at least
  // kCountedStretch instructions past the last block that needs it, and the fast engine
  // takes only stretches of at least kMinFastRun instructions. A stretch ends after at most
  // kMaxFastStretch instructions, and the next starts from there: a stretch that is rolled
  // back (a fault, a BKPT, a register-space access) runs again on the counted engine, so
  // this bounds what such a stop costs beyond the instructions before it (about 15 ms of
  // host time), while each stretch's fixed cost (the SRAM copy) stays far below 0.1 %.
  static constexpr uint64_t kMinFastRun = 256;
  static constexpr uint64_t kCountedStretch = 256;
  static constexpr uint64_t kMaxFastStretch = uint64_t{1} << 22;
  std::unique_ptr<FastCore> fast_;
  uint64_t fast_instructions_ = 0;
  uint64_t counted_until_ = 0;  // instruction count up to which the counted engine runs
  uint64_t chunk_count_ = 0;    // instructions asked of the running counted chunk

  int ipsr_ = 0;
  std::vector<Frame> frames_;
  std::array<uint64_t, kExceptionCount> entries_{};  // since power-on, per exception
  uint32_t last_call_result_ = 0;

  // Debugger: breakpoints are found by the block hook (a sorted set, looked up per block);
  // watchpoints by the watching engine's memory hook, which notes the first watched access
  // of an instruction, and its instruction hook, which ends the run before the next one.
  struct Watchpoint {
    uint32_t address;
    uint32_t length;
    WatchKind kind;
  };
  std::set<uint32_t> breakpoints_;
  std::optional<uint32_t> breakpoint_ahead_;       // in the block the core stopped before
  std::optional<uint32_t> heading_to_breakpoint_;  // the run in exact steps goes to it
  bool heading_into_it_block_ = false;             // which is inside an IT block
  bool back_to_breakpoint_ = false;                // the run halted at or past it
  struct AtBreakpoint {  // the state at a breakpoint inside an IT block, while Unicorn runs on
    CoreStateValues core{};
    std::vector<uint8_t> sram;
    uint64_t register_accesses = 0;
    bool kept = false;
  };
  AtBreakpoint at_breakpoint_;
  uint64_t register_accesses_ = 0;  // the core's, on Unicorn
  std::vector<Watchpoint> watchpoints_;
  std::optional<DebugHalt> watch_hit_;  // noted by the access, taken before the next instruction
  DebugHalt debug_halt_;
  std::optional<uint32_t> skip_breakpoint_at_;  // the PC a step starts from
  bool debugger_attached_ = false;
  bool stepping_ = false;
  bool clearing_monitor_ = false;  // Unicorn runs the CLREX at kClearMonitorAt
};

}  // namespace vboard
