// The System Control Space at 0xE000E000 as the software sees it: the NVIC (43 interrupts,
// four priority bits), SysTick and the system control block (CPUID of the Cortex-M3 r1p1,
// ICSR, VTOR, AIRCR with its key, CCR, the handler priorities, SHCSR and the fault status
// registers). Register layouts and bits come from the chip's register map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exceptions.h"
#include "peripheral.h"
#include "systick.h"

namespace vboard {

// What the SCS needs of the core around it.
class ScsHost {
 public:
  virtual ~ScsHost() = default;
  virtual uint64_t cycle_now() const = 0;     // core clock cycles, exact inside an access
  virtual int current_exception() const = 0;  // IPSR
  // A write changed what is pending or enabled, reprogrammed SysTick or changed the
  // configuration (CCR): the core must look again before its next instruction.
  virtual void exception_state_changed() = 0;
  virtual void request_system_reset() = 0;  // AIRCR.SYSRESETREQ (or VECTRESET)
};

constexpr uint32_t kCortexM3r1p1Cpuid = 0x411FC231;

class SystemControl {
 public:
  SystemControl(ExceptionState &exceptions, ScsHost &host) : exc_(exceptions), host_(host) {}
  void reset();

  // offset from SCS_BASE, width 1, 2 or 4.
  uint32_t read(uint32_t offset, uint32_t width);
  void write(uint32_t offset, uint32_t width, uint32_t value);
  // The core clock cycles run, exact inside an access (for the DWT's cycle counter).
  uint64_t cycle_now() const { return host_.cycle_now(); }
  // Register names "SCB.VTOR", "NVIC.ISER[0]", "SysTick.CTRL" with their SCS offsets.
  static std::vector<RegisterInfo> registers();

  SysTick &systick() { return systick_; }
  const SysTick &systick() const { return systick_; }
  uint32_t vtor() const { return vtor_; }
  bool stack_align_8() const;  // CCR.STKALIGN
  uint32_t ccr() const { return ccr_; }
  // Fault status, set by the core when it raises a fault.
  void record_fault(uint32_t cfsr_bits, uint32_t hfsr_bits);
  void set_bfar(uint32_t address) { bfar_ = address; }

 private:
  uint32_t read_word(uint32_t offset);
  void write_word(uint32_t offset, uint32_t value, uint32_t byte_mask);
  uint32_t read_icsr() const;
  void write_icsr(uint32_t value);
  uint32_t read_shcsr() const;
  void write_shcsr(uint32_t value);
  void write_aircr(uint32_t value);
  void set_irq_bits(uint32_t word, uint32_t value, bool enable_reg, bool set);

  ExceptionState &exc_;
  ScsHost &host_;
  SysTick systick_;
  uint32_t vtor_ = 0;
  uint32_t ccr_ = 0;  // r1p1: STKALIGN is 0 after reset
  uint32_t scr_ = 0;
  uint32_t cfsr_ = 0;
  uint32_t hfsr_ = 0;
  uint32_t dfsr_ = 0;
  uint32_t mmfar_ = 0;
  uint32_t bfar_ = 0;
};

}  // namespace vboard
