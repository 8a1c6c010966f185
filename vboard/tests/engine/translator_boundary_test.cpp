// The translator's stops for its owner: before chosen instructions (Stop::Boundary, not
// executed, also inside IT blocks) and, with whole IT blocks, never inside an IT block it
// did not start in: the count stops before the IT instruction, and an IT block one of
// whose instructions stops goes back, state and memory, to before its IT instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "flat_bus.h"
#include "interpreter.h"
#include "translator.h"

namespace vboard::engine {
namespace {

using test::FlatBus;

class HostFlatBus : public FlatBus {
 public:
  HostRange code_memory() override { return {code().data(), kCodeBase, kCodeSize}; }
  HostRange data_memory() override { return {ram().data(), kRamBase, kRamSize}; }
};

constexpr uint16_t kMovsR0_1 = 0x2001, kCmpR0_1 = 0x2801, kBkpt = 0xBE00, kSvc = 0xDF00;
constexpr uint16_t kItEq = 0xBF08, kIttEq = 0xBF04, kIteEq = 0xBF0C;
constexpr uint16_t kMovR1_5 = 0x2105, kMovR1_6 = 0x2106, kMovsR3_3 = 0x2303;
constexpr uint16_t kStrR0R1 = 0x6008, kLdrR3R2 = 0x6813;
constexpr uint32_t kRam = FlatBus::kRamBase + 0x100U;

TEST(TranslatorBoundaries, StopsBeforeChosenInstructionsAndKeepsITBlocksWhole) {
  struct Case {
    const char *name;
    std::vector<uint16_t> code;
    bool stop_before_svc, whole_it_blocks;
    uint64_t budget;
    Stop stop;
    uint64_t ran;
    uint32_t pc;
    uint32_t r1, r3, ram_word;  // after the run
  };
  const uint32_t peripheral = 0x40000000U;
  // clang-format off
  const std::vector<Case> cases = {
      {"before SVC", {kMovsR0_1, kSvc, kBkpt},
       true, false, 10, Stop::Boundary, 1, 2, kRam, 0, 0},
      {"SVC without boundaries", {kMovsR0_1, kSvc, kBkpt},
       false, false, 10, Stop::Svc, 2, 4, kRam, 0, 0},
      {"before an SVC in an IT block",
       {kMovsR0_1, kCmpR0_1, kItEq, kSvc, kBkpt},
       true, false, 10, Stop::Boundary, 3, 6, kRam, 0, 0},
      {"before the IT instruction of an SVC in a whole IT block",
       {kMovsR0_1, kCmpR0_1, kItEq, kSvc, kBkpt},
       true, true, 10, Stop::Boundary, 2, 4, kRam, 0, 0},
      {"count inside an IT block",
       {kMovsR0_1, kCmpR0_1, kIteEq, kMovR1_5, kMovR1_6, kMovsR3_3, kBkpt},
       false, true, 3, Stop::Boundary, 2, 4, kRam, 0, 0},
      {"count after an IT block",
       {kMovsR0_1, kCmpR0_1, kIteEq, kMovR1_5, kMovR1_6, kMovsR3_3, kBkpt},
       false, true, 5, Stop::None, 5, 10, 5, 0, 0},
      {"count inside an IT block, not kept whole",
       {kMovsR0_1, kCmpR0_1, kIteEq, kMovR1_5, kMovR1_6, kMovsR3_3, kBkpt},
       false, false, 4, Stop::None, 4, 8, 5, 0, 0},
      {"fault inside an IT block: its store goes back",
       {kMovsR0_1, kCmpR0_1, kIttEq, kStrR0R1, kLdrR3R2, kMovsR3_3, kBkpt},
       false, true, 10, Stop::Boundary, 2, 4, kRam, 0, 0},
      {"fault inside an IT block, not kept whole",
       {kMovsR0_1, kCmpR0_1, kIttEq, kStrR0R1, kLdrR3R2, kMovsR3_3, kBkpt},
       false, false, 10, Stop::DataBusFault, 4, 8, kRam, 0, 1},
      {"IT block with memory accesses that run",
       {kMovsR0_1, kCmpR0_1, kIttEq, kStrR0R1, kLdrR3R2, kMovsR3_3, kBkpt},
       false, true, 10, Stop::Breakpoint, 6, 12, kRam, 3, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostFlatBus bus;
    bus.load_code(c.code);
    CpuState state;
    state.r[1] = kRam;
    // The faulting cases load from the peripheral space, the one that runs from RAM.
    state.r[2] = c.stop == Stop::Breakpoint ? kRam : peripheral;
    state.r[13] = FlatBus::kRamBase + 0x2000U;
    Translator translator(state, bus);
    if (c.stop_before_svc) {
      translator.set_stop_before([](uint32_t, const Insn &i) { return i.op == Op::Svc; });
    }
    translator.set_whole_it_blocks(c.whole_it_blocks);
    Step last;
    EXPECT_EQ(translator.run(c.budget, last), c.ran);
    EXPECT_EQ(last.stop, c.stop);
    EXPECT_EQ(state.r[15], c.pc);
    EXPECT_EQ(state.in_it_block(), c.pc == 6 || c.pc == 8);  // the cases that stop inside one
    EXPECT_EQ(state.r[1], c.r1);
    EXPECT_EQ(state.r[3], c.r3);
    uint32_t word = 0;
    std::memcpy(&word, bus.ram().data() + 0x100, 4);
    EXPECT_EQ(word, c.ram_word);
  }
}

// Branches the owner stops before and has reported instead (set_branch_reports): those
// translated code runs are reported after they complete, with the count up to them; one
// the block would step (POP {pc} from outside SRAM, BLX to an even address) stops before
// it unreported, as without reports.
TEST(TranslatorBoundaries, ReportsTheBranchesItRunsAndStopsBeforeThoseItWouldStep) {
  using Report = std::tuple<BranchKind, uint32_t, uint32_t, uint32_t, uint64_t>;
  constexpr uint16_t kNop = 0xBF00, kItNe = 0xBF18, kBxNeLr = 0x4770, kBxEqLr = 0x4770;
  constexpr uint16_t kPopPc = 0xBD00, kBlxR3 = 0x4798;
  struct Case {
    const char *name;
    std::vector<uint16_t> code;
    uint32_t r3, sp;
    Stop stop;
    uint64_t ran;
    uint32_t pc;
    std::vector<Report> reports;
  };
  const uint32_t stack = FlatBus::kRamBase + 0x2000U;
  // clang-format off
  const std::vector<Case> cases = {
      // bl 8; bkpt; nop; 8: movs r0, #1; cmp r0, #1; it ne; bxne lr; it eq; bxeq lr
      {"BL, then a failed and a passed BX in IT blocks",
       {0xF000, 0xF802, kBkpt, kNop, kMovsR0_1, kCmpR0_1, kItNe, kBxNeLr, kItEq, kBxEqLr},
       0, stack, Stop::Breakpoint, 7, 4,
       {{BranchKind::Call, 0, 8, 4, 1}, {BranchKind::Branch, 18, 4, 20, 7}}},
      {"BLX to Thumb code", {kMovsR0_1, kBlxR3, kBkpt, kNop, kBkpt}, 7, stack,
       Stop::Breakpoint, 3, 8, {{BranchKind::Call, 2, 6, 4, 2}}},
      {"BLX to an even address", {kMovsR0_1, kBlxR3, kBkpt, kNop, kBkpt}, 6, stack,
       Stop::Boundary, 1, 2, {}},
      {"POP {pc} from SRAM", {kMovsR0_1, kPopPc, kNop, kBkpt}, 0, stack,
       Stop::Breakpoint, 2, 6, {{BranchKind::Branch, 2, 6, 4, 2}}},
      {"POP {pc} from outside SRAM", {kMovsR0_1, kPopPc, kNop, kBkpt}, 0, 0x40000000U,
       Stop::Boundary, 1, 2, {}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostFlatBus bus;
    bus.load_code(c.code);
    const uint32_t pushed = 6U | 1U;  // where POP {pc} goes
    std::memcpy(bus.ram().data() + 0x2000, &pushed, 4);
    CpuState state;
    state.r[3] = c.r3;
    state.r[13] = c.sp;
    state.r[14] = 4U | 1U;
    Translator translator(state, bus);
    auto branch = [](uint32_t, const Insn &i) {
      return i.op == Op::Bl || i.op == Op::Blx || i.op == Op::Bx || writes_pc_as_data(i);
    };
    translator.set_stop_before(branch);
    std::vector<Report> reports;
    translator.set_branch_reports(branch, [&](BranchKind kind, uint32_t site, uint32_t target,
                                              uint32_t next, uint64_t executed) {
      reports.emplace_back(kind, site, target, next, executed);
    });
    Step last;
    EXPECT_EQ(translator.run(100, last), c.ran);
    EXPECT_EQ(last.stop, c.stop);
    EXPECT_EQ(state.r[15], c.pc);
    EXPECT_EQ(reports, c.reports);
  }
}

// A conditional POP {..., PC} whose condition fails goes on after it, once: the code
// before it in the block (here an increment in RAM) is not run again.
TEST(TranslatorBoundaries, FailedConditionalPopOfThePcGoesOn) {
  const std::vector<uint16_t> code = {0x6811,          // ldr r1, [r2]
                                      0x3101,          // adds r1, #1
                                      0x6011,          // str r1, [r2]
                                      0x2964,          // cmp r1, #100
                                      kItEq,  0xBD10,  // popeq {r4, pc}
                                      kBkpt};
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole IT blocks" : "plain");
    HostFlatBus bus;
    bus.load_code(code);
    CpuState state;
    state.r[2] = kRam;
    state.r[13] = FlatBus::kRamBase + 0x2000U;
    FlatBus ref_bus;
    ref_bus.load_code(code);
    CpuState ref = state;
    Interpreter interpreter(ref, ref_bus);
    Step ref_last;
    const uint64_t ref_ran = interpreter.run(20, ref_last);
    Translator translator(state, bus);
    translator.set_whole_it_blocks(whole);
    Step last;
    EXPECT_EQ(translator.run(20, last), ref_ran);
    EXPECT_EQ(last.stop, Stop::Breakpoint);
    EXPECT_EQ(state.r[15], ref.r[15]);
    uint32_t word = 0;
    std::memcpy(&word, bus.ram().data() + 0x100, 4);
    EXPECT_EQ(word, 1U);
  }
}

}  // namespace
}  // namespace vboard::engine
