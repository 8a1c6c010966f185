#include "event_queue.h"

namespace vboard {

EventId EventQueue::schedule(Ticks at, std::function<void()> action) {
  const EventId id = next_id_++;
  events_.emplace(Key{at, id}, std::move(action));
  time_of_.emplace(id, at);
  return id;
}

bool EventQueue::cancel(EventId id) {
  const auto it = time_of_.find(id);
  if (it == time_of_.end()) {
    return false;
  }
  events_.erase(Key{it->second, id});
  time_of_.erase(it);
  return true;
}

std::optional<Ticks> EventQueue::next_time() const {
  if (events_.empty()) {
    return std::nullopt;
  }
  return events_.begin()->first.first;
}

bool EventQueue::run_one_due(Ticks now) {
  if (events_.empty() || events_.begin()->first.first > now) {
    return false;
  }
  auto node = events_.extract(events_.begin());
  time_of_.erase(node.key().second);
  node.mapped()();
  return true;
}

void EventQueue::clear() {
  events_.clear();
  time_of_.clear();
}

}  // namespace vboard
