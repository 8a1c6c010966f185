// The STM32F103's timers (RM0008 "general-purpose timers" and the common part of "advanced-
// control timers"): TIM2, TIM3 and TIM4 with their time base, software events, TRGO and the
// update interrupt and DMA request; TIM1 with the same time base plus its repetition counter,
// its other registers stored.
//
// Time base. The kernel clock (the APB timer clock) drives the prescaler counter, which
// divides it by PSC + 1 into the counter clock. The counter counts up 0..ARR and wraps to 0
// (overflow), down ARR..0 and reloads ARR (underflow), or, in the centre-aligned modes, up to
// ARR and down to 0 in turn (an overflow on reaching ARR, an underflow on reaching 0). Every
// overflow or underflow is an update event (UEV) unless UDIS is set or TIM1's repetition
// counter has not run down: the preloads are transferred (PSC always, ARR when ARPE is set;
// without ARPE a write to ARR takes effect at once), UIF is set, the interrupt line and the
// update DMA request follow UIE and UDE, TRGO pulses when MMS = update, and with OPM the
// counter stops (CEN cleared). UG in EGR forces an update: counter (0, or ARR counting down)
// and prescaler counter restart; URS = 1 keeps UIF, the interrupt and DMA out of it; UDIS = 1
// reinitialises the counter without an update. With ARR = 0 the counter is blocked.
//
// Laziness. Nothing runs per count: the counter state is kept at the last kernel clock edge
// that was settled, and every register access that depends on time, every write and every
// clock or gate change first settles it up to now. Whole periods that nothing watches are
// skipped in one step. An event is scheduled only for the next update, and only while
// something sees updates without reading: UIE with UIF clear (the line would rise), UDE with
// a DMA request connected, or MMS = update with TRGO connected. Writes, clock changes and
// gate changes reschedule it. One-pulse mode needs no event: the stop is settled when read.
//
// Choices where RM0008 leaves room:
// - The kernel clock's phase is taken from the instant counting starts (CEN set, gate opened,
//   clock changed); update n after a start from 0 comes n * (ARR + 1) * (PSC + 1) kernel
//   clock periods later. A clock change keeps the count and drops the part-period of the
//   kernel clock in progress.
// - Counting up from above ARR (ARR lowered without preload, or CNT written) runs on to
//   0xFFFF and rolls over to 0 without an update; the next update is at ARR.
// - TRGO with MMS = update pulses on UG even with URS = 1 (URS gates only the interrupt and
//   DMA request); with MMS = reset every UG pulses TRGO, UDIS or not; with MMS = enable TRGO
//   pulses when CEN goes from 0 to 1.
// - UG in one-pulse mode is an update and clears CEN too.
// - ARPE = 0 means ARR is not buffered: clearing ARPE makes a pending ARR take effect at once.
// - In a centre-aligned mode DIR reads the current direction and ignores writes; UG restarts
//   the count upwards from 0.
// - TIM1's repetition counter counts down on every overflow and underflow and is reloaded
//   from RCR at each update; with UDIS set it stays at 0 (no reload without an update).
//
// Not modelled (stored with their access kinds only): the slave modes (SMCR.SMS other than
// 000: external clock, reset, gated and trigger modes) and external trigger input; the
// capture/compare channels (CCMRx, CCER, CCRx: no compare matches, captures from pins,
// output pins, CCx DMA requests; CCxG does set CCxIF, capturing CNT into CCRx for an input
// channel, and TG sets TIF); MMS = compare pulse and OCxREF (no TRGO pulses); DMA bursts
// (DMAR reaches the register at DCR.DBA, without stepping on); TIM1's break, dead time,
// complementary outputs and commutation (BDTR stored, COMG and BG ignored) and its
// break, trigger/commutation and capture/compare interrupt lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "chip_peripheral.h"
#include "clock_tree.h"
#include "register_rules.h"
#include "stm32f103_irq.h"
#include "stm32f103_memory_map.h"

namespace vboard {

// Which timer a model is: its window, its kernel clock, the interrupt line its update flag
// drives (TIM2..TIM4 have one line for all their flags; TIM1 one line per source) and
// whether it is the advanced TIM1 (RCR and BDTR exist, more bits in CR2, DIER, SR, EGR, CCER).
struct TimerInstance {
  const char *name;
  uint32_t base;
  Clock kernel_clock;
  int update_irq;
  bool advanced;
};

inline constexpr TimerInstance kTim1{"TIM1", TIM1_BASE, Clock::TimApb2, TIM1_UP_IRQn, true};
inline constexpr TimerInstance kTim2{"TIM2", TIM2_BASE, Clock::TimApb1, TIM2_IRQn, false};
inline constexpr TimerInstance kTim3{"TIM3", TIM3_BASE, Clock::TimApb1, TIM3_IRQn, false};
inline constexpr TimerInstance kTim4{"TIM4", TIM4_BASE, Clock::TimApb1, TIM4_IRQn, false};

class Timer : public ChipPeripheral {
 public:
  explicit Timer(const TimerInstance &instance);

  void reset(ResetKind kind) override;
  void clocks_changed() override;
  HaltedRole halted_role() const override { return HaltedRole::Periodic; }
  bool describe_state(std::vector<uint64_t> &out) override;
  void shift_time(Ticks delta) override;

  // Outputs the board assembly wires. Each call is one pulse, made at the virtual time of the
  // event (an update, UG, or CEN set, as CR2.MMS selects).
  std::function<void()> trgo;
  // The update DMA request (UDE): one request per update event that sets UIF.
  std::function<void()> update_dma_request;

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;
  void clock_gate_changed(bool on) override;

 private:
  // The time base between two accesses: the counter, the prescaler counter, the repetition
  // counter and the active (shadow) prescaler and auto-reload values.
  struct Count {
    uint32_t cnt = 0;
    uint32_t prescaled = 0;  // kernel clock edges since the last count, 0..psc
    uint32_t repeat = 0;
    uint32_t psc = 0;
    uint32_t arr = 0;
    bool down = false;  // the direction it counts in now
  };

  bool centre_aligned() const;
  bool counting() const;
  bool observed() const;
  uint32_t master_mode() const;

  // Counter clock edges and kernel clock edges from `c` to its next overflow or underflow.
  uint64_t counts_to_wrap(const Count &c) const;
  uint64_t cycles_to_wrap(const Count &c) const;
  // Moves `c` on by `cycles` kernel clock edges that stop short of its next wrap.
  static void run(Count &c, uint64_t cycles);
  // The wrap itself: the counter's next value and the repetition counter; true when it is an
  // update event (the preloads are then transferred).
  bool wrap(Count &c) const;
  // Kernel clock edges after which a count that has just wrapped repeats itself with nothing
  // changing but UIF; 0 when it will not (a preload pending, one-pulse mode, ...).
  uint64_t steady_period() const;

  uint64_t cycles_at(Ticks t) const;
  Ticks time_of_cycle(uint64_t cycle) const;
  std::optional<Ticks> next_update_time() const;

  // Brings the count up to now, with every update on the way.
  void settle();
  // After an update event: one-pulse stop, flag, interrupt line, DMA request and TRGO.
  void signal_update(bool set_flag);
  void generate_update();
  void generate_events(uint32_t egr);
  void write_cr1(uint32_t cr1);
  void refresh_irq();
  void reschedule();
  void on_event();
  void restart_counting();  // the kernel clock's phase starts now

  const RegisterRules &rules(uint32_t offset) const;
  uint32_t read_register(uint32_t offset);
  void write_register(uint32_t offset, uint32_t value, uint32_t bits);

  const Clock kernel_clock_;
  const int update_irq_;
  const bool advanced_;

  uint32_t cr1_ = 0;  // without DIR, which lives in count_.down
  uint32_t cr2_ = 0;
  uint32_t smcr_ = 0;
  uint32_t dier_ = 0;
  uint32_t sr_ = 0;
  uint32_t ccmr1_ = 0;
  uint32_t ccmr2_ = 0;
  uint32_t ccer_ = 0;
  uint32_t psc_ = 0;  // the preload registers as software sees them
  uint32_t arr_ = 0;
  uint32_t rcr_ = 0;
  std::array<uint32_t, 4> ccr_{};
  uint32_t bdtr_ = 0;
  uint32_t dcr_ = 0;

  Count count_;
  Ticks anchor_ = 0;     // when the kernel clock's phase was last taken
  uint64_t cycles_ = 0;  // kernel clock edges since anchor_ settled into count_
  uint32_t hz_ = 0;      // the kernel clock the count runs at
  bool gate_open_ = false;
  bool irq_high_ = false;
  std::optional<EventId> event_;
  Ticks event_at_ = 0;
  uint64_t accesses_ = 0;            // register reads and writes since the model was made
  uint64_t accesses_described_ = 0;  // accesses_ at the last describe_state()
};

}  // namespace vboard
