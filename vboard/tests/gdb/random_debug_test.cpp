// Long random sequences of breakpoints, watchpoints, deletes, steps, continues and resets,
// sent over the remote protocol to `vboard gdb` on the real firmware image, each answer
// checked against a reference: the same packets handled in-process by a session on a board
// of the same image that runs every instruction on the counted engine. The server must live
// through all of it, and every stop (PC, SP, LR, reason) and the registers after it must be
// where the reference's are.
#include <elf.h>
#include <unicorn/unicorn.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <set>

#include "board.h"
#include "chip.h"
#include "elf_image.h"
#include "gdb_session.h"
#include "rsp_packet.h"
#include "server_process.h"

namespace vboard::gdb {
namespace {

// Never interrupts: the reference's continues stop at a breakpoint or a watchpoint. A
// continue that ran this long without one is a fault of the test's sequence.
struct ReferenceLink : SessionLink {
  int polls = 0;
  bool interrupt_requested() override { return ++polls > 200000; }
  void console_output(std::string_view) override {}
};

std::string hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

class RandomDebugging : public testing::TestWithParam<uint32_t> {
 protected:
  RandomDebugging() {
    std::string error;
    auto elf = ElfImage::load(VBOARD_FIRMWARE_ELF, &error);
    if (!elf) throw std::runtime_error(error);
    image_ = std::make_unique<ElfImage>(std::move(*elf));
    BoardOptions options;
    options.counted_engine_only = true;
    reference_ = std::make_unique<Board>(options);
    if (!reference_->load(*image_, &error)) throw std::runtime_error(error);
    chip_ = fit_chip(*reference_);
    session_ = std::make_unique<GdbSession>(*reference_, chip_.rtc);
    session_->begin_client();
    for (const ElfSymbol &s : image_->symbols()) {
      if (s.size == 0) continue;
      if (s.type == STT_FUNC) functions_.push_back(s.value & ~1U);
      if (s.type == STT_OBJECT && s.value >= 0x20000000U && s.size <= 8) {
        globals_.push_back({s.value, s.size});
      }
    }
    for (const char *name : {"SysTick_Handler", "DMA1_Channel1_IRQHandler"}) {
      frequent_.push_back(image_->symbol(name)->value & ~1U);
    }
  }

  // The packet to both; their answers must agree.
  void both(RawClient &client, const std::string &packet, const std::string &what) {
    const auto served = client.ask(packet);
    ASSERT_TRUE(served) << what << ": the server gave no answer to " << packet;
    const std::string expected = session_->handle(packet, link_).payload.value_or("");
    ASSERT_EQ(*served, expected) << what << ": " << packet;
    if (packet == "c") ++(expected.find("watch:") != std::string::npos ? watch_stops_ : stops_);
  }

  // A continue needs something that stops it: a breakpoint in a handler that runs often, if
  // none is set.
  void keep_stopping(RawClient &client, std::set<uint32_t> &breakpoints, const std::string &at) {
    link_.polls = 0;
    for (const uint32_t f : frequent_) {
      if (breakpoints.count(f) != 0) return;
    }
    const uint32_t f = frequent_[static_cast<size_t>(breakpoints.size()) % frequent_.size()];
    breakpoints.insert(f);
    both(client, "Z0," + hex(f) + ",2", at);
  }

  std::unique_ptr<ElfImage> image_;
  std::unique_ptr<Board> reference_;
  Chip chip_;
  std::unique_ptr<GdbSession> session_;
  ReferenceLink link_;
  std::vector<uint32_t> functions_;
  std::vector<std::pair<uint32_t, uint32_t>> globals_;  // address, size
  std::vector<uint32_t> frequent_;                      // entered every few milliseconds
  int stops_ = 0;
  int watch_stops_ = 0;
};

TEST_P(RandomDebugging, ServerLivesAndStopsWhereTheReferenceDoes) {
  GdbServerProcess server(VBOARD_FIRMWARE_ELF);
  ASSERT_GT(server.port(), 0) << server.process().err();
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  ASSERT_EQ(client.ask("QStartNoAckMode"), "OK");
  session_->handle("QStartNoAckMode", link_);

  std::mt19937 random(GetParam());
  const auto pick = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  std::set<uint32_t> breakpoints;
  std::set<std::pair<uint32_t, uint32_t>> watchpoints;
  constexpr int kOperations = 400;
  for (int i = 0; i < kOperations; ++i) {
    const std::string at =
        "operation " + std::to_string(i) + " (seed " + std::to_string(GetParam()) + ")";
    switch (pick(10)) {
      case 0:
      case 1: {
        const uint32_t a = functions_[pick(functions_.size())];
        breakpoints.insert(a);
        both(client, "Z0," + hex(a) + ",2", at);
        break;
      }
      case 2:
        if (!breakpoints.empty()) {
          auto it = breakpoints.begin();
          std::advance(it, static_cast<long>(pick(breakpoints.size())));
          both(client, "z0," + hex(*it) + ",2", at);
          breakpoints.erase(it);
        }
        break;
      case 3: {
        const auto [a, n] = globals_[pick(globals_.size())];
        watchpoints.insert({a, n});
        both(client, "Z2," + hex(a) + "," + hex(n), at);
        break;
      }
      case 4:
        if (!watchpoints.empty()) {
          auto it = watchpoints.begin();
          std::advance(it, static_cast<long>(pick(watchpoints.size())));
          both(client, "z2," + hex(it->first) + "," + hex(it->second), at);
          watchpoints.erase(it);
        }
        break;
      case 5:
        for (int s = 0; s < 3; ++s) both(client, "s", at + " step");
        break;
      case 6:
        keep_stopping(client, breakpoints, at);
        if (HasFatalFailure()) return;
        both(client, "c", at + " continue");
        ASSERT_LE(link_.polls, 200000) << at << ": the reference's continue did not stop";
        break;
      case 9:
        // What gdb does on each watchpoint hit, and after: its watchpoints out, a breakpoint
        // after the instruction at the PC, continue, that breakpoint out, the watchpoints in
        // again, continue.
        keep_stopping(client, breakpoints, at);
        for (size_t round = pick(20) + 1; round > 0 && !HasFatalFailure(); --round) {
          for (const auto &[a, n] : watchpoints) both(client, "z2," + hex(a) + "," + hex(n), at);
          const uint32_t pc = reference_->core_register(UC_ARM_REG_PC);
          uint16_t halfword = 0;
          reference_->debug_read(pc, &halfword, 2);
          const uint32_t next = pc + ((halfword >> 11) >= 0x1D ? 4 : 2);
          const bool own = breakpoints.count(next) == 0;
          if (own) both(client, "Z0," + hex(next) + ",2", at);
          both(client, "c", at + " continue to the next instruction");
          if (own) both(client, "z0," + hex(next) + ",2", at);
          for (const auto &[a, n] : watchpoints) both(client, "Z2," + hex(a) + "," + hex(n), at);
          both(client, "c", at + " continue");
        }
        break;
      case 7: {
        const char *commands[] = {"reset halt", "power-cycle", "reset"};
        both(client, "qRcmd," + to_hex(commands[pick(3)]), at);
        break;
      }
      case 8:
        if (pick(4) == 0) {  // delete: everything goes
          for (const uint32_t a : breakpoints) both(client, "z0," + hex(a) + ",2", at);
          for (const auto &[a, n] : watchpoints) both(client, "z2," + hex(a) + "," + hex(n), at);
          breakpoints.clear();
          watchpoints.clear();
        }
        break;
    }
    if (HasFatalFailure()) return;
    both(client, "g", at + " registers");
    if (HasFatalFailure()) return;
  }
  std::cout << "continues that stopped at a breakpoint: " << stops_
            << ", at a watchpoint: " << watch_stops_ << "\n";
  EXPECT_GT(stops_ + watch_stops_, kOperations / 20);
  EXPECT_EQ(client.ask("vKill"), "OK");
  EXPECT_EQ(server.process().wait(milliseconds(10000)), 0) << server.process().err();
}

// What gdb does at every hit of `watch motor_rad_1` (which the firmware rewrites on every
// pass): the watchpoint out, a breakpoint after the instruction, continue, the breakpoint out,
// the watchpoint in, continue. Thousands of rounds of it once crashed the server (every
// insert and remove made Unicorn translate all code again, until its code buffer overflowed)
// and grew it by a gigabyte on the way.
TEST(GdbsWatchpointRounds, LeaveTheServerAliveInBoundedMemoryAndStopAtEveryWrite) {
  // Under AddressSanitizer freed memory waits in a quarantine of 256 MB before it is used
  // again, which would look like growth: the server gets a small one.
  const char *asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=8";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
  GdbServerProcess server(VBOARD_FIRMWARE_ELF);
  ASSERT_GT(server.port(), 0) << server.process().err();
  RawClient c(server.port());
  ASSERT_EQ(c.ask("QStartNoAckMode"), "OK");
  std::string error;
  const auto image = ElfImage::load(VBOARD_FIRMWARE_ELF, &error);
  ASSERT_TRUE(image) << error;
  const std::string watch = hex(image->symbol("motor_rad_1")->value) + ",4";
  const std::string handler = hex(image->symbol("DMA1_Channel1_IRQHandler")->value & ~1U) + ",2";
  ASSERT_EQ(c.ask("Z0," + handler), "OK");
  ASSERT_EQ(c.ask("vCont;c").value_or("").substr(0, 3), "T05");
  ASSERT_EQ(c.ask("z0," + handler), "OK");
  ASSERT_EQ(c.ask("Z2," + watch), "OK");
  long resident_after_warm_up = 0;
  constexpr int kRounds = 6000;
  for (int round = 0; round < kRounds; ++round) {
    const auto stop = c.ask("vCont;c");
    ASSERT_TRUE(stop) << "round " << round << ": " << server.process().err();
    ASSERT_NE(stop->find("watch:" + watch.substr(0, watch.find(','))), std::string::npos)
        << "round " << round << ": " << *stop;
    ASSERT_EQ(c.ask("z2," + watch), "OK");
    const size_t at = stop->find("0f:");
    ASSERT_NE(at, std::string::npos) << *stop;
    const auto pc = parse_hex_le32(stop->substr(at + 3, 8));
    ASSERT_TRUE(pc) << *stop;
    const auto code = c.ask("m" + hex(*pc) + ",2");
    ASSERT_TRUE(code && code->size() == 4) << *stop;
    const uint32_t halfword = *parse_hex32(code->substr(2, 2) + code->substr(0, 2));
    const std::string next = hex(*pc + ((halfword >> 11) >= 0x1D ? 4 : 2)) + ",3";
    ASSERT_EQ(c.ask("Z0," + next), "OK");
    ASSERT_TRUE(c.ask("vCont;c"));
    ASSERT_EQ(c.ask("z0," + next), "OK");
    ASSERT_EQ(c.ask("Z2," + watch), "OK");
    if (round == 500) resident_after_warm_up = server.process().resident_kb();
  }
  const long growth = server.process().resident_kb() - resident_after_warm_up;
  std::cout << "server memory over " << kRounds - 500 << " rounds: " << growth << " KB more\n";
  EXPECT_LT(growth, 64 * 1024);
  EXPECT_EQ(c.ask("vKill"), "OK");
  EXPECT_EQ(server.process().wait(milliseconds(10000)), 0) << server.process().err();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomDebugging, testing::Values(1U, 2U, 3U));

}  // namespace
}  // namespace vboard::gdb
