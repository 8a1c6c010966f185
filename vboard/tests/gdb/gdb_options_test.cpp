// The command line of `vboard gdb` and its analog series file, as parsed before anything runs.
#include "gdb_options.h"

#include <gtest/gtest.h>

namespace vboard {
namespace {

TEST(GdbOptions, TakeThePortAndTheBoardOptions) {
  std::string error;
  const auto o = parse_gdb_options(
      {"fw.elf", "--port=0", "--adc", "1=2048", "--adc", "2=4095", "--no-lse", "--lse-start",
       "10ms", "--backup-domain", "foreign-rtc", "--adc-csv", "in.csv"},
      &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->firmware, "fw.elf");
  EXPECT_EQ(o->port, 0);
  EXPECT_EQ(o->board.analog_inputs, (std::map<int, uint16_t>{{1, 2048}, {2, 4095}}));
  EXPECT_TRUE(o->board.hse_present);
  EXPECT_FALSE(o->board.lse_present);
  EXPECT_EQ(o->board.lse_startup, 10 * kTicksPerMillisecond);
  EXPECT_EQ(o->board.backup_domain, BackupDomainAtPowerOn::ForeignRtc);
  EXPECT_EQ(o->adc_csv, "in.csv");
  EXPECT_EQ(parse_gdb_options({"fw.elf"}, &error)->port, 3333);
  EXPECT_FALSE(parse_gdb_options({"fw.elf", "--adc", "1=1", "--adc", "1=2"}, &error));
  EXPECT_EQ(error, "ADC channel 1 is given twice");
  EXPECT_FALSE(parse_gdb_options({"fw.elf", "other.elf"}, &error));
  EXPECT_EQ(error, "unexpected argument 'other.elf'");
  EXPECT_FALSE(parse_gdb_options({"fw.elf", "--no-hse=1"}, &error));
  EXPECT_EQ(error, "option --no-hse takes no value");
  EXPECT_TRUE(parse_gdb_options({"--bad", "--help"}, &error)->help);
}

TEST(AdcCsv, GivesStepsInTimeOrderOrSaysWhichLineIsWrong) {
  std::string error;
  const auto steps = parse_adc_csv("time_s,1,2\r\n0,2048,0\n\n0.5,4095,12\n", &error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 2U);
  EXPECT_EQ((*steps)[0].at, 0U);
  EXPECT_EQ((*steps)[0].counts, (std::map<int, uint16_t>{{1, 2048}, {2, 0}}));
  EXPECT_EQ((*steps)[1].at, kTicksPerSecond / 2);
  EXPECT_EQ((*steps)[1].counts, (std::map<int, uint16_t>{{1, 4095}, {2, 12}}));

  const struct {
    const char *text;
    const char *message;
  } bad[] = {
      {"", "line 0: the file is empty"},
      {"time,1\n", "line 1: expected a header time_s,CHANNEL,..."},
      {"time_s,18\n", "line 1: '18' is no ADC channel (0..17)"},
      {"time_s,1\n0,1,2\n", "line 2: expected 2 fields"},
      {"time_s,1\n0,1\n0,2\n", "line 3: times must ascend"},
      {"time_s,1\nsoon,1\n", "line 2: 'soon' is no time in seconds"},
      {"time_s,1\n0,4096\n", "line 2: '4096' is no count (0..4095)"},
  };
  for (const auto &c : bad) {
    EXPECT_FALSE(parse_adc_csv(c.text, &error)) << c.text;
    EXPECT_EQ(error, std::string("--adc-csv ") + c.message);
  }
}

}  // namespace
}  // namespace vboard
