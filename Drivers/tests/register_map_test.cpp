// The register map against the STM32F103 reference manual (RM0008) and the ARMv7-M
// architecture: peripheral windows, layouts within their windows, bit-band aliases,
// register-name tables, and the register contents the firmware's bring-up relies on.
#include <gtest/gtest.h>

#include <cstring>

#include "expected_values.h"
#include "stm32f103_register_names.h"
#include "stm32f103_registers.h"

namespace {

// Probes the lookup with addresses inside a window as well as at its start. 0x400007FF is the last
// byte of the 1 KB block that begins at 0x40000400 and must still give TIM3; 0x400233FF must give
// CRC while the next byte, 0x40023400, gives nothing. The null rows are mostly peripherals of
// larger family members, named beside them, so a table copied from a bigger chip fails here.
TEST(PeripheralWindows, DecodeThePeripheralsOfTheChipAndNothingElse) {
  struct Case {
    uint32_t address;
    const char *window;  // nullptr: reserved, the access faults
  };
  const Case cases[] = {
      {0x40000000U, "TIM2"},   {0x400007FFU, "TIM3"},         {0x40000C00U, nullptr},  // TIM5
      {0x40001000U, nullptr},                                                          // TIM6
      {0x40002800U, "RTC"},    {0x40002C00U, "WWDG"},         {0x40003000U, "IWDG"},
      {0x40003C00U, nullptr},                           // SPI3
      {0x40004400U, "USART2"}, {0x40004C00U, nullptr},  // UART4
      {0x40005C00U, "USB"},    {0x400063FCU, "USB_CAN_SRAM"}, {0x40006400U, "CAN1"},
      {0x40006800U, nullptr},                                                          // CAN2
      {0x40006C00U, "BKP"},    {0x40007000U, "PWR"},          {0x40007400U, nullptr},  // DAC
      {0x40010000U, "AFIO"},   {0x40010400U, "EXTI"},         {0x40010800U, "GPIOA"},
      {0x40011800U, "GPIOE"},  {0x40011C00U, nullptr},  // GPIOF
      {0x40012400U, "ADC1"},   {0x40012800U, "ADC2"},         {0x40012C00U, "TIM1"},
      {0x40013000U, "SPI1"},   {0x40013400U, nullptr},  // TIM8
      {0x40013800U, "USART1"}, {0x40013C00U, nullptr},  // ADC3
      {0x40020000U, "DMA1"},   {0x40020400U, nullptr},  // DMA2
      {0x40021000U, "RCC"},    {0x40022000U, "FLASH"},        {0x40023000U, "CRC"},
      {0x400233FFU, "CRC"},    {0x40023400U, nullptr},        {0x3FFFFFFFU, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
    const ChipPeripheralWindow *w = chip_peripheral_window(c.address);
    if (c.window == nullptr) {
      // The streamed text is evaluated only when the expectation fails, and then w is not null, so
      // w->name never dereferences a null pointer.
      EXPECT_EQ(w, nullptr) << w->name;
    } else {
      // A fatal assertion, because the next line dereferences w. It leaves the whole test, so the
      // cases after a missing window are not tried.
      ASSERT_NE(w, nullptr);
      EXPECT_STREQ(w->name, c.window);
    }
  }
}

// Looks up the window from the base address, then checks that the structure laid over that base
// ends within it. A layout grown by a wrong padding member would reach into the next peripheral's
// addresses and fail here.
TEST(PeripheralWindows, EveryInstanceLayoutLiesInsideItsWindow) {
  struct Instance {
    const char *window;
    uint32_t base;
    size_t layout_size;
  };
  // DMA1 is listed three times: the controller's own registers and the first and last channel
  // blocks all share one window. A base therefore only has to lie inside its window, not at its
  // start.
  const Instance instances[] = {
      {"TIM2", TIM2_BASE, sizeof(TIM_TypeDef)},
      {"TIM3", TIM3_BASE, sizeof(TIM_TypeDef)},
      {"TIM4", TIM4_BASE, sizeof(TIM_TypeDef)},
      {"TIM1", TIM1_BASE, sizeof(TIM_TypeDef)},
      {"RTC", RTC_BASE, sizeof(RTC_TypeDef)},
      {"BKP", BKP_BASE, sizeof(BKP_TypeDef)},
      {"PWR", PWR_BASE, sizeof(PWR_TypeDef)},
      {"AFIO", AFIO_BASE, sizeof(AFIO_TypeDef)},
      {"EXTI", EXTI_BASE, sizeof(EXTI_TypeDef)},
      {"GPIOA", GPIOA_BASE, sizeof(GPIO_TypeDef)},
      {"GPIOC", GPIOC_BASE, sizeof(GPIO_TypeDef)},
      {"GPIOD", GPIOD_BASE, sizeof(GPIO_TypeDef)},
      {"ADC1", ADC1_BASE, sizeof(ADC_TypeDef)},
      {"DMA1", DMA1_BASE, sizeof(DMA_TypeDef)},
      {"DMA1", DMA1_Channel1_BASE, sizeof(DMA_Channel_TypeDef)},
      {"DMA1", DMA1_Channel7_BASE, sizeof(DMA_Channel_TypeDef)},
      {"RCC", RCC_BASE, sizeof(RCC_TypeDef)},
      {"FLASH", FLASH_R_BASE, sizeof(FLASH_TypeDef)},
  };
  for (const Instance &i : instances) {
    SCOPED_TRACE(testing::Message() << i.window << std::hex << " at 0x" << i.base);
    const ChipPeripheralWindow *w = chip_peripheral_window(i.base);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->name, i.window);
    // Both sides are end addresses one past the last byte, so a layout that fills its window
    // exactly still passes.
    EXPECT_LE(i.base + i.layout_size, w->base + w->size);
  }
}

// The stride is larger than the four channel registers, whose last, CMAR, sits at 0x0C and ends at
// 16 bytes; the remaining 4 bytes are a gap. Channel 7 thus starts at 0x40020008 + 20 * 6 =
// 0x40020080.
TEST(PeripheralWindows, DmaChannelsFollowEachOtherEveryTwentyBytes) {
  const uint32_t channels[] = {DMA1_Channel1_BASE, DMA1_Channel2_BASE, DMA1_Channel3_BASE,
                               DMA1_Channel4_BASE, DMA1_Channel5_BASE, DMA1_Channel6_BASE,
                               DMA1_Channel7_BASE};
  // Channels are numbered from 1 and the array from 0, hence n - 1. DMA_CHANNEL_COUNT must not
  // exceed the seven entries above, or the loop reads past the array.
  for (uint32_t n = 1; n <= DMA_CHANNEL_COUNT; ++n) {
    EXPECT_EQ(channels[n - 1], 0x40020008U + 20U * (n - 1U)) << "channel " << n;
  }
}

// Each bit of a bit-band region has a word of its own in the alias region: alias base + byte
// offset * 32 + bit * 4. For RCC BDCR bit 15 that is 0x42000000 + 0x21020 * 32 + 60 = 0x4242043C.
// Zero can stand for "no alias" because the alias regions begin at 0x22000000 and 0x42000000.
TEST(BitBand, AliasesOfBothRegionsAndNothingOutside) {
  struct Case {
    uint32_t address;
    uint32_t bit;
    uint32_t alias;  // 0: not bit-bandable
  };
  // The rejected rows are the first address past each 1 MB region, flash, the system control space
  // at 0xE000E010, and bit 32 of an otherwise valid word, which would otherwise yield the alias of
  // the following word's bit 0.
  const Case cases[] = {
      {0x20000000U, 0, 0x22000000U},  {0x20004FFCU, 31, 0x2209FFFCU},  // last word of the 20 KB RAM
      {0x200FFFFFU, 7, 0x23FFFFFCU},  // last byte of the SRAM bit-band region
      {0x20100000U, 0, 0U},           {0x40021020U, 15, 0x4242043CU},  // RCC BDCR RTCEN
      {0x40007000U, 8, 0x420E0020U},                                   // PWR CR DBP
      {0x400FFFFCU, 31, 0x43FFFFFCU}, {0x40100000U, 0, 0U},           {0x08000000U, 0, 0U},
      {0xE000E010U, 0, 0U},           {0x20000000U, 32, 0U},
  };
  for (const Case &c : cases) {
    // The hex setting persists in the stream, so std::dec is needed before the bit number; without
    // it bit 31 would print as 1f.
    EXPECT_EQ(bitband_alias(c.address, c.bit), c.alias)
        << std::hex << "0x" << c.address << " bit " << std::dec << c.bit;
  }
}

// Looks a register up by name in a register-name table.
template <size_t N>
const ChipRegisterName *find_register(const ChipRegisterName (&table)[N], const char *name) {
  // Taking the table by reference to an array keeps its length N, which lets the loop stop at the
  // end without a terminating entry.
  for (const ChipRegisterName &r : table) {
    if (std::strcmp(r.name, name) == 0) {
      return &r;
    }
  }
  return nullptr;
}

// Count is the number of elements and width the bytes in each, so byte-wide arrays are told apart
// from word registers: NVIC IP is 240 elements of 1 byte from 0x300, whereas ICER is 8 words from
// 0x080. The lookups run while the array is being built, so a missing name appears as a null found
// pointer, reported in the loop.
TEST(RegisterNames, NameTheRegistersAtTheirManualOffsets) {
  struct Case {
    const ChipRegisterName *found;
    const char *name;
    uint32_t offset;
    uint32_t count;
    uint32_t width;
  };
  const Case cases[] = {
      {find_register(kSysTickRegisterNames, "CALIB"), "SysTick CALIB", 0x0C, 1, 4},
      {find_register(kNvicRegisterNames, "ICER"), "NVIC ICER", 0x080, 8, 4},
      {find_register(kNvicRegisterNames, "IP"), "NVIC IP", 0x300, 240, 1},
      {find_register(kNvicRegisterNames, "STIR"), "NVIC STIR", 0xE00, 1, 4},
      {find_register(kScbRegisterNames, "SHP"), "SCB SHP", 0x18, 12, 1},
      {find_register(kScbRegisterNames, "CFSR"), "SCB CFSR", 0x28, 1, 4},
      {find_register(kScbRegisterNames, "CPACR"), "SCB CPACR", 0x88, 1, 4},
      {find_register(kRccRegisterNames, "BDCR"), "RCC BDCR", 0x20, 1, 4},
      {find_register(kFlashRegisterNames, "OBR"), "FLASH OBR", 0x1C, 1, 4},
      {find_register(kPwrRegisterNames, "CSR"), "PWR CSR", 0x04, 1, 4},
      {find_register(kBkpRegisterNames, "DR1"), "BKP DR1", 0x04, 1, 4},
      {find_register(kBkpRegisterNames, "RTCCR"), "BKP RTCCR", 0x2C, 1, 4},
      {find_register(kGpioRegisterNames, "BSRR"), "GPIO BSRR", 0x10, 1, 4},
      {find_register(kAfioRegisterNames, "EXTICR"), "AFIO EXTICR", 0x08, 4, 4},
      {find_register(kExtiRegisterNames, "SWIER"), "EXTI SWIER", 0x10, 1, 4},
      {find_register(kExtiRegisterNames, "PR"), "EXTI PR", 0x14, 1, 4},
      {find_register(kAdcRegisterNames, "SQR3"), "ADC SQR3", 0x34, 1, 4},
      {find_register(kAdcRegisterNames, "DR"), "ADC DR", 0x4C, 1, 4},
      {find_register(kDmaRegisterNames, "IFCR"), "DMA IFCR", 0x04, 1, 4},
      {find_register(kDmaChannelRegisterNames, "CMAR"), "DMA CMAR", 0x0C, 1, 4},
      {find_register(kTimRegisterNames, "ARR"), "TIM ARR", 0x2C, 1, 4},
      {find_register(kTimRegisterNames, "DMAR"), "TIM DMAR", 0x4C, 1, 4},
      {find_register(kRtcRegisterNames, "CNTL"), "RTC CNTL", 0x1C, 1, 4},
      {find_register(kRtcRegisterNames, "ALRL"), "RTC ALRL", 0x24, 1, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test before the null pointer is dereferenced; the trace above supplies the
    // register's name, which a null entry could not.
    ASSERT_NE(c.found, nullptr);
    EXPECT_EQ(c.found->offset, c.offset);
    EXPECT_EQ(c.found->count, c.count);
    EXPECT_EQ(c.found->width, c.width);
  }
  // Padding members of a layout must not show up in the name tables as if they were registers.
  EXPECT_EQ(find_register(kTimRegisterNames, "RESERVED"), nullptr);
  EXPECT_EQ(find_register(kNvicRegisterNames, "RESERVED0"), nullptr);
}

// GPIO CRH with pins 8..11 as 2 MHz push-pull outputs and 12..15 left at reset.
uint32_t motor_outputs_crh() {
  // Starting from the reset value leaves the nibbles of pins 12..15 at 4, floating input, which
  // gives the upper half 0x4444 of the expected word.
  uint32_t crh = GPIO_CR_RESET_VALUE;
  for (uint32_t pin = 8; pin <= 11; ++pin) {
    // The old nibble has to be cleared first: OR-ing output mode 2 into the reset value 4 would
    // give 6, an open-drain output, instead of 2, push-pull.
    crh &= ~(GPIO_CR_NIBBLE_MSK << gpio_cr_nibble_pos(pin));
    crh |= (GPIO_CR_MODE_OUTPUT_2MHZ | GPIO_CR_CNF_GP_OUTPUT_PP) << gpio_cr_nibble_pos(pin);
  }
  return crh;
}

// ADC sequence and sample-time registers of the four-channel scan (channel c at rank c).
uint32_t scan_sqr3() {
  uint32_t sqr3 = 0;
  for (uint32_t rank = 1; rank <= 4; ++rank) {
    // The loop variable is both the channel number and the rank, as channel c sits at rank c. With
    // 5 bits per rank the sum is 1 + (2 << 5) + (3 << 10) + (4 << 15) = 0x20C41.
    sqr3 |= rank << adc_sqr_pos(rank);
  }
  return sqr3;
}

// Sample-time code 7 selects 239.5 cycles. Each channel has 3 bits, so channels 1..4 fill bits
// 3..14, giving 0x7FF8, and channel 0 keeps code 0 in bits 0..2.
uint32_t scan_smpr2() {
  uint32_t smpr2 = 0;
  for (uint32_t channel = 1; channel <= 4; ++channel) {
    smpr2 |= 7U << adc_smpr_pos(channel);
  }
  return smpr2;
}

TEST(RegisterBits, ComposeTheBringUpRegisterValues) {
  // Most expected values are plain literals, so a wrong bit macro cannot shift both sides alike;
  // the row for DMA channel 7 instead checks the flag macros against the position helper. SQR1
  // stores the scan length minus one, hence 3 for four conversions. The AIRCR row includes the key
  // 0x05FA because the core ignores writes to that register without it.
  const ExpectedValue values[] = {
      {"GPIOA CRH, PA8..PA11 outputs", motor_outputs_crh(), 0x44442222U},
      {"GPIO reset nibble", GPIO_CR_MODE_INPUT | GPIO_CR_CNF_INPUT_FLOATING, 0x4U},
      {"ADC1 CR1", ADC_CR1_SCAN, 0x100U},
      {"ADC1 CR2", ADC_CR2_ADON | ADC_CR2_DMA | ADC_CR2_EXTSEL_TIM3_TRGO | ADC_CR2_EXTTRIG,
       0x180101U},
      {"ADC1 SMPR2", scan_smpr2(), 0x7FF8U},
      {"ADC1 SQR3", scan_sqr3(), 0x20C41U},
      {"ADC1 SQR1", 3U << ADC_SQR1_L_Pos, 0x300000U},
      {"DMA1 CCR1",
       DMA_CCR_EN | DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE | DMA_CCR_CIRC | DMA_CCR_MINC |
           DMA_CCR_PSIZE_32BIT | DMA_CCR_MSIZE_32BIT,
       0xAAFU},
      {"TIM3 CR2", TIM_CR2_MMS_UPDATE, 0x20U},
      {"TIM SMCR external-trigger fields",
       TIM_SMCR_ETF | TIM_SMCR_ETPS | TIM_SMCR_ECE | TIM_SMCR_ETP, 0xFF00U},
      {"SysTick CTRL", SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE, 7U},
      {"AIRCR key and group 4",
       (SCB_AIRCR_VECTKEY_VALUE << SCB_AIRCR_VECTKEY_Pos) | (3U << SCB_AIRCR_PRIGROUP_Pos),
       0x05FA0300U},
      {"AFIO MAPR SWJ JTAG off", AFIO_MAPR_SWJ_CFG_JTAGDISABLE, 0x02000000U},
      {"AFIO MAPR SWJ field", AFIO_MAPR_SWJ_CFG, 0x07000000U},
      {"BKP RTCCR output field", BKP_RTCCR_CCO | BKP_RTCCR_ASOE | BKP_RTCCR_ASOS, 0x380U},
      {"RCC CFGR PLL x9 from HSE", RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9, 0x1D0000U},
      {"RCC CFGR APB1 / 2", RCC_CFGR_PPRE1_DIV2, 0x400U},
      {"RCC CFGR APB2 / 16", RCC_CFGR_PPRE2_DIV16, 0x3800U},
      {"RCC CFGR ADC / 6", RCC_CFGR_ADCPRE_DIV6, 0x8000U},
      {"RCC CFGR SWS PLL", RCC_CFGR_SWS_PLL, 0x8U},
      {"RCC BDCR RTC from LSE", RCC_BDCR_RTCSEL_LSE, 0x100U},
      {"RCC clock gates on APB2",
       RCC_APB2ENR_AFIOEN | RCC_APB2ENR_IOPAEN | RCC_APB2ENR_IOPCEN | RCC_APB2ENR_IOPDEN |
           RCC_APB2ENR_ADC1EN,
       0x235U},
      {"RCC clock gates on APB1", RCC_APB1ENR_TIM3EN | RCC_APB1ENR_BKPEN | RCC_APB1ENR_PWREN,
       0x18000002U},
      {"DMA channel 7 flags", DMA_ISR_GIF7 | DMA_ISR_TCIF7 | DMA_ISR_HTIF7 | DMA_ISR_TEIF7,
       DMA_FLAG_ALL_BITS << dma_flag_pos(7)},
      {"DMA channel 1 clear-all", DMA_IFCR_CGIF1, 0x1U},
      {"RTC CRL RTOFF, CNF", RTC_CRL_RTOFF | RTC_CRL_CNF, 0x30U},
  };
  expect_values(values);
}

TEST(RegisterBits, FieldPositionHelpersCoverEveryRegisterOfTheirGroup) {
  const ExpectedValue values[] = {
      {"SMPR of channel 9 (SMPR2)", adc_smpr_pos(9), 27U},
      {"SMPR of channel 10 (SMPR1)", adc_smpr_pos(10), 0U},
      {"SMPR of channel 17 (SMPR1)", adc_smpr_pos(17), 21U},
      {"SQR of rank 6 (SQR3)", adc_sqr_pos(6), 25U},
      {"SQR of rank 7 (SQR2)", adc_sqr_pos(7), 0U},
      {"SQR of rank 13 (SQR1)", adc_sqr_pos(13), 0U},
      {"SQR of rank 16 (SQR1)", adc_sqr_pos(16), 15U},
      {"CR nibble of pin 7 (CRL)", gpio_cr_nibble_pos(7), 28U},
      {"CR nibble of pin 8 (CRH)", gpio_cr_nibble_pos(8), 0U},
      {"EXTICR field of line 13", afio_exticr_pos(13), 4U},
  };
  expect_values(values);
}

// Interrupt numbers count from the first peripheral interrupt, while the vector table starts with
// 16 words for the initial stack pointer and the system exceptions, hence the added 16. System
// exceptions have negative numbers: SysTick is -1 and lands in word 15.
TEST(Interrupts, PeripheralInterruptsSitInTheirVectorWords) {
  EXPECT_EQ(16 + RTC_IRQn, 19);
  EXPECT_EQ(16 + DMA1_Channel1_IRQn, 27);
  EXPECT_EQ(16 + TIM3_IRQn, 45);
  EXPECT_EQ(16 + USBWakeUp_IRQn, 58);
  // The table ends with the USB wake-up vector in word 58, and counting from word 0 makes 59
  // words.
  EXPECT_EQ(CHIP_VECTOR_COUNT, 59U);
  EXPECT_EQ(SysTick_IRQn + 16, 15);
  EXPECT_EQ(HardFault_IRQn + 16, 3);
}

}  // namespace
