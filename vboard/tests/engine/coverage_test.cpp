// The interpreter's coverage on code whose counts are known by hand: a loop, a branch taken
// once, a CBZ never taken, an ITE right after the compare that sets its flags; where the
// tables lie (the code's own addresses, an alias, part of the code); what a stop records.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "coverage_buffers.h"
#include "flat_bus.h"
#include "interpreter.h"

namespace vboard::engine {
namespace {

using test::CoverageBuffers;
using test::FlatBus;

// At address 0:
const std::vector<uint16_t> kProgram = {
    0x2003,  // 00       movs r0, #3
    0x2100,  // 02       movs r1, #0
    0x3101,  // 04 loop: adds r1, #1
    0x2803,  // 06       cmp r0, #3
    0xD100,  // 08       bne skip          (taken twice: the if below runs once)
    0x2207,  // 0a       movs r2, #7
    0xB131,  // 0c skip: cbz r1, never     (r1 is never 0)
    0x3801,  // 0e       subs r0, #1
    0xD1F8,  // 10       bne loop          (taken twice, then not)
    0x2903,  // 12       cmp r1, #3        (Z set)
    0xBF0C,  // 14       ite eq
    0x2301,  // 16       moveq r3, #1      (passes)
    0x2302,  // 18       movne r3, #2      (fails, still runs)
    0xBE00,  // 1a       bkpt              (stops, does not run)
    0x2409,  // 1c never: movs r4, #9
};
// Times each halfword of the program ran, and the outcomes by address.
const std::vector<int64_t> kHits = {1, 1, 3, 3, 3, 1, 3, 3, 3, 1, 1, 1, 1, 0, 0};
struct Outcome {
  uint64_t passed, failed;
  bool operator==(const Outcome &o) const { return passed == o.passed && failed == o.failed; }
};
const std::map<uint32_t, Outcome> kOutcomes = {
    {0x08, {2, 1}}, {0x0C, {0, 3}}, {0x10, {2, 1}}, {0x16, {1, 0}}, {0x18, {0, 1}}};

std::map<uint32_t, Outcome> outcomes(const CoverageBuffers &c, uint32_t at) {
  std::map<uint32_t, Outcome> out;
  for (size_t k = 0; k < c.passed.size(); ++k) {
    if (c.passed[k] != 0 || c.failed[k] != 0)
      out[at + 2 * static_cast<uint32_t>(k)] = {c.passed[k], c.failed[k]};
  }
  return out;
}

TEST(InterpreterCoverage, CountsALoopItsBranchesAndAnIteBlock) {
  struct Placement {
    const char *name;
    uint32_t base, alias, size;
    uint32_t from;  // the program's first halfword in the tables
  };
  const Placement placements[] = {
      {"tables at the code", 0, 0x08000000U, 0x40, 0},
      {"code in the alias", 0x08000000U, 0, 0x40, 0},
      {"tables over part of the code", 0x10, 0x08000000U, 0x08, 0x10},
  };
  for (const Placement &p : placements) {
    SCOPED_TRACE(p.name);
    FlatBus bus;
    bus.load_code(kProgram);
    CpuState state;
    Interpreter interpreter(state, bus);
    CoverageBuffers coverage(p.base, p.size, p.alias);
    interpreter.set_coverage(&coverage.tables);
    Step last;
    EXPECT_EQ(interpreter.run(100, last), 25U);
    EXPECT_EQ(last.stop, Stop::Breakpoint);

    std::vector<int64_t> want(p.size / 2, 0);
    std::map<uint32_t, Outcome> want_outcomes;
    for (uint32_t a = p.from; a < p.from + p.size && a / 2 < kHits.size(); a += 2)
      want[(a - p.from) / 2] = kHits[a / 2];
    for (const auto &[address, outcome] : kOutcomes)
      if (address - p.from < p.size) want_outcomes[address] = outcome;
    EXPECT_EQ(coverage.hits(), want);
    EXPECT_EQ(outcomes(coverage, p.from), want_outcomes);
  }
}

// A faulting instruction leaves no trace, a conditional one included; one that completes and
// stops (SVC) counts, and so does an IT block's instruction whose condition fails, even one
// that would have faulted.
TEST(InterpreterCoverage, RecordsWhatCompletesUpToAStop) {
  struct Case {
    const char *name;
    std::vector<uint16_t> code;
    Stop stop;
    std::vector<int64_t> hits;
    std::map<uint32_t, Outcome> outcomes;
  };
  // r1 points outside the map: a load from it faults.
  const std::vector<Case> cases = {
      {"load fault", {0x2001, 0x6808, 0x2002}, Stop::DataBusFault, {1, 0, 0}, {}},
      {"SVC", {0x2001, 0xDF00, 0x2002}, Stop::Svc, {1, 1, 0}, {}},
      {"conditional load that faults",  // cmp r0, r0 ; it eq ; ldreq r0, [r1]
       {0x4280, 0xBF08, 0x6808, 0xBE00},
       Stop::DataBusFault,
       {1, 1, 0, 0},
       {}},
      {"conditional load that fails",  // cmp r0, r0 ; it ne ; ldrne r0, [r1] ; bkpt
       {0x4280, 0xBF18, 0x6808, 0xBE00},
       Stop::Breakpoint,
       {1, 1, 1, 0},
       {{0x04, {0, 1}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FlatBus bus;
    bus.load_code(c.code);
    CpuState state;
    state.r[1] = 0x40000000U;
    Interpreter interpreter(state, bus);
    CoverageBuffers coverage(0, 2 * static_cast<uint32_t>(c.code.size()));
    interpreter.set_coverage(&coverage.tables);
    Step last;
    interpreter.run(10, last);
    EXPECT_EQ(last.stop, c.stop);
    EXPECT_EQ(coverage.hits(), c.hits);
    EXPECT_EQ(outcomes(coverage, 0), c.outcomes);
  }
}

}  // namespace
}  // namespace vboard::engine
