// The board's thread of `vboard serve`: takes what the pages sent, checks it (protocol.h),
// lets only the controlling page change the board, applies it (board_driver.h) and answers;
// runs the board slice by slice; sends every page a snapshot several times a second.
//
// Control: the first page to connect controls; the others watch (they get every snapshot,
// and an error for anything else than {"type":"control"}, which takes control once no page
// holds it). To a page: {"type":"hello","controller":BOOL,"peripherals":[...],
// "sensor_channels":[1,2]} when it connects, {"type":"role","controller":BOOL} when that
// changes.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "board_driver.h"
#include "web_server.h"

namespace vboard::serve {

class ServeLoop {
 public:
  static constexpr std::chrono::milliseconds kSlice{40};
  static constexpr std::chrono::milliseconds kSnapshotEvery{200};

  ServeLoop(BoardDriver &driver, WebServer &server) : driver_(driver), server_(server) {}

  // Until `stop` is set (Ctrl-C).
  void run(const std::atomic<bool> &stop);
  // One pass: the events, a slice of the board, a snapshot when due.
  void step();

 private:
  void handle(const PageEvent &event);
  void handle_message(PageId page, const std::string &text);

  BoardDriver &driver_;
  WebServer &server_;
  std::optional<PageId> controller_;
  BoardDriver::Clock::time_point last_advance_ = BoardDriver::Clock::now();
  BoardDriver::Clock::time_point last_snapshot_{};
};

}  // namespace vboard::serve
