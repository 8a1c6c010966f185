#include "profile_recorder.h"

#include <algorithm>

namespace vboard {
void ProfileRecorder::start(uint32_t pc, uint64_t now) {
  frames_.clear();
  preempted_.assign(1, 0);
  nodes_.assign(1, Node{});
  children_.clear();
  child_cache_.assign(kChildCache, 0);
  started_ = charged_to_ = now;
  push(0, pc, 0, now, true, false);
}

void ProfileRecorder::reset(uint32_t pc, uint64_t now) {
  if (frames_.empty()) return start(pc, now);
  charge(now);
  while (!frames_.empty()) {
    close(frames_.back(), now);
    frames_.pop_back();
  }
  push(0, pc, 0, now, true, false);
}

void ProfileRecorder::charge(uint64_t now) {
  if (!frames_.empty()) nodes_[frames_.back().node].self += now - charged_to_;
  charged_to_ = now;
}

uint32_t ProfileRecorder::child(uint32_t parent, uint32_t site, uint32_t entry) {
  const uint32_t last = nodes_[parent].last_child;
  if (last != 0 && nodes_[last].site == site && nodes_[last].entry == entry) return last;
  const ChildKey key{parent, site, entry};
  // A direct-mapped cache of the nodes found before, then the map (whose look-up costs a
  // division and a chase through its buckets, on every call the program makes).
  uint32_t &cached = child_cache_[ChildHash{}(key) & (kChildCache - 1)];
  if (cached != 0 && nodes_[cached].parent == parent && nodes_[cached].site == site &&
      nodes_[cached].entry == entry) {
    nodes_[parent].last_child = cached;
    return cached;
  }
  auto it = children_.find(key);  // found, mostly: no node allocated for the look-up
  if (it == children_.end()) {
    it = children_.emplace(key, static_cast<uint32_t>(nodes_.size())).first;
    Node n;
    n.parent = parent;
    n.site = site;
    n.entry = entry;
    nodes_.push_back(n);
  }
  nodes_[parent].last_child = it->second;
  cached = it->second;
  return it->second;
}

// A frame on top, built in place (a call is pushed for every one the program makes).
void ProfileRecorder::push(uint32_t site, uint32_t entry, uint32_t return_address, uint64_t now,
                           bool root, bool tail) {
  const uint32_t node = child(root || frames_.empty() ? 0 : frames_.back().node, site, entry);
  const uint32_t level = frames_.empty() ? 0 : frames_.back().level + (root ? 1 : 0);
  if (preempted_.size() <= level) preempted_.resize(level + 1, 0);
  if (root) preempted_[level] = 0;
  Frame &g = frames_.emplace_back();
  g.site = site;
  g.entry = entry;
  g.return_address = return_address;
  g.entered = now;
  g.level = level;
  g.preempted = preempted_[level];
  g.node = node;
  g.root = root;
  g.tail = tail;
}

// The inclusive cost of the call in `f` up to `now`: its instructions less those of the
// handlers that preempted it (returned, or running now above its level).
uint64_t ProfileRecorder::cost_of(const Frame &f, uint64_t now) const {
  uint64_t preempted = preempted_[f.level] - f.preempted;
  for (const Frame &g : frames_) {
    if (g.root && g.level == f.level + 1 && g.entered >= f.entered) preempted += now - g.entered;
  }
  return now - f.entered - preempted;
}

void ProfileRecorder::close(const Frame &f, uint64_t now) {
  if (f.root) return;
  Node &n = nodes_[f.node];
  ++n.calls;
  n.inclusive += now - f.entered - (preempted_[f.level] - f.preempted);
}

void ProfileRecorder::call(uint32_t site, uint32_t target, uint32_t return_address, uint64_t now) {
  charge(now);
  if (frames_.size() >= kMaxDepth) return;
  push(site, target, return_address, now, false, false);
}

void ProfileRecorder::tail_call(uint32_t site, uint32_t target, uint64_t now) {
  charge(now);
  if (frames_.size() >= kMaxDepth || frames_.empty()) return;
  push(site, target, frames_.back().return_address, now, false, true);
}

bool ProfileRecorder::branch(uint32_t target, uint64_t now) {
  size_t i = frames_.size();
  while (i > 0 && !frames_[i - 1].root && frames_[i - 1].return_address != target) --i;
  if (i == 0 || frames_[i - 1].root) return false;
  charge(now);
  --i;  // the call returning, and below it the calls it was a tail call of
  while (i > 0 && frames_[i].tail && !frames_[i - 1].root) --i;
  while (frames_.size() > i) {
    close(frames_.back(), now);
    frames_.pop_back();
  }
  return true;
}

void ProfileRecorder::exception_entry(uint32_t handler, uint64_t now) {
  charge(now);
  push(0, handler, 0, now, true, false);
}

void ProfileRecorder::exception_return(uint32_t pc, uint64_t now) {
  charge(now);
  while (!frames_.empty()) {
    const Frame f = frames_.back();
    close(f, now);
    frames_.pop_back();
    if (!f.root) continue;
    if (f.level > 0) preempted_[f.level - 1] += now - f.entered;
    break;
  }
  if (frames_.empty()) push(0, pc, 0, now, true, false);
}

ProfileData ProfileRecorder::data(uint64_t now) const {
  ProfileData d;
  d.instructions = now - started_;
  for (size_t n = 1; n < nodes_.size(); ++n) {
    if (nodes_[n].calls == 0) continue;
    ProfileEdge &e = d.edges[{nodes_[n].site, nodes_[n].entry}];
    e.calls += nodes_[n].calls;
    e.inclusive += nodes_[n].inclusive;
  }
  for (const Frame &f : frames_) {  // the calls still open, up to now
    if (f.root) continue;
    ProfileEdge &e = d.edges[{f.site, f.entry}];
    ++e.calls;
    e.inclusive += cost_of(f, now);
  }
  std::vector<uint64_t> self(nodes_.size());
  for (size_t n = 0; n < nodes_.size(); ++n) self[n] = nodes_[n].self;
  if (!frames_.empty()) self[frames_.back().node] += now - charged_to_;
  for (size_t n = 1; n < nodes_.size(); ++n) {
    if (self[n] == 0) continue;
    std::vector<uint32_t> stack;
    for (uint32_t at = static_cast<uint32_t>(n); at != 0; at = nodes_[at].parent) {
      stack.push_back(nodes_[at].entry);
    }
    std::reverse(stack.begin(), stack.end());
    d.stacks[stack] += self[n];
  }
  return d;
}

}  // namespace vboard
