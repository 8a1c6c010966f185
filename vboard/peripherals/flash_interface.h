// The flash memory interface (FPEC registers) of the STM32F103C8.
//
// ACR: LATENCY, HLFCYA and PRFTBE take writes; PRFTBS, the prefetch buffer's status, follows
// PRFTBE only when ACR is written while SYSCLK is below 24 MHz and HCLK equals SYSCLK (the
// only time RM0008 allows the buffer to be switched); a PRFTBE write at another clock leaves
// the buffer as it was. The latency and the buffer are exposed for whoever models access
// timing; the board itself counts no wait states.
//
// FLASH_CR is locked at reset. Writing KEY1 then KEY2 to KEYR unlocks it; any other value
// while locked locks the interface up until the next reset (the chip also raises a bus
// error, which the board does not model). Setting LOCK locks it again. With CR unlocked,
// KEY1 then KEY2 in OPTKEYR sets OPTWRE; a wrong option key restarts that sequence. AR is
// write-only; OBR and WRPR read the values loaded from erased option bytes.
//
// Not modelled: programming and erasing. Flash content never changes through these
// registers: STRT starts nothing (it reads 0), BSY stays 0 and SR's flags are never set, so
// the FLASH interrupt never rises. Option bytes are never reprogrammed.
//
// The gate: FLITFEN resets to 1, so the gate is open when the model joins the board. (On the
// chip FLITFEN stops the interface clock during Sleep mode only.)
#pragma once

#include <cstdint>

#include "chip_peripheral.h"

namespace vboard {

class FlashInterface : public ChipPeripheral {
 public:
  FlashInterface();

  void attach(PeripheralContext &context) override;
  void reset(ResetKind kind) override;

  uint32_t latency() const;  // ACR LATENCY: wait states
  bool prefetch_on() const;  // ACR PRFTBS: the prefetch buffer is on

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;

 private:
  // Where an unlock sequence stands: waiting for its first key, for its second, or done.
  enum class KeyStage : uint8_t { First, Second, Done };
  static KeyStage next_stage(KeyStage stage, uint32_t key);

  void write_acr(uint32_t value, uint32_t bits);
  void write_keyr(uint32_t value);
  void write_optkeyr(uint32_t value);

  uint32_t acr_ = 0;
  uint32_t sr_ = 0;
  uint32_t cr_ = 0;
  uint32_t ar_ = 0;
  KeyStage unlock_ = KeyStage::First;
  bool locked_up_ = false;  // a wrong key: locked until the next reset
  KeyStage option_unlock_ = KeyStage::First;
};

}  // namespace vboard
