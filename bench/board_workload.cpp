/*
 * Loads a firmware image into a fresh virtual board, runs it in slices of virtual time until a
 * breakpoint, a board stop or the slice limit ends the loop, then sorts out which of these
 * happened. Only the breakpoint yields a result.
 */
#include "board_workload.h"

#include <chrono>

#include "board.h"
#include "chip.h"

namespace bench {

namespace {

// The workload runs at the reset clock (8 MHz); a slice of ten virtual seconds is 80 M
// instructions, and no run takes more than this many slices.
constexpr vboard::Ticks kSlice = 10 * vboard::kTicksPerSecond;
// Bounds an image that never halts: 1000 slices of 10 s give up after 10,000 virtual seconds.
constexpr int kMaxSlices = 1000;

}  // namespace

std::optional<WorkloadRun> run_workload_on_board(const vboard::ElfImage &image,
                                                 const vboard::BoardOptions &options,
                                                 std::string *error) {
  const auto halt = image.symbol("workload_halt");
  const auto checksum = image.symbol("workload_checksum");
  if (!halt || !checksum) {
    *error = "the image has no workload_halt or workload_checksum";
    return std::nullopt;
  }
  vboard::Board board(options);
  vboard::fit_chip(board);
  if (!board.load(image, error)) return std::nullopt;
  // Thumb function symbols carry bit 0 set, while the instruction sits at the even address:
  // 0x08000101 becomes 0x08000100.
  board.add_breakpoint(halt->value & ~1U);

  WorkloadRun run;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kMaxSlices && !board.stopped() &&
                  board.debug_halt().reason != vboard::DebugHalt::Reason::Breakpoint;
       ++i) {
    board.run_for(kSlice);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Tested before the breakpoint, so a stopped board reports its own reason rather than the
  // general message below.
  if (board.stopped()) {
    *error = board.stop_report().text;
    return std::nullopt;
  }
  if (board.debug_halt().reason != vboard::DebugHalt::Reason::Breakpoint) {
    *error = "the workload did not reach workload_halt";
    return std::nullopt;
  }
  run.instructions = board.instructions();
  if (!board.debug_read(checksum->value, &run.checksum, sizeof run.checksum)) {
    *error = "workload_checksum cannot be read";
    return std::nullopt;
  }
  return run;
}

}  // namespace bench
