// The peer runner: both output streams captured in order, the exit code, and a run that
// outlasts its limit killed.
#include <gtest/gtest.h>

#include "process_run.h"

namespace {

TEST(ProcessRun, CapturesBothStreamsAndTheExitCode) {
  const auto run = bench::run_process({"sh", "-c", "echo out; echo err >&2; exit 3"}, 30);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "out\nerr\n");
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->timed_out);
}

TEST(ProcessRun, ReadsNothingFromStandardInput) {
  const auto run = bench::run_process({"sh", "-c", "cat; echo end"}, 30);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "end\n");
  EXPECT_EQ(run->exit_code, 0);
}

TEST(ProcessRun, KillsARunPastItsLimit) {
  const auto run = bench::run_process({"sh", "-c", "echo started; exec sleep 30"}, 0.3);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->exit_code, -1);
  EXPECT_EQ(run->output, "started\n");
}

TEST(ProcessRun, NothingForAProgramThatIsNotThere) {
  EXPECT_FALSE(bench::run_process({"no-such-program-of-the-bench"}, 30));
  EXPECT_FALSE(bench::run_process({}, 30));
}

}  // namespace
