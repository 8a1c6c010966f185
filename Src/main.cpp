// The sun-tracking mount's application: the global state that a debugger reads by name, the
// bring-up sequence and the tracking loop. The computations themselves are the pure functions
// of tracking.h; the functions here only move values between them and the globals.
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

// Bring-up steps of the peripherals.
void MX_GPIO_Init(void) {
  // Motor control outputs: configured with the pin map.
}

void MX_DMA_Init(void) {
  // DMA1 clock and channel 1 interrupt: configured with the converter scan.
}

void MX_ADC1_Init(void) {
  // Converter scan of channels 1 to 4, triggered by TIM3: configured with the converter scan.
}

void MX_RTC_Init(void) {
  // Real-time clock and its preset calendar: configured with the real-time clock.
}

void MX_TIM3_Init(void) {
  // TIM3 time base, the converter trigger: configured with the sampling timer.
}

// One element of the sample buffer, loaded from memory afresh: the DMA controller rewrites
// the buffer behind the compiler's back.
uint32_t load_sample(size_t index) {
  return static_cast<const volatile uint32_t &>(adc_val[index]);
}

}  // namespace

extern "C" {

void SystemClock_Config(void) {
  // Clock tree (HSE, PLL x9, bus dividers, RTC clock): configured with the clock tree.
}

void Error_Handler(void) {}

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
  static_cast<void>(HAL_ADC_Start_DMA(&hadc1, adc_val, 4));

  for (;;) {
    motor_rad_1 = tracking::shaft_angle(load_sample(0));
    motor_rad_2 = tracking::shaft_angle(load_sample(1));
    get_time();
    set_coordinate();
  }
}
