/*
 * Drives the board and answers the pages from one loop. Each step handles the waiting events
 * first, so their commands already count in the slice that follows, then advances the board and
 * broadcasts a snapshot if one is due. A message goes through parsing, the control check and the
 * driver, and its sender gets an answer at whichever stage it ends.
 */
#include "serve_loop.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "protocol.h"
#include "snapshot.h"

namespace vboard::serve {
namespace {

std::string role_message(bool controller) {
  return nlohmann::json{{"type", "role"}, {"controller", controller}}.dump();
}

}  // namespace

void ServeLoop::run(const std::atomic<bool> &stop) {
  while (!stop.load()) step();
}

void ServeLoop::step() {
  using Clock = BoardDriver::Clock;
  const auto begin = Clock::now();
  for (const PageEvent &event : server_.take_events()) handle(event);
  const auto now = Clock::now();
  // Measured between the same points of successive passes, so time spent on events, snapshots and
  // sleep is counted in the next advance.
  const double real = std::chrono::duration<double>(now - last_advance_).count();
  last_advance_ = now;
  driver_.advance(real, now + kSlice);
  if (Clock::now() - last_snapshot_ >= kSnapshotEvery) {
    last_snapshot_ = Clock::now();
    if (server_.pages() > 0) server_.broadcast(snapshot_json(driver_.view()));
  }
  const auto used = Clock::now() - begin;
  // A pass shorter than 20 ms sleeps for the rest, 15 ms after 5 ms of work, so the loop does not
  // spin when there is little to do.
  if (used < kSlice / 2) std::this_thread::sleep_for(kSlice / 2 - used);
}

void ServeLoop::handle(const PageEvent &event) {
  switch (event.kind) {
    case PageEvent::Kind::Opened: {
      if (!controller_) controller_ = event.page;
      const nlohmann::json hello = {{"type", "hello"},
                                    {"controller", controller_ == event.page},
                                    {"peripherals", driver_.peripherals()},
                                    {"sensor_channels", {1, 2}}};
      server_.send(event.page, hello.dump());
      server_.send(event.page, snapshot_json(driver_.view()));
      return;
    }
    case PageEvent::Kind::Closed:
      // No other page is promoted: control goes to the next page that opens or asks for it.
      if (controller_ == event.page) controller_.reset();
      return;
    case PageEvent::Kind::Message:
      handle_message(event.page, event.text);
      return;
    case PageEvent::Kind::Refused:
      server_.send(event.page, error_reply(event.text, std::nullopt));
      return;
  }
}

void ServeLoop::handle_message(PageId page, const std::string &text) {
  const Parsed parsed = parse_command(text);
  if (!parsed.command) {
    server_.send(page, error_reply(parsed.error, parsed.id));
    return;
  }
  const Command &command = *parsed.command;
  // A granted control request goes on to apply like other commands, so the page gets its role
  // before the usual reply. While no page holds control, other commands are refused as well.
  if (command.kind == Command::Kind::Control) {
    if (controller_ && controller_ != page) {
      server_.send(page, error_reply("another page controls the board", parsed.id));
      return;
    }
    controller_ = page;
    server_.send(page, role_message(true));
  } else if (controller_ != page) {
    server_.send(page, error_reply("this page watches; another controls the board", parsed.id));
    return;
  }
  std::string error;
  if (!driver_.apply(command, &error)) {
    server_.send(page, error_reply(error, parsed.id));
    return;
  }
  server_.send(page, ok_reply(command.type, parsed.id));
  // What the command changed shows at once, not at the next snapshot.
  server_.send(page, snapshot_json(driver_.view()));
}

}  // namespace vboard::serve
