// HAL records and constants against what the firmware's bring-up passes to the HAL: field
// order and width of the records, and the values of the configuration constants, most of
// which the HAL derives from register fields of the map.
#include <gtest/gtest.h>

#include <type_traits>

#include "expected_values.h"
#include "stm32f1xx_hal.h"

namespace {

// Record layouts: fields in the documented order, each of its documented width.
static_assert(sizeof(HAL_TickFreqTypeDef) == 1U);
// A layout mismatch stops the build before any test runs. Size 3 with Seconds at offset 2 leaves
// exactly two bytes ahead of it and no padding behind.
static_assert(sizeof(RTC_TimeTypeDef) == 3U && offsetof(RTC_TimeTypeDef, Seconds) == 2U);
// The order is WeekDay, Month, Date, Year, so a positional initialiser puts the year last. Offsets
// 0 to 3 in a size of 4 pin every field to one byte.
static_assert(sizeof(RTC_DateTypeDef) == 4U && offsetof(RTC_DateTypeDef, WeekDay) == 0U &&
              offsetof(RTC_DateTypeDef, Month) == 1U && offsetof(RTC_DateTypeDef, Date) == 2U &&
              offsetof(RTC_DateTypeDef, Year) == 3U);
// Four 32-bit words with Speed as the last: 12 + 4 = 16.
static_assert(sizeof(GPIO_InitTypeDef) == 16U && offsetof(GPIO_InitTypeDef, Speed) == 12U);
// Six words, the last at 5 * 4 = 20; a field added or dropped ahead of it would move that offset.
static_assert(sizeof(TIM_Base_InitTypeDef) == 24U &&
              offsetof(TIM_Base_InitTypeDef, AutoReloadPreload) == 20U);
static_assert(sizeof(ADC_InitTypeDef) == 28U && offsetof(ADC_InitTypeDef, ExternalTrigConv) == 24U);
static_assert(sizeof(DMA_InitTypeDef) == 28U && offsetof(DMA_InitTypeDef, Priority) == 24U);
// PLL is a nested record that starts right after the LSIState word, so PLLMUL lies 28 + 8 = 36
// bytes into the outer record.
static_assert(offsetof(RCC_OscInitTypeDef, LSIState) == 24U &&
              offsetof(RCC_OscInitTypeDef, PLL) == 28U &&
              offsetof(RCC_PLLInitTypeDef, PLLMUL) == 8U);
// Four words come first (ClockType, SYSCLKSource and the AHB and APB1 dividers), hence 4 * 4 = 16.
static_assert(offsetof(RCC_ClkInitTypeDef, APB2CLKDivider) == 16U);
static_assert(offsetof(RCC_PeriphCLKInitTypeDef, UsbClockSelection) == 12U);

// Handles: members in the documented order.
static_assert(offsetof(ADC_HandleTypeDef, Init) < offsetof(ADC_HandleTypeDef, DMA_Handle) &&
              offsetof(ADC_HandleTypeDef, DMA_Handle) < offsetof(ADC_HandleTypeDef, Lock) &&
              offsetof(ADC_HandleTypeDef, Lock) < offsetof(ADC_HandleTypeDef, State) &&
              offsetof(ADC_HandleTypeDef, State) < offsetof(ADC_HandleTypeDef, ErrorCode));
// Handles contain pointers, which are 4 bytes on the chip but 8 on a 64-bit host. Comparing
// offsets with each other checks the order on both, where fixed byte offsets would hold on only
// one.
static_assert(
    offsetof(DMA_HandleTypeDef, Init) < offsetof(DMA_HandleTypeDef, Lock) &&
    offsetof(DMA_HandleTypeDef, Lock) < offsetof(DMA_HandleTypeDef, State) &&
    offsetof(DMA_HandleTypeDef, State) < offsetof(DMA_HandleTypeDef, Parent) &&
    offsetof(DMA_HandleTypeDef, Parent) < offsetof(DMA_HandleTypeDef, XferCpltCallback) &&
    offsetof(DMA_HandleTypeDef, XferAbortCallback) < offsetof(DMA_HandleTypeDef, ErrorCode) &&
    offsetof(DMA_HandleTypeDef, ErrorCode) < offsetof(DMA_HandleTypeDef, DmaBaseAddress) &&
    offsetof(DMA_HandleTypeDef, DmaBaseAddress) < offsetof(DMA_HandleTypeDef, ChannelIndex));
// The extent is the element count of the hdma array: one entry for each DMA request of a timer,
// namely update, four capture/compare channels, commutation and trigger.
static_assert(offsetof(TIM_HandleTypeDef, Init) < offsetof(TIM_HandleTypeDef, Channel) &&
              offsetof(TIM_HandleTypeDef, Channel) < offsetof(TIM_HandleTypeDef, hdma) &&
              std::extent<decltype(TIM_HandleTypeDef::hdma)>::value == 7U &&
              offsetof(TIM_HandleTypeDef, hdma) < offsetof(TIM_HandleTypeDef, Lock) &&
              offsetof(TIM_HandleTypeDef, Lock) < offsetof(TIM_HandleTypeDef, State));
static_assert(offsetof(RTC_HandleTypeDef, Init) < offsetof(RTC_HandleTypeDef, DateToUpdate) &&
              offsetof(RTC_HandleTypeDef, DateToUpdate) < offsetof(RTC_HandleTypeDef, Lock) &&
              offsetof(RTC_HandleTypeDef, Lock) < offsetof(RTC_HandleTypeDef, State));

// The HAL ORs most of these values into registers without shifting them, so each must already sit
// at its field's bit position. A wrong one would still compile and would configure another field
// or factor.
TEST(HalConstants, ClockConfigurationValues) {
  // RCC_PLL_MUL9 is field value 7 at bit 18, 7 << 18 = 0x1C0000, which pll_clock_hz turns back
  // into 7 + 2 = 9. RCC_HCLK_DIV16 is in APB1's position; set_apb_dividers shifts it by 3 to
  // 0x3800 for APB2. The _BB values are bit-band aliases, 0x42000000 + byte offset * 32 + bit * 4:
  // for DBP, bit 8 of the register at offset 0x7000, that gives 0x420E0020.
  const ExpectedValue constants[] = {
      {"oscillators HSE | LSE", RCC_OSCILLATORTYPE_HSE | RCC_OSCILLATORTYPE_LSE, 5U},
      {"RCC_HSE_ON", RCC_HSE_ON, 0x00010000U},
      {"RCC_HSE_BYPASS", RCC_HSE_BYPASS, 0x00050000U},
      {"RCC_HSE_PREDIV_DIV2", RCC_HSE_PREDIV_DIV2, 0x00020000U},
      {"RCC_LSE_ON", RCC_LSE_ON, 1U},
      {"RCC_HSI_ON", RCC_HSI_ON, 1U},
      {"RCC_LSI_ON", RCC_LSI_ON, 1U},
      {"RCC_PLL_ON", RCC_PLL_ON, 2U},
      {"RCC_PLLSOURCE_HSE", RCC_PLLSOURCE_HSE, 0x00010000U},
      {"RCC_PLL_MUL2", RCC_PLL_MUL2, 0U},
      {"RCC_PLL_MUL9", RCC_PLL_MUL9, 0x001C0000U},
      {"RCC_PLL_MUL16", RCC_PLL_MUL16, 0x00380000U},
      {"all four bus clocks",
       RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2, 15U},
      {"RCC_SYSCLKSOURCE_PLLCLK", RCC_SYSCLKSOURCE_PLLCLK, 2U},
      {"RCC_SYSCLK_DIV1", RCC_SYSCLK_DIV1, 0U},
      {"RCC_SYSCLK_DIV512", RCC_SYSCLK_DIV512, 0xF0U},
      {"RCC_HCLK_DIV2", RCC_HCLK_DIV2, 0x400U},
      {"RCC_HCLK_DIV16", RCC_HCLK_DIV16, 0x700U},
      {"FLASH_LATENCY_2", FLASH_LATENCY_2, 2U},
      {"peripheral clocks RTC | ADC", RCC_PERIPHCLK_RTC | RCC_PERIPHCLK_ADC, 3U},
      {"RCC_RTCCLKSOURCE_LSE", RCC_RTCCLKSOURCE_LSE, 0x100U},
      {"RCC_ADCPCLK2_DIV6", RCC_ADCPCLK2_DIV6, 0x8000U},
      {"RCC_BDCR_RTCEN_BB", RCC_BDCR_RTCEN_BB, 0x4242043CU},
      {"PWR_CR_DBP_BB", PWR_CR_DBP_BB, 0x420E0020U},
      {"NVIC_PRIORITYGROUP_4", NVIC_PRIORITYGROUP_4, 3U},
      {"HSE_VALUE", HSE_VALUE, 8000000U},
      {"LSE_VALUE", LSE_VALUE, 32768U},
      {"HSE_STARTUP_TIMEOUT", HSE_TIMEOUT_VALUE, 100U},
      {"LSE_STARTUP_TIMEOUT", RCC_LSE_TIMEOUT_VALUE, 5000U},
      {"TICK_INT_PRIORITY", TICK_INT_PRIORITY, 0U},
  };
  // Rows are compared with EXPECT_EQ, which does not end the test, so one run reports all wrong
  // constants.
  expect_values(constants);
}

TEST(HalConstants, PinTimerConverterDmaAndCalendarValues) {
  // The speeds are MODE field codes and do not rise with frequency: low is 2, medium 1, high 3.
  // RTC_AUTO_1_SECOND is a marker, not a reload; with the LSE running the RTC, prescaler_reload
  // replaces it by 32768 - 1 = 32767. Backup register numbers start at 1 because DR1 lies 4 bytes
  // above BKP_BASE. RTC_MONTH_OCTOBER is BCD, 0x10 = 16, while the calendar counts months in
  // binary, where October is 10; up to September both forms agree.
  const ExpectedValue constants[] = {
      {"motor control pins PA8..PA11", GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_11,
       0x0F00U},
      {"analog pins PA1..PA4", GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_4, 0x1EU},
      {"GPIO_MODE_OUTPUT_PP", GPIO_MODE_OUTPUT_PP, 1U},
      {"GPIO_MODE_ANALOG", GPIO_MODE_ANALOG, 3U},
      {"GPIO_SPEED_FREQ_LOW", GPIO_SPEED_FREQ_LOW, GPIO_CRL_MODE0_1},
      {"GPIO_SPEED_FREQ_MEDIUM", GPIO_SPEED_FREQ_MEDIUM, 1U},
      {"GPIO_SPEED_FREQ_HIGH", GPIO_SPEED_FREQ_HIGH, 3U},
      {"GPIO_NOPULL", GPIO_NOPULL, 0U},
      {"TIM_COUNTERMODE_DOWN", TIM_COUNTERMODE_DOWN, 0x10U},
      {"TIM_COUNTERMODE_CENTERALIGNED3", TIM_COUNTERMODE_CENTERALIGNED3, 0x60U},
      {"TIM_AUTORELOAD_PRELOAD_ENABLE", TIM_AUTORELOAD_PRELOAD_ENABLE, 0x80U},
      {"TIM_CLOCKSOURCE_INTERNAL", TIM_CLOCKSOURCE_INTERNAL, 0x1000U},
      {"TIM_TRGO_UPDATE", TIM_TRGO_UPDATE, 0x20U},
      {"TIM_MASTERSLAVEMODE_ENABLE", TIM_MASTERSLAVEMODE_ENABLE, 0x80U},
      {"ADC_SCAN_ENABLE", ADC_SCAN_ENABLE, 0x100U},
      {"ADC_DATAALIGN_LEFT", ADC_DATAALIGN_LEFT, 0x800U},
      {"ADC_EXTERNALTRIGCONV_T3_TRGO", ADC_EXTERNALTRIGCONV_T3_TRGO, 0x80000U},
      {"ADC_SOFTWARE_START", ADC_SOFTWARE_START, 0xE0000U},
      {"ADC_SAMPLETIME_239CYCLES_5", ADC_SAMPLETIME_239CYCLES_5, 7U},
      {"DMA_MEMORY_TO_PERIPH", DMA_MEMORY_TO_PERIPH, 0x10U},
      {"DMA_MINC_ENABLE", DMA_MINC_ENABLE, 0x80U},
      {"DMA_PDATAALIGN_WORD", DMA_PDATAALIGN_WORD, 0x200U},
      {"DMA_MDATAALIGN_WORD", DMA_MDATAALIGN_WORD, 0x800U},
      {"DMA_CIRCULAR", DMA_CIRCULAR, 0x20U},
      {"DMA_PRIORITY_VERY_HIGH", DMA_PRIORITY_VERY_HIGH, 0x3000U},
      {"RTC_FORMAT_BIN", RTC_FORMAT_BIN, 0U},
      {"RTC_AUTO_1_SECOND", RTC_AUTO_1_SECOND, 0xFFFFFFFFU},
      {"RTC_OUTPUTSOURCE_CALIBCLOCK", RTC_OUTPUTSOURCE_CALIBCLOCK, 0x80U},
      {"RTC_OUTPUTSOURCE_ALARM", RTC_OUTPUTSOURCE_ALARM, 0x100U},
      {"RTC_OUTPUTSOURCE_SECOND", RTC_OUTPUTSOURCE_SECOND, 0x300U},
      {"RTC_BKP_DR1 address", BKP_BASE + 4U * RTC_BKP_DR1,
       BKP_BASE + static_cast<uint32_t>(offsetof(BKP_TypeDef, DR1))},
      {"RTC_BKP_DR10 address", BKP_BASE + 4U * RTC_BKP_DR10,
       BKP_BASE + static_cast<uint32_t>(offsetof(BKP_TypeDef, DR10))},
      {"RTC_MONTH_OCTOBER (BCD)", RTC_MONTH_OCTOBER, 0x10U},
      {"RTC_WEEKDAY_SATURDAY", RTC_WEEKDAY_SATURDAY, 6U},
  };
  // The row count is deduced from the array, so a new row needs no other change.
  expect_values(constants);
}

}  // namespace
