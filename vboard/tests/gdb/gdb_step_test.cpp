// Debian's gdb-multiarch stepping on `vboard gdb`: `stepi` is the board's single step (sent
// as vCont;s, no breakpoint planted at the next PC), which takes the exception its
// instruction pends and follows exception returns as the chip's halting step does; `step`,
// `next` and `finish` keep to the source lines, and a run with them ends where and when a
// run without them does. On the stepping test image (tests/images/stepping.cpp).
#include <cstdio>

#include "elf_image.h"
#include "gdb_batch.h"
#include "server_process.h"

namespace vboard::gdb {
namespace {

const std::string kImage = std::string(VBOARD_IMAGE_DIR) + "/stepping.elf";

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// "= 0x..." as gdb prints the address of `symbol` (print/x).
std::string printed_address(const std::string &symbol) {
  std::string error;
  const auto image = ElfImage::load(kImage, &error);
  const auto s = image ? image->symbol(symbol) : std::nullopt;
  char text[24];
  std::snprintf(text, sizeof text, "= 0x%x\n", s ? s->value & ~1U : 0);
  return text;
}

// What gdb printed after the "=" of a print ("$3 = 5": "= 5").
std::string printed_value(const std::string &section) {
  const size_t at = section.find('=');
  return at == std::string::npos ? section : section.substr(at);
}

// Where gdb finds the image's source lines.
const std::string kSources = "directory " VBOARD_SOURCE_DIR;

const std::vector<std::vector<std::string>> kEngines = {{}, {"--engine", "unicorn"}};

TEST(GdbStepi, StepsOnTheTargetIntoPendedHandlersAndOutOfExceptionReturns) {
  const struct {
    const char *from;
    const char *to;
    const char *exception;  // IPSR after the step
  } cases[] = {
      {"pend_store", "PendSV_Handler", "14"},  // a store to the ICSR pends PendSV
      {"pendsv_return", "after_pend", "0"},    // BX LR
      {"svc_call", "SVC_Handler", "11"},      {"svc_return", "after_svc", "0"},  // POP {r4, pc}
      {"irq_store", "TIM2_IRQHandler", "44"},  // a store to the NVIC pends TIM2
      {"tim2_return", "after_irq", "0"},       // LDR pc, [sp], #8
      {"it_start", "after_it", "0"},           // an IT instruction runs with its block
  };
  for (const auto &engine : kEngines) {
    SCOPED_TRACE(engine.empty() ? "own engine" : "Unicorn");
    GdbServerProcess server(kImage, engine);
    ASSERT_GT(server.port(), 0) << server.process().err();
    std::vector<std::pair<std::string, std::string>> steps;
    for (const auto &c : cases) {
      const std::string at = c.from;
      steps.insert(steps.end(), {{at + ":break", std::string("tbreak *") + c.from},
                                 {at + ":continue", "continue"},
                                 {at + ":debug", "set debug remote 1"},
                                 {at + ":stepi", "stepi"},
                                 {at + ":quiet", "set debug remote 0"},
                                 {at + ":pc", "print/x $pc"},
                                 {at + ":ipsr", "print $xpsr & 0x1ff"}});
    }
    steps.insert(steps.end(), {{"runs", "print pendsv_runs * 100 + svc_runs * 10 + tim2_runs"},
                               {"kill", "kill"}});
    const GdbTranscript t = run_gdb_batch(server.port(), kImage, steps);
    EXPECT_EQ(t.exit_code, 0) << t.out;
    for (const auto &c : cases) {
      SCOPED_TRACE(c.from);
      const std::string at = c.from;
      const std::string stepi = t.section(at + ":stepi");
      EXPECT_TRUE(has(stepi, "$vCont;s")) << stepi;
      EXPECT_FALSE(has(stepi, "$vCont;c")) << stepi;
      EXPECT_FALSE(has(stepi, "$Z0,")) << stepi;
      EXPECT_TRUE(has(t.section(at + ":pc"), printed_address(c.to))) << t.section(at + ":pc");
      EXPECT_TRUE(has(t.section(at + ":ipsr"), std::string("= ") + c.exception + "\n"))
          << t.section(at + ":ipsr");
    }
    // Each handler ran once, after the step that entered it.
    EXPECT_TRUE(has(t.section("runs"), "= 111\n")) << t.section("runs");
  }
}

// `step`, `next` and `finish` (from a call and from a handler); and `monitor time` and the
// PC at the second stop in add_twice, after `finish`, `next`s over a line that pends three
// exceptions and a `step` into the call, as after two `continue`s.
TEST(GdbStepping, StepNextAndFinishKeepToTheLinesAndEndWhereARunEnds) {
  GdbServerProcess stepped_server(kImage);
  ASSERT_GT(stepped_server.port(), 0) << stepped_server.process().err();
  const GdbTranscript stepped = run_gdb_batch(stepped_server.port(), kImage,
                                              {{"sources", kSources},
                                               {"break", "break add_twice"},
                                               {"first", "continue"},
                                               {"delete", "delete"},
                                               {"finish", "finish"},
                                               {"next1", "next"},
                                               {"next2", "next"},
                                               {"next3", "next"},
                                               {"step", "step"},
                                               {"time", "monitor time"},
                                               {"pc", "print $pc"},
                                               {"runs", "print pendsv_runs + svc_runs"},
                                               {"svc", "break SVC_Handler"},
                                               {"in_svc", "continue"},
                                               {"out", "finish"},
                                               {"after_svc", "print/x $pc"},
                                               {"delete2", "delete"},
                                               {"next4", "next"},
                                               {"next5", "next"},
                                               {"over_call", "next"},
                                               {"total", "print total"},
                                               {"kill", "kill"}});
  EXPECT_EQ(stepped.exit_code, 0) << stepped.out;
  EXPECT_TRUE(has(stepped.section("first"), "Breakpoint 1, add_twice (x=x@entry=0)"))
      << stepped.out;
  EXPECT_TRUE(has(stepped.section("finish"), " in main () at ")) << stepped.section("finish");
  EXPECT_TRUE(has(stepped.section("finish"), "Value returned is $1 = 1"))
      << stepped.section("finish");
  // The rest of the line of the call, then the line of assembly that pends PendSV, calls SVC
  // and pends TIM2, stepped over whole, then the loop's next pass.
  const struct {
    const char *next;
    const char *line;
  } lines[] = {{"next1", "__asm volatile("},
               {"next2", "for (uint32_t i = 0;; ++i) {"},
               {"next3", "total = total + add_twice(i);"}};
  for (const auto &l : lines) {
    EXPECT_TRUE(has(stepped.section(l.next), l.line)) << stepped.section(l.next);
    EXPECT_FALSE(has(stepped.section(l.next), "Handler")) << stepped.section(l.next);
  }
  EXPECT_TRUE(has(stepped.section("step"), "add_twice (x=x@entry=1) at "))
      << stepped.section("step");
  EXPECT_TRUE(has(stepped.section("runs"), "= 2\n")) << stepped.section("runs");
  // `finish` from a handler returns through its exception frame.
  EXPECT_TRUE(has(stepped.section("in_svc"), "SVC_Handler () at ")) << stepped.section("in_svc");
  EXPECT_TRUE(has(stepped.section("out"), " in main () at ")) << stepped.section("out");
  EXPECT_TRUE(has(stepped.section("after_svc"), printed_address("after_svc")))
      << stepped.section("after_svc");
  // `next` over the line of the call: add_twice(2) runs whole (1 + 3 + 5 summed).
  EXPECT_TRUE(has(stepped.section("next5"), "total = total + add_twice(i);"))
      << stepped.section("next5");
  EXPECT_TRUE(has(stepped.section("over_call"), "__asm volatile(")) << stepped.section("over_call");
  EXPECT_FALSE(has(stepped.section("over_call"), "add_twice (")) << stepped.section("over_call");
  EXPECT_TRUE(has(stepped.section("total"), "= 9\n")) << stepped.section("total");

  GdbServerProcess run_server(kImage);
  ASSERT_GT(run_server.port(), 0) << run_server.process().err();
  const GdbTranscript run = run_gdb_batch(run_server.port(), kImage,
                                          {{"break", "break add_twice"},
                                           {"first", "continue"},
                                           {"second", "continue"},
                                           {"time", "monitor time"},
                                           {"pc", "print $pc"},
                                           {"kill", "kill"}});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(has(run.section("second"), "add_twice (x=x@entry=1)")) << run.section("second");
  EXPECT_TRUE(has(run.section("time"), "virtual time ")) << run.section("time");
  EXPECT_EQ(stepped.section("time"), run.section("time"));
  EXPECT_EQ(printed_value(stepped.section("pc")), printed_value(run.section("pc")));
}

}  // namespace
}  // namespace vboard::gdb
