// The backup registers (BKP) of the STM32F103C8: ten 16-bit data registers, the RTC
// calibration and tamper-pin output control (RTCCR), and tamper detection (CR, CSR).
//
// The whole block lives in the backup domain: every register takes writes only while the
// input writes_allowed (PWR DBP) says so, keeps its value over a system reset and over the
// clock controller's BKPRST (which resets the bus interface only), and is cleared by a
// power-on and by backup_domain_reset() (BDRST). With options().backup_domain ForeignRtc a
// power-on finds the data registers as an earlier firmware left them: DRn = 0x1111 * n
// (DR1 0x1111 ... DR10 0xAAAA); the control registers read their reset values.
//
// The tamper pin (PC13), as tamper_pin reports it:
//   CCO  set: the RTC clock / 64 (512 Hz from the LSE). Edges at that rate are not modelled:
//        the pin is driven high for as long as CCO is set.
//   ASOE set (and CCO clear): the RTC alarm pulse (ASOS 0) or second pulse (ASOS 1): high
//        for the pulse the RTC reports through set_rtc_outputs(), low otherwise.
//   neither: not driven by the backup domain (-1): the GPIO port owns the pin, or with TPE
//        it is the tamper detector's input.
// CCO taking precedence over ASOE is this model's choice: RM0008 asks software not to set
// both. rtc_output_wanted tells the RTC which of its pulses the pin shows, so that it makes
// pulse events only then. Both outputs fire whenever their value changes and at every reset.
//
// Not modelled: tamper detection. No outside signal reaches PC13, so TEF and TIF are never
// set and the TAMPER interrupt never rises; CTE and CTI (actions that clear them) read 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "chip_peripheral.h"

namespace vboard {

class BackupRegisters : public ChipPeripheral {
 public:
  // The data register n (1..10) that an earlier firmware left (ForeignRtc).
  static constexpr uint16_t foreign_data(uint32_t n) { return static_cast<uint16_t>(0x1111U * n); }

  BackupRegisters();

  void reset(ResetKind kind) override;
  void backup_domain_reset();

  // Input from the RTC: the levels of its alarm and second pulses (high during the pulse).
  void set_rtc_outputs(bool alarm_pulse, bool second_pulse);

  // Input: PWR's DBP bit. Unwired, the backup domain stays write-protected (DBP resets to 0).
  std::function<bool()> writes_allowed;
  // -1: released to the GPIO port, 0: driven low, 1: driven high.
  std::function<void(int drive)> tamper_pin;
  // Which RTC pulses the pin shows.
  std::function<void(bool alarm, bool second)> rtc_output_wanted;

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;

 private:
  void clear_registers();
  int pin_drive() const;
  void update_outputs(bool always);

  std::array<uint32_t, 10> dr_{};
  uint32_t rtccr_ = 0;
  uint32_t cr_ = 0;
  uint32_t csr_ = 0;
  bool alarm_pulse_ = false;
  bool second_pulse_ = false;
  int drive_ = -1;
  bool alarm_wanted_ = false;
  bool second_wanted_ = false;
};

}  // namespace vboard
