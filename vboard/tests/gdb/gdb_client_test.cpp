// Debian's gdb-multiarch, in batch mode, against the built `vboard gdb`: the session a user
// types, on a test image and on the real firmware.elf, checked in gdb's own output.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "board_fixture.h"
#include "duration.h"
#include "gdb_batch.h"
#include "server_process.h"

namespace vboard::gdb {
namespace {

// gdb's output cut at the markers that run_gdb echoes before each command (gdb_batch.h).
using Transcript = GdbTranscript;

// The match is exact, so blanks, tabs and line ends in an expected text count. Checks use this: a
// leading line break ties a name to the start of a line, and a trailing blank ends a number or a
// register name.
bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Connects gdb (core dumps off) to the server and runs each (name, command), echoing
// "@@name" before it.
Transcript run_gdb(int port, const std::string &elf,
                   const std::vector<std::pair<std::string, std::string>> &steps) {
  // exit_code in the result is an optional, and an empty one never equals 0, so the tests'
  // comparison with 0 also fails when no exit code was obtained.
  return run_gdb_batch(port, elf, steps);
}

// Writes a function's address the way gdb prints pc: lower case, "0x", no leading zeros. Bit 0 of
// a Thumb function's symbol marks the instruction set and is not part of the address, so it is
// cleared: 0x08000101 becomes "0x8000100".
std::string code_hex(const std::string &elf, const std::string &function) {
  std::string error;
  const auto image = ElfImage::load(elf, &error);
  char text[16];
  // The buffer holds "0x", up to eight digits and the terminator. An image that did not load gives
  // "0x0", which makes the caller's comparison fail instead of ending the test program.
  std::snprintf(text, sizeof text, "0x%x", image ? image->symbol(function)->value & ~1U : 0);
  return text;
}

// The first number after "= " in gdb's answer to a print.
double printed_number(const std::string &text) {
  // "$3 = -12.98" gives -12.98: strtod starts just past the "= " and stops at the first character
  // that is no part of a number.
  const size_t at = text.find("= ");
  // NAN stands for an answer without a value, such as an error message. It lies within no
  // tolerance, so EXPECT_NEAR on it fails.
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + 2, nullptr);
}

// A raw client holds the server's one debugger place while gdb tries to connect. gdb must print
// the reason for the refusal, and the first client must still be served afterwards.
TEST(GdbOnTestImage, ASecondGdbShowsWhyItIsRefused) {
  GdbServerProcess server(DEBUGGER_ELF);
  ASSERT_GT(server.port(), 0) << server.process().err();
  RawClient first(server.port());
  // The answer proves that the server has taken this client on before gdb is started, so gdb is
  // surely the second to come.
  ASSERT_EQ(first.ask("qC"), "QC1");
  // No steps are needed: run_gdb connects before the first of them. The refusal is printed ahead
  // of any marker, so the whole output is searched and not a section.
  const Transcript t = run_gdb(server.port(), DEBUGGER_ELF, {});
  EXPECT_TRUE(has(t.out, "another debugger is attached")) << t.out;
  EXPECT_EQ(first.ask("qC"), "QC1");
}

// Stops twice at the entry of the function that SysTick runs, and compares what gdb shows of
// stack, registers and system peripherals with the Cortex-M exception model.
TEST(GdbOnTestImage, BreaksInAHandlerAndUnwindsThroughTheExceptionFrame) {
  GdbServerProcess server(DEBUGGER_ELF);
  ASSERT_GT(server.port(), 0) << server.process().err();
  // gdb runs the steps in this order and numbers the printed values $1, $2 and so on over the
  // session. A print added before one of these two shifts the numbers expected below. Registers
  // and SysTick are read at the second stop.
  const Transcript t = run_gdb(server.port(), DEBUGGER_ELF,
                               {{"break", "break count_tick"},
                                {"continue", "continue"},
                                {"bt", "backtrace"},
                                {"ticks", "print ticks"},
                                {"again", "continue"},
                                {"ticks2", "print ticks"},
                                {"registers", "info registers"},
                                {"systick", "x/4wx 0xE000E010"},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("continue"), "Breakpoint 1, count_tick ()")) << t.out;
  const std::string bt = t.section("bt");
  // The three checks follow the stack from the inside out: the handler, gdb's line for the
  // exception frame that the core pushed, and the interrupted main. Reaching main needs the
  // stacked registers and the exception return value in lr to be right.
  EXPECT_TRUE(has(bt, "#0  count_tick ()")) << bt;
  EXPECT_TRUE(has(bt, "<signal handler called>")) << bt;
  EXPECT_TRUE(has(bt, " main () at ")) << bt;
  // The breakpoint stops the handler before it has counted, so the first stop still shows 0 and
  // the second shows the 1 left by the first tick.
  EXPECT_TRUE(has(t.section("ticks"), "$1 = 0"));
  EXPECT_TRUE(has(t.section("ticks2"), "$2 = 1"));
  const std::string registers = t.section("registers");
  for (const char *name : {"r12 ", "sp ", "lr ", "xpsr ", "msp ", "psp ", "primask ", "basepri ",
                           "faultmask ", "control "}) {
    // The line break before the name keeps "sp " from being found inside "msp " or "psp ". A
    // register on the section's first line has no line break before it and could not be checked
    // this way.
    EXPECT_TRUE(has(registers, std::string("\n") + name)) << name << registers;
  }
  // gdb pads register names to 15 columns, hence the run of blanks. The board is at its second
  // stop on the breakpoint, so pc must be the function's first instruction.
  EXPECT_TRUE(has(registers, "pc             " + code_hex(DEBUGGER_ELF, "count_tick")))
      << registers;
  // Found with its line break, so that the skip below has a fixed length: "\nxpsr " is six
  // characters.
  const size_t xpsr = registers.find("\nxpsr ");
  ASSERT_NE(xpsr, std::string::npos);
  // The low nine bits of xPSR hold the number of the active exception: 0x6100000f & 0x1ff is 0xf,
  // or 15. strtoul with base 16 takes the "0x" along and stops at the blank after the value.
  EXPECT_EQ(std::strtoul(registers.c_str() + xpsr + 6, nullptr, 16) & 0x1FFU, 15U)
      << "in SysTick, exception 15: " << registers;
  // The reload that the image wrote, read through the SysTick model.
  EXPECT_TRUE(has(t.section("systick"), "0xe000e010:")) << t.section("systick");
  // The four words from 0xE000E010 are SysTick's control, reload, current value and calibration
  // registers. A reload of 0x7cf is 1999, a period of 2000 clocks, since the counter passes
  // through 0 as well.
  EXPECT_TRUE(has(t.section("systick"), "0x000007cf")) << t.section("systick");
  EXPECT_EQ(server.process().wait(milliseconds(10000)), 0) << "kill ends the server";
}

TEST(GdbOnTestImage, WatchpointsShowTheAccessesAndTheirValues) {
  GdbServerProcess server(DEBUGGER_ELF);
  ASSERT_GT(server.port(), 0) << server.process().err();
  // gdb numbers breakpoints and watchpoints in one sequence: main is 1, passes 2, source 3, sink
  // 4. "delete" removes the first two but does not start the numbers again, so the texts expected
  // below depend on the order of these steps.
  const Transcript t = run_gdb(server.port(), DEBUGGER_ELF,
                               {{"main", "break main"},
                                {"run", "continue"},
                                {"watch", "watch passes"},
                                {"write1", "continue"},
                                {"write2", "continue"},
                                {"delete", "delete"},
                                {"rwatch", "rwatch source"},
                                {"read", "continue"},
                                {"awatch", "awatch sink"},
                                {"access", "continue"},
                                {"stepi", "stepi"},
                                {"pc", "x/i $pc"},
                                {"detach", "detach"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("watch"), "Hardware watchpoint 2: passes")) << t.out;
  // The two stops must show consecutive values. A write that was missed would make the second
  // begin at another old value, and one reported twice would repeat the first pair.
  for (const auto &[section, values] :
       {std::pair<const char *, const char *>{"write1", "Old value = 0\nNew value = 1\n"},
        {"write2", "Old value = 1\nNew value = 2\n"}}) {
    EXPECT_TRUE(has(t.section(section), values)) << t.section(section);
    // The frame line shows that the stop belongs to code in main and that gdb has read the
    // registers of that moment.
    EXPECT_TRUE(has(t.section(section), "main () at ")) << t.section(section);
  }
  EXPECT_TRUE(has(t.section("rwatch"), "Hardware read watchpoint 3: source")) << t.out;
  // A read watchpoint has no old and new value: gdb prints the one value that was read.
  EXPECT_TRUE(has(t.section("read"), "Value = 0")) << t.section("read");
  EXPECT_TRUE(has(t.section("access"), "Hardware access (read/write) watchpoint 4: sink"))
      << t.section("access");
  // The name is left open because after a stepi pc usually lies inside the function, and gdb then
  // prints an offset, as in <main+20>.
  EXPECT_TRUE(has(t.section("pc"), "<main")) << t.section("pc");
  EXPECT_TRUE(has(t.section("detach"), "detached")) << t.section("detach");
  // This is where detach differs from kill, after which the server process ends with exit code 0.
  EXPECT_TRUE(server.process().running()) << "the server waits for the next debugger";
}

// The virtual time at the fifth stop at count_tick, as the board itself gets there.
std::string time_at_fifth_tick() {
  // The board runs in the test's own process with neither gdb nor server, which makes the time an
  // independent reference for what the debugger sessions report.
  ImageBoard b("debugger");
  // The core's PC never carries the Thumb bit, so the symbol's bit 0 has to go before the two are
  // compared.
  const uint32_t address = b.address("count_tick") & ~1U;
  b.board.add_breakpoint(address);
  for (int hit = 0; hit < 5; ++hit) {
    // After a stop PC stands on the breakpoint itself. One step takes the board off it, so that
    // the next run looks for the next call. Before the first hit PC is elsewhere and no step is
    // made.
    if (b.board.core_register(UC_ARM_REG_PC) == address) b.board.step();
    do {
      // The board runs in slices of one virtual millisecond. A slice that ends for another reason
      // than the breakpoint is simply followed by the next one.
      b.board.run_for(kTicksPerMillisecond);
    } while (b.board.debug_halt().reason != DebugHalt::Reason::Breakpoint);
  }
  // The text has the form of the answer to "monitor time", since the test searches for it there as
  // a whole, clock and seconds together.
  return "virtual time " + format_clock(b.board.now()) + " (" + format_seconds(b.board.now()) +
         " s)";
}

TEST(GdbOnTestImage, ARunToABreakpointEndsAtTheSameTimeEveryTimeAndResetsStartOver) {
  const std::string expected = time_at_fifth_tick();
  // Each round starts a new server, and both must give the one expected text. Equal times
  // therefore show that neither the host's speed nor gdb's traffic leaks into virtual time.
  for (int run = 0; run < 2; ++run) {
    GdbServerProcess server(DEBUGGER_ELF);
    ASSERT_GT(server.port(), 0) << server.process().err();
    // "continue 4" passes the breakpoint three times and stops at the fourth, which after the
    // first stop is the fifth. The monitor reset changes the registers without gdb's knowledge, so
    // its register cache must be flushed before $pc is printed, or the old value would show.
    const Transcript t = run_gdb(server.port(), DEBUGGER_ELF,
                                 {{"break", "break count_tick"},
                                  {"first", "continue"},
                                  {"fifth", "continue 4"},
                                  {"time", "monitor time"},
                                  {"reset", "monitor reset halt"},
                                  {"flush", "maintenance flush register-cache"},
                                  {"pc", "print $pc"},
                                  {"main", "break main"},
                                  {"again", "continue"},
                                  {"ticks", "print ticks"},
                                  {"power", "monitor power-cycle"},
                                  {"kill", "kill"}});
    EXPECT_EQ(t.exit_code, 0) << t.out;
    EXPECT_TRUE(has(t.section("time"), expected)) << t.section("time") << " vs " << expected;
    EXPECT_TRUE(has(t.section("reset"), "halted at the reset vector")) << t.section("reset");
    // With the closing bracket the name allows no offset: pc must be the very first instruction of
    // the handler.
    EXPECT_TRUE(has(t.section("pc"), "<Reset_Handler>")) << t.section("pc");
    // After the reset the start-up code reaches main before a tick can stop the board at
    // breakpoint 1, which is still set. At the fifth stop ticks had reached 4, so the 0 checked
    // next is not a leftover.
    EXPECT_TRUE(has(t.section("again"), "Breakpoint 2, main ()")) << t.section("again");
    // RAM survives the system reset until the start-up code clears it.
    EXPECT_TRUE(has(t.section("ticks"), "= 0")) << t.section("ticks");
    EXPECT_TRUE(has(t.section("power"), "power cycled")) << t.section("power");
  }
}

// ---- The real firmware ----

// The firmware's bring-up state at its first tracking pass, read with gdb once: whether its
// platform layer brings the RTC and the converter's DMA up yet (their handles leave the
// RESET state when it does).
struct BringUp {
  // Both flags stay false when the handle is still in its RESET state and also when gdb could not
  // print it. The tests that depend on them are then skipped.
  bool rtc = false;
  bool dma = false;
};

// The session is run by the first test that asks, and the static keeps its result for the others
// in the same process. The server gets the same clock option as in those tests, so the state read
// here is the one they will meet.
const BringUp &firmware_bring_up() {
  static const BringUp state = [] {
    GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--lse-start", "10ms"});
    const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF,
                                 {{"break", "break set_coordinate"},
                                  {"continue", "continue"},
                                  {"rtc", "print hrtc.State"},
                                  {"dma", "print hdma_adc1.State"},
                                  {"kill", "kill"}});
    // Two conditions are needed. An error message or a missing section does not contain the RESET
    // name either, and only the "= " of a printed value tells these cases from a handle that has
    // left the state.
    return BringUp{!has(t.section("rtc"), "HAL_RTC_STATE_RESET") && has(t.section("rtc"), "= "),
                   !has(t.section("dma"), "HAL_DMA_STATE_RESET") && has(t.section("dma"), "= ")};
  }();
  return state;
}

// Covers the debugger's basic moves on the firmware, without the RTC or the DMA being needed, so
// it is not skipped as the tests further down can be.
TEST(GdbOnFirmware, BreaksInTheLoopStepsAndStartsOverAfterAReset) {
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--lse-start", "10ms"});
  ASSERT_GT(server.port(), 0) << server.process().err();
  const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF,
                               {{"break", "break set_coordinate"},
                                {"continue", "continue"},
                                {"bt", "backtrace"},
                                {"stepi", "stepi"},
                                {"pc", "x/i $pc"},
                                {"registers", "info registers"},
                                {"reset", "monitor reset halt"},
                                {"main", "break main"},
                                {"again", "continue"},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("continue"), "Breakpoint 1, set_coordinate ()")) << t.out;
  EXPECT_TRUE(has(t.section("bt"), "#0  set_coordinate ()")) << t.section("bt");
  // gdb writes "in" before a caller's name because its return address lies in the middle of a
  // source line. The innermost frame, stopped at the start of one, has none.
  EXPECT_TRUE(has(t.section("bt"), " in main () at ")) << t.section("bt");
  EXPECT_TRUE(has(t.section("pc"), "<set_coordinate")) << t.section("pc");
  EXPECT_TRUE(has(t.section("registers"), "\nmsp ")) << t.section("registers");
  // The breakpoint at set_coordinate is still set, so stopping in main first shows that the
  // program really began anew and did not just run on through the loop.
  EXPECT_TRUE(has(t.section("again"), "Breakpoint 2, main ()")) << t.section("again");
}

TEST(GdbOnFirmware, FirstPassAfterThePresetGivesDay214) {
  if (!firmware_bring_up().rtc)
    GTEST_SKIP() << "the firmware's platform layer does not bring the RTC up yet";
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--lse-start", "10ms"});
  ASSERT_GT(server.port(), 0) << server.process().err();
  // The day and the date are read at the entry of set_coordinate. "finish" then runs it to its
  // return, and only after that is H printed.
  const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF,
                               {{"break", "break set_coordinate"},
                                {"continue", "continue"},
                                {"day", "print day_of_year"},
                                {"date", "print hrtc.DateToUpdate"},
                                {"finish", "finish"},
                                {"H", "print H"},
                                {"tim3", "x/wx 0x40000400"},
                                {"time", "monitor time"},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("day"), "= 214")) << t.section("day");
  const std::string date = t.section("date");
  // The fields are bytes, which gdb prints as a number and a character, as in 7 '\a'. The blank
  // after the number therefore ends it, and "Month = 7 " cannot match a longer number.
  for (const char *field : {"WeekDay = 2 ", "Month = 7 ", "Date = 31 ", "Year = 18 "}) {
    EXPECT_TRUE(has(date, field)) << field << date;
  }
  // 14:59 on day 214: H = -12.98 degrees (to four significant digits).
  EXPECT_NEAR(printed_number(t.section("H")), -12.98, 0.005) << t.section("H");
  // The address is TIM3's control register 1, and the 1 is its counter enable bit with all other
  // bits clear. gdb puts a tab between address and value.
  EXPECT_TRUE(has(t.section("tim3"), "0x40000400:\t0x00000001")) << t.section("tim3");
  // The open last digit accepts seconds 20 to 29, so small shifts in the length of the start-up do
  // not break the check.
  EXPECT_TRUE(has(t.section("time"), "rtc 14:59:2")) << t.section("time");
}

TEST(GdbOnFirmware, WatchpointSeesTheShaftAngleFollowTheSensor) {
  if (!firmware_bring_up().dma)
    GTEST_SKIP() << "the firmware's platform layer does not start the converter's DMA yet";
  // Motor 1's sensor (channel 1) at 2048 counts (150 degrees), full scale from 0.1 s on.
  const std::string csv =
      testing::TempDir() + "vboard_gdb_adc_" + std::to_string(getpid()) + ".csv";
  // The columns are the time and channels 1 and 2. With 4095 counts for 300 degrees, 2048 is about
  // 150. The unnamed stream is destroyed at the end of the statement, so the file is written and
  // closed before the server opens it.
  std::ofstream(csv) << "time_s,1,2\n0,2048,0\n0.1,4095,0\n";
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--lse-start", "10ms", "--adc-csv", csv});
  ASSERT_GT(server.port(), 0) << server.process().err();
  // The stop at set_coordinate takes the session past the start-up code. The breakpoint is then
  // deleted, or the next "continue" could stop there and not at a change of the angle.
  const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF,
                               {{"break", "break set_coordinate"},
                                {"continue", "continue"},
                                {"delete", "delete"},
                                {"watch", "watch motor_rad_1"},
                                {"first", "continue"},
                                {"change", "continue"},
                                {"time", "monitor time"},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("first"), "Old value = 0\nNew value = 150\n")) << t.section("first");
  EXPECT_TRUE(has(t.section("change"), "Old value = 150\nNew value = 300\n"))
      << t.section("change");
  // The first scan after 0.1 s (one every 50.5 ms) brought it.
  const std::string time = t.section("time");
  // The answer gives the seconds in brackets after the clock time. Without a bracket the result is
  // 0, which fails the lower bound below.
  const size_t open = time.find('(');
  const double seconds =
      open == std::string::npos ? 0 : std::strtod(time.c_str() + open + 1, nullptr);
  EXPECT_GT(seconds, 0.1) << time;
  // The upper bound is 0.1515 s: the change of input, one full scan interval for the case that a
  // scan has just passed, and 1 ms for the firmware to store the angle.
  EXPECT_LT(seconds, 0.1 + 0.0505 + 0.001) << time;
}

TEST(GdbOnFirmware, BacktraceFromTheDmaInterruptUnwindsIntoTheLoop) {
  if (!firmware_bring_up().dma)
    GTEST_SKIP() << "the firmware's platform layer does not start the converter's DMA yet";
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--lse-start", "10ms"});
  ASSERT_GT(server.port(), 0) << server.process().err();
  const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF,
                               {{"break", "break DMA1_Channel1_IRQHandler"},
                                {"continue", "continue"},
                                {"bt", "backtrace"},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  const std::string bt = t.section("bt");
  EXPECT_TRUE(has(bt, "#0  DMA1_Channel1_IRQHandler ()")) << bt;
  EXPECT_TRUE(has(bt, "<signal handler called>")) << bt;
  // Only main is asked for, without a frame number: the interrupt may arrive while main is inside
  // a function it called, which puts more frames in between.
  EXPECT_TRUE(has(bt, "main () at ")) << bt;
}

// The session of docs/debugging.md as printed there (from its title to its first section):
// the server's command line and every "(gdb)" line, in order.
TEST(GdbOnFirmware, TheDocumentedSessionRunsAsPrinted) {
  const std::string doc = slurp(std::string(VBOARD_SOURCE_DIR) + "/docs/debugging.md");
  const size_t begin = doc.find("# Debugging on the virtual board");
  ASSERT_NE(begin, std::string::npos);
  // Takes the text from the title up to the next second-level heading. If there is none, the count
  // becomes huge and substr stops at the end of the document.
  std::istringstream lines(doc.substr(begin, doc.find("\n## ", begin + 1) - begin));
  const std::string server_line =
      "build/host-release/vboard/vboard gdb build/firmware/firmware.elf";
  std::vector<std::string> server_args;
  std::vector<std::pair<std::string, std::string>> steps;
  // The index of the step whose output is examined. 0 can mean "not found" because the step
  // follows a watch command and so is never the first.
  size_t watch_continue = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(server_line, 0) == 0) {
      std::istringstream words(line.substr(server_line.size()));
      for (std::string w; words >> w;) {
        // The document's paths are relative to the source tree, but the test may run elsewhere, so
        // words that begin with examples/ get the source directory in front. Other words pass
        // unchanged.
        server_args.push_back(w.rfind("examples/", 0) == 0 ? VBOARD_SOURCE_DIR "/" + w : w);
      }
    }
    if (line.rfind("(gdb) ", 0) != 0) continue;
    // Drops the six characters of the prompt and the explanation after " #". The next line removes
    // the blanks that aligned it: "(gdb) continue   # first pass" becomes "continue". Without an
    // explanation the rest of the line is kept.
    std::string command = line.substr(6, line.find(" #") - 6);
    command.erase(command.find_last_not_of(' ') + 1);
    if (command.rfind("target ", 0) == 0) continue;  // run_gdb connects to the test's port
    if (command == "continue" && !steps.empty() && steps.back().second == "watch motor_rad_1") {
      watch_continue = steps.size();
    }
    // Each step is named by its own index, so watch_continue serves as a section name later. The
    // marker ends in a line break, which keeps section 1 from being mistaken for 12.
    steps.push_back({std::to_string(steps.size()), command});
  }
  // Guards against passing on an almost empty session, should the document's layout change so that
  // its command lines are no longer recognised.
  ASSERT_GT(steps.size(), 5U);
  ASSERT_NE(watch_continue, 0U) << "the session watches motor_rad_1 and continues";
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, server_args);
  ASSERT_GT(server.port(), 0) << server.process().err();
  const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF, steps);
  EXPECT_EQ(t.exit_code, 0) << t.out;
  const std::string watched = t.section(std::to_string(watch_continue));
  // Only the old value is fixed, since the new one follows from the input that the document passes
  // to the server.
  EXPECT_TRUE(has(watched, "Old value = 0\nNew value = ")) << watched;
  EXPECT_TRUE(has(t.out, "[Inferior 1 (Remote target) detached]")) << t.out;
}

// `monitor coverage FILE` writes what ran so far: at the first stop at set_coordinate it has
// not run yet, at the second it has, once; after `monitor coverage clear` nothing has.
TEST(GdbOnFirmware, MonitorCoverageWritesTheTracefileSoFar) {
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--lse-start", "10ms"});
  ASSERT_GT(server.port(), 0) << server.process().err();
  const std::string dir = testing::TempDir() + "gdb_coverage_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  // No "continue" stands between "clear" and "cleared", so nothing can run and be counted in
  // between. The "image" step names the firmware file as the output and has to be refused.
  const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF,
                               {{"break", "break set_coordinate"},
                                {"continue", "continue"},
                                {"first", "monitor coverage " + dir + "/first.info"},
                                {"again", "continue"},
                                {"second", "monitor coverage " + dir + "/second.info"},
                                {"clear", "monitor coverage clear"},
                                {"cleared", "monitor coverage " + dir + "/cleared.info"},
                                {"image", "monitor coverage " VBOARD_FIRMWARE_ELF},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("first"), "coverage: lines ")) << t.section("first");
  EXPECT_TRUE(has(t.section("image"), "is the firmware image")) << t.section("image");
  // A file that was not written reads as an empty string, so the checks for a record in it fail.
  const auto read = [&](const std::string &name) {
    std::ifstream in(dir + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string first = read("first.info"), second = read("second.info"),
                    cleared = read("cleared.info");
  // FNDA is lcov's record of how often a function was entered. The breakpoint halts before the
  // first instruction of set_coordinate, which is why its count lags one behind the stops.
  EXPECT_TRUE(has(first, "\nFNDA:1,main\n")) << first.substr(0, 200);
  EXPECT_TRUE(has(first, "\nFNDA:0,set_coordinate\n"));
  EXPECT_TRUE(has(second, "\nFNDA:1,set_coordinate\n"));
  EXPECT_TRUE(has(cleared, "\nFNDA:0,main\n"));
  EXPECT_FALSE(has(cleared, "\nFNDA:1,"));
  for (const char *name : {"first.info", "second.info", "cleared.info"}) {
    std::remove((dir + "/" + name).c_str());
  }
  rmdir(dir.c_str());
}

// monitor coverage makes the checks of vboard run --coverage: not the session's --adc-csv
// input, not a FIFO (the server would wait for a reader and serve nobody), a file name only
// after a blank; and it names the sources of the image the server loaded, whatever became of
// the file since, and refuses once gdb's load put another image into flash.
TEST(GdbOnTestImage, MonitorCoverageChecksItsFileAndTheImage) {
  const std::string dir = testing::TempDir() + "gdb_cov_checks_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  // The server runs on a copy, since the test replaces the image file and must leave the built one
  // alone for the other tests.
  const std::string image = dir + "/served.elf", adc = dir + "/adc.csv", fifo = dir + "/fifo";
  const std::string adc_text = "time_s,1\n0,2048\n";
  std::ofstream(image, std::ios::binary) << slurp(DEBUGGER_ELF);
  std::ofstream(adc) << adc_text;
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  GdbServerProcess server(image, {"--adc-csv", adc});
  ASSERT_GT(server.port(), 0) << server.process().err();
  // A rebuild replaces the file: the tracefile still names what the server runs.
  const std::string other = std::string(VBOARD_IMAGE_DIR) + "/engines.elf";
  std::ofstream(image + ".new", std::ios::binary) << slurp(other);
  // rename puts the new file in place of the old name in one step, as a build tool might. The
  // unnamed stream above has closed it by then, so its content is complete.
  ASSERT_EQ(rename((image + ".new").c_str(), image.c_str()), 0);
  // gdb holds the other image, to load it.
  const Transcript t = run_gdb(server.port(), other,
                               {{"adc", "monitor coverage " + adc},
                                {"fifo", "monitor coverage " + fifo},
                                {"glued", "monitor coverage" + dir + "/glued.info"},
                                {"kept", "monitor coverage " + dir + "/kept.info"},
                                {"loaded", "load"},
                                {"other", "monitor coverage " + dir + "/other.info"},
                                {"time", "monitor time"},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("adc"), "--adc-csv and monitor coverage name the same file"))
      << t.section("adc");
  // The refusal has to come before the file is opened for writing, which would already have
  // emptied it.
  EXPECT_EQ(slurp(adc), adc_text);
  EXPECT_TRUE(has(t.section("fifo"), "(not a regular file)")) << t.section("fifo");
  EXPECT_TRUE(has(t.section("glued"), "unknown monitor command")) << t.section("glued");
  EXPECT_FALSE(std::ifstream(dir + "/glued.info").good());
  const std::string kept = slurp(dir + "/kept.info");
  // The file named served.elf now holds the engines image, so finding debugger.cpp shows that the
  // source names come from what the server loaded at its start.
  EXPECT_TRUE(has(kept, "debugger.cpp\n")) << kept.substr(0, 300);
  EXPECT_FALSE(has(kept, "engines.cpp\n"));
  EXPECT_TRUE(has(t.section("other"), "the flash no longer holds")) << t.section("other");
  EXPECT_FALSE(std::ifstream(dir + "/other.info").good());
  EXPECT_TRUE(has(t.section("time"), "virtual time ")) << "the server still serves";
  // The .new file is gone through the rename, and the refused commands must have created nothing.
  // rmdir removes only an empty directory.
  for (const std::string &f : {image, adc, fifo, dir + "/kept.info"}) std::remove(f.c_str());
  rmdir(dir.c_str());
}

// `monitor profile FILE` writes the profile so far in callgrind's format: between the first
// and the second stop at set_coordinate, main called it once; `monitor profile clear` starts
// afresh; the file is checked as vboard run checks its outputs.
TEST(GdbOnFirmware, MonitorProfileWritesTheProfileSoFar) {
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--lse-start", "10ms"});
  ASSERT_GT(server.port(), 0) << server.process().err();
  const std::string dir = testing::TempDir() + "gdb_profile_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF,
                               {{"break", "break set_coordinate"},
                                {"continue", "continue"},
                                {"clear", "monitor profile clear"},
                                {"again", "continue"},
                                {"second", "monitor profile " + dir + "/second.callgrind"},
                                {"image", "monitor profile " VBOARD_FIRMWARE_ELF},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("clear"), "profile cleared")) << t.section("clear");
  EXPECT_TRUE(has(t.section("second"), "profile: ")) << t.section("second");
  EXPECT_TRUE(has(t.section("image"), "is the firmware image")) << t.section("image");
  std::ifstream in(dir + "/second.callgrind");
  // The extra brackets around the first iterator keep the line from being read as the declaration
  // of a function.
  const std::string second((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(has(second, "events: Instructions Cycles\n")) << second.substr(0, 300);
  // From the stop in set_coordinate the profile ran through main's next call of it.
  const size_t named = second.find(") set_coordinate\n");
  ASSERT_NE(named, std::string::npos) << second.substr(0, 2000);
  // Goes back to the opening bracket and takes both brackets along. They make the search for
  // "cfn=(1)" miss "cfn=(12)".
  const std::string id =
      second.substr(second.rfind('(', named), named + 1 - second.rfind('(', named));
  const size_t call = second.find("cfn=" + id);
  ASSERT_NE(call, std::string::npos) << second;
  // A cfn line names the function called, and the calls line comes after it, so a window of 60
  // characters is enough. The blank after the 1 rules out counts such as 10.
  EXPECT_TRUE(has(second.substr(call, 60), "\ncalls=1 ")) << second.substr(call, 60);
  std::remove((dir + "/second.callgrind").c_str());
  rmdir(dir.c_str());
}

// `monitor trace FILE` streams the register accesses of the firmware from then on, none of
// the debugger's own (gdb's read of TIM3.PSC); `monitor trace off` ends it with the count.
TEST(GdbOnFirmware, MonitorTraceStreamsTheFirmwaresAccessesOnly) {
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--lse-start", "10ms"});
  ASSERT_GT(server.port(), 0) << server.process().err();
  const std::string trace = testing::TempDir() + "gdb_trace_" + std::to_string(getpid()) + ".csv";
  // The peek falls while the trace is running, so gdb's own read would show up if it were
  // recorded. 0x40000428 is TIM3's base plus 0x28, the prescaler. The second "off" covers the case
  // with no trace to end.
  const Transcript t = run_gdb(server.port(), VBOARD_FIRMWARE_ELF,
                               {{"break", "break set_coordinate"},
                                {"continue", "continue"},
                                {"start", "monitor trace " + trace},
                                {"peek", "x/wx 0x40000428"},
                                {"again", "continue"},
                                {"off", "monitor trace off"},
                                {"none", "monitor trace off"},
                                {"image", "monitor trace " VBOARD_FIRMWARE_ELF},
                                {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("start"), "trace -> " + trace)) << t.section("start");
  EXPECT_TRUE(has(t.section("off"), "trace: ")) << t.section("off");
  EXPECT_TRUE(has(t.section("none"), "trace: none going on")) << t.section("none");
  EXPECT_TRUE(has(t.section("image"), "is the firmware image")) << t.section("image");
  std::ifstream in(trace);
  std::string line;
  std::getline(in, line);
  // Reading the heading here also keeps it out of the row count below.
  EXPECT_EQ(line, "time_s,master,pc,function,register,access,width,value,fields");
  size_t rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    EXPECT_FALSE(has(line, "TIM3.PSC")) << line;
    // Each access must come from one of the two bus masters expected in this firmware, the core or
    // a channel of DMA1.
    EXPECT_TRUE(line.find(",core,") != std::string::npos ||
                line.find(",DMA1 channel ") != std::string::npos)
        << line;
  }
  EXPECT_GT(rows, 0U);
  // The reported count must equal the rows in the file, which shows that all of them had been
  // written out when the trace was ended.
  EXPECT_TRUE(has(t.section("off"), "trace: " + std::to_string(rows) + " accesses"))
      << t.section("off");
  std::remove(trace.c_str());
}

}  // namespace
}  // namespace vboard::gdb
