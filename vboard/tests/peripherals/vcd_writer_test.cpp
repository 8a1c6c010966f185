// The waveform dump of the pin timelines: its exact text on a tiny run, its time unit, its
// errors, and a longer run read back by an independent reader (sigrok-cli's VCD input).
#include "vcd_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model_context.h"
#include "scoped_tmpdir.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kCrl = offsetof(GPIO_TypeDef, CRL);
constexpr uint32_t kCrh = offsetof(GPIO_TypeDef, CRH);
constexpr uint32_t kBsrr = offsetof(GPIO_TypeDef, BSRR);
constexpr uint32_t kBrr = offsetof(GPIO_TypeDef, BRR);

// Ports A, B and C on one context, clocked.
struct Board {
  Board() {
    for (GpioPort *p : {&a, &b, &c}) {
      ctx.add(*p);
      p->set_clock_enabled(true);
      p->record_pin_changes(true);
    }
  }
  // Rewrites one pin's configuration nibble.
  void configure(GpioPort &p, int pin, uint32_t nibble) {
    const uint32_t offset = pin < 8 ? kCrl : kCrh;
    const uint32_t pos = gpio_cr_nibble_pos(static_cast<uint32_t>(pin));
    ctx.write(p, offset, (ctx.read(p, offset) & ~(GPIO_CR_NIBBLE_MSK << pos)) | (nibble << pos));
  }
  void set(GpioPort &p, int pin) { ctx.write(p, kBsrr, 1U << pin); }
  void clear(GpioPort &p, int pin) { ctx.write(p, kBrr, 1U << pin); }

  ModelContext ctx;
  GpioPort a{'A'};
  GpioPort b{'B'};
  GpioPort c{'C'};
};

constexpr uint32_t kOutPp2 = GPIO_CR_MODE_OUTPUT_2MHZ | GPIO_CR_CNF_GP_OUTPUT_PP;
constexpr uint32_t kOutPp50 = GPIO_CR_MODE_OUTPUT_50MHZ | GPIO_CR_CNF_GP_OUTPUT_PP;
constexpr uint32_t kOutOd2 = GPIO_CR_MODE_OUTPUT_2MHZ | GPIO_CR_CNF_GP_OUTPUT_OD;
constexpr uint32_t kOutOd50 = GPIO_CR_MODE_OUTPUT_50MHZ | GPIO_CR_CNF_GP_OUTPUT_OD;
constexpr uint32_t kInPull = GPIO_CR_MODE_INPUT | GPIO_CR_CNF_INPUT_PU_PD;
constexpr uint32_t kInFloating = GPIO_CR_MODE_INPUT | GPIO_CR_CNF_INPUT_FLOATING;

TEST(VcdWriter, WritesTheChangesOfTheConfiguredPinsInPicoseconds) {
  Board board;
  board.ctx.advance(72);  // 15625 ps
  board.set(board.a, 3);
  board.configure(board.a, 3, kOutPp2);      // PA3 high
  board.configure(board.a, 4, kInFloating);  // its reset nibble again: PA4 never listed
  board.configure(board.c, 0, kOutPp2);      // PC0 is not bonded out: not listed
  board.ctx.advance(72);
  board.clear(board.a, 3);
  board.set(board.a, 3);                  // low and high again within one tick: nothing to show
  board.configure(board.a, 8, kOutOd50);  // PA8 low
  board.ctx.advance(100);
  board.c.set_backup_drive(13, kBackupLow);
  board.set(board.a, 8);  // PA8 released
  board.ctx.advance(1000);
  board.clear(board.a, 8);  // after the end of the dump

  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(write_vcd(out, {&board.a, &board.b, &board.c}, 1000, &error)) << error;
  // The first line dates the dump: "$date 2026-01-31 23:59:59 UTC $end".
  const std::string text = out.str();
  const size_t date_end = text.find('\n') + 1;
  const std::string date = text.substr(0, date_end);
  EXPECT_EQ(date.size(), std::string("$date YYYY-MM-DD hh:mm:ss UTC $end\n").size()) << date;
  EXPECT_EQ(date.rfind("$date 20", 0), 0U) << date;
  EXPECT_EQ(date.substr(date.size() - 10), " UTC $end\n") << date;
  EXPECT_EQ(text.substr(date_end),
            "$version vboard pin timeline $end\n"
            "$comment board ticks of 1/4608000000 s, rounded to the nearest 1 ps $end\n"
            "$timescale 1 ps $end\n"
            "$scope module GPIOA $end\n"
            "$var wire 1 ! PA3 $end\n"
            "$var wire 1 \" PA3_driven $end\n"
            "$var wire 1 # PA3_input_floating $end\n"
            "$var wire 1 $ PA3_output_pp_2MHz $end\n"
            "$var wire 1 % PA8 $end\n"
            "$var wire 1 & PA8_driven $end\n"
            "$var wire 1 ' PA8_input_floating $end\n"
            "$var wire 1 ( PA8_output_od_50MHz $end\n"
            "$upscope $end\n"
            "$scope module GPIOC $end\n"
            "$var wire 1 ) PC13 $end\n"
            "$var wire 1 * PC13_driven $end\n"
            "$var wire 1 + PC13_input_floating $end\n"
            "$var wire 1 , PC13_backup $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n$dumpvars\n"
            "z!\n0\"\n1#\n0$\n"
            "z%\n0&\n1'\n0(\n"
            "z)\n0*\n1+\n0,\n"
            "$end\n"
            "#15625\n1!\n1\"\n0#\n1$\n"
            "#31250\n0%\n1&\n0'\n1(\n"
            "#52951\nz%\n0&\n0)\n1*\n0+\n1,\n"
            "#217014\n");
}

TEST(VcdWriter, TimeIsInPicosecondsRoundedToTheNearest) {
  struct Case {
    Ticks ticks;
    uint64_t ps;
  };
  const Case cases[] = {
      {0, 0},
      {1, 217},     // 217.01
      {5, 1085},    // 1085.07
      {7, 1519},    // 1519.10
      {10, 2170},   // 2170.14
      {11, 2387},   // 2387.15
      {13, 2821},   // 2821.18
      {36, 7813},   // 7812.5 rounds up
      {72, 15625},  // exact
      {kTicksPerMicrosecond, 1'000'000},
      {kTicksPerSecond * 3600 * 24 * 200, 200ULL * 24 * 3600 * 1'000'000'000'000ULL},
  };
  for (const Case &c : cases) EXPECT_EQ(vcd_picoseconds(c.ticks), c.ps) << c.ticks << " ticks";
}

TEST(VcdWriter, UnitsFromPicosecondsToSeconds) {
  EXPECT_EQ(vcd_timescale_text(1), "1 ps");
  EXPECT_EQ(vcd_timescale_text(10'000'000), "10 us");
  EXPECT_EQ(vcd_timescale_text(100'000'000'000'000), "100 s");
  EXPECT_EQ(vcd_units(kTicksPerMicrosecond, 1'000'000), 1U);
  EXPECT_EQ(vcd_units(kTicksPerMicrosecond / 2, 1'000'000), 1U);  // half a unit rounds up
  EXPECT_EQ(vcd_units(kTicksPerMicrosecond / 2 - 1, 1'000'000), 0U);
  EXPECT_EQ(vcd_units(Ticks{26} * 3600 * kTicksPerSecond, 10'000'000'000), 9'360'000U);
  // 2^64 ticks are 4 * 10^21 ps: past 2^64 the count saturates, in nanoseconds it fits.
  EXPECT_EQ(vcd_units(~Ticks{0}, 1), ~uint64_t{0});
  EXPECT_EQ(vcd_units(~Ticks{0}, 1000), 4'003'199'668'773'774'222U);
}

// A coarse unit must not lose or reorder edges: a pulse shorter than the unit and a burst of
// changes within one unit each get a stamp of their own, one unit after the one before, and
// the time returns to the grid once the changes thin out.
TEST(VcdWriter, EdgesCloserThanAUnitKeepTheirOrder) {
  Board board;
  constexpr Ticks kUs = kTicksPerMicrosecond;
  board.ctx.advance_to(100);             // rounds to 0 us, the stamp of the initial state
  board.configure(board.a, 0, kOutPp2);  // PA0 low
  board.ctx.advance_to(10 * kUs);
  board.set(board.a, 0);
  board.ctx.advance_to(10 * kUs + 1000);  // high for 0.2 us
  board.clear(board.a, 0);
  board.ctx.advance_to(10 * kUs + 2000);
  board.set(board.a, 0);
  board.ctx.advance_to(50 * kUs);
  board.clear(board.a, 0);
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(write_vcd(out, {&board.a}, 60 * kUs, &error, 1'000'000)) << error;
  const std::string text = out.str();
  EXPECT_NE(text.find("$comment board ticks of 1/4608000000 s, rounded to the nearest 1 us; 3 "
                      "changes closer than that to the one before stand one unit after it $end\n"
                      "$timescale 1 us $end\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.find("$end\n#1\n") + 5),
            "#1\n0!\n1\"\n0#\n1$\n"  // configured at 0.02 us
            "#10\n1!\n"              // the pulse: up, down, up again
            "#11\n0!\n"
            "#12\n1!\n"
            "#50\n0!\n"  // on the grid again
            "#60\n");

  EXPECT_FALSE(write_vcd(out, {&board.a}, 60 * kUs, &error, 3));
  EXPECT_EQ(error, "timescale of 3 ps is none of VCD's");
}

TEST(VcdWriter, RefusesMissingOrRepeatedPortsAndReportsAFailedStream) {
  Board board;
  std::ostringstream out;
  std::string error;
  EXPECT_FALSE(write_vcd(out, {&board.a, nullptr}, 100, &error));
  EXPECT_NE(error.find("null"), std::string::npos) << error;
  EXPECT_FALSE(write_vcd(out, {&board.a, &board.b, &board.a}, 100, &error));
  EXPECT_NE(error.find("GPIOA given twice"), std::string::npos) << error;
  EXPECT_FALSE(write_vcd(out, {&board.b, &board.b}, 100, nullptr)) << "no error text wanted";

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  error.clear();
  EXPECT_FALSE(write_vcd(broken, {&board.a}, 100, &error));
  EXPECT_FALSE(error.empty());
}

// A record longer than the ports hold in memory (the rest is on their temporary files):
// every change comes back in time order, the two ports' changes merged, those on one tick
// under one stamp.
TEST(VcdWriter, WritesARecordLongerThanAChunkInFull) {
  Board board;
  board.ctx.advance_to(500);
  board.configure(board.a, 0, kOutPp2);
  board.configure(board.b, 1, kOutPp2);
  constexpr Ticks kToggles = PinEdgeLog::kChunkChanges + 5000;
  std::string expected;
  for (Ticks k = 0; k < kToggles; ++k) {
    const Ticks at = 1000 + 1000 * k;
    const char level = k % 2 == 0 ? '1' : '0';
    board.ctx.advance_to(at);
    k % 2 == 0 ? board.set(board.a, 0) : board.clear(board.a, 0);
    expected += '#' + std::to_string(vcd_picoseconds(at)) + "\n" + level + "!\n";
    if (k % 4 == 1) {  // PB1 half a step later on every other step, else on PA0's tick
      board.ctx.advance_to(at + 500);
      expected += '#' + std::to_string(vcd_picoseconds(at + 500)) + "\n";
    }
    k % 2 == 0 ? board.set(board.b, 1) : board.clear(board.b, 1);
    expected += level + std::string("%\n");
  }
  ASSERT_GT(board.a.pin_timeline().log().size(), board.a.pin_timeline().log().held());
  const Ticks end = 1000 * (kToggles + 2);
  expected += '#' + std::to_string(vcd_picoseconds(end)) + "\n";
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(write_vcd(out, {&board.a, &board.b}, end, &error)) << error;
  const std::string text = out.str();
  const size_t body = text.find('#' + std::to_string(vcd_picoseconds(1000)) + "\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_TRUE(text.compare(body, std::string::npos, expected) == 0)
      << "body differs from offset "
      << std::mismatch(expected.begin(), expected.end(),
                       text.begin() + static_cast<std::ptrdiff_t>(body), text.end())
                 .first -
             expected.begin();
}

// A port that kept no record, or one whose record has a hole, gives no dump.
TEST(VcdWriter, RefusesAPortWithoutAWholeRecord) {
  Board board;
  std::ostringstream out;
  std::string error;
  GpioPort d('D');
  EXPECT_FALSE(write_vcd(out, {&board.a, &d}, 100, &error));
  EXPECT_EQ(error, "GPIOD keeps no record of its pin changes (recording is off)");

  const ScopedTmpdir nowhere("/nonexistent-directory-of-vboard-tests");
  board.configure(board.a, 0, kOutPp2);
  for (size_t k = 0; k <= PinEdgeLog::kChunkChanges; ++k) {
    board.ctx.advance(10);
    k % 2 == 0 ? board.set(board.a, 0) : board.clear(board.a, 0);
  }
  EXPECT_FALSE(write_vcd(out, {&board.a}, board.ctx.now(), &error));
  EXPECT_NE(error.find("GPIOA: the pin changes after 65536 could not be kept on a temporary "
                       "file"),
            std::string::npos)
      << error;
}

// ---- read back with sigrok-cli ----

// A CSV table read back from sigrok-cli: the channel names and one row per sample.
struct Samples {
  std::vector<std::string> channels;
  std::vector<std::string> rows;  // "0,1,0,..."
  int column(const std::string &name) const {
    for (size_t i = 0; i < channels.size(); ++i) {
      if (channels[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
  char at(size_t sample, const std::string &name) const {
    const int col = column(name);
    if (col < 0 || sample >= rows.size()) return '?';
    return rows[sample].at(2 * static_cast<size_t>(col));
  }
};

std::vector<std::string> split(const std::string &line, char sep) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string item; std::getline(in, item, sep);) out.push_back(item);
  return out;
}

bool have_sigrok() {
  return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0;
}

// Reads `path` with sigrok-cli's VCD input, one sample per nanosecond (a thousand of the
// dump's picoseconds), into `out`; false with the reader's output in `log` if that fails.
bool read_with_sigrok(const std::string &path, Samples &out, std::string &log) {
  const std::string cmd =
      "sigrok-cli -I vcd:downsample=1000 -i '" + path + "' -O csv:label=channel 2>&1";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return false;
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) text.append(buf, n);
  log = text;
  // Comment and metadata lines, then the channel names, then the samples.
  std::vector<std::string> lines = split(text, '\n');
  auto first = lines.begin();
  while (first != lines.end() && (first->rfind(";", 0) == 0 || first->rfind("META", 0) == 0)) {
    ++first;
  }
  if (first == lines.end()) return false;
  out.channels = split(*first, ',');
  out.rows.assign(first + 1, lines.end());
  return !out.rows.empty();
}

TEST(VcdWriter, SigrokReadsBackTheLevelsAndModesAtTheirTimes) {
  if (!have_sigrok()) GTEST_SKIP() << "sigrok-cli is not installed (scripts/ensure-packages.sh)";
  // Every change on a multiple of 576 ticks (125 ns exactly), so that each edge falls on a
  // whole sample of the read-back.
  constexpr Ticks kStep = 576;
  Board board;
  const auto step = [&board](int n) { board.ctx.advance_to(n * kStep); };
  step(1);
  board.configure(board.a, 0, kOutPp50);  // PA0 low
  step(2);
  board.set(board.a, 0);
  step(3);
  board.clear(board.a, 0);
  step(4);
  board.set(board.a, 0);
  board.set(board.b, 12);
  board.configure(board.b, 12, kInPull);  // PB12 pulled up
  step(5);
  board.configure(board.b, 12, kOutOd2);  // released (ODR 1)
  step(6);
  board.clear(board.b, 12);  // PB12 low
  step(7);
  board.clear(board.a, 0);
  step(8);
  board.ctx.reset_all(ResetKind::System);  // floating inputs again
  const Ticks end = 9 * kStep;

  const std::string path = testing::TempDir() + "vboard_pins_readback.vcd";
  {
    std::ofstream file(path);
    std::string error;
    ASSERT_TRUE(write_vcd(file, {&board.a, &board.b, &board.c}, end, &error)) << error;
  }
  Samples s;
  std::string log;
  ASSERT_TRUE(read_with_sigrok(path, s, log)) << log;
  std::remove(path.c_str());

  const std::vector<std::string> channels = {
      "PA0",         "PA0_driven",          "PA0_input_floating", "PA0_output_pp_50MHz", "PB12",
      "PB12_driven", "PB12_input_floating", "PB12_input_pullup",  "PB12_output_od_2MHz"};
  EXPECT_EQ(s.channels, channels) << log;
  EXPECT_EQ(s.rows.size(), 1125U) << "one sample per ns up to the end at 1125 ns";

  // The reader takes z (released) as 0.
  struct Probe {
    size_t ns;
    const char *channel;
    char value;
  };
  const Probe probes[] = {
      {60, "PA0", '0'},
      {60, "PA0_driven", '0'},
      {60, "PA0_input_floating", '1'},
      {124, "PA0_driven", '0'},
      {125, "PA0_driven", '1'},
      {190, "PA0_output_pp_50MHz", '1'},
      {190, "PA0", '0'},
      {300, "PA0", '1'},
      {400, "PA0", '0'},
      {560, "PA0", '1'},
      {560, "PB12_input_pullup", '1'},
      {560, "PB12_driven", '0'},
      {700, "PB12_output_od_2MHz", '1'},
      {700, "PB12_driven", '0'},
      {800, "PB12", '0'},
      {800, "PB12_driven", '1'},
      {900, "PA0", '0'},
      {1050, "PA0_input_floating", '1'},
      {1050, "PA0_driven", '0'},
      {1050, "PB12_input_floating", '1'},
      {1124, "PB12_output_od_2MHz", '0'},
  };
  for (const Probe &p : probes) {
    EXPECT_EQ(s.at(p.ns, p.channel), p.value) << p.channel << " at " << p.ns << " ns";
  }

  // Every sample against the ports' own record of the run.
  struct Pin {
    const GpioPort *port;
    int pin;
    std::string name;
  };
  const Pin pins[] = {{&board.a, 0, "PA0"}, {&board.b, 12, "PB12"}};
  for (size_t ns = 0; ns < s.rows.size(); ++ns) {
    for (const Pin &p : pins) {
      const PinChange st = p.port->state_at(p.pin, ns * kTicksPerSecond / 1'000'000'000U);
      ASSERT_EQ(s.at(ns, p.name), st.level == PinLevel::High ? '1' : '0') << p.name << " " << ns;
      ASSERT_EQ(s.at(ns, p.name + "_driven"), st.level == PinLevel::Released ? '0' : '1')
          << p.name << " " << ns;
    }
  }
}

}  // namespace
}  // namespace vboard
