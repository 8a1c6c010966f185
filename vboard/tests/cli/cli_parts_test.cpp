// The parts of `vboard run` that do not need the board: durations, options, the watch list,
// the output forms and the stepping loop, driven with a stand-in target.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "duration.h"
#include "image_memory.h"
#include "run_options.h"
#include "run_session.h"
#include "sample_output.h"
#include "watch_list.h"

namespace vboard {
namespace {

constexpr DurationTicks kMs = kDurationTicksPerSecond / 1000;
constexpr DurationTicks kHour = kDurationTicksPerSecond * 3600;

TEST(Duration, ReadsNumberAndUnit) {
  const struct {
    const char *text;
    DurationTicks ticks;
  } cases[] = {
      {"500ms", 500 * kMs},
      {"3s", 3 * kDurationTicksPerSecond},
      {"26h", 26 * kHour},
      {"1us", 4608},
      {"2min", 120 * kDurationTicksPerSecond},
      {"1d", 86400 * kDurationTicksPerSecond},
      {"1.5s", 1500 * kMs},
      {".25s", 250 * kMs},
      {"0.0000000001s", 0},  // below one tick: rounded down
      {"0s", 0},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_EQ(parse_duration(c.text, &error), c.ticks) << c.text << ": " << error;
  }
}

TEST(Duration, RefusesMalformedText) {
  for (const char *text : {"", "5", "ms", "5 s", "5sec", "-1s", "1.s", "1e3s", "1,5s", "5S"}) {
    std::string error;
    EXPECT_FALSE(parse_duration(text, &error)) << text;
    EXPECT_EQ(error.rfind("malformed duration '" + std::string(text) + "'", 0), 0u) << error;
  }
  std::string error;
  EXPECT_FALSE(parse_duration("99999999999999d", &error));
  EXPECT_EQ(error, "duration is too long: '99999999999999d'");
}

TEST(Duration, Formats) {
  EXPECT_EQ(format_seconds(26 * kHour), "93600");
  EXPECT_EQ(format_seconds(200 * kMs), "0.2");
  EXPECT_EQ(format_seconds(kDurationTicksPerSecond + 4608), "1.000001");
  EXPECT_EQ(format_seconds(0), "0");
  EXPECT_EQ(format_clock(26 * kHour + 61'200 * kMs), "26:01:01.200");
}

std::optional<RunOptions> parse(const std::vector<std::string> &args, std::string *error) {
  return parse_run_options(args, error);
}

TEST(RunOptions, TheMakeRunCommandLine) {
  std::string error;
  const auto o = parse({"fw.elf", "--for", "26h", "--every", "1h", "--awake", "200ms", "--watch",
                        "day_of_year,D,H,A,motor_rad_1,motor_rad_2"},
                       &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->firmware, "fw.elf");
  EXPECT_EQ(o->run_for, 26 * kHour);
  EXPECT_EQ(o->every, kHour);
  EXPECT_EQ(o->awake, 200 * kMs);
  EXPECT_EQ(o->watch,
            (std::vector<std::string>{"day_of_year", "D", "H", "A", "motor_rad_1", "motor_rad_2"}));
  EXPECT_TRUE(o->hse_present && o->lse_present);
  EXPECT_FALSE(o->csv);
}

TEST(RunOptions, EveryFormAndDefault) {
  std::string error;
  auto o = parse({"--for=3s", "--watch", "a, b", "--watch=c", "--csv", "-", "--adc", "1=4095",
                  "--adc=17=0", "--no-hse", "--no-lse", "fw.elf"},
                 &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->run_for, 3 * kDurationTicksPerSecond);
  EXPECT_EQ(o->every, o->run_for);  // one step by default
  EXPECT_FALSE(o->awake);
  EXPECT_EQ(o->watch, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(o->csv, "-");
  EXPECT_EQ(o->analog_inputs, (std::map<int, uint16_t>{{1, 4095}, {17, 0}}));
  EXPECT_FALSE(o->hse_present || o->lse_present);

  o = parse({"fw.elf"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->run_for, kDurationTicksPerSecond);
  o = parse({"fw.elf", "--bogus", "--help"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->help);
}

TEST(RunOptions, BadInputSaysWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      {{}, "missing FIRMWARE.elf"},
      {{"fw.elf", "--bogus"}, "unknown option '--bogus'"},
      {{"fw.elf", "-x"}, "unknown option '-x'"},
      {{"fw.elf", "other.elf"}, "unexpected argument 'other.elf'"},
      {{"fw.elf", "--for"}, "option --for needs a value"},
      {{"fw.elf", "--watch="}, "option --watch needs a value"},
      {{"fw.elf", "--no-hse=1"}, "option --no-hse takes no value"},
      {{"fw.elf", "--for", "soon"}, "--for: malformed duration 'soon'"},
      {{"fw.elf", "--for", "0s"}, "--for 0s must be longer than zero"},
      {{"fw.elf", "--every", "0ms"}, "--every 0ms must be longer than zero"},
      {{"fw.elf", "--for", "1h", "--every", "2h"}, "--every 2h is longer than --for 1h"},
      {{"fw.elf", "--every", "2s"}, "--every 2s is longer than --for 1s"},
      {{"fw.elf", "--for", "2s", "--every", "1s", "--awake", "1.5s"},
       "--awake 1.5s is longer than --every 1s"},
      {{"fw.elf", "--watch", "a,,b"}, "--watch 'a,,b' has an empty expression"},
      {{"fw.elf", "--adc", "1"}, "malformed --adc '1' (expected CHANNEL=COUNTS"},
      {{"fw.elf", "--adc", "x=1"}, "malformed --adc 'x=1'"},
      {{"fw.elf", "--adc", "1=-5"}, "malformed --adc '1=-5'"},
      {{"fw.elf", "--adc", "18=0"}, "ADC channel 18 is out of range (0..17)"},
      {{"fw.elf", "--adc", "2=4096"}, "ADC counts 4096 for channel 2 are out of range (0..4095)"},
      {{"fw.elf", "--adc", "2=1", "--adc", "2=3"}, "ADC channel 2 is given twice"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.args, &error)) << c.error;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "expected " << c.error << "\n got " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A stand-in for the board: memory of the test image debug_vars, registers by name, a clock,
// and a log of what the loop asked for. Each run_for counts one pass of the main loop into
// `passes`, as the image itself does.
class FakeTarget : public Target {
 public:
  explicit FakeTarget(const ElfImage &image) : memory_(image), image_(image) {}

  void run_for(DurationTicks span) override {
    log.push_back("run " + format_seconds(span));
    if (stop_at && now_ + span >= *stop_at) {
      now_ = *stop_at;
      stopped_ = true;
      return;
    }
    now_ += span;
    uint32_t passes = 0;
    const uint32_t at = image_.symbol("passes")->value;
    memory_.read(at, &passes, 4);
    ++passes;
    memory_.write(at, &passes, 4);
  }
  void halt_for(DurationTicks span) override {
    log.push_back("halt " + format_seconds(span));
    now_ += span;
  }
  DurationTicks now() const override { return now_; }
  bool stopped() const override { return stopped_; }
  std::string stop_report() const override { return "HardFault at pc 0x08000123"; }
  std::optional<uint32_t> read_register(std::string_view name) override {
    if (rtc_start && (name == "RTC.CNTL" || name == "RTC.CNTH")) {
      const auto count = static_cast<uint32_t>(*rtc_start + now_ / kDurationTicksPerSecond);
      return name == "RTC.CNTL" ? count & 0xFFFF : count >> 16;
    }
    auto it = registers.find(std::string(name));
    if (it == registers.end()) return std::nullopt;
    return it->second;
  }
  bool has_model(std::string_view peripheral) const override {
    return rtc_start.has_value() && peripheral == "RTC";
  }
  MemoryPort &memory() override { return memory_; }

  std::map<std::string, uint32_t> registers{{"TIM3.CR1", 0x81}};
  std::vector<std::string> log;
  std::optional<DurationTicks> stop_at;
  std::optional<uint32_t> rtc_start;  // an RTC counting seconds from this value

 private:
  ImageMemory memory_;
  const ElfImage &image_;
  DurationTicks now_ = 0;
  bool stopped_ = false;
};

class WithTestImage : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    image_ = ElfImage::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(image_) << error;
    info_ = DebugInfo::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(info_) << error;
    target_.emplace(*image_);
  }

  std::optional<WatchList> watch(const std::vector<std::string> &expressions, std::string *error) {
    return WatchList::resolve(expressions, &*info_, "", *target_, error);
  }

  std::optional<ElfImage> image_;
  std::optional<DebugInfo> info_;
  std::optional<FakeTarget> target_;
};

TEST_F(WithTestImage, WatchListReadsVariablesThenRegisters) {
  std::string error;
  const auto list = watch({"level", "hdev.Clock", "TIM3.CR1", "ratio"}, &error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ(list->sample(*target_),
            (std::vector<std::string>{"200", "{Hours=14, Minutes=59, Seconds=20}", "0x00000081",
                                      "0.941999972"}));
}

TEST_F(WithTestImage, WatchListRefusesWhatDoesNotResolve) {
  const struct {
    std::vector<std::string> expressions;
    const char *error;
  } cases[] = {
      {{"level", "foo"}, "no variable or register named 'foo'"},
      {{"TIM3.CR2"}, "no variable or register named 'TIM3.CR2'"},
      {{"samples[7]"}, "'samples' has 4 elements, index 7 is out of range"},
      {{"level.x"}, "'level' is not a struct (it is volatile uint8_t)"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(watch(c.expressions, &error));
    EXPECT_EQ(error, c.error);
  }
  // Without debug information only registers resolve, and the message says why.
  std::string error;
  EXPECT_TRUE(WatchList::resolve({"TIM3.CR1"}, nullptr, "x.elf: no debug info", *target_, &error));
  EXPECT_FALSE(WatchList::resolve({"level"}, nullptr, "x.elf: no debug info", *target_, &error));
  EXPECT_EQ(error, "no variable or register named 'level' (x.elf: no debug info)");
}

TEST_F(WithTestImage, StepsRunAwakeThenHaltedAndSampleEachStep) {
  std::string error;
  auto options = parse({"x.elf", "--for", "3s", "--every", "1s", "--awake", "200ms"}, &error);
  ASSERT_TRUE(options) << error;
  target_->rtc_start = 86397;
  const auto list = watch({"passes", "hdev.Clock"}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream table, csv, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, &table, &csv, errors), kExitDone);
  EXPECT_EQ(target_->log, (std::vector<std::string>{"run 0.2", "halt 0.8", "run 0.2", "halt 0.8",
                                                    "run 0.2", "halt 0.8"}));
  EXPECT_EQ(csv.str(),
            "time_s,passes,hdev.Clock\n"
            "0,0,\"{Hours=14, Minutes=59, Seconds=20}\"\n"
            "1,1,\"{Hours=14, Minutes=59, Seconds=20}\"\n"
            "2,2,\"{Hours=14, Minutes=59, Seconds=20}\"\n"
            "3,3,\"{Hours=14, Minutes=59, Seconds=20}\"\n");
  std::istringstream lines(table.str());
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);
  // Right-aligned columns: time 14 wide, rtc 11, each expression at least 11.
  const std::string pad(10, ' ');
  EXPECT_EQ(rows[0], pad + "time" + "  " + std::string(8, ' ') + "rtc" + "  " +
                         std::string(5, ' ') + "passes" + "  " + std::string(1, ' ') +
                         "hdev.Clock");
  EXPECT_EQ(rows[1].substr(0, 40), "   0:00:00.000     23:59:57  " + pad + "0");
  EXPECT_EQ(rows[4].substr(0, 40), "   0:00:03.000  1d+00:00:00  " + pad + "3");
  EXPECT_TRUE(errors.str().empty());
}

TEST_F(WithTestImage, LastStepIsShorterAndNoAwakeRunsWholeSteps) {
  std::string error;
  auto options = parse({"x.elf", "--for", "2.5s", "--every", "1s"}, &error);
  ASSERT_TRUE(options) << error;
  const auto list = watch({}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream table, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, &table, nullptr, errors), kExitDone);
  EXPECT_EQ(target_->log, (std::vector<std::string>{"run 1", "run 1", "run 0.5"}));
  EXPECT_EQ(table.str().find("rtc"), std::string::npos);  // no RTC model, no calendar column
}

TEST_F(WithTestImage, StoppedFirmwareEndsTheRunWithTheReport) {
  std::string error;
  auto options = parse({"x.elf", "--for", "10s", "--every", "1s", "--awake", "100ms"}, &error);
  ASSERT_TRUE(options) << error;
  target_->stop_at = 2 * kDurationTicksPerSecond + 50 * kMs;
  const auto list = watch({"passes"}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream csv, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, nullptr, &csv, errors), kExitFirmwareStopped);
  EXPECT_EQ(target_->log.back(), "run 0.1");  // no halt after the stop
  EXPECT_EQ(csv.str(), "time_s,passes\n0,0\n1,1\n2,2\n2.05,2\n");
  EXPECT_EQ(errors.str(), "vboard: the firmware stopped at 2.05 s\nHardFault at pc 0x08000123\n");
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_field("12"), "12");
  EXPECT_EQ(csv_field("{1, 2}"), "\"{1, 2}\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
}

}  // namespace
}  // namespace vboard
