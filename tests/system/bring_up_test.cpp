// The firmware's bring-up on the virtual board with the chip's peripheral models fitted: the
// register contents, handle states and clock tree it leaves, the calendar from its preset on,
// the scans into the sample buffer, and its time-outs. Tests that need a peripheral's model
// to mean anything skip while the board has none; the others hold with and without models
// (a window without a model keeps what the firmware wrote).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "firmware_board.h"
#include "stm32f103_registers.h"

namespace {

using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;
using vboard::Ticks;

// Values of the handles' state fields (the platform's numbering).
constexpr uint32_t kStateReady = 1U;
constexpr uint32_t kDmaStateBusy = 2U;
constexpr uint32_t kAdcStateRegBusy = 0x100U;
constexpr uint32_t kAdcStateRegEoc = 0x200U;
constexpr uint32_t kUnlocked = 0U;
constexpr uint32_t kLocked = 1U;
// Results of the platform operations.
constexpr uint32_t kHalOk = 0U;
constexpr uint32_t kHalError = 1U;
constexpr uint32_t kHalTimeout = 3U;

#define REG(base, type, member) CHIP_REGISTER(base, type, member)

#define SKIP_WITHOUT_MODELS(...)                                                   \
  do {                                                                             \
    const std::string missing = fw_->missing_models({__VA_ARGS__});                \
    if (!missing.empty()) GTEST_SKIP() << "the board has no model of " << missing; \
  } while (0)

class ChipBoard : public FirmwareTest {
 protected:
  void SetUp() override { load(); }

  uint32_t counter() {
    return fw_->word(REG(RTC_BASE, RTC_TypeDef, CNTH)) << 16U |
           fw_->word(REG(RTC_BASE, RTC_TypeDef, CNTL));
  }
  // The RTC's write protocol from the debugger, with the core halted: configuration mode, the
  // two halves, out of it, and time for the write to complete.
  void set_counter(uint32_t value) {
    const uint32_t crl = fw_->word(REG(RTC_BASE, RTC_TypeDef, CRL));
    write(REG(RTC_BASE, RTC_TypeDef, CRL), crl | RTC_CRL_CNF);
    write(REG(RTC_BASE, RTC_TypeDef, CNTH), value >> 16U);
    write(REG(RTC_BASE, RTC_TypeDef, CNTL), value & 0xFFFFU);
    write(REG(RTC_BASE, RTC_TypeDef, CRL), crl & ~RTC_CRL_CNF);
    board().halt_for(kTicksPerMillisecond);
    ASSERT_EQ(counter(), value);
  }
  void write(uint32_t address, uint32_t value) {
    ASSERT_TRUE(board().debug_write(address, &value, sizeof value));
  }
};

struct RegisterCheck {
  const char *what;
  uint32_t address;
  uint32_t mask;
  uint32_t expected;
};

void expect_registers(FirmwareBoard &fw, std::initializer_list<RegisterCheck> checks) {
  for (const RegisterCheck &c : checks) {
    EXPECT_EQ(fw.word(c.address) & c.mask, c.expected)
        << c.what << std::hex << ": 0x" << fw.word(c.address) << " & 0x" << c.mask;
  }
}

// Word of the priority byte of exception or interrupt n, and the byte's position in it.
constexpr uint32_t kSysTickPriorityWord = SCB_BASE + offsetof(SCB_Type, SHP) + 8U;  // SHP[8..11]
constexpr uint32_t kNvicIpWord0 = NVIC_BASE + offsetof(NVIC_Type, IP);              // IP[0..3]
constexpr uint32_t kNvicIpWord2 = kNvicIpWord0 + 8U;                                // IP[8..11]

TEST_F(ChipBoard, BringUpLeavesRegistersAndHandlesAsSet) {
  // Pins left alone keep the port's reset configuration (a window without a model starts at
  // zero instead).
  const uint32_t cr_at_reset = fw_->missing_models({"GPIOA"}).empty() ? GPIO_CR_RESET_VALUE : 0U;
  bring_up();
  constexpr uint32_t kAnalogPins = 0x000FFFF0U;  // PA1..PA4 in CRL
  constexpr uint32_t kMotorPins = 0x0000FFFFU;   // PA8..PA11 in CRH
  expect_registers(
      *fw_, {
                {"TIM3 CR1", REG(TIM3_BASE, TIM_TypeDef, CR1), 0xFFFFU, 0x0001U},
                {"TIM3 CR2", REG(TIM3_BASE, TIM_TypeDef, CR2), 0xFFFFU, 0x0020U},
                {"TIM3 SMCR", REG(TIM3_BASE, TIM_TypeDef, SMCR), 0xFFFFU, 0U},
                {"TIM3 DIER", REG(TIM3_BASE, TIM_TypeDef, DIER), 0xFFFFU, 0U},
                {"TIM3 PSC", REG(TIM3_BASE, TIM_TypeDef, PSC), 0xFFFFU, 35999U},
                {"TIM3 ARR", REG(TIM3_BASE, TIM_TypeDef, ARR), 0xFFFFU, 100U},
                {"ADC1 CR1", REG(ADC1_BASE, ADC_TypeDef, CR1), ~0U, 0x100U},
                {"ADC1 CR2", REG(ADC1_BASE, ADC_TypeDef, CR2), ~0U, 0x180101U},
                {"ADC1 SMPR2", REG(ADC1_BASE, ADC_TypeDef, SMPR2), ~0U, 0x7FF8U},
                {"ADC1 SQR1", REG(ADC1_BASE, ADC_TypeDef, SQR1), ~0U, 0x300000U},
                {"ADC1 SQR3", REG(ADC1_BASE, ADC_TypeDef, SQR3), ~0U, 0x20C41U},
                {"DMA1 CCR1", REG(DMA1_Channel1_BASE, DMA_Channel_TypeDef, CCR), 0xFFFFU, 0xAAFU},
                {"DMA1 CPAR1", REG(DMA1_Channel1_BASE, DMA_Channel_TypeDef, CPAR), ~0U,
                 REG(ADC1_BASE, ADC_TypeDef, DR)},
                {"DMA1 CMAR1", REG(DMA1_Channel1_BASE, DMA_Channel_TypeDef, CMAR), ~0U,
                 fw_->address("adc_val")},
                {"GPIOA CRL PA1..PA4 analog", REG(GPIOA_BASE, GPIO_TypeDef, CRL), kAnalogPins, 0U},
                {"GPIOA CRL other pins", REG(GPIOA_BASE, GPIO_TypeDef, CRL), ~kAnalogPins,
                 cr_at_reset & ~kAnalogPins},
                {"GPIOA CRH PA8..PA11 push-pull 2 MHz", REG(GPIOA_BASE, GPIO_TypeDef, CRH),
                 kMotorPins, 0x2222U},
                {"GPIOA CRH PA12..PA15", REG(GPIOA_BASE, GPIO_TypeDef, CRH), ~kMotorPins,
                 cr_at_reset & ~kMotorPins},
                {"GPIOA ODR PA8..PA11 low", REG(GPIOA_BASE, GPIO_TypeDef, ODR), 0x0F00U, 0U},
                {"BKP DR1", REG(BKP_BASE, BKP_TypeDef, DR1), 0xFFFFU, 0x32F2U},
                {"PWR CR DBP", REG(PWR_BASE, PWR_TypeDef, CR), PWR_CR_DBP, PWR_CR_DBP},
                {"FLASH ACR prefetch, two wait states", REG(FLASH_R_BASE, FLASH_TypeDef, ACR),
                 FLASH_ACR_PRFTBE | FLASH_ACR_LATENCY, FLASH_ACR_PRFTBE | FLASH_ACR_LATENCY_2},
                {"RCC AHBENR DMA1", REG(RCC_BASE, RCC_TypeDef, AHBENR), RCC_AHBENR_DMA1EN,
                 RCC_AHBENR_DMA1EN},
                {"RCC APB2ENR AFIO, ports A C D, ADC1", REG(RCC_BASE, RCC_TypeDef, APB2ENR),
                 RCC_APB2ENR_AFIOEN | RCC_APB2ENR_IOPAEN | RCC_APB2ENR_IOPBEN | RCC_APB2ENR_IOPCEN |
                     RCC_APB2ENR_IOPDEN | RCC_APB2ENR_ADC1EN,
                 RCC_APB2ENR_AFIOEN | RCC_APB2ENR_IOPAEN | RCC_APB2ENR_IOPCEN | RCC_APB2ENR_IOPDEN |
                     RCC_APB2ENR_ADC1EN},
                {"RCC APB1ENR TIM3, BKP, PWR", REG(RCC_BASE, RCC_TypeDef, APB1ENR),
                 RCC_APB1ENR_TIM3EN | RCC_APB1ENR_BKPEN | RCC_APB1ENR_PWREN,
                 RCC_APB1ENR_TIM3EN | RCC_APB1ENR_BKPEN | RCC_APB1ENR_PWREN},
                {"RCC BDCR RTC on, from the LSE", REG(RCC_BASE, RCC_TypeDef, BDCR),
                 RCC_BDCR_RTCEN | RCC_BDCR_RTCSEL, RCC_BDCR_RTCEN | RCC_BDCR_RTCSEL_LSE},
                {"RCC CFGR converter clock PCLK2 / 6", REG(RCC_BASE, RCC_TypeDef, CFGR),
                 RCC_CFGR_ADCPRE, RCC_CFGR_ADCPRE_DIV6},
                {"SysTick LOAD", SysTick_BASE + offsetof(SysTick_Type, LOAD), ~0U, 71999U},
                {"SysTick CTRL", SysTick_BASE + offsetof(SysTick_Type, CTRL), 0x7U, 0x7U},
                {"SCB AIRCR PRIGROUP 4 bits preemption", SCB_BASE + offsetof(SCB_Type, AIRCR),
                 SCB_AIRCR_PRIGROUP_Msk, 3U << SCB_AIRCR_PRIGROUP_Pos},
                {"SysTick priority 0", kSysTickPriorityWord, 0xFF000000U, 0U},
                {"NVIC: RTC and DMA1 channel 1 enabled, nothing else", NVIC_BASE, ~0U,
                 1U << RTC_IRQn | 1U << DMA1_Channel1_IRQn},
                {"NVIC ISER1", NVIC_BASE + 4U, ~0U, 0U},
                {"RTC priority 0", kNvicIpWord0, 0xFF000000U, 0U},
                {"DMA1 channel 1 priority 0", kNvicIpWord2, 0xFF000000U, 0U},
            });

  EXPECT_EQ(fw_->value("uwTickPrio"), 0U);
  EXPECT_EQ(fw_->value("htim3.State"), kStateReady);
  EXPECT_EQ(fw_->value("htim3.Lock"), kUnlocked);
  EXPECT_NE(fw_->value("hadc1.State") & kAdcStateRegBusy, 0U);
  EXPECT_EQ(fw_->value("hadc1.ErrorCode"), 0U);
  EXPECT_EQ(fw_->value("hadc1.Lock"), kUnlocked);
  EXPECT_EQ(fw_->value("hadc1.DMA_Handle"), fw_->address("hdma_adc1"));
  EXPECT_EQ(fw_->value("hdma_adc1.Parent"), fw_->address("hadc1"));
  EXPECT_EQ(fw_->value("hdma_adc1.State"), kDmaStateBusy);
  EXPECT_EQ(fw_->value("hdma_adc1.ErrorCode"), 0U);
  EXPECT_EQ(fw_->value("hdma_adc1.ChannelIndex"), 0U);
  EXPECT_EQ(fw_->value("hrtc.State"), kStateReady);
  EXPECT_EQ(fw_->value("hrtc.Lock"), kUnlocked);
  // The date the preset gives, with the weekday computed: Tuesday, not the Monday passed.
  EXPECT_EQ(fw_->value("hrtc.DateToUpdate.Year"), 18U);
  EXPECT_EQ(fw_->value("hrtc.DateToUpdate.Month"), 7U);
  EXPECT_EQ(fw_->value("hrtc.DateToUpdate.Date"), 31U);
  EXPECT_EQ(fw_->value("hrtc.DateToUpdate.WeekDay"), 2U);
}

// The tick's reload must fit SysTick's 24 bits: a count that does not is refused and leaves
// SysTick as it was; an unimplemented priority is refused after SysTick has started.
TEST_F(ChipBoard, TickInitialisationRefusesWhatSysTickCannotDo) {
  ASSERT_TRUE(fw_->run_to("main"));
  struct Case {
    uint32_t core_clock;
    uint8_t tick_period_ms;
    uint32_t priority;
    uint32_t result;
    uint32_t load;  // SysTick LOAD afterwards
    uint32_t tick_priority;
  };
  const Case cases[] = {
      {200000000U, 100, 0, kHalError, 0U, 16U},        // 20000000 cycles per tick
      {167772160U, 100, 0, kHalOk, 0xFFFFFFU, 0U},     // 16777216: the largest
      {167772170U, 100, 0, kHalError, 0xFFFFFFU, 0U},  // 16777217
      {72000000U, 1, 16, kHalError, 71999U, 0U},       // started, priority refused
      {72000000U, 1, 0, kHalOk, 71999U, 0U},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.core_clock << " Hz, " << +c.tick_period_ms << " ms, priority " << c.priority);
    ASSERT_TRUE(board().debug_write(fw_->address_of("SystemCoreClock"), &c.core_clock, 4));
    ASSERT_TRUE(board().debug_write(fw_->address_of("uwTickFreq"), &c.tick_period_ms, 1));
    EXPECT_EQ(fw_->call("HAL_InitTick", {c.priority}, 10000), c.result);
    EXPECT_EQ(fw_->word(SysTick_BASE + offsetof(SysTick_Type, LOAD)), c.load);
    EXPECT_EQ(fw_->value("uwTickPrio"), c.tick_priority);
  }
  EXPECT_EQ(fw_->word(SysTick_BASE + offsetof(SysTick_Type, CTRL)) & 0x7U, 0x7U);
  EXPECT_EQ(fw_->word(kSysTickPriorityWord) >> 24U, 0U);
}

// A wait of N ticks gives up once MORE than N have passed: the 8 MHz crystal's 100 ticks end
// at the 101st, about 0.9 s at the 9 ms tick of the chip's reset clock.
TEST_F(ChipBoard, CrystalWaitGivesUpAfterMoreThanItsTicks) {
  vboard::BoardOptions no_crystal;
  no_crystal.hse_present = false;
  load(no_crystal);
  ASSERT_TRUE(fw_->run_to("SystemClock_Config"));  // after HAL_Init: the tick runs
  // An oscillator record for the HSE alone, in the heap reserve, which holds nothing.
  const uint32_t record[10] = {1U /* RCC_OSCILLATORTYPE_HSE */, RCC_CR_HSEON /* RCC_HSE_ON */};
  const uint32_t scratch = fw_->address("end");
  ASSERT_TRUE(board().debug_write(scratch, record, sizeof record));
  const uint64_t tick_before = fw_->value("uwTick");
  const Ticks start = board().now();
  EXPECT_EQ(fw_->call("HAL_RCC_OscConfig", {scratch}, 20000000), kHalTimeout);
  EXPECT_EQ(fw_->value("uwTick") - tick_before, 101U);
  const Ticks elapsed = board().now() - start;
  constexpr Ticks kSlowTick = 9 * kTicksPerMillisecond;
  EXPECT_GT(elapsed, 100 * kSlowTick);
  EXPECT_LT(elapsed, 102 * kSlowTick);
  EXPECT_NE(fw_->word(REG(RCC_BASE, RCC_TypeDef, CR)) & RCC_CR_HSEON, 0U);
}

TEST_F(ChipBoard, ClockTreeRunsAt72MHzWithAMillisecondTick) {
  SKIP_WITHOUT_MODELS("RCC", "FLASH");
  bring_up();
  EXPECT_EQ(board().core_clock_hz(), 72000000U);
  EXPECT_EQ(fw_->value("SystemCoreClock"), 72000000U);
  expect_registers(
      *fw_, {
                {"RCC CR HSE and PLL running", REG(RCC_BASE, RCC_TypeDef, CR),
                 RCC_CR_HSEON | RCC_CR_HSERDY | RCC_CR_PLLON | RCC_CR_PLLRDY,
                 RCC_CR_HSEON | RCC_CR_HSERDY | RCC_CR_PLLON | RCC_CR_PLLRDY},
                {"RCC CFGR: PLL from HSE x 9 as SYSCLK, AHB / 1, APB1 / 2, APB2 / 1",
                 REG(RCC_BASE, RCC_TypeDef, CFGR),
                 RCC_CFGR_SW | RCC_CFGR_SWS | RCC_CFGR_HPRE | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2 |
                     RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL,
                 RCC_CFGR_SW_PLL | RCC_CFGR_SWS_PLL | RCC_CFGR_PPRE1_DIV2 | RCC_CFGR_PLLSRC |
                     RCC_CFGR_PLLMULL9},
                {"RCC BDCR LSE running", REG(RCC_BASE, RCC_TypeDef, BDCR),
                 RCC_BDCR_LSEON | RCC_BDCR_LSERDY, RCC_BDCR_LSEON | RCC_BDCR_LSERDY},
            });
  const uint64_t tick = fw_->value("uwTick");
  board().run_for(10 * kTicksPerMillisecond);
  EXPECT_EQ(fw_->value("uwTick") - tick, 10U);
}

// Without the watch crystal the oscillator step gives up after its 45 s and the clock switch
// is refused: the whole chip stays on HSI at 8 MHz with both APB dividers at 16, although
// SystemCoreClock says 72 MHz and the tick comes every 9 ms.
TEST_F(ChipBoard, WithoutTheWatchCrystalTheChipStaysSlow) {
  vboard::BoardOptions no_watch_crystal;
  no_watch_crystal.lse_present = false;
  load(no_watch_crystal);
  SKIP_WITHOUT_MODELS("RCC", "FLASH");
  bring_up();
  EXPECT_GT(board().now(), 45 * kTicksPerSecond);
  EXPECT_EQ(board().core_clock_hz(), 8000000U);
  EXPECT_EQ(fw_->value("SystemCoreClock"), 72000000U);
  expect_registers(
      *fw_, {
                {"RCC CFGR: HSI as SYSCLK, APB dividers 16", REG(RCC_BASE, RCC_TypeDef, CFGR),
                 RCC_CFGR_SWS | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2,
                 RCC_CFGR_SWS_HSI | RCC_CFGR_PPRE1_DIV16 | RCC_CFGR_PPRE2_DIV16},
                {"FLASH ACR two wait states all the same", REG(FLASH_R_BASE, FLASH_TypeDef, ACR),
                 FLASH_ACR_LATENCY, FLASH_ACR_LATENCY_2},
                {"RCC BDCR LSE selected for the RTC", REG(RCC_BASE, RCC_TypeDef, BDCR),
                 RCC_BDCR_RTCSEL, RCC_BDCR_RTCSEL_LSE},
                {"RCC CFGR converter clock / 6", REG(RCC_BASE, RCC_TypeDef, CFGR), RCC_CFGR_ADCPRE,
                 RCC_CFGR_ADCPRE_DIV6},
            });
  const uint64_t tick = fw_->value("uwTick");
  board().run_for(90 * kTicksPerMillisecond);
  EXPECT_EQ(fw_->value("uwTick") - tick, 10U);
}

// 14:59:20 on 31 July at start; the first read past midnight folds the counter and moves the
// date on; one read after several days moves it on by all of them. The debugger sets the
// counter (in the RTC's configuration mode, as the chip wants) rather than waiting hours.
TEST_F(ChipBoard, CalendarStartsFromThePresetAndRollsOverAtMidnight) {
  SKIP_WITHOUT_MODELS("RCC", "PWR", "BKP", "RTC");
  bring_up();
  EXPECT_EQ(fw_->value("hour"), 14U);
  EXPECT_EQ(fw_->value("minutes"), 59U);
  EXPECT_GE(fw_->value("seconds"), 20U);
  EXPECT_EQ(fw_->value("day"), 31U);
  EXPECT_EQ(fw_->value("month"), 7U);
  EXPECT_EQ(fw_->value("day_of_year"), 214U);  // 182 + 31 + the afternoon 1
  expect_registers(
      *fw_,
      {
          {"BKP RTCCR output: the alarm pulse", REG(BKP_BASE, BKP_TypeDef, RTCCR), 0x380U, 0x100U},
          {"BKP CR tamper detection off", REG(BKP_BASE, BKP_TypeDef, CR), BKP_CR_TPE, 0U},
          {"RTC CRH no interrupt source", REG(RTC_BASE, RTC_TypeDef, CRH), 0x7U, 0U},
      });
  const uint32_t preset = counter();
  board().run_for(2 * kTicksPerSecond);
  EXPECT_EQ(counter(), preset + 2U) << "one count a second";

  set_counter(86400U - 2U);
  board().run_for(3 * kTicksPerSecond);
  EXPECT_EQ(fw_->value("hour"), 0U);
  EXPECT_EQ(fw_->value("minutes"), 0U);
  EXPECT_EQ(fw_->value("day"), 1U);
  EXPECT_EQ(fw_->value("month"), 8U);
  EXPECT_EQ(fw_->value("day_of_year"), 213U);
  EXPECT_EQ(fw_->value("hrtc.DateToUpdate.WeekDay"), 3U);  // Wednesday
  EXPECT_LT(counter(), 5U);
  // The alarm stays unset: the folds write back "no alarm".
  EXPECT_EQ(fw_->word(REG(RTC_BASE, RTC_TypeDef, CRL)) & RTC_CRL_ALRF, 0U);

  set_counter(3U * 86400U + 5U);
  board().run_for(kTicksPerSecond);
  EXPECT_EQ(fw_->value("day"), 4U);
  EXPECT_EQ(fw_->value("month"), 8U);
  EXPECT_EQ(fw_->value("hour"), 0U);
  EXPECT_EQ(fw_->value("day_of_year"), 216U);
  EXPECT_EQ(fw_->value("hrtc.DateToUpdate.WeekDay"), 6U);  // Saturday
  EXPECT_LT(counter(), 10U);
}

// A backup domain whose RTC an earlier firmware ran from another clock is reset once (its
// data registers cleared); the firmware's own, on the LSE, survives a reset of the chip, and
// the calendar is preset again all the same.
TEST_F(ChipBoard, ForeignBackupDomainIsResetAndTheOwnOneKept) {
  vboard::BoardOptions foreign;
  foreign.backup_domain = vboard::BackupDomainAtPowerOn::ForeignRtc;
  load(foreign);
  SKIP_WITHOUT_MODELS("RCC", "PWR", "BKP", "RTC");
  bring_up();
  for (uint32_t n = 2; n <= BKP_DR_COUNT; ++n) {
    EXPECT_EQ(fw_->word(BKP_BASE + 4U * n) & 0xFFFFU, 0U) << "DR" << n;
  }
  EXPECT_EQ(fw_->word(REG(BKP_BASE, BKP_TypeDef, DR1)) & 0xFFFFU, 0x32F2U);

  const uint32_t mark = 0xBEEFU;
  write(REG(BKP_BASE, BKP_TypeDef, DR2), mark);
  board().system_reset();
  ASSERT_TRUE(fw_->run_to("main"));  // RAM is kept over the reset: start afresh from main
  bring_up();
  EXPECT_EQ(fw_->word(REG(BKP_BASE, BKP_TypeDef, DR2)) & 0xFFFFU, mark);
  EXPECT_EQ(fw_->value("hour"), 14U);
  EXPECT_EQ(fw_->value("day"), 31U);
}

// Every 50.5 ms a TIM3 update starts a scan of PA1..PA4 whose results DMA stores in adc_val,
// two interrupts per scan keeping the handle states.
TEST_F(ChipBoard, ScansFillTheSampleBuffer) {
  vboard::BoardOptions inputs;
  inputs.analog_inputs = {{1, 1000}, {2, 2048}, {3, 3000}, {4, 4095}};
  load(inputs);
  SKIP_WITHOUT_MODELS("RCC", "GPIOA", "TIM3", "ADC1", "DMA1");
  bring_up();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fw_->value("adc_val[" + std::to_string(i) + "]"), 0U) << "before the first scan";
  }
  EXPECT_EQ(fw_->value("hdma_adc1.Lock"), kLocked);

  board().run_for(60 * kTicksPerMillisecond);
  const uint32_t expected[4] = {1000U, 2048U, 3000U, 4095U};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fw_->value("adc_val[" + std::to_string(i) + "]"), expected[i]) << i;
  }
  EXPECT_EQ(fw_->value("motor_rad_1"), 73U);  // floor(1000 * 20 / 273)
  EXPECT_EQ(fw_->value("motor_rad_2"), 150U);
  EXPECT_EQ(fw_->value("hadc1.State"), kAdcStateRegBusy | kAdcStateRegEoc);
  EXPECT_EQ(fw_->value("hadc1.ErrorCode"), 0U);
  EXPECT_EQ(fw_->value("hdma_adc1.State"), kDmaStateBusy);
  EXPECT_EQ(fw_->value("hdma_adc1.Lock"), kUnlocked);
  EXPECT_EQ(fw_->value("hdma_adc1.ErrorCode"), 0U);
  EXPECT_EQ(fw_->word(REG(DMA1_Channel1_BASE, DMA_Channel_TypeDef, CNDTR)), 4U);
}

}  // namespace
