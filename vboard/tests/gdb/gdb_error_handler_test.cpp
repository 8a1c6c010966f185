// A failed bring-up seen the one way the firmware offers: a breakpoint on Error_Handler. With
// no 8 MHz crystal the clock set-up fails, and gdb must stop there with the step that failed
// in the backtrace.
#include "gdb_batch.h"

namespace vboard::gdb {
namespace {

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(GdbOnFirmware, BreakOnErrorHandlerStopsInTheFailedClockSetUp) {
  GdbServerProcess server(VBOARD_FIRMWARE_ELF, {"--no-hse"});
  ASSERT_GT(server.port(), 0) << server.process().err();
  const GdbTranscript t = run_gdb_batch(server.port(), VBOARD_FIRMWARE_ELF,
                                        {{"break", "break Error_Handler"},
                                         {"continue", "continue"},
                                         {"bt", "backtrace"},
                                         {"again", "continue"},
                                         {"bt2", "backtrace"},
                                         {"kill", "kill"}});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_TRUE(has(t.section("continue"), "Breakpoint 1, Error_Handler ()")) << t.out;
  EXPECT_TRUE(has(t.section("bt"), "#0  Error_Handler ()")) << t.section("bt");
  EXPECT_TRUE(has(t.section("bt"), "SystemClock_Config ()")) << t.section("bt");
  EXPECT_TRUE(has(t.section("bt"), "main ()")) << t.section("bt");
  // The oscillator set-up and the clock switch to the PLL both fail: a second stop, again in
  // the clock set-up.
  EXPECT_TRUE(has(t.section("again"), "Breakpoint 1, Error_Handler ()")) << t.out;
  EXPECT_TRUE(has(t.section("bt2"), "SystemClock_Config ()")) << t.section("bt2");
}

}  // namespace
}  // namespace vboard::gdb
