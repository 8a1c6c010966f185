// The record of a port's pin changes: the same changes and states read back whatever part
// of them went to the temporary file, at most a chunk held in memory, and a file that cannot
// be written costing the later changes, never the run.
#include "pin_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scoped_tmpdir.h"

namespace vboard {
namespace {

// A varied run: pins 0..4 through modes and levels, a change every few ticks, some ticks
// with several changes, some writes that change nothing.
std::vector<PinChange> some_states() {
  std::vector<PinChange> states;
  const PinMode modes[] = {PinMode::OutputPushPull, PinMode::InputPullUp, PinMode::OutputOpenDrain,
                           PinMode::Analog};
  for (uint32_t i = 0; i < 5000; ++i) {
    const auto pin = static_cast<uint8_t>(i * 7 % 5);
    const PinMode mode = modes[i / 13 % 4];
    const PinLevel level = (i / 3 % 2) != 0 ? PinLevel::High : PinLevel::Low;
    states.push_back({static_cast<Ticks>(i / 2 * 3), pin, mode, level, 2});
  }
  return states;
}

// What record() keeps of `states`: those that differ from the pin's state in force.
std::vector<PinChange> kept_of(const std::vector<PinChange> &states) {
  std::vector<PinChange> kept;
  PinChange now[kPinsPerPort];
  for (int pin = 0; pin < kPinsPerPort; ++pin) now[pin] = reset_pin_state(pin);
  for (const PinChange &s : states) {
    if (same_pin_state(now[s.pin], s)) continue;
    now[s.pin] = s;
    kept.push_back(s);
  }
  return kept;
}

bool same_change(const PinChange &a, const PinChange &b) {
  return a.at == b.at && a.pin == b.pin && same_pin_state(a, b);
}

TEST(PinTimeline, ReadsBackTheSameRecordWhateverPartWentToTheFile) {
  const std::vector<PinChange> states = some_states();
  const std::vector<PinChange> kept = kept_of(states);
  ASSERT_GT(kept.size(), 1000U);
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{1000}, PinEdgeLog::kChunkChanges}) {
    SCOPED_TRACE(chunk);
    PinTimeline t(chunk);
    t.set_recording(true);
    size_t most_held = 0;
    for (const PinChange &s : states) {
      t.record(s);
      most_held = std::max(most_held, t.log().held());
    }
    EXPECT_LE(most_held, chunk);
    EXPECT_TRUE(t.log().failure().empty()) << t.log().failure();
    const std::vector<PinChange> back = t.changes();
    ASSERT_EQ(back.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      ASSERT_TRUE(same_change(back[i], kept[i])) << "change " << i;
    }
    // The state in force at a time is that of the pin's last change at or before it.
    for (const Ticks at :
         {Ticks{0}, Ticks{1}, Ticks{2999}, Ticks{3000}, Ticks{7499}, Ticks{9000}}) {
      for (int pin = 0; pin < 5; ++pin) {
        PinChange expected = reset_pin_state(pin);
        for (const PinChange &k : kept) {
          if (k.pin == pin && k.at <= at) expected = k;
        }
        const PinChange got = t.state_at(pin, at);
        EXPECT_TRUE(same_change(got, expected)) << "pin " << pin << " at " << at;
      }
    }
  }
}

TEST(PinTimeline, KeepsOnlyTheStatesInForceWhileRecordingIsOff) {
  PinTimeline t(4);
  for (const PinChange &s : some_states()) t.record(s);
  PinChange last[kPinsPerPort];
  EXPECT_EQ(t.log().size(), 0U);
  EXPECT_TRUE(t.changes().empty());
  for (const PinChange &k : kept_of(some_states())) {
    last[k.pin] = k;
  }
  for (int pin = 0; pin < 5; ++pin) EXPECT_TRUE(same_change(t.current(pin), last[pin])) << pin;
  EXPECT_TRUE(t.left_reset_state(0));
  EXPECT_FALSE(t.left_reset_state(5));
  // Turned on later: the record starts then, and off again forgets it.
  t.set_recording(true);
  t.record({100000, 9, PinMode::OutputPushPull, PinLevel::High, 50});
  ASSERT_EQ(t.changes().size(), 1U);
  EXPECT_EQ(t.changes()[0].pin, 9);
  t.set_recording(false);
  EXPECT_EQ(t.log().size(), 0U);
}

// The latest changes, for a live view: the last n in order, recording or not, in memory
// bounded by n.
TEST(PinTimeline, KeepsTheLatestChangesApartFromTheRecord) {
  const std::vector<PinChange> kept = kept_of(some_states());
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording);
    PinTimeline t(4);
    t.set_recording(recording);
    EXPECT_TRUE(t.recent().empty()) << "none kept at construction";
    t.keep_recent(7);
    for (const PinChange &s : some_states()) t.record(s);
    const std::vector<PinChange> recent = t.recent();
    ASSERT_EQ(recent.size(), 7U);
    for (size_t i = 0; i < recent.size(); ++i) {
      EXPECT_TRUE(same_change(recent[i], kept[kept.size() - 7 + i])) << i;
    }
    EXPECT_EQ(t.changes().size(), recording ? kept.size() : 0U);
  }
  PinTimeline few(4);
  few.keep_recent(7);
  few.record({10, 3, PinMode::OutputPushPull, PinLevel::High, 2});
  few.record({20, 3, PinMode::OutputPushPull, PinLevel::Low, 2});
  ASSERT_EQ(few.recent().size(), 2U);
  EXPECT_EQ(few.recent()[0].at, 10U);
  EXPECT_EQ(few.recent()[1].at, 20U);
  few.keep_recent(0);
  few.record({30, 3, PinMode::OutputPushPull, PinLevel::High, 2});
  EXPECT_TRUE(few.recent().empty());
}

TEST(PinTimeline, AFileThatCannotBeMadeCostsTheLaterChangesNotTheRun) {
  const ScopedTmpdir nowhere("/nonexistent-directory-of-vboard-tests");
  PinTimeline t(3);
  t.set_recording(true);
  for (const PinChange &s : some_states()) t.record(s);
  EXPECT_EQ(t.log().size(), 3U) << "the first chunk stays";
  EXPECT_NE(t.log().failure().find("could not be kept on a temporary file"), std::string::npos)
      << t.log().failure();
  EXPECT_EQ(t.changes().size(), 3U);
  // The states in force are still followed.
  const std::vector<PinChange> kept = kept_of(some_states());
  EXPECT_TRUE(same_change(t.current(kept.back().pin), kept.back()));
}

}  // namespace
}  // namespace vboard
