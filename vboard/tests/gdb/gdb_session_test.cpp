// The session's answers to the remote protocol's packets, in-process on a board with a test
// image: what gdb 13 asks when it connects, registers, memory through the debug port,
// breakpoints, watchpoints, continue, step, Ctrl-C and the monitor commands.
#include "gdb_session.h"

#include <unicorn/unicorn.h>

#include "board_fixture.h"
#include "duration.h"
#include "rsp_packet.h"
#include "target_description.h"

namespace vboard::gdb {
namespace {

// A connection that records the console text and answers Ctrl-C after a number of polls.
struct FakeLink : SessionLink {
  std::string console;
  int polls = 0;
  int interrupt_after = -1;  // polls without Ctrl-C, then Ctrl-C; -1: never
  bool interrupt_requested() override {
    ++polls;
    return interrupt_after >= 0 && polls > interrupt_after;
  }
  void console_output(std::string_view text) override { console += text; }
};

class Session : public testing::Test {
 protected:
  explicit Session(const std::string &image = "debugger") : target(image), session(target.board) {}

  std::string ask(const std::string &packet) {
    const GdbSession::Reply reply = session.handle(packet, link);
    return reply.payload.value_or("<no reply>");
  }
  uint32_t pc() { return target.board.core_register(UC_ARM_REG_PC); }
  uint32_t code(const std::string &function) { return target.address(function) & ~1U; }
  static std::string hex(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
  }

  ImageBoard target;
  GdbSession session;
  FakeLink link;
};

TEST_F(Session, AnswersWhatGdbAsksOnConnectingAndLeavesTheRestEmpty) {
  const struct {
    const char *packet;
    const char *reply;
  } cases[] = {
      {"qSupported:multiprocess+;swbreak+;hwbreak+;qRelocInsn+;xmlRegisters=i386",
       "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;swbreak+;hwbreak+;"
       "vContSupported+"},
      {"vMustReplyEmpty", ""},
      {"!", "OK"},
      {"Hg0", "OK"},
      {"qTStatus", ""},
      {"qfThreadInfo", "m1"},
      {"qsThreadInfo", "l"},
      {"qAttached", "1"},
      {"qAttached:1", "1"},
      {"Hc-1", "OK"},
      {"qC", "QC1"},
      {"qOffsets", ""},
      {"qSymbol::", "OK"},
      {"vCont?", "vCont;c;C;s;S;r"},
      {"T1", "OK"},
      {"qFrobnicate", ""},
      {"vFrobnicate", ""},
      {"j", ""},
      {"", ""},
      {"\xff\xfe", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
  EXPECT_EQ(ask("?"), "T05thread:1;");
  const GdbSession::Reply no_ack = session.handle("QStartNoAckMode", link);
  EXPECT_EQ(no_ack.payload, "OK");
  EXPECT_EQ(no_ack.after, GdbSession::After::StartNoAck);
}

TEST_F(Session, GivesTheTargetDescriptionInChunksOfAnyLength) {
  std::string xml;
  for (uint32_t offset = 0;;) {
    char packet[64];
    std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%x,7f", offset);
    const std::string reply = ask(packet);
    ASSERT_FALSE(reply.empty());
    ASSERT_TRUE(reply[0] == 'm' || reply[0] == 'l') << reply;
    const auto data = unescape_binary(reply.substr(1));
    ASSERT_TRUE(data);
    xml += *data;
    offset += static_cast<uint32_t>(data->size());
    if (reply[0] == 'l') break;
  }
  EXPECT_EQ(xml, target_xml());
  // The description names the registers of the 'g' packet in its order, as an M-profile core.
  std::vector<std::string> names;
  const std::string tag = "<reg name=\"";
  for (size_t at = xml.find(tag); at != std::string::npos; at = xml.find(tag, at + 1)) {
    const size_t begin = at + tag.size();
    names.push_back(xml.substr(begin, xml.find('"', begin) - begin));
  }
  ASSERT_EQ(names.size(), kGdbRegisters.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], kGdbRegisters[i].name);
  EXPECT_NE(xml.find("org.gnu.gdb.arm.m-profile"), std::string::npos);
  EXPECT_NE(xml.find("org.gnu.gdb.arm.m-system"), std::string::npos);

  EXPECT_EQ(ask("qXfer:features:read:target.xml:100000,10"), "l");
  EXPECT_EQ(ask("qXfer:features:read:other.xml:0,10"), "E00");
  EXPECT_EQ(ask("qXfer:features:read:target.xml:zz"), "E01");
}

TEST_F(Session, ReadsAndWritesRegistersAsTheCoreHasThem) {
  target.board.run_for(kTicksPerMillisecond);
  const std::string g = ask("g");
  ASSERT_EQ(g.size(), kGdbRegisters.size() * 8);
  for (size_t i = 0; i < kGdbRegisters.size(); ++i) {
    EXPECT_EQ(g.substr(i * 8, 8),
              hex_le32(target.board.core_register(kGdbRegisters[i].uc_register)))
        << kGdbRegisters[i].name;
  }
  EXPECT_EQ(ask("P1=78563412"), "OK");
  EXPECT_EQ(target.board.core_register(UC_ARM_REG_R1), 0x12345678U);
  EXPECT_EQ(ask("p1"), "78563412");
  // xPSR: the flags change, the exception number and the Thumb bit stay the board's.
  const uint32_t xpsr = target.board.core_register(UC_ARM_REG_XPSR);
  EXPECT_EQ(ask("P10=" + hex_le32(0xF0000000U)), "OK");
  EXPECT_EQ(target.board.core_register(UC_ARM_REG_XPSR), 0xF0000000U | (xpsr & 0x07FFFFFFU));
  // G writes every register: the reply of g with r2 changed comes back so.
  std::string changed = ask("g");
  changed.replace(size_t{2} * 8, 8, hex_le32(0xCAFE0002U));
  EXPECT_EQ(ask("G" + changed), "OK");
  EXPECT_EQ(ask("g"), changed);
  for (const char *bad : {"p17", "pzz", "P1", "P1=12", "P40=00000000", "G0011"}) {
    EXPECT_EQ(ask(bad), "E01") << bad;
  }
  EXPECT_EQ(ask("G" + changed + "00000000"), "E01") << "more than the register set";
  EXPECT_EQ(ask("g"), changed);
}

TEST_F(Session, ReadsAndWritesMemoryThroughTheDebugPort) {
  target.board.run_for(kTicksPerMillisecond);
  const uint32_t sink = target.address("sink");
  EXPECT_EQ(ask("M" + hex(sink) + ",4:efbeadde"), "OK");
  EXPECT_EQ(target.word("sink"), 0xDEADBEEFU);
  EXPECT_EQ(ask("m" + hex(sink) + ",4"), "efbeadde");
  // Binary data with every byte that needs its escape.
  const std::string bytes = "#$}*";
  EXPECT_EQ(ask("X" + hex(sink) + ",4:" + escape_binary(bytes)), "OK");
  EXPECT_EQ(ask("m" + hex(sink) + ",4"), to_hex(bytes));
  EXPECT_EQ(ask("X" + hex(sink) + ",0:"), "OK");
  // A peripheral register answers through its model: SysTick's reload as the image set it.
  EXPECT_EQ(ask("me000e014,4"), hex_le32(1999));
  // A read that runs past the end of SRAM gets the bytes up to it; one where nothing
  // answers gets an error, as does a malformed one.
  EXPECT_EQ(ask("m20004ffc,8").size(), 8U);
  for (const char *bad : {"m30000000,4", "m", "mzz,4", "M20000000,4:00", "M20000000,1:zz",
                          "X20000000,2:}", "Mffffffff,2:0000"}) {
    EXPECT_EQ(ask(bad), "E01") << bad;
  }
}

TEST_F(Session, BreakpointsStopWithTheReasonTheClientTakes) {
  ask("qSupported:swbreak+;hwbreak+");
  const std::string tick = hex(code("count_tick"));
  const std::string blend = hex(code("blend"));
  EXPECT_EQ(ask("Z0," + tick + ",2"), "OK");
  std::string stop = ask("vCont;c");
  EXPECT_EQ(pc(), code("count_tick"));
  const auto reg = [&](int r) { return hex_le32(target.board.core_register(r)); };
  EXPECT_EQ(stop, "T050d:" + reg(UC_ARM_REG_SP) + ";0e:" + reg(UC_ARM_REG_LR) +
                      ";0f:" + reg(UC_ARM_REG_PC) + ";thread:1;swbreak:;");
  EXPECT_EQ(ask("?"), stop);
  // Continuing from the breakpoint runs on to its next hit.
  const uint32_t ticks = target.word("ticks");
  EXPECT_NE(ask("c").find("swbreak:;"), std::string::npos);
  EXPECT_EQ(pc(), code("count_tick"));
  EXPECT_EQ(target.word("ticks"), ticks + 1);

  EXPECT_EQ(ask("z0," + tick + ",2"), "OK");
  EXPECT_EQ(ask("Z1," + blend + ",2"), "OK");
  stop = ask("c");
  EXPECT_EQ(pc(), code("blend"));
  EXPECT_NE(stop.find("hwbreak:;"), std::string::npos) << stop;
  // A client that did not announce the reasons gets none.
  session.end_client();
  EXPECT_FALSE(target.board.has_breakpoint(code("blend")));
  ask("qSupported:multiprocess+");
  ask("Z0," + blend + ",2");
  stop = ask("c");
  EXPECT_EQ(pc(), code("blend"));
  EXPECT_EQ(stop.find("break"), std::string::npos) << stop;
  EXPECT_EQ(ask("Z0,zz,2"), "E01");
  EXPECT_EQ(ask("Z5,0,2"), "");
}

TEST_F(Session, WatchpointsReportTheirKindAndAddress) {
  const struct {
    char type;
    const char *symbol;
    const char *reason;
  } cases[] = {{'2', "passes", "watch:"}, {'3', "source", "rwatch:"}, {'4', "sink", "awatch:"}};
  for (const auto &c : cases) {
    const std::string where = hex(target.address(c.symbol));
    EXPECT_EQ(ask(std::string("Z") + c.type + "," + where + ",4"), "OK");
    const std::string stop = ask("vCont;c:1");
    EXPECT_NE(stop.find(std::string(c.reason) + where + ";"), std::string::npos) << stop;
    EXPECT_EQ(ask(std::string("z") + c.type + "," + where + ",4"), "OK");
  }
  EXPECT_EQ(ask("Z2,20000000,0"), "E01");
}

TEST_F(Session, StepsOneInstructionAndContinuesUntilCtrlC) {
  for (const char *step : {"s", "vCont;s:1;c", "vCont;s", "S05"}) {
    const uint64_t before = target.board.instructions();
    const std::string stop = ask(step);
    EXPECT_EQ(target.board.instructions(), before + 1) << step;
    EXPECT_EQ(stop.substr(0, 3), "T05") << step;
    EXPECT_NE(stop.find("0f:" + hex_le32(pc()) + ";"), std::string::npos) << stop;
  }
  // Without a breakpoint the board runs in slices until the client interrupts.
  link.polls = 0;
  link.interrupt_after = 5;
  const Ticks before = target.board.now();
  const std::string stop = ask("vCont;c");
  EXPECT_EQ(stop.substr(0, 3), "T02");
  EXPECT_EQ(link.polls, 6);
  EXPECT_EQ(target.board.now() - before, 6 * GdbSession::kRunSlice);
  EXPECT_EQ(ask("vCont;t"), "E01");
  EXPECT_EQ(ask("vCont;c:2"), "E01");  // no such thread
  EXPECT_EQ(ask("czz"), "E01");
  // 's ADDR' resumes at ADDR.
  ask("s" + hex(code("count_tick")));
  EXPECT_GT(pc(), code("count_tick"));
  EXPECT_LE(pc(), code("count_tick") + 4);
  // Every other form gdb steps with: a thread id as process.thread, a signal with a thread.
  for (const char *step : {"vCont;s:p1.1;c:p1.-1", "vCont;S05:1", "vCont;s:-1", "vCont;s:0"}) {
    const uint64_t before = target.board.instructions();
    EXPECT_EQ(ask(step).substr(0, 3), "T05") << step;
    EXPECT_EQ(target.board.instructions(), before + 1) << step;
  }
}

TEST_F(Session, MonitorCommandsResetPowerCycleAndTellTheTime) {
  const auto monitor = [&](const std::string &command) {
    link.console.clear();
    EXPECT_EQ(ask("qRcmd," + to_hex(command)), "OK") << command;
    return link.console;
  };
  target.board.run_for(3 * kTicksPerMillisecond);
  // 3 ms, or a little more when an IT block ran on past the end of the run.
  const Ticks now = target.board.now();
  ASSERT_LT(now - 3 * kTicksPerMillisecond, kTicksPerMicrosecond);
  EXPECT_EQ(monitor("time"), "virtual time " + format_clock(now) + " (" + format_seconds(now) +
                                 " s), core clock 8000000 Hz\nrtc not modelled\n");
  EXPECT_NE(monitor("help").find("power-cycle"), std::string::npos);
  EXPECT_NE(monitor("frobnicate").find("unknown monitor command 'frobnicate'"), std::string::npos);
  // What the client typed comes back escaped: no newline or escape sequence of its own.
  EXPECT_EQ(monitor("x\ny\x1b[2J"),
            "vboard: unknown monitor command 'x\\ny\\x1B[2J' (monitor help lists them)\n");

  const uint32_t reset_vector = code("Reset_Handler");
  for (const char *reset : {"reset halt", "reset", "reset run"}) {
    target.board.run_for(kTicksPerMillisecond);
    const uint32_t passes = target.word("passes");
    ASSERT_GT(passes, 0U);
    EXPECT_NE(monitor(reset).find("system reset"), std::string::npos) << reset;
    EXPECT_EQ(pc(), reset_vector) << reset;
    EXPECT_EQ(target.word("passes"), passes) << "RAM is kept over a system reset";
    EXPECT_EQ(ask("?"), "T05thread:1;");
  }
  monitor("power-cycle");
  EXPECT_EQ(pc(), reset_vector);
  EXPECT_EQ(target.word("passes"), 0U);
  // A debugger's write of CONTROL (unprivileged, on the process stack) does not outlive a
  // reset of either kind: the firmware runs on from its reset vector.
  uint32_t initial_sp = 0;
  target.board.debug_read(0, &initial_sp, 4);
  for (const char *reset : {"reset halt", "power-cycle"}) {
    EXPECT_EQ(ask("P16=" + hex_le32(3)), "OK");
    EXPECT_EQ(ask("p16"), hex_le32(3));
    monitor(reset);
    EXPECT_EQ(ask("p16"), hex_le32(0)) << reset;
    EXPECT_EQ(ask("p11"), hex_le32(initial_sp)) << reset << ": MSP from the vector table";
    target.board.run_for(10 * kTicksPerMillisecond);
    EXPECT_FALSE(target.board.stopped()) << target.board.stop_report().text;
  }
  EXPECT_EQ(ask("qRcmd,zz"), "E01");
}

// The file name of monitor coverage is its own word, and no NUL (which gdb's hex encoding
// lets through) cuts it short: the writer sees exactly the names that are files.
TEST_F(Session, MonitorCoverageTakesAFileNameAsItsOwnWord) {
  std::vector<std::string> written;
  session.set_coverage_writer([&](const std::string &path) {
    written.push_back(path);
    return "wrote " + path;
  });
  const auto monitor = [&](const std::string &command) {
    link.console.clear();
    EXPECT_EQ(ask("qRcmd," + to_hex(command)), "OK");
    return link.console;
  };
  EXPECT_EQ(monitor("coverageX"),
            "vboard: unknown monitor command 'coverageX' (monitor help lists them)\n");
  EXPECT_EQ(monitor("coverage"), "vboard: monitor coverage needs a FILE\n");
  EXPECT_EQ(monitor(std::string("coverage a.info\0b.info", 22)),
            "vboard: monitor coverage: a file name holds no NUL byte ('a.info\\x00b.info')\n");
  EXPECT_EQ(monitor("coverage  out.info"), "wrote out.info\n");
  EXPECT_EQ(monitor("coverage\tclear"), "coverage cleared\n");
  EXPECT_EQ(written, std::vector<std::string>{"out.info"});
}

TEST_F(Session, DetachAndKillEndTheClientOrTheServer) {
  EXPECT_EQ(session.handle("D", link).after, GdbSession::After::CloseClient);
  EXPECT_EQ(session.handle("D;1", link).payload, "OK");
  const GdbSession::Reply kill = session.handle("k", link);
  EXPECT_FALSE(kill.payload);
  EXPECT_EQ(kill.after, GdbSession::After::EndServer);
  EXPECT_EQ(session.handle("vKill;1", link).after, GdbSession::After::EndServer);
}

class SteppingImage : public Session {
 protected:
  SteppingImage() : Session("stepping") {}
  std::string range(const std::string &from, const std::string &to) {
    return "vCont;r" + hex(code(from)) + "," + hex(code(to)) + ":1";
  }
};

// A range step (gdb's `step` and `next`) goes on while the PC is in the range, stepping
// through the exceptions its instructions pend to their return, and stops at a breakpoint,
// in a handler too.
TEST_F(SteppingImage, RangeStepsThroughTheExceptionsItTakesAndStopsAtBreakpoints) {
  ask("qSupported:swbreak+");
  ASSERT_EQ(ask("Z0," + hex(code("pend_store")) + ",2"), "OK");
  ASSERT_EQ(ask("vCont;c").substr(0, 3), "T05");
  ASSERT_EQ(pc(), code("pend_store"));
  ask("z0," + hex(code("pend_store")) + ",2");
  // PendSV, then SVC, each run whole; the range ends before the store that pends TIM2.
  std::string stop = ask(range("pend_store", "irq_store"));
  EXPECT_EQ(stop.substr(0, 3), "T05");
  EXPECT_EQ(pc(), code("irq_store"));
  EXPECT_EQ(target.word("pendsv_runs"), 1U);
  EXPECT_EQ(target.word("svc_runs"), 1U);
  EXPECT_EQ(target.board.core_register(UC_ARM_REG_XPSR) & 0x1FFU, 0U);
  // TIM2's handler holds a breakpoint: the range step stops there.
  ask("Z0," + hex(code("tim2_return")) + ",2");
  stop = ask(range("irq_store", "it_start"));
  EXPECT_EQ(pc(), code("tim2_return"));
  EXPECT_NE(stop.find("swbreak:"), std::string::npos) << stop;
  ask("z0," + hex(code("tim2_return")) + ",2");
  // A range of the handler's last instruction: its exception return leaves it.
  stop = ask(range("tim2_return", "TIM2_IRQHandler"));  // an empty range: one step
  EXPECT_EQ(pc(), code("after_irq"));
  EXPECT_EQ(target.word("tim2_runs"), 1U);
  EXPECT_EQ(ask("vCont;rzz"), "E01");
  // A range the loop never leaves ends at Ctrl-C, asked between stretches of steps.
  link.polls = 0;
  link.interrupt_after = 2;
  EXPECT_EQ(ask("vCont;r0,ffffffff").substr(0, 3), "T02");
  EXPECT_EQ(link.polls, 3);
  EXPECT_GT(target.word("svc_runs"), 10U);
}

class StoppedBoard : public Session {
 protected:
  StoppedBoard() : Session("cli_fault") {}
};

TEST_F(StoppedBoard, ReportsTheFaultAndStaysThere) {
  const std::string stop = ask("c");
  EXPECT_EQ(stop.substr(0, 3), "T0b") << stop;
  EXPECT_NE(link.console.find("HardFault"), std::string::npos) << link.console;
  const uint32_t at = pc();
  EXPECT_EQ(ask("s").substr(0, 3), "T0b");
  EXPECT_EQ(pc(), at);
}

}  // namespace
}  // namespace vboard::gdb
