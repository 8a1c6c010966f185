// The call graph of a run, as the board sees it happen: calls (BL, BLX), returns however
// written (any branch to the return address of a call still open: BX LR, POP {PC},
// LDR PC, ...), tail calls (a branch to the start of a function, which then returns to its
// caller's caller) and exception entry and return (each handler the root of its own tree,
// so that the function it interrupted is not charged for it).
//
// Costs are instruction counts (a call's inclusive cost leaves out the handlers that
// preempted it), charged when the board reports an event: the instructions
// run since the last event belong to the function on top of the stack. The record is
// - per call site (caller's instruction, callee's entry): the calls made and their
//   inclusive cost, for the call graph;
// - per stack (a path of entry addresses from a root): the instructions run with that stack,
//   for folded stacks; these sum to every instruction run.
// Functions are named by address (an entry or, for a root, where it started); the writer
// names them from the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vboard {

struct ProfileEdge {
  uint64_t calls = 0;
  uint64_t inclusive = 0;  // instructions from the call to its return (open calls: to now)
};

struct ProfileData {
  // (call site, callee entry) -> calls and inclusive cost
  std::map<std::pair<uint32_t, uint32_t>, ProfileEdge> edges;
  // stack (the root first, by address) -> instructions run with it on top
  std::map<std::vector<uint32_t>, uint64_t> stacks;
  uint64_t instructions = 0;  // all of them, from start() to now
};

// A board's profile: the call graph, and the times each instruction ran over the same
// stretch (by halfword of flash, as CoverageData::hits).
struct BoardProfile {
  ProfileData calls;
  std::vector<uint64_t> hits;
};

class ProfileRecorder {
 public:
  // Starts afresh at `pc` (the root of the thread's tree) with `now` instructions run.
  void start(uint32_t pc, uint64_t now);
  // A reset: the calls open end here, and the thread's tree starts again at `pc`.
  void reset(uint32_t pc, uint64_t now);
  // BL or BLX at `site` entered `target`, to come back to `return_address`.
  void call(uint32_t site, uint32_t target, uint32_t return_address, uint64_t now);
  // A branch at `site` went to the start of the function at `target` without a link.
  void tail_call(uint32_t site, uint32_t target, uint64_t now);
  // A branch went to `target`: a return when it is the return address of an open call
  // (the innermost such), which closes that call and those inside it; else nothing.
  bool branch(uint32_t target, uint64_t now);
  // An exception entered its handler at `handler`.
  void exception_entry(uint32_t handler, uint64_t now);
  // An exception returned to `pc`; its return closes what its entry opened (when the
  // record started inside the handler, `pc` becomes the thread's root).
  void exception_return(uint32_t pc, uint64_t now);
  // What was recorded up to `now` (the calls still open count to now).
  ProfileData data(uint64_t now) const;

 private:
  struct Frame {
    uint32_t site = 0, entry = 0, return_address = 0;
    uint64_t entered = 0;  // instructions run when it was entered
    // Its level (0 the thread's, one more per handler above it), and the instructions run
    // by handlers that preempted that level, when it was entered.
    uint32_t level = 0;
    uint64_t preempted = 0;
    uint32_t node = 0;  // its stack in nodes_
    bool root = false;  // an exception handler's (or the thread's) root
    bool tail = false;  // entered by a tail call: returns with the frame below it
  };
  // A stack: a call (site and entry) on top of its parent's stack, with the instructions
  // run with it on top and, for a call, the calls closed there and their inclusive cost.
  // The last child found is kept, since a caller tends to make the same call again.
  struct Node {
    uint32_t parent = 0, site = 0, entry = 0;
    uint64_t self = 0, calls = 0, inclusive = 0;
    uint32_t last_child = 0;
  };
  void charge(uint64_t now);
  uint32_t child(uint32_t parent, uint32_t site, uint32_t entry);
  void close(const Frame &f, uint64_t now);
  void push(uint32_t site, uint32_t entry, uint32_t return_address, uint64_t now, bool root,
            bool tail);

  // Calls nested deeper than this (a program that never returns the way it called) are
  // charged to the deepest frame.
  static constexpr size_t kMaxDepth = 1U << 16;

  uint64_t cost_of(const Frame &f, uint64_t now) const;

  std::vector<Frame> frames_;
  // By level: the instructions run by the handlers that preempted it (those that ran above
  // it and returned), not charged to the calls open at that level.
  std::vector<uint64_t> preempted_;
  std::vector<Node> nodes_;  // 0 is the virtual root above all roots
  struct ChildKey {          // a node's parent and its call
    uint32_t parent, site, entry;
    bool operator==(const ChildKey &o) const {
      return parent == o.parent && site == o.site && entry == o.entry;
    }
  };
  struct ChildHash {
    size_t operator()(const ChildKey &k) const {
      uint64_t h = (uint64_t{k.parent} << 32 | k.site) * 0x9E3779B97F4A7C15ULL;
      h ^= (h >> 29) + k.entry * 0xBF58476D1CE4E5B9ULL;
      return static_cast<size_t>(h ^ (h >> 32));
    }
  };
  std::unordered_map<ChildKey, uint32_t, ChildHash> children_;  // -> node
  static constexpr size_t kChildCache = 1U << 14;
  // By ChildHash: a node of children_, 0 for none.
  std::vector<uint32_t> child_cache_ = std::vector<uint32_t>(kChildCache, 0);
  uint64_t started_ = 0, charged_to_ = 0;
};

}  // namespace vboard
