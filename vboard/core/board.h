// The virtual STM32F103C8: a Cortex-M3 core (the project's own engine, or Unicorn), its
// memory map, the System Control Space, the exception model, virtual time with events, and
// the peripheral models.
//
// Time: one instruction takes one core clock cycle (an IT-block instruction whose condition
// fails included; exception entry and return take none); virtual time advances by the
// cycles at the core clock that the clock tree reports. The core stops exactly at the
// instruction boundary at or after each scheduled event, and right after an instruction
// whose access pended an exception or moved an event closer (a boundary inside an IT block
// moves to the block's end: Unicorn cannot stop inside one, and both engines keep the same
// rule), so the same image with the same inputs gives the same run, every time, on either
// engine, with or without the fast engine.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_options.h"
#include "clock_tree.h"
#include "coverage_recorder.h"
#include "profile_recorder.h"
#include "register_access.h"
#include "elf_image.h"
#include "peripheral.h"
#include "ticks.h"

namespace vboard {

enum class StopKind { None, Fault, UnhandledInterrupt, Lockup, InvalidImage };

// The kinds of data watchpoint: stop after a write, a read, or either, of the watched bytes.
enum class WatchKind : uint8_t { Write, Read, Access };

// What ended the debugger's last run_for() or step(), besides the board's own stops.
struct DebugHalt {
  enum class Reason : uint8_t { None, Breakpoint, Watchpoint, Step };
  Reason reason = Reason::None;
  uint32_t address = 0;                // the breakpoint's, or the first watched byte accessed
  WatchKind watch = WatchKind::Write;  // the kind of the watchpoint that matched
};

struct StopReport {
  StopKind kind = StopKind::None;
  int exception = 0;           // exception number (3 HardFault, 16 + n interrupt n)
  std::string exception_name;  // "HardFault", "SysTick", "TIM3"
  uint32_t stacked_pc = 0;     // return address in the exception frame (lock-up: the PC)
  std::string text;            // one line for people
};

class BoardImpl;

class Board {
 public:
  explicit Board(BoardOptions options = {});
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // Puts the load image into flash (erased flash reads 0xFF), then powers the board on.
  bool load(const ElfImage &image, std::string *error);
  void power_on();      // cold: RAM, backup domain and every register lost, then reset
  void system_reset();  // warm: RAM and the backup domain kept
  void fill_ram_with_garbage(uint32_t seed);

  void run_for(Ticks span);   // core and peripherals; returns early once stopped()
  void halt_for(Ticks span);  // peripherals only: the core and SysTick stand still
  // Halted time jumped over since the board was made, without running its events, because
  // the chip repeated itself (BoardOptions::skip_repeated_halted_time).
  Ticks skipped_halted_time() const;
  Ticks now() const;
  uint64_t instructions() const;
  uint64_t fast_engine_instructions() const;  // of instructions(): run by the fast engine
  // Blocks of code the own engine has translated since the board was made (0 on Unicorn),
  // the same code again after its translations were dropped included.
  uint64_t translated_blocks() const;
  uint64_t cycles() const;
  uint32_t core_clock_hz() const;
  bool stopped() const;
  const StopReport &stop_report() const;

  // Memory and registers as a debugger sees them over SWD. Peripheral registers are read
  // through their models (with their read side effects), not counted as unmodelled.
  bool debug_read(uint32_t addr, void *out, size_t len);
  bool debug_write(uint32_t addr, const void *in, size_t len);
  // By name in any case: "TIM3.CR1", "tim3.cr1", "SCB.VTOR".
  std::optional<uint32_t> read_register(std::string_view name);
  bool write_register(std::string_view name, uint32_t value);
  std::vector<std::string> register_names() const;
  uint32_t core_register(int uc_arm_reg);
  // Accesses per peripheral window that has no model yet ("TIM3" -> count).
  const std::map<std::string, uint64_t> &unmodelled_accesses() const;
  // Whether a model answers the peripheral window of this name ("RTC").
  bool has_model(std::string_view peripheral) const;

  void add_peripheral(std::unique_ptr<Peripheral> p);
  // The clock controller model hands its clock tree to the board (nullptr: back to HSI).
  void set_clock_tree(const ClockTree *clocks);
  void clocks_changed();
  // Level of peripheral interrupt line n (0..42) into the NVIC, for lines that the board
  // assembly drives itself (one shared by two models).
  void set_irq_level(int irq, bool high);

  // Debugger-style call: runs the function at `function_address` with up to four arguments
  // (interrupts and peripherals keep running) until it returns, and restores the core
  // registers afterwards. Gives the instructions executed, or nothing when it did not
  // return within max_instructions or the board stopped.
  std::optional<uint64_t> call(uint32_t function_address, std::initializer_list<uint32_t> args,
                               uint64_t max_instructions);
  // R0 as the last successful call() left it (the function's result).
  uint32_t last_call_result() const;
  // How often the core has entered exception n (3 HardFault, 15 SysTick, 16 + k interrupt k)
  // since the last power-on.
  uint64_t exception_entries(int exception) const;
  // The deepest use of the main stack since the last power-on, in bytes below the initial
  // stack pointer: power-on paints the RAM between the end of the image's static data and
  // the initial stack pointer, and this finds the lowest word no longer holding the paint
  // (stack_watermark.h). Nothing when the image names no end of its static data, or after
  // fill_ram_with_garbage() until the next power-on.
  std::optional<uint32_t> stack_bytes() const;

  // What ran since the board was made or the last clear_coverage(), with
  // BoardOptions::coverage (nothing without it).
  std::optional<CoverageData> coverage() const;
  void clear_coverage();
  // The profile since the board was made or the last clear_profile(), with
  // BoardOptions::profile (nothing without it): the instructions run at each address and
  // the call graph (profile_recorder.h).
  std::optional<BoardProfile> profile() const;
  void clear_profile();

  // The register-access trace: from now on every access of the core or of a DMA channel to
  // a register of the windows named (peripheral windows by the chip's names, "TIM3", "RCC",
  // and "SCS" for the System Control Space; none named: every one) reaches `sink`, in the
  // order the accesses happen; the debugger's accesses do not. nullptr ends it. False,
  // with the name in *unknown and nothing traced, when a name is no window's. Tracing
  // changes nothing of the run (halted time is skipped only over periods with no traced
  // access).
  bool set_register_trace(RegisterTraceSink *sink, const std::vector<std::string> &windows = {},
                          std::string *unknown = nullptr);

  // Debugger support. A breakpoint ends run_for() before the instruction at its address
  // executes; a watchpoint ends it after the instruction whose data access touched its bytes
  // (accesses by instructions only: not exception stacking, not DMA). Either stop falls on
  // an exact instruction boundary, so a run to it gives the same virtual time and state in
  // any slicing. On the board's own engine that holds inside IT blocks too (a watchpoint
  // stops there, a run from there goes on inside the block); on Unicorn
  // (BoardOptions::fast_engine Unicorn), which cannot stop inside one, a breakpoint there
  // stops at the end of the block. The fast engine never runs a block that holds a
  // breakpoint, nor anything while a watchpoint is set.
  void add_breakpoint(uint32_t address);
  void remove_breakpoint(uint32_t address);
  void add_watchpoint(uint32_t address, uint32_t length, WatchKind kind);
  void remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind);
  void clear_debug_points();
  bool has_breakpoint(uint32_t address) const;
  // One step of the chip's halting debug: executes the instruction at the PC (a breakpoint
  // there does not stop it; an IT instruction runs with its block), then enters an exception
  // pending at its end (one it pended: SVC, a store to the NVIC; a fault) and halts before
  // the handler's first instruction; when an exception that the core takes is pending
  // before the step, the step enters it and executes nothing. A core asleep in WFI waits at
  // most kStepWait of virtual time for a wake-up. Runs on the own engine's interpreter: a
  // step translates no code.
  void step();
  static constexpr Ticks kStepWait = kTicksPerMillisecond;
  // Why the last run_for() or step() ended (Reason::None: it ran its span, or stopped()).
  const DebugHalt &debug_halt() const;
  // A debugger's register write: xPSR takes only its flags (the board keeps the exception
  // number and the Thumb bit); PC, SP and the others as written.
  void set_core_register(int uc_arm_reg, uint32_t value);
  // A debugger is attached (halting debug enabled): a BKPT instruction then halts the core
  // before it, as a breakpoint does (debug_halt() says Breakpoint at its address), where
  // without one it escalates to HardFault.
  void set_debugger_attached(bool attached);

 private:
  std::unique_ptr<BoardImpl> impl_;
};

}  // namespace vboard
