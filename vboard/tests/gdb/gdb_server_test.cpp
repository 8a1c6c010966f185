// The built `vboard gdb` over raw sockets: acknowledgements, bad and hostile input, one client
// at a time, clients that leave in the middle, Ctrl-C, detach and kill.
#include <random>

#include "elf_image.h"
#include "rsp_packet.h"
#include "server_process.h"

namespace vboard::gdb {
namespace {

class Server : public testing::Test {
 protected:
  Server() : server(DEBUGGER_ELF) {}
  void SetUp() override { ASSERT_GT(server.port(), 0) << server.process().err(); }
  // Every test but the one that kills it leaves the server running: nothing crashed it.
  void TearDown() override {
    if (expect_running) {
      EXPECT_TRUE(server.process().running()) << server.process().err();
    }
  }

  static auto holds(const std::string &text) {
    return [text](const std::string &in) { return in.find(text) != std::string::npos; };
  }

  GdbServerProcess server;
  bool expect_running = true;
};

TEST_F(Server, AcknowledgesRejectsBadChecksumsResendsAndStopsAcknowledging) {
  RawClient c(server.port());
  ASSERT_TRUE(c.connected());
  c.send_packet("qC");
  ASSERT_TRUE(c.read_until(holds("+" + frame_packet("QC1")))) << c.received();
  c.received().clear();
  c.send_bytes("$qC#00");
  ASSERT_TRUE(c.read_until(holds("-"))) << c.received();
  c.received().clear();
  c.send_bytes("-");  // the client lost the last reply: it comes again
  ASSERT_TRUE(c.read_until(holds(frame_packet("QC1")))) << c.received();
  c.received().clear();
  c.send_packet("QStartNoAckMode");
  ASSERT_TRUE(c.read_until(holds("+" + frame_packet("OK")))) << c.received();
  c.received().clear();
  c.send_packet("qC");
  ASSERT_TRUE(c.read_until(holds(frame_packet("QC1"))));
  EXPECT_EQ(c.received(), frame_packet("QC1"));
}

TEST_F(Server, SurvivesLineNoiseBrokenPacketsAndRandomCommands) {
  RawClient c(server.port());
  std::mt19937 random(20180731);
  const auto random_bytes = [&](size_t n, const std::string &without) {
    std::string bytes;
    while (bytes.size() < n) {
      const char b = static_cast<char>(random() & 0xFF);
      if (without.find(b) == std::string::npos) bytes += b;
    }
    return bytes;
  };
  // Noise between packets (no '$', so no packet starts) is ignored.
  c.send_bytes(random_bytes(20000, std::string("$-", 2)));
  EXPECT_EQ(c.ask("qC"), "QC1");
  // A packet of noise with a checksum that is wrong or no hex gets '-'.
  c.received().clear();
  c.send_bytes("$" + random_bytes(3000, "$#") + "#zz");
  ASSERT_TRUE(c.read_until(holds("-")));
  // Commands of every kind that leaves the connection up, with random arguments: each gets
  // a reply (data, OK, an error or the empty reply).
  const std::string kinds = "mMXZzpPgGqQHT?jx";
  for (int i = 0; i < 300; ++i) {
    const std::string packet =
        std::string(1, kinds[random() % kinds.size()]) + random_bytes(random() % 40, "$#");
    c.send_packet(packet);
    ASSERT_TRUE(c.next_packet()) << "no reply to packet " << i;
  }
  EXPECT_EQ(c.ask("qC"), "QC1");
}

TEST_F(Server, ClosesOnAnOversizedPacketAndServesTheNextClient) {
  {
    RawClient c(server.port());
    c.send_bytes("$" + std::string(size_t{64} * 1024, 'a'));
    EXPECT_TRUE(c.closed_by_server());
  }
  RawClient next(server.port());
  EXPECT_EQ(next.ask("qC"), "QC1");
}

// A second client gets the reason as the reply to its first packet (gdb prints an E.text
// reply), or within half a second when it sends none, and a clean close after it.
TEST_F(Server, RefusesASecondClientWithTheReasonAndServesTheFirstOnEvenWhileRunning) {
  RawClient first(server.port());
  ASSERT_EQ(first.ask("qC"), "QC1");
  const auto refused = [&](bool asks) {
    RawClient second(server.port());
    EXPECT_TRUE(second.connected());
    if (asks) second.send_bytes("+$qSupported:swbreak+#ed");
    const auto reply = second.next_packet();
    EXPECT_TRUE(second.closed_by_server());
    return reply.value_or("<none>");
  };
  const std::string reason = "E.another debugger is attached to this board (one client at a time)";
  EXPECT_EQ(refused(true), reason);
  EXPECT_EQ(refused(false), reason);
  EXPECT_EQ(first.ask("qC"), "QC1");
  // While the board runs (no breakpoint: until Ctrl-C), a newcomer is refused too.
  first.send_packet("vCont;c");
  EXPECT_EQ(refused(true), reason);
  first.send_bytes("\x03");
  const auto stop = first.next_packet();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->substr(0, 3), "T02");
  EXPECT_EQ(first.ask("qC"), "QC1");
}

// An interrupt in the same segment as the continue (the bytes wait in the server's buffer
// while the run polls the socket) stops the run.
TEST_F(Server, AnInterruptRightBehindTheContinueStopsIt) {
  for (const char *resume : {"$c#63\x03", "$vCont;c#a8\x03"}) {
    RawClient c(server.port());
    c.send_bytes(std::string("+") + resume);
    const auto stop = c.next_packet(milliseconds(5000));
    ASSERT_TRUE(stop) << resume << ": the board ran on";
    EXPECT_EQ(stop->substr(0, 3), "T02") << resume;
    EXPECT_EQ(c.ask("D"), "OK");
    EXPECT_TRUE(c.closed_by_server());
  }
}

// While the board runs, a client may send an interrupt; one that floods packets instead is
// closed after a few, and the next client is served at once.
TEST_F(Server, AClientFloodingPacketsWhileTheBoardRunsIsClosed) {
  {
    RawClient c(server.port());
    ASSERT_EQ(c.ask("QStartNoAckMode"), "OK");
    c.send_packet("c");
    std::string flood;
    for (int i = 0; i < 100; ++i) flood += "$?#3f";
    c.send_bytes(flood);
    EXPECT_TRUE(c.closed_by_server(milliseconds(5000)));
    EXPECT_EQ(c.received(), "") << "no stop reply, no answers to the backlog";
  }
  RawClient next(server.port());
  EXPECT_EQ(next.ask("qC"), "QC1");
}

// In no-ack mode a packet with a bad checksum cannot be asked for again: the connection is
// closed instead of leaving the client waiting for a reply, halted or running.
TEST_F(Server, ABadChecksumInNoAckModeClosesTheConnection) {
  for (const bool running : {false, true}) {
    RawClient c(server.port());
    ASSERT_EQ(c.ask("QStartNoAckMode"), "OK");
    if (running) c.send_packet("c");
    c.send_bytes("$qC#00");
    EXPECT_TRUE(c.closed_by_server(milliseconds(5000))) << running;
  }
  RawClient next(server.port());
  EXPECT_EQ(next.ask("qC"), "QC1");
}

TEST_F(Server, AClientThatLeavesMidPacketLeavesTheBoardAsItWasWithoutItsBreakpoints) {
  std::string error;
  const auto image = ElfImage::load(DEBUGGER_ELF, &error);
  ASSERT_TRUE(image) << error;
  char breakpoint[32];
  std::snprintf(breakpoint, sizeof breakpoint, "Z0,%x,2", image->symbol("count_tick")->value & ~1U);
  std::optional<std::string> pc_after_steps;
  {
    RawClient c(server.port());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.ask("s"));
    pc_after_steps = c.ask("p0f");
    ASSERT_EQ(c.ask(breakpoint), "OK");  // in the SysTick handler: it must go with the client
    c.send_bytes("$m2000");
  }
  RawClient c(server.port());
  EXPECT_EQ(c.ask("p0f"), pc_after_steps);
  c.send_packet("c");
  EXPECT_FALSE(c.next_packet(milliseconds(200))) << "the board stopped at a breakpoint";
  c.send_bytes("\x03");
  const auto stop = c.next_packet();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->substr(0, 3), "T02");
}

TEST_F(Server, DetachLetsTheNextClientInAndKillEndsTheServer) {
  {
    RawClient c(server.port());
    EXPECT_EQ(c.ask("D"), "OK");
    EXPECT_TRUE(c.closed_by_server());
  }
  RawClient c(server.port());
  EXPECT_EQ(c.ask("qC"), "QC1");
  c.send_packet("k");
  expect_running = false;
  EXPECT_TRUE(c.closed_by_server());
  EXPECT_EQ(server.process().wait(milliseconds(10000)), 0);
}

TEST(ServerCommand, TellsWhatIsWrongWithItsCommandLine) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {{"gdb"}, 2, "missing FIRMWARE.elf"},
      {{"gdb", DEBUGGER_ELF, "--port", "70000"}, 2, "--port '70000' is no TCP port"},
      {{"gdb", DEBUGGER_ELF, "--speed"}, 2, "unknown option '--speed'"},
      {{"gdb", DEBUGGER_ELF, "--adc", "1=5000"},
       2,
       "ADC counts 5000 for channel 1 are out of range"},
      {{"gdb", DEBUGGER_ELF, "--backup-domain", "old"}, 2, "neither fresh nor foreign-rtc"},
      {{"gdb", DEBUGGER_ELF, "--adc-csv", "/nonexistent.csv"}, 2, "--adc-csv: /nonexistent.csv"},
      {{"gdb", "/nonexistent/fw.elf"}, 1, "/nonexistent/fw.elf: cannot open"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> words = {VBOARD_BIN};
    words.insert(words.end(), c.args.begin(), c.args.end());
    ChildProcess p(words, "usage");
    EXPECT_EQ(p.wait(milliseconds(10000)), c.exit_code) << c.message;
    EXPECT_NE(p.err().find(c.message), std::string::npos) << p.err();
  }
  ChildProcess main_help({VBOARD_BIN, "--help"}, "main_help");
  EXPECT_EQ(main_help.wait(milliseconds(10000)), 0);
  EXPECT_NE(main_help.out().find("gdb FIRMWARE.elf"), std::string::npos) << main_help.out();
  ChildProcess help({VBOARD_BIN, "gdb", "--help"}, "help");
  EXPECT_EQ(help.wait(milliseconds(10000)), 0);
  for (const char *word : {"--port", "--adc-csv", "--lse-start", "--backup-domain", "monitor"}) {
    EXPECT_NE(help.out().find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace vboard::gdb
