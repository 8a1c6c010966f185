// The STM32F103C8's peripheral models fitted on a board and wired as the chip wires them:
// the clock controller as the board's clock tree, its enable and reset bits to each block,
// the backup domain's write protection and reset, the RTC's pulses through the backup
// registers to the tamper pin and its alarm to EXTI, pin levels through AFIO's line
// selection to EXTI, trigger outputs to the converter's trigger inputs, DMA requests to
// their channels and the shared converter interrupt to the NVIC. chip.cpp is the one place
// where the interconnect is written down.
//
// Windows without a model (watchdogs, SPI, USART, I2C, USB, CAN, ADC2, CRC) stay plain
// storage, and the board counts accesses to them as unmodelled.
#pragma once

#include <array>

#include "board.h"

namespace vboard {

class AlternateFunctionIo;
class Adc;
class BackupRegisters;
class ClockController;
class DmaController;
class Exti;
class FlashInterface;
class GpioPort;
class PowerControl;
class RealTimeClock;
class Timer;

// The models on a board (owned by the board), for tests and tools that look at them.
struct Chip {
  ClockController *rcc = nullptr;
  FlashInterface *flash = nullptr;
  PowerControl *pwr = nullptr;
  BackupRegisters *bkp = nullptr;
  RealTimeClock *rtc = nullptr;
  AlternateFunctionIo *afio = nullptr;
  Exti *exti = nullptr;
  std::array<GpioPort *, 5> gpio{};  // GPIOA..GPIOE
  std::array<Timer *, 4> tim{};      // TIM1..TIM4
  Adc *adc1 = nullptr;
  DmaController *dma1 = nullptr;

  GpioPort &port(char letter) const { return *gpio[static_cast<size_t>(letter - 'A')]; }
};

// Fits every model of the chip on `board`, makes the clock controller its clock tree and
// powers the board on again, so that every model starts from its power-on state.
Chip fit_chip(Board &board);

}  // namespace vboard
