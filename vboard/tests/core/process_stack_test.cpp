// An exception taken from Thread mode on the process stack returns there through EXC_RETURN
// 0xFFFFFFFD: the frame is stacked on and unstacked from PSP, MSP is left alone, and Thread
// mode goes on on PSP with its registers restored.
#include "board_fixture.h"

namespace vboard {
namespace {

TEST(ProcessStack, ExceptionFromThreadOnPspReturnsThereThroughFffffffd) {
  ImageBoard b("process_stack");
  b.board.run_for(kTicksPerMillisecond);
  ASSERT_FALSE(b.board.stopped()) << b.board.stop_report().text;
  ASSERT_EQ(b.word("done"), 1U);

  const uint32_t msp = b.word("thread_msp");
  const uint32_t psp = b.word("thread_psp");
  EXPECT_EQ(b.word("handler_lr"), 0xFFFFFFFDU) << "Thread mode, process stack";
  EXPECT_EQ(b.word("handler_psp"), psp - 32) << "the frame goes onto the process stack";
  EXPECT_EQ(b.word("handler_msp"), msp) << "the handler runs on the main stack, untouched";
  EXPECT_EQ(b.word("handler_control") & 2U, 0U) << "handlers run on MSP";

  EXPECT_EQ(b.words("after", 6), (std::vector<uint32_t>{0x10101010, 0x11111111, 0x12121212,
                                                        0x13131313, 0x1C1C1C1C, 0x0E0E0E0F}))
      << "the return unstacks the frame from PSP";
  EXPECT_EQ(b.word("after_control") & 2U, 2U) << "back on the process stack";
  EXPECT_EQ(b.word("after_psp"), psp);
  EXPECT_EQ(b.word("after_sp"), psp);
  EXPECT_EQ(b.word("after_msp"), msp);
}

}  // namespace
}  // namespace vboard
