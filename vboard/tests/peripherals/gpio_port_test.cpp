// The GPIO port through its registers: reset values and access kinds, the output data
// register's set/reset writes, what each configuration nibble makes of a pin and what IDR
// reads, the configuration lock, the clock gate and resets, the backup domain's hold on a
// pin, and the timeline of pin changes.
#include "gpio_port.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "model_context.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

// Offsets come from the register struct's own layout and count from the start of the port, which
// is how Port::read and Port::write pass them on; the tests add 2 to reach the upper half-word of
// a register.
constexpr uint32_t kCrl = offsetof(GPIO_TypeDef, CRL);
constexpr uint32_t kCrh = offsetof(GPIO_TypeDef, CRH);
constexpr uint32_t kIdr = offsetof(GPIO_TypeDef, IDR);
constexpr uint32_t kOdr = offsetof(GPIO_TypeDef, ODR);
constexpr uint32_t kBsrr = offsetof(GPIO_TypeDef, BSRR);
constexpr uint32_t kBrr = offsetof(GPIO_TypeDef, BRR);
constexpr uint32_t kLckr = offsetof(GPIO_TypeDef, LCKR);

// A port on a model context, clocked, with every level_changed call kept.
struct Port {
  // The clock goes on before a test touches a register, and a test that calls reset_all has to
  // switch it on again itself. The callback captures this, so a copied Port would still report
  // into the edges of the object it was copied from; tests build each Port in place.
  explicit Port(char letter = 'A') : port(letter) {
    ctx.add(port);
    port.set_clock_enabled(true);
    port.record_pin_changes(true);
    port.level_changed = [this](int pin, bool level) { edges.emplace_back(pin, level); };
  }
  uint32_t read(uint32_t offset, uint32_t width = 4) { return ctx.read(port, offset, width); }
  void write(uint32_t offset, uint32_t value, uint32_t width = 4) {
    ctx.write(port, offset, value, width);
  }
  // Rewrites one pin's configuration nibble, as a driver does (read-modify-write).
  void configure(int pin, uint32_t nibble) {
    // CRL holds pins 0 to 7 and CRH pins 8 to 15, four bits each, so pin 13 is found in CRH at
    // bits 20 to 23.
    const uint32_t offset = pin < 8 ? kCrl : kCrh;
    const uint32_t pos = gpio_cr_nibble_pos(static_cast<uint32_t>(pin));
    // The other seven pins of the register keep their bits. The nibble must fit in four bits, or
    // the excess would be ORed into the next pin's field.
    write(offset, (read(offset) & ~(GPIO_CR_NIBBLE_MSK << pos)) | (nibble << pos));
  }
  // The shift binds tighter than the mask, so this is bit `pin` of IDR. It is the level the port
  // reads at the pin, which can differ from the ODR bit.
  bool idr_bit(int pin) { return (read(kIdr) >> pin & 1U) != 0; }

  // Declared before the port, so the context is built first and destroyed last.
  ModelContext ctx;
  GpioPort port;
  // Pin and new level in the order reported. No test clears the list, so an expected list has to
  // cover everything since construction.
  std::vector<std::pair<int, bool>> edges;
};

// A nibble has CNF in its upper two bits and MODE in its lower two: push-pull at 2 MHz is 0x2,
// open drain at 50 MHz is 0x7.
constexpr uint32_t kOutPp2 = GPIO_CR_MODE_OUTPUT_2MHZ | GPIO_CR_CNF_GP_OUTPUT_PP;
constexpr uint32_t kOutOd50 = GPIO_CR_MODE_OUTPUT_50MHZ | GPIO_CR_CNF_GP_OUTPUT_OD;
// One nibble serves both pull directions; the pin's ODR bit picks pull-up (1) or pull-down (0).
constexpr uint32_t kInPull = GPIO_CR_MODE_INPUT | GPIO_CR_CNF_INPUT_PU_PD;

TEST(GpioPort, RegistersResetAndTakeWritesAsTheManualMarksThem) {
  struct Case {
    const char *reg;
    uint32_t offset;
    uint32_t reset;
    uint32_t after_all_ones;  // read back after writing 0xFFFFFFFF to it (on a fresh port)
  };
  // The reset value 0x44444444 makes all eight pins of a register floating inputs. A single write
  // of ones to LCKR is just the first step of the key sequence, so the 16 LCK bits stick while
  // LCKK, bit 16, still reads 0.
  const Case cases[] = {
      {"CRL", kCrl, 0x44444444U, 0xFFFFFFFFU},
      {"CRH", kCrh, 0x44444444U, 0xFFFFFFFFU},
      {"IDR read-only", kIdr, 0, 0},
      {"ODR 16 bits", kOdr, 0, 0xFFFFU},
      {"BSRR write-only", kBsrr, 0, 0},
      {"BRR write-only", kBrr, 0, 0},
      {"LCKR: LCK only, LCKK by the key", kLckr, 0, 0xFFFFU},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reg);
    // A fresh port for each register, because ones written to BSRR or BRR act on ODR and would
    // disturb the reset value checked in a later case.
    Port p;
    EXPECT_EQ(p.read(c.offset), c.reset);
    p.write(c.offset, 0xFFFFFFFFU);
    EXPECT_EQ(p.read(c.offset), c.after_all_ones);
  }
  Port p;
  EXPECT_EQ(p.port.name(), "GPIOA");
  EXPECT_EQ(p.port.base(), GPIOA_BASE);
  // Name and base follow from the letter alone, so this port needs no context.
  EXPECT_EQ(GpioPort('D').base(), GPIOD_BASE);
}

TEST(GpioPort, SetAndResetRegistersChangeOnlyTheNamedOutputBits) {
  struct Case {
    const char *what;
    uint32_t odr_before;
    uint32_t offset;
    uint32_t value;
    uint32_t width;
    uint32_t odr_after;
  };
  // In BSRR bit n sets output n and bit 16 + n resets it: 0x00300000 has bits 20 and 21, which
  // clear outputs 4 and 5 and turn 0x00FF into 0x00CF. Written as a half-word at offset + 2,
  // 0x8001 clears outputs 15 and 0. BRR ignores its upper half, so 0xFFFF0101 clears just outputs
  // 0 and 8, giving 0xFEFE.
  const Case cases[] = {
      {"BSRR low half sets", 0x00F0U, kBsrr, 0x0000000FU, 4, 0x00FFU},
      {"BSRR high half resets", 0x00FFU, kBsrr, 0x00300000U, 4, 0x00CFU},
      {"BSRR set wins over reset", 0x0000U, kBsrr, 0x00010001U, 4, 0x0001U},
      {"BSRR reset by a half-word write of the high half", 0xFFFFU, kBsrr + 2, 0x8001U, 2, 0x7FFEU},
      {"BSRR 0 changes nothing", 0x1234U, kBsrr, 0, 4, 0x1234U},
      {"BRR resets", 0xFFFFU, kBrr, 0xFFFF0101U, 4, 0xFEFEU},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Port p;
    // The pins are still floating inputs here, so the check concerns the output latch and not the
    // level at the pins.
    p.write(kOdr, c.odr_before);
    p.write(c.offset, c.value, c.width);
    EXPECT_EQ(p.read(kOdr), c.odr_after);
  }
}

TEST(GpioPort, EachConfigurationNibbleGivesItsModeLevelAndInputReading) {
  // Nothing connected is kept apart from an outside 0, since a pull-up reads 1 in the first case
  // and 0 in the second.
  constexpr int kNone = -1;
  struct Case {
    const char *what;
    uint32_t nibble;
    bool odr;
    int outside;  // kNone, 0 or 1
    PinMode mode;
    PinLevel level;
    uint8_t speed;
    bool idr;
  };
  // Level is what the port itself drives, idr what is read back. The reserved nibble 0xC is tried
  // with ODR 1 and nothing outside: were it taken for a pull-up, IDR would read 1. The
  // alternate-function rows stay Released whatever ODR holds, because ODR does not drive those
  // pins.
  const Case cases[] = {
      {"analog reads 0 whatever is outside", GPIO_CR_CNF_ANALOG, false, 1, PinMode::Analog,
       PinLevel::Released, 0, false},
      {"floating, nothing outside", GPIO_CR_CNF_INPUT_FLOATING, false, kNone,
       PinMode::InputFloating, PinLevel::Released, 0, false},
      {"floating reads the outside", GPIO_CR_CNF_INPUT_FLOATING, false, 1, PinMode::InputFloating,
       PinLevel::Released, 0, true},
      {"pull-down", kInPull, false, kNone, PinMode::InputPullDown, PinLevel::Released, 0, false},
      {"pull-up", kInPull, true, kNone, PinMode::InputPullUp, PinLevel::Released, 0, true},
      {"pull-up overridden from outside", kInPull, true, 0, PinMode::InputPullUp,
       PinLevel::Released, 0, false},
      {"reserved input CNF taken as floating", 0xCU, true, kNone, PinMode::InputFloating,
       PinLevel::Released, 0, false},
      {"push-pull 10 MHz high", GPIO_CR_MODE_OUTPUT_10MHZ, true, 0, PinMode::OutputPushPull,
       PinLevel::High, 10, true},
      {"push-pull 2 MHz low beats the outside", kOutPp2, false, 1, PinMode::OutputPushPull,
       PinLevel::Low, 2, false},
      {"open drain 0 drives low", kOutOd50, false, 1, PinMode::OutputOpenDrain, PinLevel::Low, 50,
       false},
      {"open drain 1 releases: reads the outside", kOutOd50, true, 1, PinMode::OutputOpenDrain,
       PinLevel::Released, 50, true},
      {"open drain 1, no pull in output mode", kOutOd50, true, kNone, PinMode::OutputOpenDrain,
       PinLevel::Released, 50, false},
      {"alternate push-pull, no peripheral drives it",
       GPIO_CR_MODE_OUTPUT_50MHZ | GPIO_CR_CNF_AF_OUTPUT_PP, true, kNone, PinMode::AltPushPull,
       PinLevel::Released, 50, false},
      {"alternate open drain", GPIO_CR_MODE_OUTPUT_2MHZ | GPIO_CR_CNF_AF_OUTPUT_OD, false, 1,
       PinMode::AltOpenDrain, PinLevel::Released, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int pin : {2, 13}) {  // one pin of CRL, one of CRH
      SCOPED_TRACE(pin);
      Port p;
      // The outside level is applied while the pin is still a floating input, so the case also
      // shows that a later change of configuration keeps account of it.
      if (c.outside != kNone) p.port.set_input(pin, c.outside == 1);
      // ODR comes before the configuration, so the pin enters its new mode with the intended level
      // or pull already chosen.
      p.write(kOdr, c.odr ? 1U << pin : 0U);
      p.configure(pin, c.nibble);
      const PinChange s = p.port.current(pin);
      EXPECT_EQ(s.pin, pin);
      EXPECT_EQ(s.mode, c.mode);
      EXPECT_EQ(s.level, c.level);
      EXPECT_EQ(s.speed_mhz, c.speed);
      EXPECT_EQ(p.idr_bit(pin), c.idr);
      EXPECT_EQ(p.read(kIdr) & ~(1U << pin), 0U) << "other pins read 0";
    }
  }
}

TEST(GpioPort, LevelChangedReportsEveryInputLevelChangeAndNothingElse) {
  Port p;
  p.port.set_input(4, true);  // floating input follows the outside
  p.port.set_input(4, true);  // the same level again: no edge
  // An unconnected floating input already reads 0, so driving it low is no edge.
  p.port.set_input(5, false);
  p.write(kOdr, 1U << 6);      // pin 6 stays a floating input: nothing moves
  p.configure(6, kOutPp2);     // now drives its ODR 1
  p.port.set_input(6, false);  // outside cannot move a push-pull output
  // Bit 22 resets output 6, and the driven pin falls from 1 to 0.
  p.write(kBsrr, 1U << (16 + 6));
  p.configure(4, GPIO_CR_CNF_ANALOG);  // analog reads 0
  // Pin 4 ends with a falling edge although the outside still holds it high, because a change of
  // mode alone can change what IDR reads.
  const std::vector<std::pair<int, bool>> expected = {{4, true}, {6, true}, {6, false}, {4, false}};
  EXPECT_EQ(p.edges, expected);
}

TEST(GpioPort, TimelineRecordsRealChangesWithTheirTimesAndKeepsThemOverResets) {
  Port p;
  p.ctx.advance(1000);
  p.write(kBsrr, 1U << (16 + 9));  // ODR bit already 0: nothing
  p.configure(9, kOutPp2);         // drives low from here
  p.ctx.advance(500);
  p.configure(9, kOutPp2);    // the same configuration again
  p.write(kBrr, 1U << 9);     // the same level again
  p.write(kBsrr, 1U << 9);    // high
  p.configure(12, kOutOd50);  // ODR 0: drives low
  p.ctx.advance(250);
  p.port.set_clock_enabled(false);  // the gate stops access, not the pins
  // Lost, because the port's clock is off at tick 1750. Had it been taken, the timeline would hold
  // a Low entry for pin 9 at that time.
  p.write(kBrr, 1U << 9);
  p.ctx.advance(250);
  p.ctx.reset_all(ResetKind::System);  // back to floating inputs
  p.port.set_clock_enabled(true);

  const std::vector<PinChange> &t = p.port.timeline();
  struct Expected {
    Ticks at;
    int pin;
    PinMode mode;
    PinLevel level;
  };
  // Five entries for two pins: the reset at 2000 adds one for each pin that had left its reset
  // state and none for the other pins.
  const Expected expected[] = {
      {1000, 9, PinMode::OutputPushPull, PinLevel::Low},
      {1500, 9, PinMode::OutputPushPull, PinLevel::High},
      {1500, 12, PinMode::OutputOpenDrain, PinLevel::Low},
      {2000, 9, PinMode::InputFloating, PinLevel::Released},
      {2000, 12, PinMode::InputFloating, PinLevel::Released},
  };
  // A fatal check, since the loop below indexes expected by the timeline's size.
  ASSERT_EQ(t.size(), std::size(expected));
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].at, expected[i].at);
    EXPECT_EQ(t[i].pin, expected[i].pin);
    EXPECT_EQ(t[i].mode, expected[i].mode);
    EXPECT_EQ(t[i].level, expected[i].level);
  }

  struct At {
    Ticks t;
    PinMode mode;
    PinLevel level;
  };
  // An entry counts from its own tick on: at 999 pin 9 is still floating, at 1000 it drives low.
  // Before the first entry state_at answers with the reset state, which has no entry of its own.
  const At pin9[] = {
      {0, PinMode::InputFloating, PinLevel::Released},
      {999, PinMode::InputFloating, PinLevel::Released},
      {1000, PinMode::OutputPushPull, PinLevel::Low},
      {1499, PinMode::OutputPushPull, PinLevel::Low},
      {1500, PinMode::OutputPushPull, PinLevel::High},
      {1999, PinMode::OutputPushPull, PinLevel::High},
      {2000, PinMode::InputFloating, PinLevel::Released},
  };
  for (const At &a : pin9) {
    SCOPED_TRACE(a.t);
    const PinChange s = p.port.state_at(9, a.t);
    EXPECT_EQ(s.mode, a.mode);
    EXPECT_EQ(s.level, a.level);
  }
  // Pins 9 and 12 are floating inputs again after the reset, yet still count as configured; pin 8,
  // which was never touched, does not.
  EXPECT_TRUE(p.port.configured(9));
  EXPECT_TRUE(p.port.configured(12));
  EXPECT_FALSE(p.port.configured(8));
  EXPECT_EQ(p.read(kCrh), GPIO_CR_RESET_VALUE);
  EXPECT_EQ(p.read(kOdr), 0U);
}

TEST(GpioPort, TheClockControllersPortResetReturnsPinsToFloatingInputs) {
  Port p;
  p.write(kOdr, 1U << 3);
  p.configure(3, kOutPp2);
  p.ctx.advance(100);
  p.port.set_held_in_reset(true);
  EXPECT_EQ(p.port.current(3).mode, PinMode::InputFloating);
  // The time is that of the reset, not of the configuration at tick 0.
  EXPECT_EQ(p.port.current(3).at, 100U);
  p.port.set_held_in_reset(false);
  // Register access works at once after the release: the clock is not switched on again here, as
  // it is after reset_all.
  EXPECT_EQ(p.read(kCrl), GPIO_CR_RESET_VALUE);
  EXPECT_EQ(p.read(kOdr), 0U);
}

// LCKR key sequences: each step a write of a value (whole word unless narrow) or a read.
struct LockStep {
  // WriteHalf sends the value as two 16-bit writes, low half first; Read ignores the value.
  enum Kind : uint8_t { Write, WriteHalf, Read } kind;
  uint32_t value;
};

TEST(GpioPort, TheLockKeySequenceFreezesTheNamedPinsAndAWrongOneAborts) {
  // One pin from CRL and one from CRH, so a lock has to reach both registers. With the key, bit
  // 16, the word written is 0x10402.
  constexpr uint32_t kPins = (1U << 1) | (1U << 10);
  constexpr uint32_t kKey = GPIO_LCKR_LCKK;
  using S = LockStep;
  struct Case {
    const char *what;
    std::vector<LockStep> steps;
    bool locks;
  };
  // A write with the key set can begin a sequence anew, so in 1, 1, 0, 1 the second write counts
  // as the first step and the lock succeeds. In 1, 0, 0, 1 the second 0 aborts, and the last write
  // is then merely a first step. The changed LCK value is 0x403 instead of 0x402, which breaks the
  // sequence although the key bits are right.
  const Case cases[] = {
      {"write 1, 0, 1, read",
       {{S::Write, kKey | kPins}, {S::Write, kPins}, {S::Write, kKey | kPins}, {S::Read, 0}},
       true},
      {"a fresh start after a wrong step",
       {{S::Write, kPins},
        {S::Write, kKey | kPins},
        {S::Write, kPins},
        {S::Write, kKey | kPins},
        {S::Read, 0}},
       true},
      {"no read: not yet",
       {{S::Write, kKey | kPins}, {S::Write, kPins}, {S::Write, kKey | kPins}},
       false},
      {"the third write missing",
       {{S::Write, kKey | kPins}, {S::Write, kPins}, {S::Read, 0}},
       false},
      {"LCK changed on the way",
       {{S::Write, kKey | kPins}, {S::Write, kPins ^ 1U}, {S::Write, kKey | kPins}, {S::Read, 0}},
       false},
      {"read too early",
       {{S::Write, kKey | kPins},
        {S::Read, 0},
        {S::Write, kPins},
        {S::Write, kKey | kPins},
        {S::Read, 0}},
       false},
      {"write 1, 1, 0, 1",
       {{S::Write, kKey | kPins},
        {S::Write, kKey | kPins},
        {S::Write, kPins},
        {S::Write, kKey | kPins},
        {S::Read, 0}},
       true},
      {"write 1, 0, 0, 1",
       {{S::Write, kKey | kPins},
        {S::Write, kPins},
        {S::Write, kPins},
        {S::Write, kKey | kPins},
        {S::Read, 0}},
       false},
      {"an extra write before the read",
       {{S::Write, kKey | kPins},
        {S::Write, kPins},
        {S::Write, kKey | kPins},
        {S::Write, kPins},
        {S::Read, 0}},
       false},
      {"half-word writes",
       {{S::WriteHalf, kKey | kPins},
        {S::WriteHalf, kPins},
        {S::WriteHalf, kKey | kPins},
        {S::Read, 0}},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Port p;
    for (const LockStep &s : c.steps) {
      if (s.kind == S::Read) {
        EXPECT_EQ(p.read(kLckr) & kKey, 0U) << "the completing read still shows LCKK 0";
      } else if (s.kind == S::Write) {
        p.write(kLckr, s.value);
      } else {
        // 0x10402 arrives as 0x0402 and then 0x0001, so no single write carries key and pins
        // together, and the sequence does not advance to a lock.
        p.write(kLckr, s.value & 0xFFFFU, 2);
        p.write(kLckr + 2, s.value >> 16, 2);
      }
    }
    // Configuring comes after the whole sequence: a locked pin ignores the new nibble and stays
    // the floating input it was, while an unlocked one becomes an output.
    p.configure(1, kOutPp2);
    p.configure(10, kOutPp2);
    p.configure(2, kOutPp2);  // not named in LCK: always free
    EXPECT_EQ(p.port.current(1).mode, c.locks ? PinMode::InputFloating : PinMode::OutputPushPull);
    EXPECT_EQ(p.port.current(10).mode, c.locks ? PinMode::InputFloating : PinMode::OutputPushPull);
    EXPECT_EQ(p.port.current(2).mode, PinMode::OutputPushPull);
    // This read has to stay after the configure calls. In the case without a read step it is
    // itself the read that follows the three writes, so it would complete the lock; it still
    // returns LCKK 0, which is what the case expects.
    EXPECT_EQ((p.read(kLckr) & kKey) != 0, c.locks);
  }
}

TEST(GpioPort, ALockHoldsItsOwnRegisterAndLastsUntilTheNextReset) {
  Port p;
  p.configure(7, kOutPp2);
  // The key sequence 1, 0, 1 for pin 7 alone (0x80); the read after the loop completes it.
  for (uint32_t v : {GPIO_LCKR_LCKK | 0x80U, 0x80U, GPIO_LCKR_LCKK | 0x80U}) p.write(kLckr, v);
  p.read(kLckr);
  p.write(kLckr, 0);  // LCKR takes no writes while locked
  EXPECT_EQ(p.read(kLckr), GPIO_LCKR_LCKK | 0x80U);
  p.write(kCrl, 0);  // pin 7's nibble stays, the others take the write
  // Pin 7 keeps 0x2 in bits 28 to 31, so CRL reads 0x20000000.
  EXPECT_EQ(p.read(kCrl), kOutPp2 << gpio_cr_nibble_pos(7));
  p.write(kOdr, 1U << 7);  // the output level is not locked
  EXPECT_EQ(p.port.current(7).level, PinLevel::High);

  p.ctx.reset_all(ResetKind::System);
  p.port.set_clock_enabled(true);
  EXPECT_EQ(p.read(kLckr), 0U);
  // Pin 7 takes a new nibble again, which shows the reset released the freeze as well as clearing
  // LCKR.
  p.configure(7, GPIO_CR_CNF_ANALOG);
  EXPECT_EQ(p.port.current(7).mode, PinMode::Analog);
}

TEST(GpioPort, TheBackupDomainHoldsItsPinWhateverTheConfiguration) {
  Port p('C');
  p.configure(13, kOutPp2);  // drives low
  // The push-pull output holds the pin low against this level, so there is no edge yet. The level
  // is remembered and matters once the pin is released below.
  p.port.set_input(13, true);
  p.ctx.advance(10);
  p.port.set_backup_drive(13, kBackupHigh);
  EXPECT_EQ(p.port.current(13).mode, PinMode::BackupDomain);
  EXPECT_EQ(p.port.current(13).level, PinLevel::High);
  EXPECT_TRUE(p.idr_bit(13));
  p.write(kBsrr, 1U << 13);  // the GPIO side moves, the pin does not
  p.configure(13, GPIO_CR_CNF_ANALOG);
  // Still the tick at which the hold began: neither the ODR write nor the new mode counted as a
  // change of the pin.
  EXPECT_EQ(p.port.current(13).at, 10U);

  p.ctx.reset_all(ResetKind::System);  // the backup domain keeps its hold
  p.port.set_clock_enabled(true);
  EXPECT_EQ(p.port.current(13).mode, PinMode::BackupDomain);
  p.port.set_backup_drive(13, kBackupLow);
  EXPECT_FALSE(p.idr_bit(13));
  p.port.set_backup_drive(13, kBackupTaken);  // tamper input: reads the outside
  EXPECT_EQ(p.port.current(13).level, PinLevel::Released);
  EXPECT_TRUE(p.idr_bit(13));
  // The mode is floating and not the analog set earlier, because the system reset restored CRH
  // while the hold was in place. The pin goes on reading the outside 1, so this step adds no
  // fourth edge.
  p.port.set_backup_drive(13, kBackupReleased);  // the GPIO configuration again
  EXPECT_EQ(p.port.current(13).mode, PinMode::InputFloating);
  const std::vector<std::pair<int, bool>> expected = {{13, true}, {13, false}, {13, true}};
  EXPECT_EQ(p.edges, expected);
}

TEST(GpioPort, OnlyBondedPinsReachTheOutside) {
  // Bit n of the mask stands for pin n: port C has pins 13 to 15 (0xE000), port D pins 0 and 1,
  // port E none.
  EXPECT_EQ(stm32f103c8_bonded_pins('A'), 0xFFFFU);
  EXPECT_EQ(stm32f103c8_bonded_pins('C'), 0xE000U);
  EXPECT_EQ(stm32f103c8_bonded_pins('D'), 0x0003U);
  EXPECT_EQ(stm32f103c8_bonded_pins('E'), 0U);
  Port p('C');
  p.port.set_input(0, true);  // PC0 is not bonded on the 48-pin package
  p.port.set_input(15, true);
  // The level given to pin 0 is dropped, so IDR shows bit 15 alone.
  EXPECT_EQ(p.read(kIdr), 1U << 15);
}

}  // namespace
}  // namespace vboard
