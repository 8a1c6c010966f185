// A bus master copying a register nothing else watches: on every TIM3 update (every
// 50.001 ms at the 8 MHz HSI) DMA1 channel 3 copies one word into an 8-entry circular buffer,
// while the core, each time it runs, copies TIM4's count into `core_count` and the calendar's
// (RTC on the LSI) into `core_calendar` and counts its passes. The source of the copy is
// chosen by `source`, which the start-up code leaves alone so that a debugger can write it
// before the first instruction runs (any other value reads TIM4.CNT):
//   0 TIM4.CNT, counting 1 ms steps and wrapping every 50 ms, with no event of its own
//   1 TIM3.CNT, the timer whose updates make the requests
//   2 RTC.CNTL, the calendar counter
//   3 GPIOA.IDR
//   4 DMA1 channel 3's own CNDTR
//   5 `passes` in SRAM (memory to memory)
//   6 ADC1.DR, one conversion done at start-up
//   7 TIM4.CNT, with TIM3's updates every 50 ms, in step with TIM4's wraps
// The copies repeat TIM3's period; the value copied follows a clock of its own, the core or
// the outside, so whoever skips a period must know what the copy reads.
#include "test_image.h"

REPORT uint32_t source __attribute__((section(".noinit")));
REPORT uint32_t buffer[8];
REPORT uint32_t core_count;
REPORT uint32_t core_calendar;
REPORT uint32_t passes;

namespace {

volatile uint32_t *source_register() {
  switch (source) {
    case 1:
      return &TIM3->CNT;
    case 2:
      return &RTC->CNTL;
    case 3:
      return &GPIOA->IDR;
    case 4:
      return &DMA1_Channel3->CNDTR;
    case 5:
      return &passes;
    case 6:
      return &ADC1->DR;
    default:
      return &TIM4->CNT;
  }
}

void start_calendar() {
  RCC->APB1ENR |= RCC_APB1ENR_PWREN | RCC_APB1ENR_BKPEN;
  PWR->CR |= PWR_CR_DBP;
  RCC->CSR |= RCC_CSR_LSION;
  RCC->BDCR |= RCC_BDCR_RTCSEL_LSI | RCC_BDCR_RTCEN;
}

void convert_once() {
  RCC->APB2ENR |= RCC_APB2ENR_ADC1EN;
  ADC1->CR2 = ADC_CR2_ADON;
  for (volatile int i = 0; i < 20; ++i) {
  }
  ADC1->CR2 = ADC_CR2_ADON | ADC_CR2_EXTTRIG | ADC_CR2_EXTSEL | ADC_CR2_SWSTART;
}

}  // namespace

extern "C" int main() {
  RCC->AHBENR |= RCC_AHBENR_DMA1EN;
  RCC->APB1ENR |= RCC_APB1ENR_TIM3EN | RCC_APB1ENR_TIM4EN;
  RCC->APB2ENR |= RCC_APB2ENR_IOPAEN;
  start_calendar();
  if (source == 6) convert_once();

  TIM4->PSC = 7999;  // 1 kHz
  TIM4->ARR = 49;    // wraps every 50 ms
  TIM4->CR1 = TIM_CR1_CEN;

  DMA1_Channel3->CPAR = reinterpret_cast<uint32_t>(source_register());
  DMA1_Channel3->CMAR = reinterpret_cast<uint32_t>(&buffer[0]);
  DMA1_Channel3->CNDTR = 8;
  DMA1_Channel3->CCR =
      DMA_CCR_CIRC | DMA_CCR_MINC | DMA_CCR_PSIZE_32BIT | DMA_CCR_MSIZE_32BIT | DMA_CCR_EN;

  TIM3->PSC = 7;  // 1 MHz
  // An update every 50.001 ms, or every 50 ms, in step with TIM4.
  TIM3->ARR = source == 7 ? 49999 : 50000;
  TIM3->DIER = TIM_DIER_UDE;
  TIM3->CR1 = TIM_CR1_CEN;
  for (;;) {
    core_count = TIM4->CNT;
    core_calendar = RTC->CNTL;
    passes = passes + 1;
  }
}
