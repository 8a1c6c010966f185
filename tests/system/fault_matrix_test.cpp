// Every failure the firmware is built to ride out, on the real image and the whole chip, each
// made the way it happens on a board: crystals missing or slow to start, resets in the middle
// of the loop, a backup domain that another firmware left behind, a DMA bus error, an RTC
// counter that overflowed, and the tick counter about to wrap while bring-up times its
// waits. A row per fault with the end state it must leave; for every row bring-up ends, the
// tracking loop runs, and nothing touches a peripheral the board does not model.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clock_controller.h"
#include "firmware_board.h"
#include "real_time_clock.h"
#include "stm32f103_registers.h"

namespace {

using vboard::BackupDomainAtPowerOn;
using vboard::Clock;
using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;
using vboard::Ticks;

constexpr uint32_t kBackupMark = 0x32F2U;
constexpr uint32_t kForeignMark = 0xBEEFU;  // what a test leaves in backup data register 2
constexpr int kDmaChannel1 = 16 + DMA1_Channel1_IRQn;

// Handle states and error codes (the platform's numbering).
constexpr uint64_t kReady = 1U;
constexpr uint64_t kDmaBusy = 2U;
constexpr uint64_t kAdcRegBusy = 0x100U;
constexpr uint64_t kAdcRegEoc = 0x200U;
constexpr uint64_t kAdcErrorDma = 0x40U;   // HAL_ADC_STATE_ERROR_DMA
constexpr uint64_t kAdcErrorCodeDma = 4U;  // HAL_ADC_ERROR_DMA
constexpr uint64_t kDmaErrorTe = 1U;       // HAL_DMA_ERROR_TE

// The inputs the sensors show; a second set from kInputsChange on, so that a frozen sample
// buffer shows against inputs that moved.
constexpr Ticks kInputsChange = 9 * kTicksPerSecond / 2;
const std::vector<vboard::AnalogStep> kInputs = {
    {0, {{1, 1000}, {2, 2000}, {3, 3000}, {4, 4000}}},
    {kInputsChange, {{1, 4095}, {2, 13}, {3, 14}, {4, 2048}}},
};

struct RegisterValue {
  const char *name;  // as the board's models name it
  uint32_t mask;
  uint32_t value;
};
struct GlobalValue {
  const char *expression;
  uint64_t value;
};

// The end states of the clock tree: from the 8 MHz crystal through the PLL at 72 MHz, or left
// on the HSI at 8 MHz after the oscillator step gave up (APB dividers still at 16 from the
// refused switch, the tick at 9 ms, SystemCoreClock still believing 72 MHz).
const std::vector<RegisterValue> kFastClock = {
    {"RCC.CFGR", RCC_CFGR_SWS | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2 | RCC_CFGR_ADCPRE,
     RCC_CFGR_SWS_PLL | RCC_CFGR_PPRE1_DIV2 | RCC_CFGR_PPRE2_DIV1 | RCC_CFGR_ADCPRE_DIV6},
    {"RCC.CR", RCC_CR_HSERDY | RCC_CR_PLLRDY, RCC_CR_HSERDY | RCC_CR_PLLRDY},
};
const std::vector<RegisterValue> kSlowClock = {
    {"RCC.CFGR", RCC_CFGR_SWS | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2 | RCC_CFGR_ADCPRE,
     RCC_CFGR_SWS_HSI | RCC_CFGR_PPRE1_DIV16 | RCC_CFGR_PPRE2_DIV16 | RCC_CFGR_ADCPRE_DIV6},
    {"RCC.CR", RCC_CR_PLLON | RCC_CR_PLLRDY, 0U},
};
// The RTC on the watch crystal with the mark in backup data register 1.
const std::vector<RegisterValue> kRtcOnLse = {
    {"RCC.BDCR", RCC_BDCR_RTCSEL | RCC_BDCR_RTCEN | RCC_BDCR_LSERDY,
     RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN | RCC_BDCR_LSERDY},
    {"BKP.DR1", 0xFFFFU, kBackupMark},
};
// The scan running: DMA channel 1 enabled with its interrupts, triggered by TIM3.
const std::vector<RegisterValue> kScanRunning = {
    {"DMA1.CCR1", DMA_CCR_EN | DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE,
     DMA_CCR_EN | DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE},
    {"TIM3.CR1", TIM_CR1_CEN, TIM_CR1_CEN},
};
// The handles as bring-up leaves them and the scans keep them.
const std::vector<GlobalValue> kScanHandles = {
    {"hadc1.State", kAdcRegBusy | kAdcRegEoc},
    {"hadc1.ErrorCode", 0U},
    {"hdma_adc1.State", kDmaBusy},
    {"hdma_adc1.ErrorCode", 0U},
    {"hdma_adc1.Lock", 0U},
};
// The calendar of the preset, read in the afternoon: 31 July, day number 182 + 31 + 1.
const std::vector<GlobalValue> kPresetCalendar = {
    {"hrtc.State", kReady},
    {"hrtc.DateToUpdate.Year", 18U},
    {"hrtc.DateToUpdate.Month", 7U},
    {"hrtc.DateToUpdate.Date", 31U},
    {"hrtc.DateToUpdate.WeekDay", 2U},
    {"month", 7U},
    {"day", 31U},
    {"hour", 14U},
    {"day_of_year", 214U},
};
// Without an RTC clock the set-up and the preset's counter write time out (the handle's
// state ERROR), the date is stored all the same (READY again); the calendar stands at
// 00:00:00 of the preset date, a morning: day number 213.
const std::vector<GlobalValue> kStoppedCalendar = {
    {"hrtc.State", kReady},
    {"hrtc.DateToUpdate.Month", 7U},
    {"hrtc.DateToUpdate.Date", 31U},
    {"hour", 0U},
    {"minutes", 0U},
    {"seconds", 0U},
    {"day_of_year", 213U},
};

template <typename T>
std::vector<T> all_of(std::initializer_list<std::vector<T>> parts) {
  std::vector<T> joined;
  for (const auto &p : parts) joined.insert(joined.end(), p.begin(), p.end());
  return joined;
}

class FaultRun;

struct Fault {
  const char *name;
  std::function<void(vboard::BoardOptions &)> board;  // what the board is fitted with
  std::optional<uint32_t> tick_at_main;               // uwTick as the debugger sets it
  // Made after the first bring-up and checked there; a fault that restarts the firmware
  // leaves it at the start of main again, and the matrix times that second bring-up.
  std::function<void(FaultRun &)> make;
  bool restarts;  // the fault starts the firmware anew
  // Ticks from main to the first pass of the loop (SysTick counts; a wait of N ticks ends
  // at the (N+1)th), inclusive bounds.
  uint32_t ticks_min, ticks_max;
  uint32_t core_hz, rtc_hz;
  std::vector<RegisterValue> registers;
  std::vector<GlobalValue> globals;
};

class FaultRun {
 public:
  explicit FaultRun(const Fault &fault) : fault_(fault) {
    vboard::BoardOptions options;
    options.analog_series = kInputs;
    if (fault.board) fault.board(options);
    std::string error;
    fw_ = FirmwareBoard::load(options, true, &error);
    EXPECT_TRUE(fw_) << error;
  }

  FirmwareBoard &fw() { return *fw_; }
  vboard::Board &board() { return fw_->board(); }

  // From the start of main to the first pass of the loop, looking every millisecond; gives
  // the ticks counted on the way (modulo 2^32).
  std::optional<uint32_t> bring_up() {
    if (!fw_->run_to("main", 1'000'000)) return std::nullopt;
    if (fault_.tick_at_main) {
      const uint32_t tick = *fault_.tick_at_main;
      EXPECT_TRUE(board().debug_write(fw_->address_of("uwTick"), &tick, sizeof tick));
    }
    const auto start = static_cast<uint32_t>(fw_->value("uwTick"));
    const Ticks end = board().now() + kBringUpLimit;
    while (!board().stopped() && board().now() < end) {
      if (fw_->value("day_of_year") != 0U) {
        const auto now = static_cast<uint32_t>(fw_->value("uwTick"));
        if (fault_.tick_at_main) {
          EXPECT_LT(now, start) << "the tick wrapped on the way";
        }
        return now - start;
      }
      board().run_for(kTicksPerMillisecond);
    }
    return std::nullopt;
  }

  // Two scan periods at the timer clock the chip ended up with (50.5 ms at 72 MHz, 3.6 s
  // on the slow chip).
  Ticks two_scans() {
    const uint64_t counts = uint64_t{reg("TIM3.PSC") + 1U} * (reg("TIM3.ARR") + 1U);
    return 2 * counts * (kTicksPerSecond / fw_->chip().rcc->hz(Clock::TimApb1));
  }

  // The loop runs on for two scans, passing through set_coordinate again and again.
  bool loop_runs() {
    board().run_for(two_scans());
    const uint64_t pass = 2'000'000;  // instructions, generous for a pass at 8 MHz with interrupts
    for (int i = 0; i < 2; ++i) {
      if (!fw_->run_to("set_coordinate", pass)) return false;
      board().run_for(kTicksPerSecond / board().core_clock_hz());
    }
    return true;
  }

  uint32_t reg(const char *name) {
    const auto v = board().read_register(name);
    EXPECT_TRUE(v) << "no register " << name;
    return v.value_or(0);
  }
  void write_reg(const char *name, uint32_t value) {
    EXPECT_TRUE(board().write_register(name, value)) << name;
  }

 private:
  const Fault &fault_;
  std::unique_ptr<FirmwareBoard> fw_;
};

// ---- the faults made after bring-up ----

// A reset from the reset pin while the loop runs: RAM and the backup domain are kept. The
// debugger marks data register 2 and clears register 1 before it.
void system_reset(FaultRun &r) {
  r.board().run_for(2 * kTicksPerSecond);
  r.write_reg("BKP.DR1", 0U);
  r.write_reg("BKP.DR2", kForeignMark);
  r.board().system_reset();
}

// Power off and on: RAM, registers and the backup domain are all lost.
void power_cycle(FaultRun &r) {
  r.board().run_for(2 * kTicksPerSecond);
  r.write_reg("BKP.DR2", kForeignMark);
  r.board().power_on();
}

// CMAR1 rewritten by the debugger, while the scan runs, to just past the end of SRAM, where
// nothing answers: the channel takes the address at its next circular reload, after the next
// scan, and the first transfer of the scan after that meets a bus error. The inputs change
// afterwards; the samples must not follow.
void dma_transfer_error(FaultRun &r) {
  r.board().run_for(300 * kTicksPerMillisecond);  // scans of the first inputs
  const std::vector<uint64_t> before = {r.fw().value("adc_val[0]"), r.fw().value("adc_val[1]"),
                                        r.fw().value("adc_val[2]"), r.fw().value("adc_val[3]")};
  ASSERT_EQ(before, (std::vector<uint64_t>{1000, 2000, 3000, 4000}));
  r.write_reg("DMA1.CMAR1", SRAM_BASE + SRAM_SIZE);
  const uint64_t interrupts = r.board().exception_entries(kDmaChannel1);
  r.board().run_for(kInputsChange + kTicksPerSecond - r.board().now());
  EXPECT_EQ(r.board().exception_entries(kDmaChannel1), interrupts + 3)
      << "half and complete of the scan still on the old address, the error, then none";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.fw().value("adc_val[" + std::to_string(i) + "]"), before[i]) << "element " << i;
  }
  EXPECT_EQ(r.fw().value("motor_rad_1"), 1000U * 20U / 273U);
  EXPECT_EQ(r.reg("DMA1.ISR") & 0xFU, 0U) << "the handler cleared the channel's flags";
}

// The counter set by the debugger two seconds before its wrap, with the core halted so that
// no read folds it first, and halted on until it has wrapped: OWF is set and stays set
// (nothing in the firmware clears it), so every calendar read fails from then on.
void rtc_overflow(FaultRun &r) {
  ASSERT_TRUE(r.fw().run_to("get_time", 2'000'000));
  const char *calendar[] = {"hour",  "minutes",  "seconds",    "day",
                            "month", "day_flag", "day_of_year"};
  std::vector<uint64_t> before;
  for (const char *g : calendar) before.push_back(r.fw().value(g));
  const float azimuth = r.fw().real("A");
  r.fw().set_rtc_counter(0xFFFFFFFEU);
  r.board().halt_for(3 * kTicksPerSecond);
  ASSERT_NE(r.reg("RTC.CRL") & RTC_CRL_OWF, 0U);
  r.board().run_for(2 * kTicksPerSecond);
  EXPECT_NE(r.reg("RTC.CRL") & RTC_CRL_OWF, 0U);
  EXPECT_LT(r.fw().chip().rtc->counter_now(), 10U) << "counted on past the wrap, never folded";
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(r.fw().value(calendar[i]), before[i]) << calendar[i] << " kept its last good value";
  }
  EXPECT_EQ(r.fw().real("A"), azimuth) << "the solar values of the last good calendar";
}

void no_hse(vboard::BoardOptions &o) {
  o.hse_present = false;
}
void no_lse(vboard::BoardOptions &o) {
  o.lse_present = false;
}
void lse_after(vboard::BoardOptions &o, Ticks startup) {
  o.lse_startup = startup;
}

// Bring-up waits, with the tick at 9 ms until the clock switch and 1 ms after it:
//  - the 8 MHz crystal starts in 2 ms, within one slow tick; without it the wait gives up
//    at its 101st tick;
//  - the watch crystal takes its start-up time (3 s: 333 or 334 slow ticks) or, when it
//    never starts, 5001 ticks (45 s);
//  - the RTC then synchronises within two of its cycles (61 us); without an RTC clock the
//    synchronisation and the preset's counter write each give up at their 1001st tick.
// A tick near its wrap at main must not change any of it.
constexpr uint32_t kLseTicks = 3000 / 9;  // the slow ticks of the crystal's 3 s

const Fault kFaults[] = {
    {"Healthy", nullptr, std::nullopt, nullptr, false, kLseTicks, kLseTicks + 2, 72000000U, 32768U,
     all_of<RegisterValue>({kFastClock, kRtcOnLse, kScanRunning}),
     all_of<GlobalValue>({kPresetCalendar, kScanHandles})},
    {"NoMainCrystal", no_hse, std::nullopt, nullptr, false, 101 + 1001 + 1001,
     101 + 1001 + 1001 + 2, 8000000U, 0U,
     all_of<RegisterValue>({kSlowClock,
                            {{"RCC.CR", RCC_CR_HSEON | RCC_CR_HSERDY, RCC_CR_HSEON},
                             {"RCC.BDCR", RCC_BDCR_RTCSEL | RCC_BDCR_LSEON, RCC_BDCR_RTCSEL_LSE},
                             {"BKP.DR1", 0xFFFFU, kBackupMark}},
                            kScanRunning}),
     all_of<GlobalValue>({kStoppedCalendar, kScanHandles})},
    {"NoWatchCrystal", no_lse, std::nullopt, nullptr, false, 5001 + 1001 + 1001,
     5001 + 1001 + 1001 + 3, 8000000U, 0U,
     all_of<RegisterValue>({kSlowClock,
                            {{"RCC.CR", RCC_CR_HSERDY, RCC_CR_HSERDY},
                             {"RCC.BDCR", RCC_BDCR_RTCSEL | RCC_BDCR_LSEON | RCC_BDCR_LSERDY,
                              RCC_BDCR_RTCSEL_LSE | RCC_BDCR_LSEON},
                             {"BKP.DR1", 0xFFFFU, kBackupMark}},
                            kScanRunning}),
     all_of<GlobalValue>({kStoppedCalendar, kScanHandles})},
    // 44 s, within the 45 s that 5000 slow ticks last: the wait succeeds and the PLL starts.
    {"WatchCrystalLateWithinTheLimit",
     [](vboard::BoardOptions &o) { lse_after(o, 44 * kTicksPerSecond); }, std::nullopt, nullptr,
     false, 44000 / 9, 44000 / 9 + 2, 72000000U, 32768U,
     all_of<RegisterValue>({kFastClock, kRtcOnLse, kScanRunning}),
     all_of<GlobalValue>({kPresetCalendar, kScanHandles})},
    // 46 s: the wait gives up at 45 s and leaves the chip slow; the crystal keeps starting,
    // and the RTC set-up, which waits up to 1000 ticks (9 s) for synchronisation, finds it
    // running at 46 s: the calendar runs on the slow chip.
    {"WatchCrystalLateBeyondTheLimit",
     [](vboard::BoardOptions &o) { lse_after(o, 46 * kTicksPerSecond); }, std::nullopt, nullptr,
     false, 46000 / 9, 46000 / 9 + 2, 8000000U, 32768U,
     all_of<RegisterValue>({kSlowClock, kRtcOnLse, kScanRunning}),
     all_of<GlobalValue>({kPresetCalendar, kScanHandles})},
    // Warm start: the RTC still runs on the crystal, so no wait for it; the preset and the
    // mark are written again, the rest of the backup domain is kept.
    {"SystemResetInTheLoop", nullptr, std::nullopt, system_reset, true, 0, 2, 72000000U, 32768U,
     all_of<RegisterValue>(
         {kFastClock, kRtcOnLse, kScanRunning, {{"BKP.DR2", 0xFFFFU, kForeignMark}}}),
     all_of<GlobalValue>({kPresetCalendar, kScanHandles})},
    // Cold start: the same as the first, the backup domain's contents gone.
    {"PowerCycle", nullptr, std::nullopt, power_cycle, true, kLseTicks, kLseTicks + 2, 72000000U,
     32768U,
     all_of<RegisterValue>({kFastClock, kRtcOnLse, kScanRunning, {{"BKP.DR2", 0xFFFFU, 0U}}}),
     all_of<GlobalValue>({kPresetCalendar, kScanHandles})},
    // The RTC on the LSI with filled data registers: the clock step resets the backup domain
    // (the registers read 0 afterwards, the preset's mark aside) and waits for the watch
    // crystal once more, now at the 1 ms tick.
    {"ForeignBackupDomain",
     [](vboard::BoardOptions &o) { o.backup_domain = BackupDomainAtPowerOn::ForeignRtc; },
     std::nullopt, nullptr, false, kLseTicks + 3000, kLseTicks + 3000 + 3, 72000000U, 32768U,
     all_of<RegisterValue>({kFastClock,
                            kRtcOnLse,
                            kScanRunning,
                            {{"BKP.DR2", 0xFFFFU, 0U}, {"BKP.DR10", 0xFFFFU, 0U}}}),
     all_of<GlobalValue>({kPresetCalendar, kScanHandles})},
    // The channel stopped by the error and its interrupts off; the DMA handle READY with
    // TE, the converter's handle with ERROR_DMA added; the converter and the timer go on.
    {"DmaTransferError", nullptr, std::nullopt, dma_transfer_error, false, kLseTicks, kLseTicks + 2,
     72000000U, 32768U,
     all_of<RegisterValue>(
         {kFastClock,
          kRtcOnLse,
          {{"DMA1.CCR1", DMA_CCR_EN | DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE, 0U},
           {"TIM3.CR1", TIM_CR1_CEN, TIM_CR1_CEN},
           {"ADC1.CR2", ADC_CR2_ADON | ADC_CR2_DMA | ADC_CR2_EXTTRIG,
            ADC_CR2_ADON | ADC_CR2_DMA | ADC_CR2_EXTTRIG}}}),
     all_of<GlobalValue>({kPresetCalendar,
                          {{"hadc1.State", kAdcRegBusy | kAdcRegEoc | kAdcErrorDma},
                           {"hadc1.ErrorCode", kAdcErrorCodeDma},
                           {"hdma_adc1.State", kReady},
                           {"hdma_adc1.ErrorCode", kDmaErrorTe},
                           {"hdma_adc1.Lock", 0U}}})},
    {"RtcCounterOverflow", nullptr, std::nullopt, rtc_overflow, false, kLseTicks, kLseTicks + 2,
     72000000U, 32768U, all_of<RegisterValue>({kFastClock, kRtcOnLse, kScanRunning}),
     all_of<GlobalValue>({kPresetCalendar, kScanHandles})},
    // The tick 100 short of its wrap at main: the wrap falls inside the watch crystal's wait.
    {"TickWrapsDuringBringUp", nullptr, 0xFFFFFFFFU - 99U, nullptr, false, kLseTicks, kLseTicks + 2,
     72000000U, 32768U, all_of<RegisterValue>({kFastClock, kRtcOnLse, kScanRunning}),
     all_of<GlobalValue>({kPresetCalendar, kScanHandles})},
    // 50 short: the wrap falls inside the main crystal's wait of 101 ticks, which still
    // ends at its 101st.
    {"TickWrapsDuringTheCrystalWait", no_hse, 0xFFFFFFFFU - 49U, nullptr, false, 101 + 1001 + 1001,
     101 + 1001 + 1001 + 2, 8000000U, 0U, all_of<RegisterValue>({kSlowClock, kScanRunning}),
     all_of<GlobalValue>({kStoppedCalendar, kScanHandles})},
    // 2500 short: the wrap falls in the middle of the watch crystal's 5001 ticks.
    {"TickWrapsDuringTheWatchCrystalWait", no_lse, 0xFFFFFFFFU - 2499U, nullptr, false,
     5001 + 1001 + 1001, 5001 + 1001 + 1001 + 3, 8000000U, 0U,
     all_of<RegisterValue>({kSlowClock, kScanRunning}),
     all_of<GlobalValue>({kStoppedCalendar, kScanHandles})},
};

// gtest names the row in its listing.
void PrintTo(const Fault &fault, std::ostream *out) {
  *out << fault.name;
}

class FaultMatrix : public testing::TestWithParam<Fault> {};

TEST_P(FaultMatrix, BringUpEndsTheLoopRunsAndTheEndStateHolds) {
  const Fault &fault = GetParam();
  FaultRun run(fault);
  auto ticks = run.bring_up();
  ASSERT_TRUE(ticks) << "bring-up did not end: " << run.board().stop_report().text;
  if (fault.make) {
    fault.make(run);
    if (HasFatalFailure()) return;
    if (fault.restarts) {
      ticks = run.bring_up();
      ASSERT_TRUE(ticks) << "bring-up after the fault did not end";
    }
  }
  EXPECT_GE(*ticks, fault.ticks_min) << "ticks from main to the loop";
  EXPECT_LE(*ticks, fault.ticks_max) << "ticks from main to the loop";
  ASSERT_TRUE(run.loop_runs()) << run.board().stop_report().text;

  EXPECT_EQ(run.board().core_clock_hz(), fault.core_hz);
  EXPECT_EQ(run.fw().chip().rcc->hz(Clock::Rtc), fault.rtc_hz);
  EXPECT_EQ(run.fw().value("SystemCoreClock"), 72000000U) << "whatever the chip runs at";
  for (const RegisterValue &r : fault.registers) {
    EXPECT_EQ(run.reg(r.name) & r.mask, r.value)
        << r.name << std::hex << " = 0x" << run.reg(r.name) << ", mask 0x" << r.mask;
  }
  for (const GlobalValue &g : fault.globals) {
    EXPECT_EQ(run.fw().value(g.expression), g.value) << g.expression;
  }
  EXPECT_EQ(run.reg("GPIOA.ODR") & 0x0F00U, 0U) << "motor control lines low";
  EXPECT_FALSE(run.board().stopped()) << run.board().stop_report().text;
  EXPECT_TRUE(run.board().unmodelled_accesses().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
