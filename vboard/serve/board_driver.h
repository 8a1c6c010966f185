// The board behind the page: the image loaded, the chip fitted, run slice by slice at the
// speed the page chose (real time, 10x, 100x, as fast as it goes), paused, run to a time
// and paused there, reset; the page's commands applied, each checked against the board
// first so that one that fails leaves everything as it was.
//
// With halted-time skipping on, every step of the run holds the core halted but for its
// last kAwakePerStep (as `vboard run --awake 1ms`), so that the board's repeating halted
// activity is jumped over and a day passes in seconds; the firmware then shows what it made
// of the time at the end of each step. The first --boot after power-on (and after each
// reset) always runs awake: the firmware's bring-up waits for its oscillators.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "board_target.h"
#include "chip.h"
#include "debug_info.h"
#include "protocol.h"
#include "serve_options.h"
#include "sky_tracks.h"
#include "snapshot.h"
#include "watch_list.h"

namespace vboard::serve {

class BoardDriver {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Ticks kAwakePerStep = kTicksPerMillisecond;
  static constexpr size_t kMaxWatches = 32;

  // Loads the image, fits the chip, runs to --start; nullptr with *error when it cannot.
  static std::unique_ptr<BoardDriver> open(const ServeOptions &options, std::string *error);

  // One slice of the loop: `real_seconds` of wall time passed since the last; runs what the
  // speed asks for that (as fast as it goes: until `deadline`), never past `deadline`.
  void advance(double real_seconds, Clock::time_point deadline);
  // Applies a command parsed by parse_command; false with *error and nothing changed.
  bool apply(const Command &command, std::string *error);

  BoardView view();
  std::vector<std::string> peripherals() const;  // the register map's blocks ("ADC1", ...)
  bool paused() const { return paused_; }

 private:
  BoardDriver(const ServeOptions &options, std::unique_ptr<Board> board, const Chip &chip,
              std::optional<DebugInfo> info, std::string info_error);
  void run_chunk(Ticks span);
  void settle_start();
  void after_reset();
  bool add_watch(const std::string &expression, std::string *error);
  std::optional<double> read_global(const std::string &name);
  void record_speed(Ticks virtual_span, double real_seconds);

  ServeOptions options_;
  std::unique_ptr<Board> board_;
  Chip chip_;
  BoardTarget target_;
  std::optional<DebugInfo> info_;
  std::string info_error_;
  std::vector<std::pair<std::string, std::optional<Variable>>> globals_;
  std::vector<std::pair<std::string, WatchList>> watches_;
  std::string peripheral_;

  bool paused_ = false;
  Speed speed_ = Speed::RealTime;
  bool skip_ = false;
  std::optional<Ticks> run_to_;
  Ticks awake_until_ = 0;  // the bring-up after power-on or a reset runs awake

  SkyTracks tracks_;
  // Virtual time against real time over the last second or so, for the page's speed figure.
  Ticks speed_window_ticks_ = 0;
  double speed_window_real_ = 0;
  double actual_speed_ = 0;
};

}  // namespace vboard::serve
