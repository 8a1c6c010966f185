// Skipping repeated halted time (BoardOptions::skip_repeated_halted_time).
//
// While the core stands halted only the peripherals and their events move the board on. At
// every quiet point (all events of one instant have run) the board describes its whole
// state relative to that instant: each Periodic model's own description (which fixes what
// a bus master reading the model gets), the bus accesses of every other window (a read by
// DMA counts as one), the events with their distances (a Periodic model's) or their
// ids and times (any other's), the interrupt controller's pending, active and level bits,
// a hash of SRAM and a count of bus writes to other memory. Two equal descriptions at t1
// and t2 = t1 + P nominate P as a period; it is confirmed when the description at t2 + P
// is equal again and SRAM is equal byte for byte. The board then moves the Periodic
// models' times and events k * P later at once, for the largest k that keeps every one of
// their events before the first thing a period does not repeat: an event of any other
// model, the next outside change a model names (an analog input's next step), the end of
// the halt. The rest runs event by event. The chip's rules are deterministic, so a state
// that repeats repeats forever until such a thing intervenes, and the result is the one of
// the event-by-event path.
#include <algorithm>
#include <cstring>

#include "board_impl.h"

namespace vboard {
namespace {

uint64_t mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

uint64_t word_hash(const std::vector<uint8_t> &sram, uint32_t word) {
  uint32_t v = 0;
  std::memcpy(&v, sram.data() + 4 * static_cast<size_t>(word), 4);
  return mix((uint64_t{word} << 32) | v);
}

uint64_t hash_of(const std::vector<uint64_t> &state) {
  uint64_t h = state.size();
  for (const uint64_t v : state) h = mix(h ^ v);
  return h;
}

}  // namespace

void BoardImpl::rehash_sram_words(uint32_t offset, size_t len, bool add) {
  if (len == 0) return;
  const std::vector<uint8_t> &sram = mem_->sram();
  const uint32_t last = static_cast<uint32_t>((offset + len - 1) / 4);
  for (uint32_t w = offset / 4; w <= last; ++w) {
    const uint64_t h = word_hash(sram, w);
    sram_hash_ = add ? sram_hash_ + h : sram_hash_ - h;
  }
}

void BoardImpl::begin_halted_skip() {
  seen_states_.clear();
  candidate_.reset();
  quiet_points_ = 0;
  look_every_ = 1;
  periodic_models_.clear();
  for (Peripheral *p : mem_->peripherals()) {
    if (p->halted_role() == HaltedRole::Periodic) periodic_models_.push_back(p);
  }
  // The core and the debugger wrote SRAM since the last halt: hash it afresh, then follow
  // the bus masters' writes.
  sram_hash_ = 0;
  rehash_sram_words(0, mem_->sram().size(), true);
  sram_hashed_ = true;
}

bool BoardImpl::periodic_owner(const void *owner) const {
  return owner != nullptr && std::find(periodic_models_.begin(), periodic_models_.end(), owner) !=
                                 periodic_models_.end();
}

bool BoardImpl::halted_state(std::vector<uint64_t> &out) {
  const Ticks t = now();
  uint64_t index = 0;
  for (Peripheral *p : periodic_models_) {
    out.push_back(++index);
    if (!p->describe_state(out)) return false;
    out.push_back(p->outside_epoch(t));
  }
  for (const auto &[model, accesses] : mem_->io_accesses()) {
    if (!periodic_owner(model)) out.push_back(accesses);
  }
  events_.for_each([&](Ticks at, EventId id, const void *owner) {
    if (periodic_owner(owner)) {
      const auto it = std::find(periodic_models_.begin(), periodic_models_.end(), owner);
      out.push_back(static_cast<uint64_t>(it - periodic_models_.begin()));
      out.push_back(at - t);
    } else {
      out.push_back(id);
      out.push_back(at);
    }
  });
  for (int n = 0; n < kExceptionCount; ++n) {
    out.push_back((exc_.pending(n) ? 1U : 0U) | (exc_.active(n) ? 2U : 0U) |
                  (exc_.level(n) ? 4U : 0U));
  }
  out.push_back(pending_seen_);
  out.push_back(event_ ? 1 : 0);
  out.push_back(sram_hash_);
  out.push_back(memory_bus_writes_);
  // A traced access in a period makes each period differ: the skip is refused, so that no
  // row of the trace is dropped.
  out.push_back(mem_->traced_accesses());
  return true;
}

void BoardImpl::at_quiet_point(Ticks end) {
  // Where no state has come back for a while, describing every quiet point costs more than
  // it finds: look at every second, fourth, ... one instead (a period of n quiet points is
  // still found, among every k-th, after at most n looks).
  if (!candidate_ && ++quiet_points_ % look_every_ != 0) return;
  std::vector<uint64_t> state;
  if (!halted_state(state)) {
    seen_states_.clear();
    candidate_.reset();
    return;
  }
  const Ticks t = now();
  if (candidate_) {
    const Ticks due = candidate_->at + candidate_->period;
    if (t < due) return;
    if (t == due && state == candidate_->state && mem_->sram() == candidate_->sram) {
      const Ticks period = candidate_->period;
      candidate_.reset();
      seen_states_.clear();
      skip_periods(period, end);
      return;
    }
    candidate_.reset();
  }
  const uint64_t h = hash_of(state);
  if (const auto it = seen_states_.find(h); it != seen_states_.end() && it->second.state == state) {
    candidate_ = PeriodCandidate{t, t - it->second.at, std::move(state), mem_->sram()};
    seen_states_.clear();
    return;
  }
  if (seen_states_.size() >= kMaxSeenStates) {
    seen_states_.clear();
    look_every_ = std::min(2 * look_every_, kMaxLookEvery);
  }
  seen_states_[h] = SeenState{t, std::move(state)};
}

void BoardImpl::skip_periods(Ticks period, Ticks end) {
  const Ticks t = now();
  Ticks bound = end == UINT64_MAX ? end : end + 1;  // the events at `end` still run
  Ticks last_periodic = t;
  events_.for_each([&](Ticks at, EventId, const void *owner) {
    if (periodic_owner(owner)) {
      last_periodic = std::max(last_periodic, at);
    } else {
      bound = std::min(bound, at);
    }
  });
  for (Peripheral *p : mem_->peripherals()) {
    if (const auto change = p->next_outside_change(t)) bound = std::min(bound, *change);
  }
  if (last_periodic >= bound) return;
  const uint64_t periods = (bound - 1 - last_periodic) / period;
  if (periods == 0) return;
  const Ticks delta = periods * period;
  events_.shift([this](const void *owner) { return periodic_owner(owner); }, delta);
  for (Peripheral *p : periodic_models_) p->shift_time(delta);
  slice_ticks_ += delta;
  slice_cycle_ = cycles_;
  skipped_ticks_ += delta;
}

}  // namespace vboard
