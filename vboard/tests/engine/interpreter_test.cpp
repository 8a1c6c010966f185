// What the differential test cannot see: how the interpreter stops for the board (faults
// with the state of the faulting instruction, exception return, SVC/WFI/WFE/BKPT), IT-block
// rules, interworking, traps and the special registers.
#include <gtest/gtest.h>

#include "flat_bus.h"
#include "interpreter.h"

namespace vboard::engine {
namespace {

using test::FlatBus;

class Core : public ::testing::Test {
 protected:
  void load(const std::vector<uint16_t> &code) {
    bus.load_code(code);
    s = CpuState{};
    s.r[15] = FlatBus::kCodeBase;
    s.r[13] = FlatBus::kRamBase + 0x1000U;
  }
  FlatBus bus;
  CpuState s;
  Interpreter in{s, bus};
};

TEST_F(Core, AFaultingAccessLeavesTheStateOfItsInstruction) {
  // adds r1, #1 ; ldr r0, [r2] (r2 unmapped) ; pop {r4, r5} with the stack unmapped
  load({0x3101, 0x6810});
  s.r[2] = 0x40000000U;
  Step last;
  EXPECT_EQ(in.run(10, last), 1U);
  EXPECT_EQ(last.stop, Stop::DataBusFault);
  EXPECT_EQ(last.address, 0x40000000U);
  EXPECT_EQ(s.r[15], 2U);  // the stacked PC is the faulting instruction
  EXPECT_EQ(s.r[1], 1U);

  load({0xBC30});  // pop {r4, r5}: the second word beyond RAM
  s.r[13] = FlatBus::kRamBase + FlatBus::kRamSize - 4;
  s.r[4] = 44;
  EXPECT_EQ(in.step().stop, Stop::DataBusFault);
  EXPECT_EQ(s.r[4], 44U);  // no register of the list written, SP not written back
  EXPECT_EQ(s.r[13], FlatBus::kRamBase + FlatBus::kRamSize - 4);
}

TEST_F(Core, RefusedEncodingsRaiseTheirUsageFaults) {
  const struct {
    std::vector<uint16_t> code;
    Stop stop;
  } cases[] = {
      {{0xDE00}, Stop::Undefined},              // udf #0
      {{0x44FF}, Stop::Undefined},              // add pc, pc (unpredictable)
      {{0xEE10, 0x0F10}, Stop::NoCoprocessor},  // mrc p15
      {{0xEF00, 0x0F10}, Stop::Undefined},      // coprocessor space op1 11xxxx
      {{0xF000, 0xE800}, Stop::Undefined},      // blx (immediate)
      {{0xBF08, 0xBF08}, Stop::Undefined},      // it eq ; it eq (IT inside an IT block)
      {{0xBF08, 0xD000}, Stop::Undefined},      // it eq ; beq (conditional branch in IT)
  };
  for (const auto &c : cases) {
    load(c.code);
    s.z = true;
    const uint32_t faulting = c.code.size() == 2 && c.code[0] == 0xBF08 ? 2U : 0U;
    Step last;
    in.run(2, last);
    EXPECT_EQ(last.stop, c.stop) << std::hex << c.code[0];
    EXPECT_EQ(s.r[15], faulting) << std::hex << c.code[0];
  }
}

TEST_F(Core, ItBlockSkipsFailedInstructionsAndKeepsTheFlagsOf16BitForms) {
  // cmp r0, #1 ; ite eq ; addeq r1, #1 ; subne r1, #1 ; adds r2, #0
  load({0x2801, 0xBF0C, 0x3101, 0x3901, 0x3200});
  s.r[0] = 1;
  s.r[1] = 10;
  s.r[2] = 5;
  Step last;
  EXPECT_EQ(in.run(4, last), 4U);
  EXPECT_EQ(s.r[1], 11U);
  EXPECT_EQ(s.itstate, 0);
  EXPECT_TRUE(s.z);  // from the cmp: the adds inside the block did not set the flags
  EXPECT_TRUE(s.c);
  EXPECT_EQ(in.run(1, last), 1U);
  EXPECT_FALSE(s.z);  // the adds after the block did
  EXPECT_FALSE(s.c);
}

TEST_F(Core, ExceptionReturnOnlyInHandlerMode) {
  load({0x4770});  // bx lr
  s.r[14] = 0xFFFFFFF9U;
  s.ipsr = 11;
  Step last = in.step();
  EXPECT_EQ(last.stop, Stop::ExceptionReturn);
  EXPECT_EQ(last.address, 0xFFFFFFF9U);

  load({0xBD00});  // pop {pc} in Thread mode: an ordinary branch, then the fetch faults
  s.ipsr = 0;
  bus.write(s.r[13], 4, 0xFFFFFFF9U);
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_EQ(s.r[15], 0xFFFFFFF8U);
  EXPECT_EQ(in.step().stop, Stop::FetchFault);
}

TEST_F(Core, InterworkingToAnEvenAddressFaultsOnTheNextInstruction) {
  load({0x4708});  // bx r1
  s.r[1] = 0x100;  // bit 0 clear
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_FALSE(s.thumb);
  EXPECT_EQ(in.step().stop, Stop::InvalidState);
  EXPECT_EQ(s.r[15], 0x100U);
}

TEST_F(Core, TableAndRegisterBranches) {
  // tbb [pc, r1] with the byte table 2, 3, 4, 5 after it: entry 2 branches to 4 + 2 * 4.
  load({0xE8DF, 0xF001, 0x0302, 0x0504});
  s.r[1] = 2;
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_EQ(s.r[15], 12U);
  // tbh [pc, r1, lsl #1] with the halfword table 3, 4: entry 1 branches to 4 + 2 * 4.
  load({0xE8DF, 0xF011, 0x0003, 0x0004});
  s.r[1] = 1;
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_EQ(s.r[15], 12U);
  // blx r2: LR is the next instruction with bit 0 set; the target's bit 0 is the T bit.
  load({0x4790});
  s.r[2] = 0x41;
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_EQ(s.r[14], 3U);
  EXPECT_EQ(s.r[15], 0x40U);
  EXPECT_TRUE(s.thumb);
  // pop {r4, pc}: an interworking load of the PC.
  load({0xBD10});
  bus.write(s.r[13], 4, 44);
  bus.write(s.r[13] + 4, 4, 0x81);
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_EQ(s.r[4], 44U);
  EXPECT_EQ(s.r[15], 0x80U);
  EXPECT_EQ(s.r[13], FlatBus::kRamBase + 0x1008U);
  // ldr.w pc, [pc] loads the word after it (aligned PC + 4 + 0).
  load({0xF8DF, 0xF000, 0x0091, 0x0000});
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_EQ(s.r[15], 0x90U);
  // add pc, r3 is a plain branch to PC + 4 + r3 (bit 0 ignored, no interworking).
  load({0x449F});
  s.r[3] = 0x21;
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_EQ(s.r[15], 0x24U);
  EXPECT_TRUE(s.thumb);
}

TEST_F(Core, SvcWfiWfeAndBkptStopAtTheRightBoundary) {
  load({0xDF05, 0xBF30, 0xBF40, 0xBF20, 0xBF20, 0xBEAB});  // svc ; wfi ; sev ; wfe ; wfe ; bkpt
  Step last;
  EXPECT_EQ(in.run(10, last), 1U);
  EXPECT_EQ(last.stop, Stop::Svc);
  EXPECT_EQ(s.r[15], 2U);  // returns after the SVC
  EXPECT_EQ(in.run(10, last), 1U);
  EXPECT_EQ(last.stop, Stop::Wfi);
  EXPECT_EQ(s.r[15], 4U);
  // SEV sets the event register, so the first WFE only clears it; the second one waits.
  EXPECT_EQ(in.run(10, last), 3U);
  EXPECT_EQ(last.stop, Stop::Wfe);
  EXPECT_EQ(s.r[15], 10U);
  EXPECT_EQ(in.run(10, last), 0U);
  EXPECT_EQ(last.stop, Stop::Breakpoint);
  EXPECT_EQ(s.r[15], 10U);  // not executed
}

TEST_F(Core, DivideByZeroAndUnalignedTraps) {
  load({0xFBB1, 0xF0F2});  // udiv r0, r1, r2
  s.r[0] = 5;
  s.r[1] = 7;
  EXPECT_EQ(in.step().stop, Stop::None);
  EXPECT_EQ(s.r[0], 0U);  // no trap: the quotient is 0
  load({0xFBB1, 0xF0F2});
  Traps traps;
  traps.divide_by_zero = true;
  in.set_traps(traps);
  s.r[0] = 5;
  EXPECT_EQ(in.step().stop, Stop::DivideByZero);
  EXPECT_EQ(s.r[0], 5U);

  load({0x6808, 0xC803});  // ldr r0, [r1] ; ldm r0, {r0, r1}
  s.r[1] = FlatBus::kRamBase + 2;
  traps = Traps{};
  traps.unaligned = true;
  in.set_traps(traps);
  EXPECT_EQ(in.step().stop, Stop::Unaligned);  // with the trap on
  in.set_traps({});
  EXPECT_EQ(in.step().stop, Stop::None);  // allowed for LDR without it
  s.r[0] = FlatBus::kRamBase + 2;
  EXPECT_EQ(in.step().stop, Stop::Unaligned);  // never allowed for LDM
}

TEST_F(Core, SpecialRegistersAndStackPointers) {
  // msr psp, r0 ; mrs r1, msp ; msr control, r2 (SPSEL) ; cpsid i ; mrs r3, primask ;
  // msr basepri_max, r4
  load({0xF380, 0x8809, 0xF3EF, 0x8108, 0xF382, 0x8814, 0xB672, 0xF3EF, 0x8310, 0xF384, 0x8812});
  const uint32_t msp = s.r[13];
  s.r[0] = FlatBus::kRamBase + 0x800U;
  s.r[2] = 2;
  s.r[4] = 0x40;
  s.basepri = 0x80;
  Step last;
  EXPECT_EQ(in.run(6, last), 6U);
  EXPECT_EQ(s.r[1], msp);
  EXPECT_EQ(s.r[13], FlatBus::kRamBase + 0x800U);  // Thread mode now on the process stack
  EXPECT_EQ(s.other_sp, msp);
  EXPECT_TRUE(s.primask);
  EXPECT_EQ(s.r[3], 1U);
  EXPECT_EQ(s.basepri, 0x40);  // BASEPRI_MAX only raises the priority
}

TEST_F(Core, UnprivilegedThreadModeReadsControlButNotTheMasks) {
  // msr control, r0 (nPRIV, then SPSEL back to the main stack) ; mrs r1, control ;
  // mrs r2, primask ; mrs r3, msp ; msr control, r4 (ignored: no longer privileged)
  load({0xF380, 0x8814, 0xF3EF, 0x8114, 0xF3EF, 0x8210, 0xF3EF, 0x8308, 0xF384, 0x8814});
  s.r[0] = 1;
  s.r[2] = 0xAA;
  s.r[3] = 0xBB;
  s.r[4] = 0;
  s.primask = true;
  Step last;
  EXPECT_EQ(in.run(5, last), 5U);
  EXPECT_EQ(s.r[1], 1U);
  EXPECT_EQ(s.r[2], 0U);
  EXPECT_EQ(s.r[3], 0U);
  EXPECT_EQ(s.control, 1);
}

}  // namespace
}  // namespace vboard::engine
