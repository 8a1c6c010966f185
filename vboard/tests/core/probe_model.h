// A model in the TIM2 window that records when it is accessed; a write to its register B
// schedules an event 37 us + 5 ticks later (off the instruction grid) that raises TIM2's line.
#pragma once

#include <vector>

#include "peripheral.h"
#include "stm32f103_irq.h"
#include "stm32f103_memory_map.h"

namespace vboard {

class ProbeModel : public Peripheral {
 public:
  std::string name() const override { return "PROBE"; }
  uint32_t base() const override { return TIM2_BASE; }
  uint32_t size() const override { return 0x400; }
  std::vector<RegisterInfo> registers() const override { return {{"A", 0, 4}, {"B", 4, 4}}; }
  void attach(PeripheralContext &context) override { ctx = &context; }
  void reset(ResetKind) override { access_times.clear(); }
  uint32_t read(uint32_t, uint32_t) override {
    access_times.push_back(ctx->now());
    return 0;
  }
  void write(uint32_t offset, uint32_t, uint32_t) override {
    access_times.push_back(ctx->now());
    if (offset == 4) {
      event_at = ctx->now() + 37 * kTicksPerMicrosecond + 5;  // not on an instruction boundary
      ctx->schedule_at(event_at, [this] {
        fired_at = ctx->now();
        ctx->set_irq_pending(TIM2_IRQn);
      });
    }
  }
  PeripheralContext *ctx = nullptr;
  std::vector<Ticks> access_times;
  Ticks event_at = 0;
  Ticks fired_at = 0;
};

}  // namespace vboard
