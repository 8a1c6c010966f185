// Power control (PWR) of the STM32F103C8.
//
// CR: LPDS, PDDS, PVDE, PLS and DBP take writes; CWUF and CSBF are actions that clear WUF
// and SBF and read 0. CSR: EWUP takes writes; WUF, SBF and PVDO are read-only. DBP opens the
// backup domain (RCC BDCR, BKP, RTC) to writes: the assembly hands backup_writes_enabled()
// to those models. The bit keeps its value while the PWR clock gate is closed. Every reset,
// system or power-on, puts PWR back to its reset values (DBP 0).
//
// Not modelled: the low-power modes (the board never enters Stop or Standby, so WUF and SBF
// stay 0) and the voltage detector: the board's supply is 3.3 V, above every PLS threshold
// (2.2 to 2.9 V), so PVDO stays 0 and the PVD line never rises.
#pragma once

#include <cstdint>

#include "chip_peripheral.h"

namespace vboard {

class PowerControl : public ChipPeripheral {
 public:
  PowerControl();

  void reset(ResetKind kind) override;

  bool backup_writes_enabled() const;  // CR DBP

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;

 private:
  uint32_t cr_ = 0;
  uint32_t csr_ = 0;
};

}  // namespace vboard
