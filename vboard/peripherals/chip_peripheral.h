// The part every model of an STM32F103 peripheral block shares: its window and register
// names, the clock gate and the reset line that the clock controller drives (the board
// assembly wires them), and the APB access rules.
//
// A block whose clock gate is closed, or that is held in reset, does not answer: reads give
// 0 and writes are lost, for the CPU, DMA and the debugger alike. Registers are 32-bit words;
// a half-word or byte access reads the word and returns its lanes, or writes only its lanes
// (the model gets the mask of the bits written), so that a narrow write never touches the
// flags of the other half.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peripheral.h"

namespace vboard {

class ChipPeripheral : public Peripheral {
 public:
  ChipPeripheral(std::string name, uint32_t base, std::vector<RegisterInfo> registers,
                 uint32_t size = 0x400);

  std::string name() const final { return name_; }
  uint32_t base() const final { return base_; }
  uint32_t size() const final { return size_; }
  std::vector<RegisterInfo> registers() const final { return registers_; }
  void attach(PeripheralContext &context) override { ctx_ = &context; }

  uint32_t read(uint32_t offset, uint32_t width) final;
  void write(uint32_t offset, uint32_t width, uint32_t value) final;

  // Driven by the clock controller's enable and reset registers through the assembly. Most
  // blocks start gated (their enable bits reset to 0); a reset pulse (the reset bit set and
  // cleared again) puts the block back to its reset values, and while the bit stays set the
  // block does not answer.
  void set_clock_enabled(bool on);
  bool clock_enabled() const { return clock_enabled_; }
  void set_held_in_reset(bool on);
  bool answers() const { return clock_enabled_ && !held_in_reset_; }

 protected:
  // offset: of the word from base(), a multiple of 4. bits: the bits the access writes.
  virtual uint32_t read_word(uint32_t offset) = 0;
  virtual void write_word(uint32_t offset, uint32_t value, uint32_t bits) = 0;
  // The gate just opened or closed (a block that counts from its clock stops or resumes).
  virtual void clock_gate_changed(bool /*on*/) {}
  // The clock controller's reset of this block: by default the same as a system reset.
  virtual void peripheral_reset() { reset(ResetKind::System); }

  PeripheralContext &ctx() const { return *ctx_; }

 private:
  std::string name_;
  uint32_t base_;
  uint32_t size_;
  std::vector<RegisterInfo> registers_;
  PeripheralContext *ctx_ = nullptr;
  bool clock_enabled_ = false;
  bool held_in_reset_ = false;
};

}  // namespace vboard
