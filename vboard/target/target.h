// What `vboard run` needs of the board: run, halt, reset, time, stop state, registers by
// name and memory for the debugger access. BoardTarget (board_target.h) is the real one; tests use
// their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duration.h"
#include "memory_port.h"

namespace vboard {

class Target {
 public:
  virtual ~Target() = default;
  virtual void run_for(DurationTicks span) = 0;   // core and peripherals
  virtual void halt_for(DurationTicks span) = 0;  // peripherals only, the core stands still
  virtual void system_reset() = 0;  // as from the reset pin: RAM and the backup domain kept
  virtual DurationTicks now() const = 0;
  virtual bool stopped() const = 0;             // in a fault, an unhandled interrupt, lock-up
  virtual std::string stop_report() const = 0;  // one or more lines, when stopped()
  virtual std::optional<uint32_t> read_register(std::string_view name) = 0;  // in any case
  // Every register read_register knows, as the models name them (for "did you mean").
  virtual std::vector<std::string> register_names() const { return {}; }
  // The RTC's seconds counter as the chip holds it (not as a bus read would find it, which
  // depends on the interface's clock and synchronisation); nothing without an RTC.
  virtual std::optional<uint32_t> rtc_counter() const = 0;
  virtual MemoryPort &memory() = 0;
  // The deepest use of the main stack so far in bytes (Board::stack_bytes); nothing where the
  // target cannot tell.
  virtual std::optional<uint32_t> stack_bytes() const { return std::nullopt; }
};

}  // namespace vboard
