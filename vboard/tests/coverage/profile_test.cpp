// The board's profile: on a small image with every kind of call (images/profile_calls.s)
// the exact call graph and stacks, the costs that sum to the run, and callgrind_annotate
// reading what the writer wrote; on the real image, the tracking pass's cost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "board_fixture.h"
#include "chip.h"
#include "profile_writer.h"

namespace vboard {
namespace {

using Edges = std::map<std::pair<std::string, std::string>, std::pair<uint64_t, uint64_t>>;

std::string name_at(const ElfImage &image, uint32_t address) {
  return image.symbol_at(address).value_or("?");
}

// The call graph by names: (caller, callee) -> (calls, inclusive).
Edges named_edges(const ElfImage &image, const ProfileData &d) {
  Edges out;
  for (const auto &[key, e] : d.edges) {
    auto &slot = out[{name_at(image, key.first), name_at(image, key.second)}];
    slot.first += e.calls;
    slot.second += e.inclusive;
  }
  return out;
}

std::map<std::string, uint64_t> named_stacks(const ElfImage &image, const ProfileData &d) {
  std::map<std::string, uint64_t> out;
  for (const auto &[stack, n] : d.stacks) {
    std::string text;
    for (const uint32_t a : stack) text += (text.empty() ? "" : ";") + name_at(image, a);
    out[text] += n;
  }
  return out;
}

std::string run_tool(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

class ProfileCalls : public ::testing::TestWithParam<bool> {};

TEST_P(ProfileCalls, GivesTheExactTreeAndCostsThatSumToTheRun) {
  BoardOptions options;
  options.profile = true;
  options.counted_engine_only = GetParam();
  ImageBoard b("profile_calls", options);
  b.board.run_for(kTicksPerMillisecond);
  ASSERT_EQ(b.word("finished"), 1U);
  const BoardProfile p = *b.board.profile();
  EXPECT_EQ(p.calls.instructions, b.board.instructions());
  // The run is the one a board without the profile makes.
  BoardOptions plain_options;
  plain_options.counted_engine_only = GetParam();
  ImageBoard plain("profile_calls", plain_options);
  plain.board.run_for(kTicksPerMillisecond);
  EXPECT_EQ(snapshot(b.board), snapshot(plain.board));

  const Edges want = {
      {{"Reset_Handler", "main"}, {1, 45}},
      {{"main", "recurse"}, {1, 16}},
      {{"recurse", "recurse"}, {2, 14}},
      {{"main", "via_tail"}, {1, 4}},
      {{"via_tail", "tail_target"}, {1, 2}},
      {{"main", "outer"}, {1, 12}},
      {{"outer", "middle"}, {1, 9}},
      {{"middle", "inner"}, {1, 6}},
      {{"main", "leaf"}, {1, 2}},
      {{"PendSV_Handler", "handler_helper"}, {1, 2}},
  };
  EXPECT_EQ(named_edges(*b.image, p.calls), want);

  std::map<std::string, uint64_t> stacks = named_stacks(*b.image, p.calls);
  uint64_t sum = 0;
  for (const auto &[stack, n] : stacks) sum += n;
  EXPECT_EQ(sum, p.calls.instructions);
  const uint64_t reset_self = stacks["Reset_Handler"];
  EXPECT_EQ(reset_self, p.calls.instructions - 45 - 5);
  stacks.erase("Reset_Handler");
  const std::map<std::string, uint64_t> want_stacks = {
      {"Reset_Handler;main", 11},
      {"Reset_Handler;main;recurse", 6},
      {"Reset_Handler;main;recurse;recurse", 6},
      {"Reset_Handler;main;recurse;recurse;recurse", 4},
      {"Reset_Handler;main;via_tail", 2},
      {"Reset_Handler;main;via_tail;tail_target", 2},
      {"Reset_Handler;main;outer", 3},
      {"Reset_Handler;main;outer;middle", 3},
      {"Reset_Handler;main;outer;middle;inner", 6},
      {"Reset_Handler;main;leaf", 2},
      {"PendSV_Handler", 3},
      {"PendSV_Handler;handler_helper", 2},
  };
  EXPECT_EQ(stacks, want_stacks);

  // The self costs the writers give sum to the run, each by its own count.
  const std::string elf = std::string(VBOARD_IMAGE_DIR) + "/profile_calls.elf";
  for (const ProfileFormat format : {ProfileFormat::Callgrind, ProfileFormat::Folded}) {
    std::ostringstream out;
    std::string error;
    const auto written = write_profile(elf, p, format, SOURCE_ROOT, out, &error);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(written->self_total, p.calls.instructions);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ProfileCalls, ::testing::Values(false, true),
                         [](const auto &info) {
                           return info.param ? "interpreter" : "translator";
                         });

// The inclusive cost callgrind_annotate gives each function in `annotated` (its
// "--inclusive=yes" table), by name.
std::map<std::string, uint64_t> inclusive_of(const std::string &annotated) {
  std::map<std::string, uint64_t> out;
  std::istringstream in(annotated);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.rfind(':');
    const size_t paren = line.find('(');
    if (colon == std::string::npos || paren == std::string::npos) continue;
    std::string count = line.substr(0, paren);
    std::string digits;
    for (const char c : count) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.empty() || count.find_first_not_of(" ,0123456789") != std::string::npos) continue;
    out[line.substr(colon + 1)] = std::stoull(digits);
  }
  return out;
}

TEST(ProfileWriter, CallgrindAnnotateReadsTheCallGraph) {
  BoardOptions options;
  options.profile = true;
  ImageBoard b("profile_calls", options);
  b.board.run_for(kTicksPerMillisecond);
  const std::string elf = std::string(VBOARD_IMAGE_DIR) + "/profile_calls.elf";
  char path[] = "/tmp/vboard-profile-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path);
    std::string error;
    ASSERT_TRUE(
        write_profile(elf, *b.board.profile(), ProfileFormat::Callgrind, SOURCE_ROOT, out, &error))
        << error;
  }
  const std::string annotated =
      run_tool("callgrind_annotate --inclusive=yes --threshold=100 " + std::string(path) + " 2>&1");
  unlink(path);
  const auto inclusive = inclusive_of(annotated);
  const std::map<std::string, uint64_t> want = {
      {"main", 45}, {"outer", 12},         {"middle", 9},
      {"inner", 6}, {"via_tail", 4},       {"tail_target", 2},
      {"leaf", 2},  {"PendSV_Handler", 5}, {"handler_helper", 2},
  };
  for (const auto &[fn, n] : want) {
    ASSERT_TRUE(inclusive.count(fn) != 0) << fn << " not in:\n" << annotated;
    EXPECT_EQ(inclusive.at(fn), n) << fn;
  }
  EXPECT_EQ(inclusive.at("Reset_Handler"), b.board.instructions() - 5);
}

// The tracking pass of the real image: a pass of set_coordinate costs, by the profile, what
// the board counts for it (make bench's figure), the soft-float helpers lie below it, the
// interrupt handlers are roots, and the self costs sum to the run.
TEST(ProfileFirmware, ChargesTheTrackingPassAsTheBoardCountsIt) {
  std::string error;
  auto elf = ElfImage::load(VBOARD_FIRMWARE_ELF, &error);
  ASSERT_TRUE(elf) << error;
  BoardOptions options;
  options.profile = true;
  Board board(options);
  fit_chip(board);
  ASSERT_TRUE(board.load(*elf, &error)) << error;
  board.run_for(5 * kTicksPerSecond);
  const uint32_t set_coordinate = elf->symbol("set_coordinate")->value & ~1U;

  // One call, counted by the board and charged by the profile.
  board.clear_profile();
  const auto counted = board.call(set_coordinate | 1U, {}, 1'000'000);
  ASSERT_TRUE(counted);
  const BoardProfile one = *board.profile();
  std::ostringstream none;
  const auto written =
      write_profile(VBOARD_FIRMWARE_ELF, one, ProfileFormat::Callgrind, ".", none, &error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(written->self_total, *counted);
  // set_coordinate's inclusive cost as callgrind_annotate reads it, and the handlers that
  // interrupted it (their own roots), make up the count.
  char path[] = "/tmp/vboard-profile-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path);
    out << none.str();
  }
  const auto inclusive = inclusive_of(run_tool(
      "callgrind_annotate --inclusive=yes --threshold=100 " + std::string(path) + " 2>&1"));
  unlink(path);
  uint64_t handlers = 0;
  for (const auto &[stack, n] : named_stacks(*elf, one.calls)) {
    const std::string root = stack.substr(0, stack.find(';'));
    if (root.size() > 7 && root.compare(root.size() - 7, 7, "Handler") == 0 &&
        root != "Reset_Handler") {
      handlers += n;
    }
  }
  ASSERT_TRUE(inclusive.count("set_coordinate") != 0);
  EXPECT_EQ(inclusive.at("set_coordinate") + handlers, *counted);

  // The firmware's own passes over three seconds.
  board.clear_profile();
  board.run_for(3 * kTicksPerSecond);
  const BoardProfile p = *board.profile();
  uint64_t calls = 0, passes_cost = 0;
  for (const auto &[key, e] : p.calls.edges) {
    if (key.second != set_coordinate) continue;
    calls += e.calls;
    passes_cost += e.inclusive;
  }
  ASSERT_GT(calls, 0U);
  const double per_pass = static_cast<double>(passes_cost) / static_cast<double>(calls);
  EXPECT_NEAR(per_pass, static_cast<double>(*counted), 0.01 * static_cast<double>(*counted));
  const auto stacks = named_stacks(*elf, p.calls);
  bool soft_float_below = false, dma_root = false, systick_root = false;
  uint64_t sum = 0;
  for (const auto &[stack, n] : stacks) {
    sum += n;
    const bool in_pass = stack.find(";set_coordinate;") != std::string::npos;
    soft_float_below =
        soft_float_below || (in_pass && (stack.find("__mulsf3") != std::string::npos ||
                                         stack.find("__aeabi_fadd") != std::string::npos));
    dma_root = dma_root || stack.rfind("DMA1_Channel1_IRQHandler", 0) == 0;
    systick_root = systick_root || stack.rfind("SysTick_Handler", 0) == 0;
  }
  EXPECT_TRUE(soft_float_below);
  EXPECT_TRUE(dma_root);
  EXPECT_TRUE(systick_root);
  EXPECT_EQ(sum, p.calls.instructions);
  std::ostringstream out;
  const auto all =
      write_profile(VBOARD_FIRMWARE_ELF, p, ProfileFormat::Callgrind, ".", out, &error);
  ASSERT_TRUE(all) << error;
  EXPECT_EQ(all->self_total, p.calls.instructions);
}

// The firmware's profile over a stretch with interrupts arriving all along: on the
// translator (which reports calls and returns from translated code) the same as on the
// interpreter (which stops before each), call for call and instruction for instruction.
TEST(ProfileFirmware, IsTheSameOnTheTranslatorAsOnTheInterpreter) {
  std::string error;
  auto elf = ElfImage::load(VBOARD_FIRMWARE_ELF, &error);
  ASSERT_TRUE(elf) << error;
  auto profile_on = [&](bool interpreter) {
    BoardOptions options;
    options.profile = true;
    options.counted_engine_only = interpreter;
    Board board(options);
    fit_chip(board);
    EXPECT_TRUE(board.load(*elf, &error)) << error;
    board.run_for(kTicksPerSecond + kTicksPerSecond / 3);
    return *board.profile();
  };
  const BoardProfile translated = profile_on(false);
  const BoardProfile interpreted = profile_on(true);
  ASSERT_GT(translated.calls.edges.size(), 10U);
  EXPECT_EQ(translated.calls.instructions, interpreted.calls.instructions);
  EXPECT_EQ(translated.calls.stacks, interpreted.calls.stacks);
  EXPECT_EQ(translated.hits, interpreted.hits);
  ASSERT_EQ(translated.calls.edges.size(), interpreted.calls.edges.size());
  for (const auto &[key, e] : translated.calls.edges) {
    ASSERT_TRUE(interpreted.calls.edges.count(key) != 0) << std::hex << key.first;
    const ProfileEdge &other = interpreted.calls.edges.at(key);
    EXPECT_EQ(e.calls, other.calls) << std::hex << key.first << " -> " << key.second;
    EXPECT_EQ(e.inclusive, other.inclusive) << std::hex << key.first << " -> " << key.second;
  }
}

}  // namespace
}  // namespace vboard
