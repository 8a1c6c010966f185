// The engine changes how fast the board runs, never what it runs: every image gives the
// same counters, registers, RAM and peripheral access times on the own engine (translated)
// and on Unicorn as on the own engine's interpreter alone, step by step.
#include "board_fixture.h"
#include "probe_model.h"

namespace vboard {
namespace {

constexpr Ticks kUs = kTicksPerMicrosecond;

BoardOptions counted_only() {
  BoardOptions o;
  o.counted_engine_only = true;
  return o;
}

// The engines the board can run, each against the own engine's interpreter alone.
struct FastChoice {
  const char *name;
  BoardOptions::FastEngineKind kind;
};
constexpr FastChoice kFastEngines[] = {
    {"Unicorn", BoardOptions::FastEngineKind::Unicorn},
#ifdef VBOARD_HAS_TRANSLATOR
    {"own engine", BoardOptions::FastEngineKind::Translator},
#endif
};

BoardOptions with_fast(BoardOptions::FastEngineKind kind) {
  BoardOptions o;
  o.fast_engine = kind;
  return o;
}

TEST(FastEngine, EveryTestImageRunsAsOnTheCountedEngine) {
  // Steps of odd lengths put chunk ends everywhere, inside soft-float code included.
  for (const FastChoice &engine : kFastEngines) {
    SCOPED_TRACE(engine.name);
    for (const char *image : {"engines",
                              "systick",
                              "priorities",
                              "exception_frame",
                              "bitband",
                              "bus_fault",
                              "missing_handler",
                              "lockup",
                              "resets",
                              "calls",
                              "fault_frames",
                              "wait_for_event",
                              "exclusive_monitor",
                              "faultmask_return",
                              "privileged_space",
                              "handler_spin",
                              "stacking_faults",
                              "code_in_sram",
                              "partial_transfers",
                              "it_block_fault",
                              "it_across_page"}) {
      SCOPED_TRACE(image);
      ImageBoard fast(image, with_fast(engine.kind));
      ImageBoard counted(image, counted_only());
      for (int step = 0; step < 40; ++step) {
        const Ticks span =
            static_cast<Ticks>(step % 7 + 1) * 211 * kUs + 3 * static_cast<Ticks>(step);
        fast.board.run_for(span);
        counted.board.run_for(span);
        ASSERT_EQ(snapshot(fast.board), snapshot(counted.board)) << "step " << step;
      }
      EXPECT_EQ(fast.board.stop_report().text, counted.board.stop_report().text);
      EXPECT_EQ(counted.board.fast_engine_instructions(), 0U);
    }
  }
}

TEST(FastEngine, TakesMostOfTheWorkAndHandsRegisterAccessesToTheCountedEngine) {
  for (const FastChoice &engine : kFastEngines) {
    SCOPED_TRACE(engine.name);
    ImageBoard fast("engines", with_fast(engine.kind));
    ImageBoard counted("engines", counted_only());
    for (ImageBoard *b : {&fast, &counted}) b->board.run_for(300'000 * kUs);
    ASSERT_FALSE(fast.board.stopped()) << fast.board.stop_report().text;
    EXPECT_GT(fast.word("rounds"), 200U) << "the store function reached the timer";
    EXPECT_EQ(fast.word("readback"), fast.word("rounds") - 1);
    EXPECT_EQ(fast.board.read_register("TIM4.ARR"), counted.board.read_register("TIM4.ARR"));
    EXPECT_GT(fast.word("ticks"), 2000U);
    EXPECT_EQ(snapshot(fast.board), snapshot(counted.board));
    EXPECT_GT(fast.board.fast_engine_instructions(), fast.board.instructions() / 2);
  }
}

TEST(ChunkEnds, ManyShortRunsEndWhereOneLongRunPasses) {
  // Each short run ends on its own instruction boundary (inside soft-float code full of IT
  // blocks, which run whole): cut anywhere, the core has done the same work at the same time.
  std::vector<std::pair<const char *, BoardOptions>> choices = {
      {"counted engine only", counted_only()}};
  for (const FastChoice &engine : kFastEngines) {
    choices.emplace_back(engine.name, with_fast(engine.kind));
  }
  for (const auto &[name, options] : choices) {
    SCOPED_TRACE(name);
    ImageBoard whole("engines", options);
    ImageBoard pieces("engines", options);
    const Ticks cycle = kTicksPerSecond / 8'000'000;
    for (int i = 0; i < 3000; ++i) pieces.board.run_for((i % 13 + 1) * cycle);
    whole.board.run_for(pieces.board.now());
    EXPECT_EQ(snapshot(pieces.board), snapshot(whole.board));
    EXPECT_EQ(pieces.board.instructions(), pieces.board.cycles());
  }
}

TEST(FastEngine, PeripheralAccessTimesAndEventStopsAreTheSame) {
  for (const FastChoice &engine : kFastEngines) {
    SCOPED_TRACE(engine.name);
    std::vector<Ticks> times[2];
    Ticks fired[2] = {};
    for (int run = 0; run < 2; ++run) {
      ImageBoard b("peripheral_timing", run == 0 ? with_fast(engine.kind) : counted_only());
      auto probe = std::make_unique<ProbeModel>();
      ProbeModel *p = probe.get();
      b.board.add_peripheral(std::move(probe));
      b.board.power_on();
      b.board.run_for(100 * kUs);
      times[run] = p->access_times;
      fired[run] = p->fired_at;
    }
    EXPECT_EQ(times[0], times[1]);
    EXPECT_EQ(fired[0], fired[1]);
    EXPECT_EQ(times[0].size(), 3U);
  }
}

}  // namespace
}  // namespace vboard
