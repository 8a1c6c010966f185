// The real target of `vboard run`: the virtual board.
#pragma once

#include "board.h"
#include "real_time_clock.h"
#include "target.h"

namespace vboard {

// Passes each call on to the board, with tick counts unconverted. It is its own MemoryPort:
// memory() returns this object, whose private read and write go to the board's debug access. The
// private base leaves memory() as the way for callers to get at that port. Board and RTC model are
// borrowed and must outlive this object.
class BoardTarget : public Target, private MemoryPort {
 public:
  // `rtc`: the board's RTC model, or nullptr when it has none.
  BoardTarget(Board &board, const RealTimeClock *rtc) : board_(board), rtc_(rtc) {}

  void run_for(DurationTicks span) override { board_.run_for(span); }
  void halt_for(DurationTicks span) override { board_.halt_for(span); }
  void system_reset() override { board_.system_reset(); }
  DurationTicks now() const override { return board_.now(); }
  bool stopped() const override { return board_.stopped(); }
  std::string stop_report() const override { return board_.stop_report().text; }
  std::optional<uint32_t> read_register(std::string_view name) override {
    return board_.read_register(name);
  }
  std::vector<std::string> register_names() const override { return board_.register_names(); }
  std::optional<uint32_t> rtc_counter() const override {
    // A board without an RTC model reports nothing, which callers can tell from a counter standing
    // at 0.
    if (rtc_ == nullptr) return std::nullopt;
    return rtc_->counter_now();
  }
  MemoryPort &memory() override { return *this; }
  std::optional<uint32_t> stack_bytes() const override { return board_.stack_bytes(); }

 private:
  bool read(uint32_t addr, void *out, size_t n) override { return board_.debug_read(addr, out, n); }
  bool write(uint32_t addr, const void *in, size_t n) override {
    return board_.debug_write(addr, in, n);
  }
  Board &board_;
  const RealTimeClock *rtc_;
};

// Spans and times cross this class as plain numbers, so differing tick rates would silently
// stretch or shrink every run.
static_assert(kDurationTicksPerSecond == kTicksPerSecond, "durations count board ticks");

}  // namespace vboard
