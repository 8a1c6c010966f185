// The translator's coverage against the interpreter's, table for table: on the random
// streams of the differential test (run whole and in pieces, with and without the inline
// memory paths, whole IT blocks that go back, stops before chosen instructions, the tables
// at the code, at an alias or over part of it), on code with known counts, and on the
// soft-float workload image. After each run the interpreter runs as many instructions from
// the same start; the times each halfword ran and the outcomes must be the same.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "coverage_buffers.h"
#include "elf_image.h"
#include "flat_bus.h"
#include "image_bus.h"
#include "interpreter.h"
#include "random_start.h"
#include "random_stream.h"
#include "translator.h"

namespace vboard::engine {
namespace {

using test::CoverageBuffers;
using test::FlatBus;
using test::HostFlatBus;
using test::ImageBus;
using test::random_start;
using test::streams_or;

::testing::AssertionResult same_coverage(const CoverageBuffers &got, const CoverageBuffers &want) {
  const auto got_hits = got.hits(), want_hits = want.hits();
  for (size_t k = 0; k < want_hits.size(); ++k) {
    if (got_hits[k] != want_hits[k] || got.passed[k] != want.passed[k] ||
        got.failed[k] != want.failed[k]) {
      return ::testing::AssertionFailure()
             << "halfword " << k << " (offset 0x" << std::hex << 2 * k << std::dec << "): ran "
             << got_hits[k] << " passed " << got.passed[k] << " failed " << got.failed[k]
             << ", the interpreter: ran " << want_hits[k] << " passed " << want.passed[k]
             << " failed " << want.failed[k];
    }
  }
  // A difference array that does not close would show past the end.
  if (got.ran.back() != want.ran.back())
    return ::testing::AssertionFailure() << "the runs' ends past the tables differ";
  return ::testing::AssertionSuccess();
}

// How a translator runs a piece of code.
struct RunSetup {
  bool host_ranges = true;  // flash and RAM reached inline, or everything through the bus
  bool whole_it = false;
  bool pieces = false;         // runs of 1-5 instructions
  uint32_t stop_before = ~0U;  // an address to stop before
  uint32_t base = 0, alias = 0x08000000U, size = FlatBus::kCodeSize;
};

struct RunResult {
  uint64_t ran = 0;
  Step last;
  CpuState state;
};

// Runs `code` from `start` on the translator as `setup` says, up to `budget` instructions,
// recording into `coverage`.
RunResult run_translator(const std::vector<uint16_t> &code, const CpuState &start,
                         const std::vector<uint8_t> &ram, uint64_t budget, const RunSetup &setup,
                         CoverageBuffers &coverage, std::mt19937 &rng) {
  std::unique_ptr<FlatBus> bus =
      setup.host_ranges ? std::make_unique<HostFlatBus>() : std::make_unique<FlatBus>();
  bus->load_code(code);
  if (!ram.empty()) bus->ram() = ram;
  RunResult out;
  out.state = start;
  Translator translator(out.state, *bus);
  translator.set_whole_it_blocks(setup.whole_it);
  if (setup.stop_before != ~0U) {
    const uint32_t at = setup.stop_before;
    translator.set_stop_before([at](uint32_t pc, const Insn &) { return pc == at; });
  }
  translator.set_coverage(&coverage.tables);
  while (out.ran < budget) {
    const uint64_t piece =
        setup.pieces ? std::min<uint64_t>(1 + rng() % 5, budget - out.ran) : budget - out.ran;
    const uint64_t done = translator.run(piece, out.last);
    out.ran += done;
    if (out.last.stop != Stop::None || done < piece) break;
  }
  return out;
}

// The interpreter's coverage of the first `count` instructions from `start`. Says whether
// an IT block starts there that stops inside (what a whole IT block goes back from).
bool run_interpreter(const std::vector<uint16_t> &code, const CpuState &start,
                     const std::vector<uint8_t> &ram, uint64_t count, CoverageBuffers &coverage,
                     CpuState &state) {
  FlatBus bus;
  bus.load_code(code);
  if (!ram.empty()) bus.ram() = ram;
  state = start;
  Interpreter interpreter(state, bus);
  interpreter.set_coverage(&coverage.tables);
  Step last;
  EXPECT_EQ(interpreter.run(count, last), count);
  // Past the count, on a copy and without coverage.
  CpuState after = state;
  Interpreter ahead(after, bus);
  uint16_t h = 0;
  if (!bus.fetch(after.r[15], h) || (h & 0xFF00U) != 0xBF00U || (h & 0xFU) == 0) return false;
  do {
    if (ahead.step().stop != Stop::None) return true;
  } while (after.in_it_block());
  return false;
}

// A straight-line stream in which IT blocks are frequent (random halfwords seldom make one):
// every third instruction an IT of random condition and mask followed by its instructions.
test::Stream random_stream_with_it_blocks(std::mt19937 &rng, uint32_t count) {
  test::Stream s;
  const auto append = [&s](const test::Stream &piece) {
    s.halfwords.insert(s.halfwords.end(), piece.halfwords.begin(), piece.halfwords.end());
    s.glued.insert(s.glued.end(), piece.glued.begin(), piece.glued.end());
    s.instructions += piece.instructions;
  };
  while (s.instructions < count) {
    if (rng() % 3 != 0) {
      append(test::random_stream(rng, 1));
      continue;
    }
    const auto cond = static_cast<uint16_t>(rng() % 14),
               mask = static_cast<uint16_t>(1 + rng() % 15);
    s.halfwords.push_back(static_cast<uint16_t>(0xBF00U | (cond << 4) | mask));
    s.glued.push_back(false);
    ++s.instructions;
    for (unsigned k = 4U - static_cast<unsigned>(__builtin_ctz(mask)); k > 0;) {
      const test::Stream one = test::random_stream(rng, 1);
      if (one.instructions != 1 || decode(one.halfwords[0], 0).op == Op::It) continue;
      append(one);
      s.glued.back() = true;
      --k;
    }
  }
  return s;
}

enum class Kind { Straight, Branches, ItBlocks };

// Random streams, each with a random setup. Counts the runs that ended at a stop other than
// the count, and those that went back out of an IT block (whole IT blocks).
void compare_streams(uint32_t seed, int streams, Kind kind, int &stopped, int &went_back) {
  std::mt19937 rng(seed);
  for (int n = 0; n < streams; ++n) {
    const uint32_t length = 1 + rng() % 12;
    const test::Stream stream = kind == Kind::Branches
                                    ? test::random_stream_with_branches(rng, length)
                                : kind == Kind::ItBlocks ? random_stream_with_it_blocks(rng, length)
                                                         : test::random_stream(rng, length);
    const CpuState start = random_start(rng);
    std::vector<uint8_t> ram(FlatBus::kRamSize);
    for (auto &b : ram) b = static_cast<uint8_t>(rng());
    const auto end = static_cast<uint32_t>(stream.halfwords.size() * 2);

    // The budget: the instructions to the stream's end or its stop, and that one.
    uint64_t budget = 0;
    {
      FlatBus bus;
      bus.load_code(stream.halfwords);
      bus.ram() = ram;
      CpuState s = start;
      Interpreter interpreter(s, bus);
      for (; s.r[15] != end && budget <= stream.instructions; ++budget) {
        if (interpreter.step().stop != Stop::None) {
          ++budget;
          break;
        }
      }
    }
    RunSetup setup;
    setup.host_ranges = rng() % 4 != 0;
    setup.whole_it = rng() % 3 == 0;
    setup.pieces = rng() % 2 == 0;
    if (rng() % 4 == 0) setup.stop_before = 2 * (rng() % (end / 2));
    switch (rng() % 3) {
      case 0:
        break;  // the tables at the code
      case 1:   // the code is the tables' alias
        setup.base = 0x08000000U;
        setup.alias = 0;
        break;
      default:  // part of the code, from a random halfword
        setup.base = 2 * (rng() % (end / 2));
        setup.size = 2 + 2 * (rng() % (end / 2));
        break;
    }
    SCOPED_TRACE("stream " + std::to_string(n) + ", budget " + std::to_string(budget) +
                 (setup.host_ranges ? "" : ", no host ranges") +
                 (setup.whole_it ? ", whole IT blocks" : "") + (setup.pieces ? ", pieces" : "") +
                 ", stop before " + std::to_string(static_cast<int32_t>(setup.stop_before)) +
                 ", tables at " + std::to_string(setup.base) + " size " +
                 std::to_string(setup.size));

    CoverageBuffers got(setup.base, setup.size, setup.alias);
    const RunResult run = run_translator(stream.halfwords, start, ram, budget, setup, got, rng);
    if (run.last.stop != Stop::None) ++stopped;
    CoverageBuffers want(setup.base, setup.size, setup.alias);
    CpuState ref;
    const bool it_stops = run_interpreter(stream.halfwords, start, ram, run.ran, want, ref);
    if (setup.whole_it && run.last.stop == Stop::Boundary && it_stops) ++went_back;
    EXPECT_EQ(run.state.r[15], ref.r[15]);
    EXPECT_TRUE(same_coverage(got, want));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(TranslatorCoverage, RandomStreamsRecordAsTheInterpreter) {
  const int streams = streams_or(4000);
  int stopped = 0, went_back = 0;
  compare_streams(201, streams, Kind::Straight, stopped, went_back);
  compare_streams(202, streams, Kind::Branches, stopped, went_back);
  compare_streams(203, streams, Kind::ItBlocks, stopped, went_back);
  // The streams reach the cases that matter: faults, and IT blocks that go back.
  EXPECT_GT(stopped, streams / 20);
  EXPECT_GT(went_back, 0);
}

// Code with known counts (coverage_test.cpp has them by hand), an IT block that goes back
// at a fault, and conditional instructions the interpreter steps, on every setup.
TEST(TranslatorCoverage, DirectedCasesRecordAsTheInterpreter) {
  const struct {
    const char *name;
    std::vector<uint16_t> code;
  } cases[] = {
      {"loop, if, cbz, ite",
       {0x2003, 0x2100, 0x3101, 0x2803, 0xD100, 0x2207, 0xB131, 0x3801, 0xD1F8, 0x2903, 0xBF0C,
        0x2301, 0x2302, 0xBE00, 0x2409}},
      // movs r0, #1 ; cmp r0, #1 ; itt eq ; streq r0, [r1] ; ldreq r3, [r2] (faults) ; bkpt
      {"fault inside an IT block", {0x2001, 0x2801, 0xBF04, 0x6008, 0x6813, 0x2303, 0xBE00}},
      // cmp r0, r0 ; ite eq ; reveq r1, r2 (stepped) ; revne r1, r3 ; it ne ;
      // msrne basepri, r0 (stepped, fails) ; cbnz r0, +0 ; bkpt
      {"stepped conditional instructions",
       {0x4280, 0xBF0C, 0xBA11, 0xBA19, 0xBF18, 0xF380, 0x8811, 0xB900, 0xBE00}},
  };
  for (const auto &c : cases) {
    // Every setup, with the tables from each instruction boundary on (a run that enters
    // them in the middle of a block, before a branch or an IT that takes the host flags).
    const auto bytes = static_cast<uint32_t>(2 * c.code.size());
    for (int variant = 0; variant < 8; ++variant) {
      for (uint32_t base = 0; base < bytes; base += 2) {
        RunSetup setup;
        setup.host_ranges = (variant & 1) == 0;
        setup.whole_it = (variant & 2) != 0;
        setup.pieces = (variant & 4) != 0;
        setup.base = base;
        setup.size = FlatBus::kCodeSize - base;
        SCOPED_TRACE(std::string(c.name) + ", variant " + std::to_string(variant) +
                     ", tables from " + std::to_string(base));
        CpuState start;
        start.r[1] = FlatBus::kRamBase + 0x100U;
        start.r[2] = 0x40000000U;  // outside the map
        start.r[13] = FlatBus::kRamBase + 0x2000U;
        std::mt19937 rng(variant);
        CoverageBuffers got(setup.base, setup.size, setup.alias);
        const RunResult run = run_translator(c.code, start, {}, 100, setup, got, rng);
        CoverageBuffers want(setup.base, setup.size, setup.alias);
        CpuState ref;
        run_interpreter(c.code, start, {}, run.ran, want, ref);
        EXPECT_TRUE(same_coverage(got, want));
        if (base == 0) {
          EXPECT_NE(want.hits()[0], 0);
        }
      }
    }
  }
}

// The soft-float workload from reset, its flash at 0x08000000 and the tables' alias at 0:
// in pieces of random budgets with a flush now and then, and the rest in one run to its BKPT.
TEST(TranslatorCoverage, WorkloadRecordsAsTheInterpreter) {
  std::string error;
  auto image = ElfImage::load(VBOARD_IMAGE_DIR "/soft_float.elf", &error);
  ASSERT_TRUE(image) << error;
  ImageBus ref_bus, bus;
  ASSERT_TRUE(ref_bus.load(*image));
  ASSERT_TRUE(bus.load(*image));
  CpuState ref = ref_bus.reset_state(), state = bus.reset_state();
  CoverageBuffers want(ImageBus::kFlashBase, ImageBus::kFlashSize, 0);
  CoverageBuffers got(ImageBus::kFlashBase, ImageBus::kFlashSize, 0);
  Interpreter interpreter(ref, ref_bus);
  interpreter.set_coverage(&want.tables);
  Translator translator(state, bus);
  translator.set_coverage(&got.tables);

  std::mt19937 rng(11);
  uint64_t ran = 0;
  Step last;
  while (ran < 50000) {  // short of the BKPT
    const uint64_t piece = 1 + rng() % 500;
    ASSERT_EQ(translator.run(piece, last), piece);
    ran += piece;
    if (rng() % 50 == 0) translator.flush();
  }
  ran += translator.run(100000000U, last);
  ASSERT_EQ(last.stop, Stop::Breakpoint);
  Step ref_last;
  ASSERT_EQ(interpreter.run(100000000U, ref_last), ran);
  ASSERT_EQ(ref_last.stop, Stop::Breakpoint);
  EXPECT_TRUE(same_coverage(got, want));
  uint64_t outcomes = 0;
  for (size_t k = 0; k < want.passed.size(); ++k) outcomes += want.passed[k] + want.failed[k];
  EXPECT_GT(outcomes, 0U);
}

}  // namespace
}  // namespace vboard::engine
