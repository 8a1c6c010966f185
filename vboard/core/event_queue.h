// Events on the virtual timeline: callbacks at absolute tick times, taken in time order and,
// at equal times, in the order they were scheduled (so every run takes them alike).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ticks.h"

namespace vboard {

using EventId = uint64_t;

class EventQueue {
 public:
  // `owner` names the model the event belongs to (nullptr: none), for shift().
  EventId schedule(Ticks at, std::function<void()> action, const void *owner = nullptr);
  // Removes a scheduled event; false when it already ran or was cancelled.
  bool cancel(EventId id);
  std::optional<Ticks> next_time() const;
  // Runs the earliest event if it is due at or before `now`; false when none is due.
  // The action may schedule or cancel events.
  bool run_one_due(Ticks now);
  void clear();
  bool empty() const { return events_.empty(); }

  // Every scheduled event in the order they will run: its time, id and owner.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) visit(it->at, it->id, it->owner);
  }
  // Moves the events of the owners `moves` picks `delta` later, keeping ids (and so the
  // order of events that end up at one time).
  template <typename Pick>
  void shift(Pick moves, Ticks delta) {
    for (Event &e : events_) {
      if (moves(e.owner)) e.at += delta;
    }
    restore_order();
  }

 private:
  struct Event {
    Ticks at;
    EventId id;
    std::function<void()> action;
    const void *owner;
  };
  void restore_order();
  // A board holds a handful of events and takes one every few microseconds of virtual
  // time: a vector sorted latest first (the next event at the back) costs no allocation
  // per event, unlike a tree.
  std::vector<Event> events_;
  EventId next_id_ = 1;
};

}  // namespace vboard
