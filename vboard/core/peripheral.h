// The interface between the board and a model of one chip peripheral.
//
// A model owns one address window of peripheral space (base, size, name). The board sends
// it every CPU, DMA or debugger access to that window, with the access width, and turns
// bit-band alias accesses into read-modify-write through the same handlers. A model gets
// the board's services through PeripheralContext: virtual time and events on it, interrupt
// lines into the NVIC, and the clocks of the clock tree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_options.h"
#include "clock_tree.h"
#include "event_queue.h"
#include "ticks.h"

namespace vboard {

enum class ResetKind : uint8_t {
  PowerOn,  // supply applied: everything, the backup domain included, to reset values
  System,   // system reset (pin, SYSRESETREQ): the backup domain keeps its state
};

struct RegisterInfo {
  std::string name;  // "CR1", or "ISER[1]" for element 1 of an array register
  uint32_t offset;   // from the window base
  uint32_t width;    // bytes: 1, 2 or 4
};

// Registers of a layout struct from the register map's name table (kTimRegisterNames, ...):
// one entry per register, arrays expanded to NAME[i].
template <size_t N, typename Entry>
std::vector<RegisterInfo> register_infos(const Entry (&table)[N], uint32_t base_offset = 0) {
  std::vector<RegisterInfo> out;
  for (const Entry &e : table) {
    for (uint32_t i = 0; i < e.count; ++i) {
      std::string name = e.name;
      if (e.count > 1) {
        name += "[" + std::to_string(i) + "]";
      }
      out.push_back({std::move(name), base_offset + e.offset + i * e.width, e.width});
    }
  }
  return out;
}

// The registers of the chip's peripheral window `name` ("RCC", "TIM3", "DMA1" with CCR1..CMAR7)
// as the register map lays them out, offsets from the window base; empty for a window whose
// layout the map does not have. Models and the board's view of unmodelled windows share it.
std::vector<RegisterInfo> chip_window_registers(std::string_view name);

class Peripheral;

// How a model takes part when the board skips repeated stretches of halted time (the core
// stands still, the peripherals run): see BoardOptions::skip_repeated_halted_time.
enum class HaltedRole : uint8_t {
  // Its state changes only through bus accesses (counted by the board) and its own events,
  // which the board never skips over.
  Fixed,
  // Counts on by itself from virtual time and shows it only when read or at its events (a
  // calendar counter): skipped time passes on it as on the event-by-event path, so its
  // state is no part of a period; its events, and any bus access to it, end a skip as for
  // Fixed.
  Free,
  // Part of the chip's repeating activity: describes its whole state as a value relative to
  // now (describe_state) and moves its absolute times when the board skips (shift_time).
  Periodic,
};

class PeripheralContext {
 public:
  virtual ~PeripheralContext() = default;
  // Virtual time now; inside an access handler, the time of the accessing instruction.
  virtual Ticks now() const = 0;
  virtual EventId schedule_at(Ticks at, std::function<void()> action) = 0;
  // The same, for an event of `owner`'s own: a model that takes part in skipping repeated
  // halted time (Peripheral::halted_role() Periodic) schedules its events so, for the board
  // moves them with the model when it skips.
  virtual EventId schedule_owned(const Peripheral * /*owner*/, Ticks at,
                                 std::function<void()> action) {
    return schedule_at(at, std::move(action));
  }
  virtual bool cancel(EventId id) = 0;
  // Peripheral interrupt line n (0..42) of the NVIC. A pulse pends the interrupt once; a
  // level (as the chip's peripherals drive their lines: high while a flag and its enable are
  // both set) keeps pending it whenever it is not active, so a handler that returns with the
  // flag still set is entered again.
  virtual void set_irq_pending(int irq) = 0;
  virtual void clear_irq_pending(int irq) = 0;
  virtual void set_irq_level(int irq, bool high) = 0;
  virtual const ClockTree &clocks() const = 0;
  // The clock model reports here that a frequency changed (the core clock among them).
  virtual void clocks_changed() = 0;
  // Bus-master access to memory (DMA): false where nothing answers.
  virtual bool bus_read(uint32_t address, void *out, size_t len) = 0;
  virtual bool bus_write(uint32_t address, const void *in, size_t len) = 0;
  // The DMA channel (1..7) that makes the bus_read() and bus_write() calls that follow, for
  // the board's register-access trace; 0 after the transfer.
  virtual void set_bus_master(int /*dma_channel*/) {}
  virtual const BoardOptions &options() const = 0;
};

class Peripheral {
 public:
  virtual ~Peripheral() = default;
  virtual std::string name() const = 0;  // "TIM3": register names are "TIM3.CR1"
  virtual uint32_t base() const = 0;
  virtual uint32_t size() const = 0;
  virtual std::vector<RegisterInfo> registers() const = 0;
  // Called once when the model joins the board, before the first reset.
  virtual void attach(PeripheralContext &context) = 0;
  // Back to reset values; with ResetKind::System the model keeps what the backup domain
  // keeps. The board drops every scheduled event before it resets the models.
  virtual void reset(ResetKind kind) = 0;
  // offset from base(); width 1, 2 or 4; the address is aligned to the width.
  virtual uint32_t read(uint32_t offset, uint32_t width) = 0;
  virtual void write(uint32_t offset, uint32_t width, uint32_t value) = 0;
  // A frequency of the clock tree changed (the board has already moved its time base): a
  // model that counts from a clock settles what it counted at the old frequency and
  // reschedules its events.
  virtual void clocks_changed() {}

  // Skipping repeated halted time (HaltedRole). A Periodic model appends to `out` every part
  // of its state that what it does next depends on, with times as distances from now, so
  // that two equal descriptions mean the same future; false when it cannot (a clock whose
  // edges do not fall on whole ticks). It may first settle what it computes lazily, as a
  // read does. The board does not count the bus accesses to a Periodic model's window, so
  // the description must also fix what every read returns: a model that leaves part of its
  // state out (a count that is a function of time alone) may do so only while no access
  // reaches it, and then appends a count of its register accesses, so that a bus master
  // reading it keeps such a period from repeating.
  virtual HaltedRole halted_role() const { return HaltedRole::Fixed; }
  virtual bool describe_state(std::vector<uint64_t> & /*out*/) { return false; }
  // Every absolute time the model holds moves `delta` later (a whole number of periods of
  // its clocks); its owned events are moved by the board.
  virtual void shift_time(Ticks /*delta*/) {}
  // The first time after `now` at which something from outside the chip changes what the
  // model does (the next step of an analog input), and a number for the inputs in effect at
  // `now`; a skip never crosses the first, and a period's two ends must share the second.
  virtual std::optional<Ticks> next_outside_change(Ticks /*now*/) const { return std::nullopt; }
  virtual uint64_t outside_epoch(Ticks /*now*/) const { return 0; }
};

}  // namespace vboard
