// The sun-tracking mount's application: the global state that a debugger reads by name, the
// bring-up sequence and the tracking loop. The computations themselves are the pure functions
// of tracking.h; the functions here only move values between them and the globals.

// Months as plain numbers 1..12, in place of the platform's BCD-coded constants (which give
// October as 0x10): defined before the platform header, which then leaves its own out.
#define RTC_MONTH_JANUARY ((uint8_t)1U)
#define RTC_MONTH_FEBRUARY ((uint8_t)2U)
#define RTC_MONTH_MARCH ((uint8_t)3U)
#define RTC_MONTH_APRIL ((uint8_t)4U)
#define RTC_MONTH_MAY ((uint8_t)5U)
#define RTC_MONTH_JUNE ((uint8_t)6U)
#define RTC_MONTH_JULY ((uint8_t)7U)
#define RTC_MONTH_AUGUST ((uint8_t)8U)
#define RTC_MONTH_SEPTEMBER ((uint8_t)9U)
#define RTC_MONTH_OCTOBER ((uint8_t)10U)
#define RTC_MONTH_NOVEMBER ((uint8_t)11U)
#define RTC_MONTH_DECEMBER ((uint8_t)12U)

#include "main.h"

#include <cstddef>
#include <cstdint>

#include "tracking.h"

// Application state. Every global has C linkage so that its symbol is its plain name.
// The volatile qualifiers make every result a real store and every input a real load.
extern "C" {

ADC_HandleTypeDef hadc1;
DMA_HandleTypeDef hdma_adc1;
RTC_HandleTypeDef hrtc;
TIM_HandleTypeDef htim3;

// Samples of the four converter channels, written by DMA after every scan. Not volatile; each
// pass reads its elements through a volatile access instead (see load_sample).
uint32_t adc_val[4];

// Calendar of the last good reading and the day number it gives (get_time).
volatile uint8_t hour;
volatile uint8_t minutes;
volatile uint8_t seconds;
volatile uint8_t day;
volatile uint8_t month;
volatile uint32_t day_flag;
volatile uint32_t day_of_year;

// Site latitude in radians (never written), and the solar position (set_coordinate).
volatile float W = 0.942f;
volatile float D;
volatile float H;
volatile float A;
volatile float ST;
volatile float Height;

// Shaft angles of the two motors, whole degrees 0..300.
volatile uint32_t motor_rad_1;
volatile uint32_t motor_rad_2;

void get_time(void);
void set_coordinate(void);

}  // extern "C"

namespace {

// The four motor control lines PA8..PA11.
constexpr uint16_t kMotorControlPins =
    Motor_Ctrl_L2_Pin | Motor_Ctrl_R2_Pin | Motor_Ctrl_L1_Pin | Motor_Ctrl_R1_Pin;

// Converter trigger: 72 MHz / (35999 + 1) = 2 kHz counts, 100 + 1 counts per update, so one
// scan every 50.5 ms.
constexpr uint32_t kTriggerPrescaler = 35999U;
constexpr uint32_t kTriggerPeriod = 100U;

// Scan ranks 1..4 convert channels 1..4 (PA1..PA4) into adc_val[0..3].
struct ScanRank {
  uint8_t channel;
  uint8_t rank;
};
constexpr ScanRank kScanRanks[] = {{ADC_CHANNEL_1, ADC_REGULAR_RANK_1},
                                   {ADC_CHANNEL_2, ADC_REGULAR_RANK_2},
                                   {ADC_CHANNEL_3, ADC_REGULAR_RANK_3},
                                   {ADC_CHANNEL_4, ADC_REGULAR_RANK_4}};
constexpr uint32_t kScanLength = sizeof(kScanRanks) / sizeof(kScanRanks[0]);

// The calendar preset at every start: 14:59:20 on Tuesday 31 July 2018 (the weekday given is
// the platform's Monday; the platform computes the true one), and the mark in backup data
// register 1.
constexpr uint8_t kPresetHours = 14U;
constexpr uint8_t kPresetMinutes = 59U;
constexpr uint8_t kPresetSeconds = 20U;
constexpr uint8_t kPresetDate = 31U;
constexpr uint8_t kPresetYear = 18U;
constexpr uint32_t kBackupMark = 0x32F2U;

// Each bring-up step checks the results of its platform calls with this.
void check(HAL_StatusTypeDef status) {
  if (status != HAL_OK) {
    Error_Handler();
  }
}

// Motor control lines driven low while still inputs, then push-pull outputs at 2 MHz, so they
// never drive high. Ports C and D are clocked for the RTC pin and the main crystal's pins.
void MX_GPIO_Init(void) {
  GPIO_InitTypeDef GPIO_InitStruct = {};
  __HAL_RCC_GPIOC_CLK_ENABLE();
  __HAL_RCC_GPIOD_CLK_ENABLE();
  __HAL_RCC_GPIOA_CLK_ENABLE();
  HAL_GPIO_WritePin(GPIOA, kMotorControlPins, GPIO_PIN_RESET);
  GPIO_InitStruct.Pin = kMotorControlPins;
  GPIO_InitStruct.Mode = GPIO_MODE_OUTPUT_PP;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_LOW;
  HAL_GPIO_Init(GPIOA, &GPIO_InitStruct);
}

// DMA1 clock, before the converter set-up programs its channel, and the channel 1 interrupt.
void MX_DMA_Init(void) {
  __HAL_RCC_DMA1_CLK_ENABLE();
  HAL_NVIC_SetPriority(DMA1_Channel1_IRQn, 0, 0);
  HAL_NVIC_EnableIRQ(DMA1_Channel1_IRQn);
}

// ADC1: a single right-aligned scan of channels 1..4 per TIM3 trigger, each sampled for the
// longest time, 239.5 cycles.
void MX_ADC1_Init(void) {
  ADC_ChannelConfTypeDef sConfig = {};
  hadc1.Instance = ADC1;
  hadc1.Init.ScanConvMode = ADC_SCAN_ENABLE;
  hadc1.Init.ContinuousConvMode = DISABLE;
  hadc1.Init.DiscontinuousConvMode = DISABLE;
  hadc1.Init.ExternalTrigConv = ADC_EXTERNALTRIGCONV_T3_TRGO;
  hadc1.Init.DataAlign = ADC_DATAALIGN_RIGHT;
  hadc1.Init.NbrOfConversion = kScanLength;
  check(HAL_ADC_Init(&hadc1));
  sConfig.SamplingTime = ADC_SAMPLETIME_239CYCLES_5;
  // Unrolled, so that each rank's failure reaches Error_Handler from a call site of its own.
#pragma GCC unroll 4
  for (const ScanRank &r : kScanRanks) {
    sConfig.Channel = r.channel;
    sConfig.Rank = r.rank;
    check(HAL_ADC_ConfigChannel(&hadc1, &sConfig));
  }
}

// The RTC counts seconds from the watch crystal, its alarm pulse routed to PC13; the calendar
// is preset at every start, whatever it held, and backup data register 1 marked.
void MX_RTC_Init(void) {
  RTC_TimeTypeDef sTime = {};
  RTC_DateTypeDef DateToUpdate = {};
  hrtc.Instance = RTC;
  hrtc.Init.AsynchPrediv = RTC_AUTO_1_SECOND;
  hrtc.Init.OutPut = RTC_OUTPUTSOURCE_ALARM;
  check(HAL_RTC_Init(&hrtc));
  sTime.Hours = kPresetHours;
  sTime.Minutes = kPresetMinutes;
  sTime.Seconds = kPresetSeconds;
  check(HAL_RTC_SetTime(&hrtc, &sTime, RTC_FORMAT_BIN));
  DateToUpdate.WeekDay = RTC_WEEKDAY_MONDAY;
  DateToUpdate.Month = RTC_MONTH_JULY;
  DateToUpdate.Date = kPresetDate;
  DateToUpdate.Year = kPresetYear;
  check(HAL_RTC_SetDate(&hrtc, &DateToUpdate, RTC_FORMAT_BIN));
  HAL_RTCEx_BKUPWrite(&hrtc, RTC_BKP_DR1, kBackupMark);
}

// TIM3 counting up on its internal clock, each update event driving TRGO (the converter's
// trigger). It starts later, from main.
void MX_TIM3_Init(void) {
  TIM_ClockConfigTypeDef sClockSourceConfig = {};
  TIM_MasterConfigTypeDef sMasterConfig = {};
  htim3.Instance = TIM3;
  htim3.Init.Prescaler = kTriggerPrescaler;
  htim3.Init.CounterMode = TIM_COUNTERMODE_UP;
  htim3.Init.Period = kTriggerPeriod;
  htim3.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
  htim3.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
  check(HAL_TIM_Base_Init(&htim3));
  sClockSourceConfig.ClockSource = TIM_CLOCKSOURCE_INTERNAL;
  check(HAL_TIM_ConfigClockSource(&htim3, &sClockSourceConfig));
  sMasterConfig.MasterOutputTrigger = TIM_TRGO_UPDATE;
  sMasterConfig.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
  check(HAL_TIMEx_MasterConfigSynchronization(&htim3, &sMasterConfig));
}

// One element of the sample buffer, loaded from memory afresh: the DMA controller rewrites
// the buffer behind the compiler's back.
uint32_t load_sample(size_t index) {
  return static_cast<const volatile uint32_t &>(adc_val[index]);
}

}  // namespace

extern "C" {

// 8 MHz crystal times 9 in the PLL: SYSCLK and AHB 72 MHz, APB1 36 MHz, APB2 72 MHz with two
// flash wait states; the watch crystal as RTC clock and the converter clock PCLK2 / 6, 12 MHz.
void SystemClock_Config(void) {
  RCC_OscInitTypeDef RCC_OscInitStruct = {};
  RCC_ClkInitTypeDef RCC_ClkInitStruct = {};
  RCC_PeriphCLKInitTypeDef PeriphClkInit = {};

  RCC_OscInitStruct.OscillatorType = RCC_OSCILLATORTYPE_HSE | RCC_OSCILLATORTYPE_LSE;
  RCC_OscInitStruct.HSEState = RCC_HSE_ON;
  RCC_OscInitStruct.HSEPredivValue = RCC_HSE_PREDIV_DIV1;
  RCC_OscInitStruct.LSEState = RCC_LSE_ON;
  RCC_OscInitStruct.HSIState = RCC_HSI_ON;
  RCC_OscInitStruct.PLL.PLLState = RCC_PLL_ON;
  RCC_OscInitStruct.PLL.PLLSource = RCC_PLLSOURCE_HSE;
  RCC_OscInitStruct.PLL.PLLMUL = RCC_PLL_MUL9;
  check(HAL_RCC_OscConfig(&RCC_OscInitStruct));

  RCC_ClkInitStruct.ClockType =
      RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
  RCC_ClkInitStruct.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
  RCC_ClkInitStruct.AHBCLKDivider = RCC_SYSCLK_DIV1;
  RCC_ClkInitStruct.APB1CLKDivider = RCC_HCLK_DIV2;
  RCC_ClkInitStruct.APB2CLKDivider = RCC_HCLK_DIV1;
  check(HAL_RCC_ClockConfig(&RCC_ClkInitStruct, FLASH_LATENCY_2));

  PeriphClkInit.PeriphClockSelection = RCC_PERIPHCLK_RTC | RCC_PERIPHCLK_ADC;
  PeriphClkInit.RTCClockSelection = RCC_RTCCLKSOURCE_LSE;
  PeriphClkInit.AdcClockSelection = RCC_ADCPCLK2_DIV6;
  check(HAL_RCCEx_PeriphCLKConfig(&PeriphClkInit));
}

// Failures of the bring-up are ignored: nothing is reported, and bring-up goes on. The body is
// empty, yet every failed check must reach it as a real call, since a breakpoint here is the one
// way to see a failed bring-up: noipa keeps the compiler from inlining it and from dropping its
// calls as those of a function without effects.
__attribute__((noipa)) void Error_Handler(void) {}

// Reads the calendar, date first, then time, and publishes it with the day number. A pass
// whose reads do not both succeed leaves every calendar global as it was.
void get_time(void) {
  RTC_DateTypeDef gDate = {};
  RTC_TimeTypeDef gTime = {};
  const bool date_ok = HAL_RTC_GetDate(&hrtc, &gDate, RTC_FORMAT_BIN) == HAL_OK;
  const bool time_ok = HAL_RTC_GetTime(&hrtc, &gTime, RTC_FORMAT_BIN) == HAL_OK;

  const tracking::CalendarState previous{{hour, minutes, seconds, day, month},
                                         {day_flag, day_of_year}};
  const tracking::CalendarState next =
      tracking::calendar_pass(previous, date_ok && time_ok,
                              {gTime.Hours, gTime.Minutes, gTime.Seconds, gDate.Date, gDate.Month});

  hour = next.calendar.hour;
  minutes = next.calendar.minutes;
  seconds = next.calendar.seconds;
  month = next.calendar.month;
  day = next.calendar.day;
  day_of_year = next.latch.day_of_year;
  day_flag = next.latch.day_flag;
}

// Solar position of this pass's hour and day number, stored in ST, D, Height, A, H.
void set_coordinate(void) {
  const tracking::SolarPosition sun = tracking::solar_position(hour, minutes, day_of_year, W);
  ST = sun.ST;
  D = sun.D;
  Height = sun.Height;
  A = sun.A;
  H = sun.H;
}

}  // extern "C"

int main(void) {
  static_cast<void>(HAL_Init());
  SystemClock_Config();
  MX_GPIO_Init();
  MX_DMA_Init();
  MX_ADC1_Init();
  MX_RTC_Init();
  MX_TIM3_Init();
  static_cast<void>(HAL_TIM_Base_Start(&htim3));
  static_cast<void>(HAL_ADC_Start_DMA(&hadc1, adc_val, kScanLength));

  for (;;) {
    motor_rad_1 = tracking::shaft_angle(load_sample(0));
    motor_rad_2 = tracking::shaft_angle(load_sample(1));
    get_time();
    set_coordinate();
  }
}
