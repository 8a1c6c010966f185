// The backup registers through their registers: access kinds, the DBP write protection,
// what survives which reset, the state an earlier firmware left, and the tamper pin.
#include "backup_registers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "model_context.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

// Drives the backup register block through a fixture that plays its surroundings: a flag grants or
// refuses writes, and callbacks record what the block does to the tamper pin and which RTC pulses
// it asks for. Tests fill the registers, apply a reset or a routing, then compare a full readback
// or the recorded calls with what is expected. Writes are dropped until the flag is set, so a test
// that needs stored values sets it first.
constexpr uint32_t kDr1 = offsetof(BKP_TypeDef, DR1);
constexpr uint32_t kRtccr = offsetof(BKP_TypeDef, RTCCR);
constexpr uint32_t kCr = offsetof(BKP_TypeDef, CR);
constexpr uint32_t kCsr = offsetof(BKP_TypeDef, CSR);

// Data registers count from 1, so dr(1) is kDr1 and dr(3) is kDr1 + 8. Passing 0 would wrap the
// unsigned subtraction.
uint32_t dr(uint32_t n) {
  return kDr1 + 4 * (n - 1);
}

// The callbacks capture this, so a copied or moved fixture would still record into the old object.
struct Bkp {
  explicit Bkp(BoardOptions options = {}) : ctx(std::move(options)) {
    bkp.writes_allowed = [this] { return dbp; };
    bkp.tamper_pin = [this](int drive) { pin.push_back(drive); };
    bkp.rtc_output_wanted = [this](bool alarm, bool second) {
      wanted_alarm = alarm;
      wanted_second = second;
      ++wanted_calls;
    };
    // The callbacks are in place before the block is added, so outputs fired from here on are
    // recorded.
    ctx.add(bkp);
    bkp.set_clock_enabled(true);
  }
  uint32_t read(uint32_t offset) { return ctx.read(bkp, offset); }
  void write(uint32_t offset, uint32_t value) { ctx.write(bkp, offset, value); }
  // Every register written with a value of its own, all ones in its writable bits.
  void fill() {
    // The set upper half shows that a data register keeps 16 bits: n = 3 writes 0xFFFF0303 and
    // reads back 0x0303.
    for (uint32_t n = 1; n <= BKP_DR_COUNT; ++n) write(dr(n), 0xFFFF0000U | (0x0101U * n));
    write(kRtccr, 0xFFFFFFFFU);
    write(kCr, 0xFFFFFFFFU);
    write(kCsr, 0xFFFFFFFFU);
  }
  // The order is the data registers, RTCCR, CR, CSR; filled() and the literal vectors in the tests
  // must match it.
  std::vector<uint32_t> all() {
    std::vector<uint32_t> v;
    for (uint32_t n = 1; n <= BKP_DR_COUNT; ++n) v.push_back(read(dr(n)));
    v.push_back(read(kRtccr));
    v.push_back(read(kCr));
    v.push_back(read(kCsr));
    return v;
  }
  static std::vector<uint32_t> filled() {
    std::vector<uint32_t> v;
    for (uint32_t n = 1; n <= BKP_DR_COUNT; ++n) v.push_back(0x0101U * n);  // 16 bits each
    // RTCCR: CAL, CCO, ASOE, ASOS. CR: TPE, TPAL. CSR: TPIE (CTE, CTI read 0).
    v.insert(v.end(), {0x3FFU, 0x3U, 0x4U});
    return v;
  }

  bool dbp = false;
  // Keeps the whole history, so a test can tell a repeated call from no call.
  std::vector<int> pin;
  bool wanted_alarm = false, wanted_second = false;
  int wanted_calls = 0;
  // Members are destroyed in reverse order, so the block goes before its context, and the
  // recorders outlive both.
  ModelContext ctx;
  BackupRegisters bkp;
};

TEST(BackupRegisters, WritesNeedDbpAndTakeTheirBits) {
  Bkp b;
  EXPECT_EQ(b.all(), std::vector<uint32_t>(BKP_DR_COUNT + 3, 0U));
  b.fill();
  EXPECT_EQ(b.all(), std::vector<uint32_t>(BKP_DR_COUNT + 3, 0U)) << "write-protected";
  b.dbp = true;
  b.fill();
  EXPECT_EQ(b.all(), Bkp::filled());
}

TEST(BackupRegisters, KeptOverASystemResetAndBkprstClearedByPowerOnAndBdrst) {
  Bkp b;
  b.dbp = true;
  b.fill();
  b.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(b.all(), Bkp::filled());
  b.bkp.set_held_in_reset(true);  // BKPRST pulse: the interface only
  b.bkp.set_held_in_reset(false);
  EXPECT_EQ(b.all(), Bkp::filled());

  b.bkp.backup_domain_reset();
  EXPECT_EQ(b.all(), std::vector<uint32_t>(BKP_DR_COUNT + 3, 0U));
  // The flag belongs to the fixture and no reset clears it, so this fill takes. Without it the
  // power-on check would pass on registers that were already 0.
  b.fill();
  b.ctx.reset_all(ResetKind::PowerOn);
  EXPECT_EQ(b.all(), std::vector<uint32_t>(BKP_DR_COUNT + 3, 0U));
}

TEST(BackupRegisters, ForeignRtcLeavesTheDataRegistersFilled) {
  BoardOptions o;
  o.backup_domain = BackupDomainAtPowerOn::ForeignRtc;
  Bkp b(o);
  // The last three zeros are RTCCR, CR and CSR: the earlier firmware left data but no routing.
  const std::vector<uint32_t> left = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777,
                                      0x8888, 0x9999, 0xAAAA, 0,      0,      0};
  EXPECT_EQ(b.all(), left);
  b.dbp = true;
  b.write(dr(1), 0x0042);
  b.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(b.read(dr(1)), 0x0042U) << "a system reset keeps what this firmware wrote";
  b.bkp.backup_domain_reset();
  // DR2 held 0x2222 until now, so 0 shows that the domain reset clears the leftover pattern and
  // does not lay it down again.
  EXPECT_EQ(b.read(dr(2)), 0U);
}

TEST(BackupRegisters, TamperPinFollowsTheRtcOutputSelection) {
  struct Case {
    const char *name;
    uint32_t rtccr;
    uint32_t cr;
    bool alarm_pulse, second_pulse;
    // -1 means the pin is not driven, 0 low and 1 high.
    int drive;
    bool wants_alarm, wants_second;
  };
  constexpr uint32_t kAsoe = BKP_RTCCR_ASOE;
  constexpr uint32_t kSecond = BKP_RTCCR_ASOE | BKP_RTCCR_ASOS;
  // The no-pulse cases raise the other pulse instead, which shows that the unselected one does not
  // reach the pin. With CCO and ASOE both set, the calibration clock wins and no alarm pulse is
  // requested.
  const Case cases[] = {
      {"nothing routed", 0, 0, true, true, -1, false, false},
      {"tamper input", 0, BKP_CR_TPE, true, true, -1, false, false},
      {"alarm output, no pulse", kAsoe, 0, false, true, 0, true, false},
      {"alarm output, alarm pulse", kAsoe, 0, true, false, 1, true, false},
      {"second output, no pulse", kSecond, 0, true, false, 0, false, true},
      {"second output, second pulse", kSecond, 0, false, true, 1, false, true},
      {"ASOS alone outputs nothing", BKP_RTCCR_ASOS, 0, true, true, -1, false, false},
      {"calibration clock", BKP_RTCCR_CCO, 0, false, false, 1, false, false},
      {"calibration clock before the alarm", BKP_RTCCR_CCO | kAsoe, 0, false, false, 1, false,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bkp b;
    b.dbp = true;
    b.write(kCr, c.cr);
    b.write(kRtccr, c.rtccr | 0x7FU);  // the calibration value routes nothing
    b.bkp.set_rtc_outputs(c.alarm_pulse, c.second_pulse);
    // Calling back() on an empty vector is undefined, so the case stops here if nothing was
    // recorded.
    ASSERT_FALSE(b.pin.empty());
    EXPECT_EQ(b.pin.back(), c.drive);
    EXPECT_EQ(b.wanted_alarm, c.wants_alarm);
    EXPECT_EQ(b.wanted_second, c.wants_second);
  }
}

TEST(BackupRegisters, OutputsFireOnChangesAndAtResets) {
  Bkp b;
  b.dbp = true;
  // Drops whatever was recorded during construction, so the counts below start from 0.
  b.pin.clear();
  b.wanted_calls = 0;
  b.write(kRtccr, BKP_RTCCR_ASOE);
  b.write(kRtccr, BKP_RTCCR_ASOE | 0x11U);  // calibration only: no change
  b.bkp.set_rtc_outputs(false, true);       // a second pulse the pin does not show
  b.bkp.set_rtc_outputs(true, false);
  b.bkp.set_rtc_outputs(false, false);
  // The 0 comes from routing the alarm while its pulse is low, then 1 and 0 follow the alarm
  // pulse. The calibration write and the second pulse add nothing.
  EXPECT_EQ(b.pin, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(b.wanted_calls, 1);
  EXPECT_TRUE(b.wanted_alarm);

  b.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(b.pin, (std::vector<int>{0, 1, 0, 0})) << "told again, unchanged";
  EXPECT_EQ(b.wanted_calls, 2);
  EXPECT_TRUE(b.wanted_alarm);
  b.bkp.backup_domain_reset();
  // The domain reset clears RTCCR, which ends the alarm routing and releases the pin.
  EXPECT_EQ(b.pin.back(), -1);
  EXPECT_FALSE(b.wanted_alarm);
}

}  // namespace
}  // namespace vboard
