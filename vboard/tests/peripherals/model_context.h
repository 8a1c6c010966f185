// A board around one or a few peripheral models for their unit tests: virtual time that the
// test moves, the events the models schedule, interrupt lines as the NVIC would see them,
// clocks set by hand (or by a clock model under test) and a bus of plain RAM plus the models
// it is given, for DMA. Tests drive a model through its register interface: write, advance,
// read.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "clock_tree.h"
#include "event_queue.h"
#include "peripheral.h"
#include "stm32f103_irq.h"
#include "stm32f103_memory_map.h"

namespace vboard {

class ModelContext : public PeripheralContext {
 public:
  explicit ModelContext(BoardOptions options = {}) : options_(std::move(options)) {
    ram_.assign(SRAM_SIZE, 0);
  }

  // Attaches a model (not owned) and resets it as at power-on.
  void add(Peripheral &model) {
    models_.push_back(&model);
    model.attach(*this);
    model.reset(ResetKind::PowerOn);
  }
  void reset_all(ResetKind kind) {
    events_.clear();
    irq_levels_.fill(false);
    for (Peripheral *m : models_) m->reset(kind);
  }

  // Runs every event due up to now + span, in time order, and ends at now + span.
  void advance(Ticks span) { advance_to(now_ + span); }
  void advance_to(Ticks end) {
    while (const auto t = events_.next_time()) {
      if (*t > end) break;
      now_ = std::max(now_, *t);
      events_.run_one_due(now_);
    }
    now_ = end;
  }
  void advance_us(uint64_t us) { advance(us * kTicksPerMicrosecond); }
  void advance_ms(uint64_t ms) { advance(ms * kTicksPerMillisecond); }

  // Register access by window offset, as the CPU makes it.
  uint32_t read(Peripheral &m, uint32_t offset, uint32_t width = 4) {
    return m.read(offset, width);
  }
  void write(Peripheral &m, uint32_t offset, uint32_t value, uint32_t width = 4) {
    m.write(offset, width, value);
  }

  // Clocks: set by hand unless a clock model is installed as the tree.
  FixedClockTree &fixed_clocks() { return fixed_; }
  void set_clock(Clock c, uint32_t hz) {
    fixed_.set(c, hz);
    clocks_changed();
  }
  void use_clock_tree(const ClockTree *tree) { tree_ = tree != nullptr ? tree : &fixed_; }

  bool irq_level(int irq) const { return irq_levels_[irq]; }
  int irq_pulses(int irq) const { return pulses_[irq]; }
  int clock_changes() const { return clock_changes_; }
  // Events the models have scheduled so far, and when the next pending one is due: a lazy
  // model schedules only the edges that something observes.
  int events_scheduled() const { return events_scheduled_; }
  std::optional<Ticks> next_event_time() const { return events_.next_time(); }

  std::vector<uint8_t> &ram() { return ram_; }
  template <typename T>
  T ram_at(uint32_t address) const {
    T v{};
    std::memcpy(&v, &ram_[address - SRAM_BASE], sizeof v);
    return v;
  }
  // A model that answers bus accesses (DMA) at its window, besides RAM.
  void map_on_bus(Peripheral &m) { bus_models_.push_back(&m); }
  BoardOptions &options_mut() { return options_; }

  // PeripheralContext
  Ticks now() const override { return now_; }
  EventId schedule_at(Ticks at, std::function<void()> action) override {
    ++events_scheduled_;
    return events_.schedule(at, std::move(action));
  }
  bool cancel(EventId id) override { return events_.cancel(id); }
  void set_irq_pending(int irq) override { ++pulses_[irq]; }
  void clear_irq_pending(int) override {}
  void set_irq_level(int irq, bool high) override {
    if (high && !irq_levels_[irq]) ++pulses_[irq];
    irq_levels_[irq] = high;
  }
  const ClockTree &clocks() const override { return *tree_; }
  void clocks_changed() override {
    ++clock_changes_;
    for (Peripheral *m : models_) m->clocks_changed();
  }
  bool bus_read(uint32_t address, void *out, size_t len) override {
    if (address >= SRAM_BASE && address - SRAM_BASE + len <= SRAM_SIZE) {
      std::memcpy(out, &ram_[address - SRAM_BASE], len);
      return true;
    }
    Peripheral *m = bus_model(address);
    if (m == nullptr) return false;
    const uint32_t v = m->read(address - m->base(), static_cast<uint32_t>(len));
    std::memcpy(out, &v, len);
    return true;
  }
  bool bus_write(uint32_t address, const void *in, size_t len) override {
    if (address >= SRAM_BASE && address - SRAM_BASE + len <= SRAM_SIZE) {
      std::memcpy(&ram_[address - SRAM_BASE], in, len);
      return true;
    }
    Peripheral *m = bus_model(address);
    if (m == nullptr) return false;
    uint32_t v = 0;
    std::memcpy(&v, in, len);
    m->write(address - m->base(), static_cast<uint32_t>(len), v);
    return true;
  }
  const BoardOptions &options() const override { return options_; }

 private:
  Peripheral *bus_model(uint32_t address) const {
    for (Peripheral *m : bus_models_) {
      if (address >= m->base() && address - m->base() < m->size()) return m;
    }
    return nullptr;
  }

  BoardOptions options_;
  Ticks now_ = 0;
  EventQueue events_;
  FixedClockTree fixed_;
  const ClockTree *tree_ = &fixed_;
  std::vector<Peripheral *> models_;
  std::vector<Peripheral *> bus_models_;
  std::array<bool, CHIP_IRQ_COUNT> irq_levels_{};
  std::array<int, CHIP_IRQ_COUNT> pulses_{};
  int clock_changes_ = 0;
  int events_scheduled_ = 0;
  std::vector<uint8_t> ram_;
};

}  // namespace vboard
