// The order the board takes its events in: by time, equal times in the order scheduled,
// with events scheduled or cancelled by the actions themselves.
#include "event_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace vboard {
namespace {

TEST(EventQueue, TakesEventsByTimeThenInScheduleOrder) {
  EventQueue q;
  std::string order;
  const auto add = [&](Ticks at, char tag) {
    return q.schedule(at, [&order, tag] { order += tag; });
  };
  add(30, 'd');
  add(10, 'a');
  add(20, 'b');
  const EventId gone = add(20, 'x');
  add(20, 'c');
  add(40, 'e');
  EXPECT_TRUE(q.cancel(gone));
  EXPECT_FALSE(q.cancel(gone));
  ASSERT_EQ(q.next_time(), Ticks{10});

  EXPECT_FALSE(q.run_one_due(9));
  while (q.run_one_due(30)) {
  }
  EXPECT_EQ(order, "abcd");
  EXPECT_EQ(q.next_time(), Ticks{40});
  q.clear();
  EXPECT_TRUE(q.empty());
  EXPECT_FALSE(q.next_time().has_value());
}

// Moving one owner's events later keeps the queue in order, and at a time they then share
// with another owner's events, the order they were scheduled in.
TEST(EventQueue, ShiftMovesOneOwnersEventsAndKeepsTheOrder) {
  EventQueue q;
  std::string order;
  int moved = 0, stays = 0;
  const auto add = [&](Ticks at, char tag, const void *owner) {
    q.schedule(
        at, [&order, tag] { order += tag; }, owner);
  };
  add(50, 'c', &stays);
  add(10, 'a', &moved);  // to 50: scheduled after c, so after it
  add(20, 'd', &moved);  // to 60
  add(30, 'b', &stays);
  std::string seen;
  q.for_each([&](Ticks at, EventId, const void *owner) {
    seen += std::to_string(at) + (owner == &moved ? "m " : "s ");
  });
  EXPECT_EQ(seen, "10m 20m 30s 50s ");
  q.shift([&](const void *owner) { return owner == &moved; }, 40);
  EXPECT_EQ(q.next_time(), Ticks{30});
  while (q.run_one_due(100)) {
  }
  EXPECT_EQ(order, "bcad");
}

TEST(EventQueue, ActionsScheduleAndCancelOthers) {
  EventQueue q;
  std::string order;
  EventId later = 0;
  q.schedule(5, [&] {
    order += 'a';
    q.schedule(5, [&order] { order += 'b'; });  // due now: after those already due at 5
    EXPECT_TRUE(q.cancel(later));
  });
  q.schedule(5, [&order] { order += 'c'; });
  later = q.schedule(6, [&order] { order += 'z'; });
  while (q.run_one_due(10)) {
  }
  EXPECT_EQ(order, "acb");
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace vboard
