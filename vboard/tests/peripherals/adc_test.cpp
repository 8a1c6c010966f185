// The converter through its registers: power-up and tSTAB, the ADON rewrite rule, conversion
// times, the regular group in single, scan, continuous and discontinuous mode, triggers,
// calibration, the injected group, the analog watchdog, data alignment, the interrupt level,
// the inputs over time and the converter clock changing under a conversion.
#include "adc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "model_context.h"
#include "stm32f103_adc_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kSR = offsetof(ADC_TypeDef, SR);
constexpr uint32_t kCR1 = offsetof(ADC_TypeDef, CR1);
constexpr uint32_t kCR2 = offsetof(ADC_TypeDef, CR2);
constexpr uint32_t kSMPR1 = offsetof(ADC_TypeDef, SMPR1);
constexpr uint32_t kSMPR2 = offsetof(ADC_TypeDef, SMPR2);
// The first and last offset registers; JOFR2 is reached as kJOFR1 + 4.
constexpr uint32_t kJOFR1 = offsetof(ADC_TypeDef, JOFR1);
constexpr uint32_t kJOFR4 = offsetof(ADC_TypeDef, JOFR4);
constexpr uint32_t kHTR = offsetof(ADC_TypeDef, HTR);
constexpr uint32_t kLTR = offsetof(ADC_TypeDef, LTR);
constexpr uint32_t kSQR1 = offsetof(ADC_TypeDef, SQR1);
constexpr uint32_t kSQR2 = offsetof(ADC_TypeDef, SQR2);
constexpr uint32_t kSQR3 = offsetof(ADC_TypeDef, SQR3);
constexpr uint32_t kJSQR = offsetof(ADC_TypeDef, JSQR);
constexpr uint32_t kJDR1 = offsetof(ADC_TypeDef, JDR1);
constexpr uint32_t kJDR2 = offsetof(ADC_TypeDef, JDR2);
constexpr uint32_t kJDR4 = offsetof(ADC_TypeDef, JDR4);
constexpr uint32_t kDR = offsetof(ADC_TypeDef, DR);

constexpr uint32_t kAdcHz = 12'000'000;
// Duration of n converter clock cycles at the bench's 12 MHz, so 12 cycles are one microsecond. It
// does not follow a later set_clock: after such a change a test has to convert with the new
// frequency itself.
constexpr Ticks cycles(uint64_t n) {
  return cycles_to_ticks(n, kAdcHz);
}
// Doubling the frequency makes the unit half a cycle, which sampling times need: the 239.5 cycles
// of code 7 are half_cycles(479).
constexpr Ticks half_cycles(uint64_t n) {
  return cycles_to_ticks(n, 2ULL * kAdcHz);
}

constexpr uint32_t extsel(uint32_t code) {
  return code << ADC_CR2_EXTSEL_Pos;
}
constexpr uint32_t jextsel(uint32_t code) {
  return code << ADC_CR2_JEXTSEL_Pos;
}
// Regular ranks 1.. from a list of channels, as SQR3, SQR2, SQR1 (with L) values.
struct Ranks {
  uint32_t sqr1 = 0, sqr2 = 0, sqr3 = 0;
};
// Takes 1 to 16 channels; an empty list would wrap the length minus one and fill L with ones.
// Eight channels, for example, put ranks 1 to 6 in SQR3 and 7 and 8 in SQR2, and leave only L = 7
// in SQR1.
Ranks ranks(const std::vector<uint32_t> &channels) {
  Ranks r;
  for (uint32_t i = 0; i < channels.size(); ++i) {
    const uint32_t rank = i + 1;
    uint32_t &sqr = rank <= 6 ? r.sqr3 : rank <= 12 ? r.sqr2 : r.sqr1;
    sqr |= channels[i] << adc_sqr_pos(rank);
  }
  r.sqr1 |= static_cast<uint32_t>(channels.size() - 1) << ADC_SQR1_L_Pos;
  return r;
}

// The counts apply from the start; the series holds later steps at absolute times, so a test must
// know when its conversion will begin before it builds the bench.
BoardOptions inputs(std::map<int, uint16_t> counts, const std::vector<AnalogStep> &series = {}) {
  BoardOptions o;
  o.analog_inputs = std::move(counts);
  o.analog_series = series;
  return o;
}

// One converter on a test context, its clock at 12 MHz and its gate open. Each DMA request
// reads DR from inside the call, as the controller does, and notes its time and whether EOC
// was set.
struct AdcBench {
  // The callbacks capture this bench's address, so a bench must stay where it was built: a copy
  // would go on reporting into the original.
  explicit AdcBench(BoardOptions options = {}) : ctx(std::move(options)) {
    ctx.set_clock(Clock::Adc, kAdcHz);
    ctx.add(adc);
    adc.set_clock_enabled(true);
    adc.dma_request = [this] {
      request_times.push_back(ctx.now());
      // SR has to be read before DR, because reading DR clears EOC and the note would then be
      // false every time.
      eoc_at_request.push_back((read(kSR) & ADC_SR_EOC) != 0);
      results.push_back(read(kDR));
    };
    adc.interrupt_line = [this](bool high) { line = high; };
  }
  uint32_t read(uint32_t offset) { return ctx.read(adc, offset); }
  void write(uint32_t offset, uint32_t value) { ctx.write(adc, offset, value); }
  // The first write only switches ADON on; the second adds the other bits while the converter is
  // not yet stable, so even with cr2 = 0, when it is a plain ADON rewrite, it starts nothing. On a
  // new bench this returns at time kAdcStabilisationTime, which several tests use as their t0.
  void power_up(uint32_t cr2 = 0) {
    write(kCR2, ADC_CR2_ADON);
    write(kCR2, ADC_CR2_ADON | cr2);
    ctx.advance(kAdcStabilisationTime);
  }
  // Writes the three registers whole, so ranks and length of an earlier list do not linger.
  void set_ranks(const std::vector<uint32_t> &channels) {
    const Ranks r = ranks(channels);
    write(kSQR1, r.sqr1);
    write(kSQR2, r.sqr2);
    write(kSQR3, r.sqr3);
  }
  // ORs the code into the field without clearing it, so it is meant for a channel whose code is
  // still 0. Setting 3 and then 4 for the same channel would leave 7.
  void sample_time(uint32_t channel, uint32_t code) {
    const uint32_t offset = channel < 10 ? kSMPR2 : kSMPR1;
    write(offset, read(offset) | code << adc_smpr_pos(channel));
  }
  // ADON written as 1 again, the rest of CR2 unchanged: starts the regular group.
  void start() { write(kCR2, read(kCR2)); }
  bool flag(uint32_t mask) { return (read(kSR) & mask) != 0; }

  ModelContext ctx;
  Adc adc;
  // These three grow together, one entry per DMA request, so equal indices belong to the same
  // result. The tests that examine them set ADC_CR2_DMA.
  std::vector<Ticks> request_times;
  std::vector<bool> eoc_at_request;
  std::vector<uint32_t> results;
  // Last level the converter reported on its interrupt line.
  bool line = false;
};

TEST(Adc, ResetValuesAndWritableBits) {
  AdcBench b;
  // HTR resets to the top of the 12-bit range, so the watchdog's window is fully open until a test
  // narrows it.
  for (const RegisterInfo &r : b.adc.registers()) {
    EXPECT_EQ(b.read(r.offset), r.name == "HTR" ? 0xFFFU : 0U) << r.name;
  }
  struct Case {
    uint32_t offset;
    uint32_t writable;
  };
  // The second column is what remains after writing all ones: the implemented bits, or 0 where
  // software cannot set anything, as in the status and data registers. CR2 is not listed, since
  // its bits act when written; later tests cover it.
  const Case cases[] = {
      {kSR, 0},
      {kCR1, 0x00CFFFFFU},
      {kSMPR1, 0x00FFFFFFU},
      {kSMPR2, 0x3FFFFFFFU},
      {kJOFR1, 0xFFFU},
      {kJOFR4, 0xFFFU},
      {kHTR, 0xFFFU},
      {kLTR, 0xFFFU},
      {kSQR1, 0xFFFFFFU},
      {kSQR2, 0x3FFFFFFFU},
      {kSQR3, 0x3FFFFFFFU},
      {kJSQR, 0x3FFFFFU},
      {kJDR1, 0},
      {kJDR4, 0},
      {kDR, 0},
  };
  for (const Case &c : cases) {
    b.write(c.offset, 0xFFFFFFFFU);
    EXPECT_EQ(b.read(c.offset), c.writable) << "offset " << c.offset;
    b.write(c.offset, 0);
    EXPECT_EQ(b.read(c.offset), 0U) << "offset " << c.offset;
  }
}

TEST(Adc, PowerUpTakesTstabAndOnlyAPlainAdonRewriteStarts) {
  AdcBench b(inputs({{0, 1234}}));
  b.write(kCR2, ADC_CR2_ADON);
  EXPECT_EQ(b.read(kCR2), ADC_CR2_ADON) << "powered up, nothing started";
  // One tick short of tSTAB, so the boundary itself is tested: the start here is dropped, and one
  // tick later the converter is ready.
  b.ctx.advance(kAdcStabilisationTime - 1);
  b.start();
  EXPECT_EQ(b.read(kSR), 0U) << "a start before tSTAB is ignored";

  b.ctx.advance(1);
  // ADON is already 1 in both writes, but each also changes another bit. The 100 cycles that
  // follow are far longer than the 14 of a conversion, so an unwanted start would have left EOC or
  // STRT behind.
  b.write(kCR2, ADC_CR2_ADON | ADC_CR2_DMA);
  b.write(kCR2, ADC_CR2_ADON | ADC_CR2_DMA | ADC_CR2_EXTTRIG | extsel(4));
  b.ctx.advance(cycles(100));
  EXPECT_EQ(b.read(kSR), 0U) << "ADON = 1 written with another bit changed starts nothing";

  const Ticks t0 = b.ctx.now();
  b.start();
  EXPECT_EQ(b.read(kSR), ADC_SR_STRT);
  b.ctx.advance(cycles(20));
  EXPECT_EQ(b.results, std::vector<uint32_t>{1234});
  // Sampling code 0 is 1.5 cycles, and 12.5 more for the conversion make 14.
  EXPECT_EQ(b.request_times, std::vector<Ticks>{t0 + cycles(14)});

  // Powering down stops the conversion in progress; powering up again waits tSTAB again.
  b.start();
  // Five cycles into a conversion of 14, so its end is still pending when ADON is cleared and must
  // not produce a second result.
  b.ctx.advance(cycles(5));
  b.write(kCR2, 0);
  b.ctx.advance(cycles(50));
  EXPECT_EQ(b.results.size(), 1U);
  b.write(kCR2, ADC_CR2_ADON);
  b.start();
  EXPECT_FALSE(b.flag(ADC_SR_EOC));
  b.ctx.advance(cycles(50));
  EXPECT_EQ(b.results.size(), 1U);
}

TEST(Adc, ConversionTakesTheSamplingTimePlusTwelveAndAHalfCycles) {
  struct Case {
    uint32_t channel;
    uint32_t code;
    Ticks duration;
  };
  // Codes 0 to 7 sample for 1.5, 7.5, 13.5, 28.5, 41.5, 55.5, 71.5 and 239.5 cycles; adding 12.5
  // gives the durations. Code 3, for example, takes 28.5 + 12.5 = 41.
  const Case cases[] = {
      {0, 0, cycles(14)},  {0, 1, cycles(20)},
      {0, 2, cycles(26)},  {0, 3, cycles(41)},
      {0, 4, cycles(54)},  {0, 5, cycles(68)},
      {0, 6, cycles(84)},  {0, 7, 21 * kTicksPerMicrosecond},  // 239.5 + 12.5 = 252 cycles
      {9, 7, cycles(252)}, {12, 7, cycles(252)},               // SMPR2's last, SMPR1's fields
      {17, 5, cycles(68)},
  };
  for (const Case &c : cases) {
    AdcBench b;
    b.power_up();
    b.set_ranks({c.channel});
    b.sample_time(c.channel, c.code);
    b.start();
    // EOC must be clear one tick before the end and set on it, so a conversion that is a tick
    // short or long fails.
    b.ctx.advance(c.duration - 1);
    EXPECT_FALSE(b.flag(ADC_SR_EOC)) << "channel " << c.channel << " code " << c.code;
    b.ctx.advance(1);
    EXPECT_TRUE(b.flag(ADC_SR_EOC)) << "channel " << c.channel << " code " << c.code;
  }
  // A start between two edges of the converter clock is taken at the next edge.
  AdcBench b;
  b.power_up();
  b.ctx.advance(1);
  b.start();
  // The start comes one tick after an edge. The next edge, half a cycle after that one, is
  // half_cycles(1) - 1 ticks away, and the 14 cycles count from there; the last - 1 stops a tick
  // before the end.
  b.ctx.advance(half_cycles(1) - 1 + cycles(14) - 1);
  EXPECT_FALSE(b.flag(ADC_SR_EOC));
  b.ctx.advance(1);
  EXPECT_TRUE(b.flag(ADC_SR_EOC));
}

TEST(Adc, ScanConvertsTheRanksInOrderWithARequestPerResultAndEocAtTheEnd) {
  AdcBench b(inputs({{5, 500}, {2, 200}, {9, 900}, {0, 4095}}));
  b.power_up(ADC_CR2_DMA);
  b.write(kCR1, ADC_CR1_SCAN);
  b.set_ranks({5, 2, 9, 0});
  b.sample_time(5, 7);  // 252 cycles
  b.sample_time(2, 0);  // 14
  b.sample_time(9, 3);  // 41
  b.sample_time(0, 1);  // 20
  const Ticks t0 = b.ctx.now();
  b.start();
  b.ctx.advance(cycles(1000));
  EXPECT_EQ(b.results, (std::vector<uint32_t>{500, 200, 900, 4095}));
  // Running sums of the four durations: 252, then + 14 = 266, + 41 = 307 and + 20 = 327. Nothing
  // follows in the 1000 cycles, as CONT is clear.
  EXPECT_EQ(b.request_times, (std::vector<Ticks>{t0 + cycles(252), t0 + cycles(266),
                                                 t0 + cycles(307), t0 + cycles(327)}));
  EXPECT_EQ(b.eoc_at_request, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(b.read(kSR), ADC_SR_STRT) << "the last DR read cleared EOC";
}

TEST(Adc, SingleContinuousModeRepeatsRankOneSampledAtTheEndOfSampling) {
  // Channel 3 samples for 239.5 cycles: a step before the end of sampling reaches the first
  // result, one after it waits for the next conversion; a later step of another channel
  // leaves channel 3 as it was.
  const Ticks t0 = kAdcStabilisationTime;
  // Sampling ends at half cycle 479. The step at 478 is therefore in the first result and the one
  // at 480 is not; it shows in the second, which is sampled 252 cycles later. The step of channel
  // 8 falls at cycle 350, while channel 3 is being sampled again.
  AdcBench b(inputs({{3, 100}, {8, 999}}, {{t0 + half_cycles(478), {{3, 111}}},
                                           {t0 + half_cycles(480), {{3, 222}}},
                                           {t0 + half_cycles(700), {{8, 555}}}}));
  b.power_up(ADC_CR2_DMA | ADC_CR2_CONT);
  b.set_ranks({3, 8});  // L = 1, but without SCAN only rank 1 is converted
  b.sample_time(3, 7);
  b.start();
  b.ctx.advance(3 * cycles(252));
  EXPECT_EQ(b.results, (std::vector<uint32_t>{111, 222, 222}));
  EXPECT_EQ(b.request_times,
            (std::vector<Ticks>{t0 + cycles(252), t0 + cycles(504), t0 + cycles(756)}));
  // With one rank the sequence ends at each result, so EOC is set every time, unlike in a scan.
  EXPECT_EQ(b.eoc_at_request, (std::vector<bool>{true, true, true}));
}

TEST(Adc, DiscontinuousModeConvertsNRanksPerTrigger) {
  // RM0008's example: n = 3, sequence 0, 1, 2, 3, 6, 7, 9, 10.
  BoardOptions options;
  // Each value encodes its channel, 61 for channel 6, so a burst shows which ranks it converted.
  for (int ch : {0, 1, 2, 3, 6, 7, 9, 10})
    options.analog_inputs[ch] = static_cast<uint16_t>(ch * 10 + 1);
  AdcBench b(options);
  // CONT is set as well, to show that it does not make a discontinuous sequence run on by itself:
  // each burst still waits for its trigger.
  b.power_up(ADC_CR2_DMA | ADC_CR2_EXTTRIG | extsel(4) | ADC_CR2_CONT);
  // DISCNUM holds n - 1, hence 2 for three ranks per trigger.
  b.write(kCR1, ADC_CR1_SCAN | ADC_CR1_DISCEN | 2U << ADC_CR1_DISCNUM_Pos);
  b.set_ranks({0, 1, 2, 3, 6, 7, 9, 10});
  // Eight ranks in threes leave two for the third trigger. It does not borrow from the next round:
  // the fourth trigger begins again at rank 1.
  const std::vector<std::vector<uint32_t>> bursts = {
      {1, 11, 21}, {31, 61, 71}, {91, 101}, {1, 11, 21}};
  for (size_t i = 0; i < bursts.size(); ++i) {
    b.results.clear();
    b.eoc_at_request.clear();
    b.adc.regular_trigger(4);
    b.ctx.advance_us(100);
    EXPECT_EQ(b.results, bursts[i]) << "trigger " << i;
    EXPECT_EQ(b.eoc_at_request.back(), i == 2) << "EOC only at the end of the sequence";
  }
}

TEST(Adc, TriggersStartTheRegularGroupOnlyWithExttrigAndTheirSource) {
  // Marks a start through the SWSTART bit; negative, so it cannot be mistaken for a trigger line.
  constexpr int kSwstart = -1;
  struct Case {
    const char *what;
    uint32_t cr2;
    int line;
    bool starts;
  };
  const Case cases[] = {
      {"matching line", ADC_CR2_EXTTRIG | extsel(4), 4, true},
      {"EXTTRIG clear", extsel(4), 4, false},
      {"another line", ADC_CR2_EXTTRIG | extsel(4), 3, false},
      {"SWSTART", ADC_CR2_EXTTRIG | extsel(7), kSwstart, true},
      {"SWSTART, EXTTRIG clear", extsel(7), kSwstart, false},
      {"SWSTART, external source selected", ADC_CR2_EXTTRIG | extsel(4), kSwstart, false},
      {"line 7 is the software start, not an input", ADC_CR2_EXTTRIG | extsel(7), 7, false},
  };
  for (const Case &c : cases) {
    AdcBench b;
    b.power_up(c.cr2);
    if (c.line == kSwstart) {
      // SWSTART changes in this write, so the rewritten ADON does not start the group, and a start
      // can only come from SWSTART.
      b.write(kCR2, ADC_CR2_ADON | c.cr2 | ADC_CR2_SWSTART);
    } else {
      b.adc.regular_trigger(static_cast<uint32_t>(c.line));
    }
    EXPECT_EQ(b.flag(ADC_SR_STRT), c.starts) << c.what;
    // A SWSTART that nothing accepted stays set, so the bit reads 1 exactly in the software cases
    // that do not start.
    EXPECT_EQ((b.read(kCR2) & ADC_CR2_SWSTART) != 0, c.line == kSwstart && !c.starts)
        << c.what << ": SWSTART clears when the conversion starts";
    b.ctx.advance(cycles(14));
    EXPECT_EQ(b.flag(ADC_SR_EOC), c.starts) << c.what;
  }
}

TEST(Adc, TriggersWhileOffUnstableOrConvertingAreLost) {
  AdcBench b;
  // Selects the trigger while ADON is still 0, so that the first pulse fails only because the
  // converter is off. The second pulse arrives before tSTAB has passed.
  b.write(kCR2, ADC_CR2_DMA | ADC_CR2_EXTTRIG | extsel(4));
  b.adc.regular_trigger(4);
  b.write(kCR2, ADC_CR2_ADON | ADC_CR2_DMA | ADC_CR2_EXTTRIG | extsel(4));
  b.adc.regular_trigger(4);
  b.ctx.advance(kAdcStabilisationTime);
  EXPECT_EQ(b.read(kSR), 0U) << "off, then not yet stable";

  b.sample_time(0, 7);
  const Ticks t0 = b.ctx.now();
  // The second pulse comes 100 cycles into a conversion of 252. A restart would move the end to
  // cycle 352 and a queued trigger would add a second request; the single entry at 252 rules out
  // both.
  b.adc.regular_trigger(4);
  b.ctx.advance(cycles(100));
  b.adc.regular_trigger(4);
  b.ctx.advance(cycles(1000));
  EXPECT_EQ(b.request_times, std::vector<Ticks>{t0 + cycles(252)});
}

TEST(Adc, CalibrationRunsTcalCyclesAndBlocksStarts) {
  AdcBench b;
  b.write(kCR2, ADC_CR2_CAL);
  EXPECT_EQ(b.read(kCR2), 0U) << "no calibration on a converter that is off";

  b.power_up();
  b.write(kDR, 0);
  b.write(kCR2, ADC_CR2_ADON | ADC_CR2_CAL);
  b.ctx.advance(cycles(kAdcCalibrationCycles) - 1);
  EXPECT_EQ(b.read(kCR2), ADC_CR2_ADON | ADC_CR2_CAL);
  // start() writes back what it reads, so CAL is written as 1 again here. The calibration still
  // ends one tick later, which shows that the rewrite did not restart it.
  b.start();
  EXPECT_FALSE(b.flag(ADC_SR_STRT)) << "a start during calibration is ignored";
  b.ctx.advance(1);
  EXPECT_EQ(b.read(kCR2), ADC_CR2_ADON);
  EXPECT_EQ(b.read(kDR), 0U) << "the calibration code of an ideal converter";
  b.start();
  EXPECT_TRUE(b.flag(ADC_SR_STRT));

  // Lets the conversion just started finish before the reset calibration is timed.
  b.ctx.advance_us(10);
  b.write(kCR2, ADC_CR2_ADON | ADC_CR2_RSTCAL);
  b.ctx.advance(cycles(kAdcResetCalibrationCycles) - 1);
  EXPECT_EQ(b.read(kCR2), ADC_CR2_ADON | ADC_CR2_RSTCAL);
  b.ctx.advance(1);
  EXPECT_EQ(b.read(kCR2), ADC_CR2_ADON);

  // CAL has only just been set when ADON is cleared, so the bit can read 0 only because power-down
  // dropped it.
  b.write(kCR2, ADC_CR2_ADON | ADC_CR2_CAL);
  b.write(kCR2, 0);
  EXPECT_EQ(b.read(kCR2), 0U) << "powering down abandons the calibration";
}

TEST(Adc, LiveInputTakesPrecedenceFromItsCallAndKeepsWhatWasSampled) {
  AdcBench b(inputs({{1, 1000}}));
  b.power_up(ADC_CR2_DMA);
  b.set_ranks({1});
  b.sample_time(1, 7);
  const Ticks t0 = b.ctx.now();
  b.start();
  // Half a cycle after the sample was taken: the new input must not reach the result that is still
  // being converted, only the next one.
  b.ctx.advance(cycles(240));  // past the end of sampling at 239.5 cycles
  b.adc.set_input(1, 2000);
  b.ctx.advance(cycles(12));
  b.start();
  b.ctx.advance(cycles(252));
  EXPECT_EQ(b.results, (std::vector<uint32_t>{1000, 2000}));
  // A live value counts from the time of the call onwards, so a query for an earlier time still
  // gives the configured input.
  EXPECT_EQ(b.adc.input_at(1, t0), 1000);
  EXPECT_EQ(b.adc.input_at(1, b.ctx.now()), 2000);
  b.adc.set_input(1, 5000);
  EXPECT_EQ(b.adc.input_at(1, b.ctx.now()), 4095) << "clamped to 12 bits";
}

TEST(Adc, InternalChannelsReadTheirTypicalVoltagesOnlyWithTsvrefe) {
  struct Case {
    uint32_t channel;
    bool tsvrefe;
    uint32_t counts;
  };
  // Counts are voltage / 3.3 V * 4095, rounded: 1.43 V gives 1774.5, hence 1775, and 1.20 V gives
  // 1489.1, hence 1489.
  const Case cases[] = {
      {16, true, 1775},  // 1.43 V at 25 C of a 3.3 V reference
      {17, true, 1489},  // 1.20 V
      {16, false, 0},
      {17, false, 0},
  };
  for (const Case &c : cases) {
    AdcBench b;
    b.power_up(ADC_CR2_DMA | (c.tsvrefe ? ADC_CR2_TSVREFE : 0U));
    b.set_ranks({c.channel});
    b.start();
    b.ctx.advance(cycles(14));
    EXPECT_EQ(b.results, std::vector<uint32_t>{c.counts}) << c.channel << " " << c.tsvrefe;
  }
}

TEST(Adc, DataAlignment) {
  struct Case {
    bool left;
    bool injected;
    uint16_t counts;
    uint32_t offset;
    uint32_t data;
  };
  // Left alignment shifts a regular result by 4 bits, 0xABC to 0xABC0, but an injected one by only
  // 3, since bit 15 holds its sign: 4095 becomes 0x7FF8. The injected offset is subtracted first:
  // 400 - 1000 = -600 is 0xFDA8 on the right, and -600 * 8 = -4800 is 0xED40 on the left.
  const Case cases[] = {
      {false, false, 0xABC, 0, 0x0ABC}, {true, false, 0xABC, 0, 0xABC0},
      {false, true, 400, 1000, 0xFDA8},  // -600, sign-extended to 16 bits
      {true, true, 400, 1000, 0xED40},   // -600 with the sign in bit 15, data in 14..3
      {true, true, 4095, 0, 0x7FF8},    {false, true, 4095, 95, 4000},
  };
  for (const Case &c : cases) {
    AdcBench b(inputs({{6, c.counts}}));
    const uint32_t align = c.left ? ADC_CR2_ALIGN : 0U;
    b.power_up(align | ADC_CR2_JEXTTRIG | jextsel(7));
    b.set_ranks({6});
    // With JL = 0 the only injected rank is JSQ4, yet its offset and result are in JOFR1 and JDR1:
    // those are numbered by order of conversion, not by JSQ field.
    b.write(kJSQR, 6U << ADC_JSQR_JSQ4_Pos);
    b.write(kJOFR1, c.offset);
    if (c.injected) {
      b.write(kCR2, ADC_CR2_ADON | align | ADC_CR2_JEXTTRIG | jextsel(7) | ADC_CR2_JSWSTART);
    } else {
      b.start();
    }
    b.ctx.advance(cycles(14));
    EXPECT_EQ(b.read(c.injected ? kJDR1 : kDR), c.data)
        << c.counts << (c.left ? " left" : " right") << (c.injected ? " injected" : "");
  }
}

TEST(Adc, InjectedSequenceRunsJsqFromFourMinusJlWithItsOffsets) {
  AdcBench b(inputs({{4, 400}, {6, 300}, {9, 999}}));
  b.power_up(ADC_CR2_JEXTTRIG | jextsel(7));
  b.write(kCR1, ADC_CR1_SCAN | ADC_CR1_JEOCIE);
  // Two ranks (JL = 1): JSQ3 then JSQ4; JSQ1 and JSQ2 hold a channel that must not appear.
  b.write(kJSQR, 1U << ADC_JSQR_JL_Pos | 9U << ADC_JSQR_JSQ1_Pos | 9U << ADC_JSQR_JSQ2_Pos |
                     4U << ADC_JSQR_JSQ3_Pos | 6U << ADC_JSQR_JSQ4_Pos);
  // The first conversion is JSQ3, channel 4: 400 - 100 = 300 in JDR1. The second is JSQ4, channel
  // 6: 300 - 50 = 250 in JDR2.
  b.write(kJOFR1, 100);
  b.write(kJOFR1 + 4, 50);
  b.write(kCR2, ADC_CR2_ADON | ADC_CR2_JEXTTRIG | jextsel(7) | ADC_CR2_JSWSTART);
  EXPECT_EQ(b.read(kSR), ADC_SR_JSTRT);
  EXPECT_EQ(b.read(kCR2) & ADC_CR2_JSWSTART, 0U);
  b.ctx.advance(cycles(14));
  EXPECT_EQ(b.read(kJDR1), 300U);
  EXPECT_FALSE(b.flag(ADC_SR_JEOC)) << "JEOC at the end of the sequence";
  b.ctx.advance(cycles(14));
  EXPECT_EQ(b.read(kJDR2), 250U);
  EXPECT_TRUE(b.flag(ADC_SR_JEOC));
  EXPECT_TRUE(b.line);
  // A flag is cleared by writing 0 and kept by writing 1, so the complement of the mask clears
  // JEOC alone.
  b.write(kSR, ~ADC_SR_JEOC);
  EXPECT_FALSE(b.line);
  EXPECT_EQ(b.read(kDR), 0U) << "injected results do not reach DR";
}

TEST(Adc, AnInjectedTriggerInterruptsTheRegularRankWhichIsConvertedAgain) {
  AdcBench b(inputs({{0, 10}, {1, 11}, {5, 55}}));
  b.power_up(ADC_CR2_DMA | ADC_CR2_JEXTTRIG | jextsel(2));
  b.write(kCR1, ADC_CR1_SCAN);
  b.set_ranks({0, 1});
  b.sample_time(0, 7);
  b.sample_time(1, 7);
  b.write(kJSQR, 5U << ADC_JSQR_JSQ4_Pos);
  const Ticks t0 = b.ctx.now();
  b.start();
  b.ctx.advance(cycles(100));
  b.adc.injected_trigger(2);
  b.ctx.advance(cycles(14));
  EXPECT_TRUE(b.flag(ADC_SR_JEOC));
  EXPECT_EQ(b.read(kJDR1), 55U);
  b.ctx.advance(cycles(1000));
  EXPECT_EQ(b.results, (std::vector<uint32_t>{10, 11}));
  // The injected conversion runs from cycle 100 to 114. Rank 1 then starts over with its full 252
  // cycles and ends at 366, and rank 2 ends at 618. Had the rank resumed where it stopped, it
  // would have ended at 266.
  EXPECT_EQ(b.request_times, (std::vector<Ticks>{t0 + cycles(114 + 252), t0 + cycles(114 + 504)}));
}

TEST(Adc, AutoInjectionFollowsTheRegularGroupAndIgnoresInjectedTriggers) {
  AdcBench b(inputs({{0, 10}, {5, 55}}));
  b.power_up(ADC_CR2_DMA | ADC_CR2_JEXTTRIG | jextsel(2));
  b.write(kCR1, ADC_CR1_JAUTO);
  b.write(kJSQR, 5U << ADC_JSQR_JSQ4_Pos);
  // The trigger matches the selected source and JEXTTRIG is set, so only JAUTO can be the reason
  // that it is ignored.
  b.adc.injected_trigger(2);
  EXPECT_FALSE(b.flag(ADC_SR_JSTRT)) << "no injected trigger in auto-injection";
  b.start();
  b.ctx.advance(cycles(14));
  EXPECT_EQ(b.results, std::vector<uint32_t>{10});
  // The injected group starts in the same instant as the regular one ends, without a trigger, and
  // takes 14 cycles of its own, so JEOC comes at cycle 28.
  EXPECT_TRUE(b.flag(ADC_SR_JSTRT));
  EXPECT_FALSE(b.flag(ADC_SR_JEOC));
  b.ctx.advance(cycles(14));
  EXPECT_TRUE(b.flag(ADC_SR_JEOC));
  EXPECT_EQ(b.read(kJDR1), 55U);
}

TEST(Adc, AnalogWatchdogGuardsOneOrAllChannels) {
  struct Case {
    bool single;
    uint32_t watched;
    uint16_t counts;
    bool outside;
  };
  // The thresholds belong to the window: 1000 and 3000 pass, 999 and 3001 do not. The channel
  // number counts only with AWDSGL; the last two rows convert the same 3500 on channel 3, and
  // watching channel 4 leaves it unnoticed.
  const Case cases[] = {
      {false, 0, 3001, true},  {false, 0, 3000, false}, {false, 0, 999, true},
      {false, 0, 1000, false}, {true, 3, 3500, true},   {true, 4, 3500, false},
  };
  for (const Case &c : cases) {
    AdcBench b(inputs({{3, c.counts}}));
    b.power_up();
    b.write(kHTR, 3000);
    b.write(kLTR, 1000);
    b.write(kCR1, ADC_CR1_AWDEN | ADC_CR1_AWDIE | (c.single ? ADC_CR1_AWDSGL : 0U) |
                      c.watched << ADC_CR1_AWDCH_Pos);
    b.set_ranks({3});
    b.start();
    b.ctx.advance(cycles(14));
    EXPECT_EQ(b.flag(ADC_SR_AWD), c.outside) << c.counts << " watched " << c.watched;
    EXPECT_EQ(b.line, c.outside);
  }
}

TEST(Adc, InterruptLineFollowsEocAndEocieAndSrClearsByWritingZero) {
  AdcBench b;
  b.power_up();
  b.start();
  b.ctx.advance(cycles(14));
  EXPECT_FALSE(b.line) << "EOCIE clear";
  // EOC is already set at this point. The line must rise on the enable alone, since it is a level
  // made of flag and enable, not an event at the end of a conversion.
  b.write(kCR1, ADC_CR1_EOCIE);
  EXPECT_TRUE(b.line);
  b.write(kSR, 0xFFFFFFFFU);
  EXPECT_TRUE(b.line) << "writing 1 keeps a flag";
  b.read(kDR);
  EXPECT_FALSE(b.line) << "reading DR clears EOC";
  // A second conversion, so that the other way to drop the line, writing 0 to EOC, is tested too.
  // STRT survives it because its bit was written as 1.
  b.start();
  b.ctx.advance(cycles(14));
  EXPECT_TRUE(b.line);
  b.write(kSR, ~ADC_SR_EOC);
  EXPECT_FALSE(b.line);
  EXPECT_EQ(b.read(kSR), ADC_SR_STRT);
}

TEST(Adc, AClockChangeOrAClosedGateUnderAConversionMovesItsEnd) {
  // 252 cycles at 12 MHz; after 126 cycles (10.5 us) the clock halves, or the gate closes
  // for 5 us. The end of sampling moves as well: the input step at 245 cycles, after the
  // end of sampling at the old pace, now comes before it.
  struct Case {
    const char *what;
    uint32_t new_hz;
    // Zero selects the clock change instead of a closed gate.
    Ticks gate_closed;
    Ticks end;
  };
  // The 126 cycles left take 21 us at 6 MHz, so the end is 10.5 + 21 = 31.5 us. With the gate
  // closed the conversion stands still for 5 us and ends at 21 + 5 = 26 us.
  const Case cases[] = {
      {"clock halved", 6'000'000, 0, 315 * kTicksPerMicrosecond / 10},
      {"gate closed for 5 us", kAdcHz, 5 * kTicksPerMicrosecond, 26 * kTicksPerMicrosecond},
  };
  for (const Case &c : cases) {
    const Ticks t0 = kAdcStabilisationTime;
    // Cycle 245 is 20.4 us. Sampling would have ended at 19.96 us, but now ends at about 29.4 us
    // with the slower clock and 24.96 us with the gate, so both cases must read 200.
    AdcBench b(inputs({{0, 100}}, {{t0 + cycles(245), {{0, 200}}}}));
    b.power_up(ADC_CR2_DMA);
    b.sample_time(0, 7);
    b.start();
    b.ctx.advance(cycles(126));
    if (c.gate_closed != 0) {
      b.adc.set_clock_enabled(false);
      b.ctx.advance(c.gate_closed);
      b.adc.set_clock_enabled(true);
    } else {
      b.ctx.set_clock(Clock::Adc, c.new_hz);
    }
    b.ctx.advance_us(100);
    EXPECT_EQ(b.request_times, std::vector<Ticks>{t0 + c.end}) << c.what;
    EXPECT_EQ(b.results, std::vector<uint32_t>{200}) << c.what;
  }
  // A clock change after the end of sampling keeps the sampled value.
  const Ticks t0 = kAdcStabilisationTime;
  AdcBench b(inputs({{0, 100}}, {{t0 + cycles(245), {{0, 200}}}}));
  b.power_up(ADC_CR2_DMA);
  b.sample_time(0, 7);
  b.start();
  // Past the end of sampling at 239.5 cycles and past the input step at 245, with 4 cycles left.
  // Those run at the new 6 MHz, but the value must stay the one sampled before the step.
  b.ctx.advance(cycles(248));
  b.ctx.set_clock(Clock::Adc, 6'000'000);
  b.ctx.advance_us(100);
  EXPECT_EQ(b.results, std::vector<uint32_t>{100});
  EXPECT_EQ(b.request_times, std::vector<Ticks>{t0 + cycles(248) + cycles_to_ticks(4, 6'000'000)});
}

TEST(Adc, AResetUnderAConversionLeavesNoLateResult) {
  AdcBench b(inputs({{0, 100}}));
  b.power_up(ADC_CR2_DMA);
  b.start();
  b.ctx.advance(cycles(5));
  // The end of the conversion is still scheduled when the reset comes. The 10 us that follow are
  // 120 cycles, so an event that outlived the reset would have delivered its result by then.
  b.adc.set_held_in_reset(true);
  b.adc.set_held_in_reset(false);
  b.ctx.advance_us(10);
  EXPECT_TRUE(b.request_times.empty());
  EXPECT_EQ(b.read(kSR), 0U);
  EXPECT_EQ(b.read(kCR2), 0U);
  EXPECT_EQ(b.read(kHTR), 0xFFFU);
  // The reset cleared ADON, so the converter needs its full power-up again. The configured input
  // is not register state and still reads 100.
  b.power_up(ADC_CR2_DMA);
  b.start();
  b.ctx.advance(cycles(14));
  EXPECT_EQ(b.results, std::vector<uint32_t>{100}) << "converts again once released";
}

}  // namespace
}  // namespace vboard
