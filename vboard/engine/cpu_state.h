// The architectural state of an ARMv7-M core as the engine sees it.
#pragma once

#include <cstdint>

namespace vboard::engine {

struct CpuState {
  uint32_t r[16] = {};    // r[13] is the stack pointer in use, r[15] the address of the next
                          // instruction
  uint32_t other_sp = 0;  // the stack pointer not in use (PSP or MSP)
  bool n = false, z = false, c = false, v = false, q = false;
  bool thumb = true;  // EPSR.T: clear after an interworking branch to an even address
  uint8_t itstate = 0;
  uint32_t ipsr = 0;  // exception number being handled; 0 in Thread mode
  bool primask = false, faultmask = false;
  uint8_t basepri = 0;
  uint8_t control = 0;     // bit 0 nPRIV, bit 1 SPSEL
  bool exclusive = false;  // the local exclusive monitor is open

  bool in_it_block() const { return (itstate & 0xFU) != 0; }
  bool last_in_it_block() const { return (itstate & 0xFU) == 0x8U; }
  bool handler_mode() const { return ipsr != 0; }
  bool privileged() const { return handler_mode() || (control & 1U) == 0; }
  bool using_psp() const { return !handler_mode() && (control & 2U) != 0; }
  uint32_t apsr() const {
    return (n ? 1U << 31 : 0) | (z ? 1U << 30 : 0) | (c ? 1U << 29 : 0) | (v ? 1U << 28 : 0) |
           (q ? 1U << 27 : 0);
  }
  void set_apsr(uint32_t value) {
    n = (value >> 31) & 1U;
    z = (value >> 30) & 1U;
    c = (value >> 29) & 1U;
    v = (value >> 28) & 1U;
    q = (value >> 27) & 1U;
  }
  // xPSR as stacked on exception entry: APSR, the IT bits, T and the exception number.
  uint32_t xpsr() const {
    return apsr() | (static_cast<uint32_t>(itstate & 0x3U) << 25) |
           (static_cast<uint32_t>(itstate >> 2) << 10) | (thumb ? 1U << 24 : 0) | ipsr;
  }
};

}  // namespace vboard::engine
