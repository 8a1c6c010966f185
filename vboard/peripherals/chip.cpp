#include "chip.h"

#include <memory>
#include <utility>

#include "adc.h"
#include "afio.h"
#include "backup_registers.h"
#include "clock_controller.h"
#include "dma_controller.h"
#include "exti.h"
#include "flash_interface.h"
#include "gpio_port.h"
#include "power_control.h"
#include "real_time_clock.h"
#include "stm32f103_registers.h"
#include "timer.h"

namespace vboard {
namespace {

// The clock controller's registers of enable and reset bits.
enum class Bus { Ahb, Apb2, Apb1 };

// One block's enable bit and reset bit (0: the register has none for it).
struct GateWiring {
  Bus bus;
  uint32_t enable;
  uint32_t reset;
  ChipPeripheral *model;
};

// EXTSEL codes of the converter's regular and injected trigger inputs (RM0008 tables
// "External trigger for regular channels / injected channels" of ADC1 and ADC2).
constexpr uint32_t kRegularTim3Trgo = 4;
constexpr uint32_t kInjectedTim1Trgo = 0;
constexpr uint32_t kInjectedTim2Trgo = 2;
constexpr uint32_t kInjectedTim4Trgo = 5;

// DMA1 request lines (RM0008 "Summary of DMA1 requests for each channel").
constexpr uint32_t kDmaAdc1 = 1;
constexpr uint32_t kDmaTim2Up = 2;
constexpr uint32_t kDmaTim3Up = 3;
constexpr uint32_t kDmaTim1Up = 5;
constexpr uint32_t kDmaTim4Up = 7;

constexpr int kRtcAlarmExtiLine = 17;
constexpr int kTamperPin = 13;  // PC13

uint32_t enable_register(const ClockController &rcc, Bus bus) {
  switch (bus) {
    case Bus::Ahb:
      return rcc.ahbenr();
    case Bus::Apb2:
      return rcc.apb2enr();
    case Bus::Apb1:
      return rcc.apb1enr();
  }
  return 0;
}

uint32_t reset_register(const ClockController &rcc, Bus bus) {
  return bus == Bus::Apb2 ? rcc.apb2rstr() : bus == Bus::Apb1 ? rcc.apb1rstr() : 0;
}

template <typename T, typename... Args>
T *make(std::vector<std::unique_ptr<Peripheral>> &owned, Args &&...args) {
  auto model = std::make_unique<T>(std::forward<Args>(args)...);
  T *raw = model.get();
  owned.push_back(std::move(model));
  return raw;
}

}  // namespace

Chip fit_chip(Board &board) {
  std::vector<std::unique_ptr<Peripheral>> owned;
  Chip c;
  c.rcc = make<ClockController>(owned);
  c.flash = make<FlashInterface>(owned);
  c.pwr = make<PowerControl>(owned);
  c.bkp = make<BackupRegisters>(owned);
  c.rtc = make<RealTimeClock>(owned);
  c.afio = make<AlternateFunctionIo>(owned);
  c.exti = make<Exti>(owned);
  for (size_t i = 0; i < c.gpio.size(); ++i) {
    c.gpio[i] = make<GpioPort>(owned, static_cast<char>('A' + i));
  }
  c.tim[0] = make<Timer>(owned, kTim1);
  c.tim[1] = make<Timer>(owned, kTim2);
  c.tim[2] = make<Timer>(owned, kTim3);
  c.tim[3] = make<Timer>(owned, kTim4);
  c.adc1 = make<Adc>(owned);
  c.dma1 = make<DmaController>(owned);

  // Every model joins the board before any is wired to another, so that no output reaches a
  // model that is not attached yet; the power-on then resets them all with the wiring in place.
  for (auto &model : owned) board.add_peripheral(std::move(model));
  board.set_clock_tree(c.rcc);

  // Backup domain: write protection by PWR DBP (and none while BDRST holds it in reset), the
  // domain reset, the RTC's pulses through the backup registers onto the tamper pin, its
  // alarm to EXTI line 17.
  const Chip chip = c;
  const auto backup_writes = [chip] {
    return chip.pwr->backup_writes_enabled() && !chip.rcc->backup_domain_in_reset();
  };
  c.rcc->backup_writes_allowed = [chip] { return chip.pwr->backup_writes_enabled(); };
  c.bkp->writes_allowed = backup_writes;
  c.rtc->writes_allowed = backup_writes;
  c.rcc->backup_domain_reset = [chip] {
    chip.bkp->backup_domain_reset();
    chip.rtc->backup_domain_reset();
  };
  c.rtc->outputs = [chip](bool alarm, bool second) { chip.bkp->set_rtc_outputs(alarm, second); };
  c.bkp->rtc_output_wanted = [chip](bool alarm, bool second) {
    chip.rtc->set_outputs_wanted(alarm, second);
  };
  c.bkp->tamper_pin = [chip](int drive) { chip.port('C').set_backup_drive(kTamperPin, drive); };
  c.rtc->alarm_signal = [chip](bool level) { chip.exti->line_input(kRtcAlarmExtiLine, level); };

  // Pin levels reach EXTI line n from the port that AFIO_EXTICR selects for it.
  for (size_t i = 0; i < c.gpio.size(); ++i) {
    c.gpio[i]->level_changed = [chip, i](int pin, bool level) {
      if (chip.afio->exti_port(pin) == i) chip.exti->line_input(pin, level);
    };
  }

  // Triggers and DMA requests. The timers' compare events (the converter's other trigger
  // sources) are not modelled.
  c.tim[0]->trgo = [chip] { chip.adc1->injected_trigger(kInjectedTim1Trgo); };
  c.tim[1]->trgo = [chip] { chip.adc1->injected_trigger(kInjectedTim2Trgo); };
  c.tim[2]->trgo = [chip] { chip.adc1->regular_trigger(kRegularTim3Trgo); };
  c.tim[3]->trgo = [chip] { chip.adc1->injected_trigger(kInjectedTim4Trgo); };
  c.adc1->dma_request = [chip] { chip.dma1->request(kDmaAdc1); };
  c.tim[0]->update_dma_request = [chip] { chip.dma1->request(kDmaTim1Up); };
  c.tim[1]->update_dma_request = [chip] { chip.dma1->request(kDmaTim2Up); };
  c.tim[2]->update_dma_request = [chip] { chip.dma1->request(kDmaTim3Up); };
  c.tim[3]->update_dma_request = [chip] { chip.dma1->request(kDmaTim4Up); };
  // ADC1 and ADC2 share one line; ADC2 is not modelled, so ADC1 drives it alone.
  Board *b = &board;
  c.adc1->interrupt_line = [b](bool level) { b->set_irq_level(ADC1_2_IRQn, level); };

  // Clock gates and resets. The flash interface's gate (FLITFEN) stops its clock only in
  // Sleep mode, which the board does not model, so the interface always answers; EXTI has
  // no gate.
  const std::vector<GateWiring> gates = {
      {Bus::Ahb, RCC_AHBENR_DMA1EN, 0, c.dma1},
      {Bus::Apb2, RCC_APB2ENR_AFIOEN, RCC_APB2RSTR_AFIORST, c.afio},
      {Bus::Apb2, RCC_APB2ENR_IOPAEN, RCC_APB2RSTR_IOPARST, c.gpio[0]},
      {Bus::Apb2, RCC_APB2ENR_IOPBEN, RCC_APB2RSTR_IOPBRST, c.gpio[1]},
      {Bus::Apb2, RCC_APB2ENR_IOPCEN, RCC_APB2RSTR_IOPCRST, c.gpio[2]},
      {Bus::Apb2, RCC_APB2ENR_IOPDEN, RCC_APB2RSTR_IOPDRST, c.gpio[3]},
      {Bus::Apb2, RCC_APB2ENR_IOPEEN, RCC_APB2RSTR_IOPERST, c.gpio[4]},
      {Bus::Apb2, RCC_APB2ENR_ADC1EN, RCC_APB2RSTR_ADC1RST, c.adc1},
      {Bus::Apb2, RCC_APB2ENR_TIM1EN, RCC_APB2RSTR_TIM1RST, c.tim[0]},
      {Bus::Apb1, RCC_APB1ENR_TIM2EN, RCC_APB1RSTR_TIM2RST, c.tim[1]},
      {Bus::Apb1, RCC_APB1ENR_TIM3EN, RCC_APB1RSTR_TIM3RST, c.tim[2]},
      {Bus::Apb1, RCC_APB1ENR_TIM4EN, RCC_APB1RSTR_TIM4RST, c.tim[3]},
      // The RTC's bus interface is reached through the backup interface (BKPEN, BKPRST).
      {Bus::Apb1, RCC_APB1ENR_BKPEN, RCC_APB1RSTR_BKPRST, c.bkp},
      {Bus::Apb1, RCC_APB1ENR_BKPEN, RCC_APB1RSTR_BKPRST, c.rtc},
      {Bus::Apb1, RCC_APB1ENR_PWREN, RCC_APB1RSTR_PWRRST, c.pwr},
  };
  const auto apply_gates = [chip, gates] {
    for (const GateWiring &g : gates) {
      g.model->set_clock_enabled((enable_register(*chip.rcc, g.bus) & g.enable) != 0);
    }
  };
  const auto apply_resets = [chip, gates] {
    for (const GateWiring &g : gates) {
      if (g.reset != 0) {
        g.model->set_held_in_reset((reset_register(*chip.rcc, g.bus) & g.reset) != 0);
      }
    }
  };
  c.rcc->gates_changed = apply_gates;
  c.rcc->resets_changed = apply_resets;
  c.flash->set_clock_enabled(true);
  c.exti->set_clock_enabled(true);
  board.power_on();
  apply_gates();
  apply_resets();
  return c;
}

}  // namespace vboard
