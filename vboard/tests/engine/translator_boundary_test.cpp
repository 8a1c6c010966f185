// The translator's stops for its owner: before chosen instructions (Stop::Boundary, not
// executed, also inside IT blocks) and, with whole IT blocks, never inside an IT block it
// did not start in: the count stops before the IT instruction, and an IT block one of
// whose instructions stops goes back, state and memory, to before its IT instruction.
#include <gtest/gtest.h>

#include <cstring>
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
