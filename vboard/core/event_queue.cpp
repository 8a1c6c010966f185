#include "event_queue.h"

#include <algorithm>

namespace vboard {

EventId EventQueue::schedule(Ticks at, std::function<void()> action, const void *owner) {
  const EventId id = next_id_++;
  // Ids grow, so the new event goes after (nearer the front than) every event that is due
  // at the same time or earlier: insert before the first event due at or before `at`.
  const auto pos =
      std::find_if(events_.begin(), events_.end(), [at](const Event &e) { return e.at <= at; });
  events_.insert(pos, Event{at, id, std::move(action), owner});
  return id;
}

bool EventQueue::cancel(EventId id) {
  const auto it =
      std::find_if(events_.begin(), events_.end(), [id](const Event &e) { return e.id == id; });
  if (it == events_.end()) {
    return false;
  }
  events_.erase(it);
  return true;
}

std::optional<Ticks> EventQueue::next_time() const {
  if (events_.empty()) {
    return std::nullopt;
  }
  return events_.back().at;
}

bool EventQueue::run_one_due(Ticks now) {
  if (events_.empty() || events_.back().at > now) {
    return false;
  }
  const std::function<void()> action = std::move(events_.back().action);
  events_.pop_back();
  action();
  return true;
}

void EventQueue::restore_order() {
  std::sort(events_.begin(), events_.end(), [](const Event &a, const Event &b) {
    return a.at != b.at ? a.at > b.at : a.id > b.id;
  });
}

void EventQueue::clear() {
  events_.clear();
}

}  // namespace vboard
