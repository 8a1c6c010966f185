// The reference interpreter against Unicorn on random Thumb-2 streams: registers, flags, the
// special registers, RAM and the number of instructions run must agree. Streams whose memory
// accesses leave the mapped RAM are run up to the fault on our side only and counted; the
// test needs most streams to run through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "flat_bus.h"
#include "interpreter.h"
#include "random_stream.h"
#include "unicorn_reference.h"

namespace vboard::engine {
namespace {

using test::FlatBus;

using test::random_start;
using test::Start;
using Unicorn = test::UnicornReference;

std::string describe(const test::Stream &s) {
  std::string out;
  char buf[8];
  for (uint16_t h : s.halfwords) {
    std::snprintf(buf, sizeof buf, "%04x ", h);
    out += buf;
  }
  return out;
}

// Runs the stream on both engines from the same start; "" when they agree, else what
// differs. `faulted` is set when our side stopped at an access outside RAM.
std::string compare(Unicorn &uc, FlatBus &bus, const test::Stream &stream, const Start &start,
                    bool straight_line, bool &faulted) {
  const uint32_t end = FlatBus::kCodeBase + static_cast<uint32_t>(stream.halfwords.size() * 2);
  bus.load_code(stream.halfwords);
  bus.ram() = start.ram;
  CpuState s = test::state_from(start);
  Interpreter interp(s, bus);
  // Run to the end of the stream: every instruction once when it has no branches.
  Step last;
  uint64_t ran = 0;
  while (s.r[15] != end && ran <= stream.instructions) {
    last = interp.step();
    if (last.stop != Stop::None) break;
    ++ran;
  }
  faulted = last.stop == Stop::DataBusFault || last.stop == Stop::Unaligned;
  if (last.stop == Stop::DataBusFault) {
    // Unicorn faults too (its PC after a fault is the start of its block, the registers a
    // load multiple loaded before the fault stay and an IT state is lost, so only the fact
    // is compared: unicorn_reference.h).
    if (uc.run(stream.halfwords, start, end).error == UC_ERR_OK)
      return "Unicorn ran through a bus fault";
    return "";
  }
  if (faulted) return "";
  if (last.stop != Stop::None) return "stopped with " + std::to_string(static_cast<int>(last.stop));
  if (s.r[15] != end) return "did not reach the end";
  if (straight_line && ran != stream.instructions) return "instruction count";
  if (uc.run(stream.halfwords, start, end).error != UC_ERR_OK)
    return "Unicorn stopped with an error";
  std::string diff = test::unicorn_differences(uc, s, bus.ram());
  if (uc.reg(UC_ARM_REG_PC) != end) diff += "Unicorn's end PC; ";
  return diff;
}

// The shortest prefix of the stream that already differs, for the failure message.
std::string first_difference(Unicorn &uc, FlatBus &bus, const test::Stream &stream,
                             const Start &start) {
  test::Stream prefix;
  size_t at = 0;
  while (at < stream.halfwords.size()) {
    const uint16_t hw1 = stream.halfwords[at];
    const unsigned n = is_32bit(hw1) ? 2 : 1;
    for (unsigned k = 0; k < n; ++k) prefix.halfwords.push_back(stream.halfwords[at + k]);
    at += n;
    ++prefix.instructions;
    bool faulted = false;
    const std::string diff = compare(uc, bus, prefix, start, false, faulted);
    if (!diff.empty()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "instruction %u (%04x%s): ", prefix.instructions, hw1,
                    n == 2 ? "+" : "");
      return buf + diff;
    }
  }
  return "no prefix differs on its own";
}

// Runs `streams` random streams from random starts; returns how many ran through.
int run_streams(uint32_t seed, int streams, bool with_branches) {
  std::mt19937 rng(seed);
  Unicorn uc;
  FlatBus bus;
  int compared = 0;
  for (int n = 0; n < streams; ++n) {
    const uint32_t count = 1 + rng() % 12;
    const test::Stream stream = with_branches ? test::random_stream_with_branches(rng, count)
                                              : test::random_stream(rng, count);
    const Start start = random_start(rng);
    bool faulted = false;
    const std::string diff = compare(uc, bus, stream, start, !with_branches, faulted);
    // A prefix of a stream with branches may branch past its own end: only straight-line
    // streams are cut down to the first instruction that differs.
    EXPECT_EQ(diff, "") << describe(stream) << "\n"
                        << (with_branches ? "" : first_difference(uc, bus, stream, start));
    if (!diff.empty()) break;
    if (!faulted) ++compared;
  }
  return compared;
}

// VBOARD_ENGINE_STREAMS=N VBOARD_ENGINE_SEED=S run N streams from seed S instead, for a
// longer search by hand.
int streams_or(int fallback) {
  const char *n = std::getenv("VBOARD_ENGINE_STREAMS");
  return n != nullptr ? std::atoi(n) : fallback;
}
uint32_t seed_or(uint32_t fallback) {
  const char *n = std::getenv("VBOARD_ENGINE_SEED");
  return n != nullptr ? static_cast<uint32_t>(std::strtoul(n, nullptr, 10)) : fallback;
}

TEST(Differential, RandomStreamsAgreeWithUnicorn) {
  const int streams = streams_or(10000);
  // A good part of the streams run through; the rest stopped at an access outside RAM.
  EXPECT_GT(run_streams(seed_or(20261219), streams, false), streams / 4);
}

TEST(Differential, RandomStreamsWithForwardBranchesAgreeWithUnicorn) {
  const int streams = streams_or(5000);
  EXPECT_GT(run_streams(seed_or(20261220), streams, true), streams / 4);
}

}  // namespace
}  // namespace vboard::engine
