/*
 * Turns register writes and peripheral requests into item copies over the board's bus. Both
 * request() and an enabling CCR write lead to transfer(), either directly or through one
 * zero-delay event whose handler, serve(), asks next_to_serve() for a channel before each item.
 * transfer() moves one item, steps the channel's state and records flags in flags_, which all
 * channels share. Whatever alters a flag or an interrupt enable then calls update_interrupt(), so
 * that the NVIC line follows. The clock gate decides whether requests count at all, while a
 * memory-to-memory run outlives a closed gate.
 */
#include "dma_controller.h"

#include <cstddef>
#include <string>
#include <vector>

#include "register_rules.h"
#include "stm32f103_irq.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

// A channel moves items: enabled with items left. A memory-to-memory one moves them without
// requests (requests to it are lost).
bool moves_items(uint32_t ccr, uint32_t cndtr) {
  // Both halves matter: a finished non-circular channel keeps EN set with CNDTR at 0, and it must
  // not move another item, since the count would wrap below zero.
  return (ccr & DMA_CCR_EN) != 0 && cndtr != 0;
}
bool takes_requests(uint32_t ccr, uint32_t cndtr) {
  return moves_items(ccr, cndtr) && (ccr & DMA_CCR_MEM2MEM) == 0;
}

constexpr uint32_t kIsr = offsetof(DMA_TypeDef, ISR);
constexpr uint32_t kIfcr = offsetof(DMA_TypeDef, IFCR);
// Channel offsets count from the start of the DMA1 window. The blocks begin at 0x08 and repeat
// every 20 bytes, so CNDTR of channel 2 at 0x20 gives (32 - 8) / 20 = index 1 and remainder 4,
// which is kCndtr.
constexpr uint32_t kFirstChannel = DMA1_Channel1_BASE - DMA1_BASE;
constexpr uint32_t kCcr = offsetof(DMA_Channel_TypeDef, CCR);
constexpr uint32_t kCndtr = offsetof(DMA_Channel_TypeDef, CNDTR);
constexpr uint32_t kCpar = offsetof(DMA_Channel_TypeDef, CPAR);
constexpr uint32_t kCmar = offsetof(DMA_Channel_TypeDef, CMAR);
constexpr uint32_t kChannelsEnd = kFirstChannel + DMA_CHANNEL_COUNT * DMA_CHANNEL_STRIDE;

constexpr RegisterRules kCcrRules{DMA_CCR_EN | DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE |
                                      DMA_CCR_DIR | DMA_CCR_CIRC | DMA_CCR_PINC | DMA_CCR_MINC |
                                      DMA_CCR_PSIZE | DMA_CCR_MSIZE | DMA_CCR_PL | DMA_CCR_MEM2MEM,
                                  0, 0, 0, 0};
constexpr RegisterRules kCndtrRules{DMA_CNDTR_NDT, 0, 0, 0, 0};
// CPAR and CMAR keep all 32 bits as written; alignment happens only when an item is moved, so
// software reads back the address it stored.
constexpr RegisterRules kAddressRules{0xFFFFFFFFU, 0, 0, 0, 0};

// The flags a channel keeps; GIF is their OR, computed when ISR is read.
constexpr uint32_t kKeptFlags = DMA_FLAG_TCIF_BITS | DMA_FLAG_HTIF_BITS | DMA_FLAG_TEIF_BITS;
// The GIF bit of every channel, for spreading a CGIFx write over its channel's flags.
constexpr uint32_t kEveryGif = 0x01111111U;

// Bytes of an item of PSIZE / MSIZE code 0..3 (3 is reserved: taken as 32 bits).
constexpr uint32_t item_bytes(uint32_t code) {
  return code == 0 ? 1 : code == 1 ? 2 : 4;
}

}  // namespace

DmaController::DmaController() : ChipPeripheral("DMA1", DMA1_BASE, chip_window_registers("DMA1")) {}

void DmaController::reset(ResetKind /*kind*/) {
  // The queued event has to go before its handle is dropped, or it would still call serve() after
  // the reset; a handle left in service_ would make schedule_service() believe an event is on its
  // way.
  if (service_) ctx().cancel(*service_);
  service_.reset();
  channels_ = {};
  flags_ = 0;
  for (uint32_t i = 0; i < DMA_CHANNEL_COUNT; ++i) {
    // The lines are lowered directly because clearing channels_ has already set each stored line
    // level to false, so update_interrupt() would see no change and leave a raised line high.
    ctx().set_irq_level(DMA1_Channel1_IRQn + static_cast<int>(i), false);
  }
}

// ---- registers ----

uint32_t DmaController::channel_flags(uint32_t index) const {
  // Indexes run from 0 while dma_flag_pos() takes channel numbers from 1, hence the + 1 here and
  // in the other flag code.
  const uint32_t kept = (flags_ >> dma_flag_pos(index + 1)) & kKeptFlags;
  return kept != 0 ? kept | DMA_FLAG_GIF_BITS : 0;
}

uint32_t DmaController::read_word(uint32_t offset) {
  if (offset == kIsr) {
    uint32_t isr = 0;
    for (uint32_t i = 0; i < DMA_CHANNEL_COUNT; ++i) isr |= channel_flags(i) << dma_flag_pos(i + 1);
    return isr;
  }
  if (offset < kFirstChannel || offset >= kChannelsEnd) return 0;  // IFCR reads 0
  const Channel &c = channels_[(offset - kFirstChannel) / DMA_CHANNEL_STRIDE];
  switch ((offset - kFirstChannel) % DMA_CHANNEL_STRIDE) {
    case kCcr:
      return c.ccr;
    case kCndtr:
      return c.cndtr;
    case kCpar:
      return c.cpar;
    case kCmar:
      return c.cmar;
    default:
      return 0;  // the reserved fifth word
  }
}

void DmaController::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  if (offset == kIfcr) {
    const uint32_t written = value & bits;
    // Each channel owns four flag bits with GIF lowest, so multiplying by the four-bit mask
    // spreads a GIF bit over its own group without a carry: a write of 0x10 (CGIF2) becomes 0xF0
    // and clears all flags of channel 2, while 0x20 clears only its TCIF.
    flags_ &= ~(written | (written & kEveryGif) * DMA_FLAG_ALL_BITS);
    for (uint32_t i = 0; i < DMA_CHANNEL_COUNT; ++i) update_interrupt(i);
    return;
  }
  if (offset < kFirstChannel || offset >= kChannelsEnd) return;  // ISR is read-only
  write_channel((offset - kFirstChannel) / DMA_CHANNEL_STRIDE,
                (offset - kFirstChannel) % DMA_CHANNEL_STRIDE, value, bits);
}

void DmaController::write_channel(uint32_t index, uint32_t word, uint32_t value, uint32_t bits) {
  Channel &c = channels_[index];
  switch (word) {
    case kCcr:
      write_ccr(index, apply_write(c.ccr, value, kCcrRules, bits));
      break;
    case kCndtr:
      // A write to an enabled channel is dropped, so programmed_count cannot drift from the count
      // that the running transfer started with.
      if ((c.ccr & DMA_CCR_EN) == 0) {
        c.cndtr = apply_write(c.cndtr, value, kCndtrRules, bits);
        c.programmed_count = c.cndtr;
      }
      break;
    case kCpar:
      c.cpar = apply_write(c.cpar, value, kAddressRules, bits);
      break;
    case kCmar:
      c.cmar = apply_write(c.cmar, value, kAddressRules, bits);
      break;
    default:
      break;
  }
}

void DmaController::write_ccr(uint32_t index, uint32_t ccr) {
  Channel &c = channels_[index];
  // The old state is read before ccr replaces it, because only the change from off to on loads the
  // addresses. A write that merely alters, say, TCIE on a running channel must not rewind it.
  const bool was_on = (c.ccr & DMA_CCR_EN) != 0;
  const bool was_memory = was_on && (c.ccr & DMA_CCR_MEM2MEM) != 0;
  c.ccr = ccr;
  const bool on = (ccr & DMA_CCR_EN) != 0;
  if (on && !was_on) {
    c.peripheral_address = c.cpar;
    c.memory_address = c.cmar;
  }
  if (!on) {
    // Disabling drops waiting requests and ends a memory run but leaves CNDTR as it stands, so
    // enabling again without a new count moves only the remaining items, from the reloaded start
    // addresses.
    c.pending = 0;
    c.memory_run = false;
  } else if ((ccr & DMA_CCR_MEM2MEM) != 0 && !was_memory) {
    c.memory_run = true;
    schedule_service();
  }
  // The enable bits may have changed: setting TCIE while TCIF is already set raises the line here.
  update_interrupt(index);
}

// serve() leaves memory_run set when the gate is closed, and this restarts such runs. Several
// waiting channels share one event, since schedule_service() does nothing while one is queued.
void DmaController::clock_gate_changed(bool on) {
  if (!on) return;
  for (const Channel &c : channels_) {
    if (c.memory_run) schedule_service();
  }
}

// ---- skipping repeated halted time ----

// The controller holds no times: transfers take none and its one event is due at once.
bool DmaController::describe_state(std::vector<uint64_t> &out) {
  for (const Channel &c : channels_) {
    out.insert(out.end(), {c.ccr, c.cndtr, c.cpar, c.cmar, c.programmed_count, c.peripheral_address,
                           c.memory_address, c.pending, c.memory_run ? 1U : 0U, c.line ? 1U : 0U});
  }
  out.push_back(flags_);
  // Only whether an event is queued goes into the state, not its id.
  out.push_back(service_ ? 1 : 0);
  return true;
}

// ---- transfers ----

void DmaController::request(uint32_t channel) {
  if (channel < 1 || channel > DMA_CHANNEL_COUNT || !answers()) return;
  channels_[channel - 1].pending += 1;
  // With no other channel enabled nothing can compete with this request at this instant: it
  // is served at once, without the event that collects the requests of one instant.
  bool alone = !service_;
  for (uint32_t i = 0; i < DMA_CHANNEL_COUNT && alone; ++i) {
    alone = i == channel - 1 || (channels_[i].ccr & DMA_CCR_EN) == 0;
  }
  if (alone) {
    const uint32_t index = channel - 1;
    Channel &c = channels_[index];
    while (c.pending > 0 && takes_requests(c.ccr, c.cndtr)) transfer(index);
    // Requests beyond the last item are dropped here, so they cannot be served later when software
    // programs a new count.
    c.pending = 0;  // what is left is lost, as on a disabled channel
    return;
  }
  schedule_service();
}

void DmaController::schedule_service() {
  if (service_) return;
  service_ = ctx().schedule_owned(this, ctx().now(), [this] {
    // The handle is cleared before serving, so that a request or an enable arising from one of the
    // bus accesses can queue a new event.
    service_.reset();
    serve();
  });
}

void DmaController::serve() {
  if (!answers()) {
    for (Channel &c : channels_) c.pending = 0;
    return;
  }
  while (const auto index = next_to_serve()) transfer(*index);
}

// Chooses the channel for one item and also cleans up: requests that cannot be served are
// discarded and runs without items end. That is what lets the loop in serve() finish.
std::optional<uint32_t> DmaController::next_to_serve() {
  std::optional<uint32_t> best;
  uint32_t best_priority = 0;
  for (uint32_t i = 0; i < DMA_CHANNEL_COUNT; ++i) {
    Channel &c = channels_[i];
    if (!takes_requests(c.ccr, c.cndtr)) c.pending = 0;  // lost
    if (!moves_items(c.ccr, c.cndtr)) c.memory_run = false;
    if (c.pending == 0 && !c.memory_run) continue;
    const uint32_t priority = (c.ccr & DMA_CCR_PL) >> DMA_CCR_PL_Pos;
    // The strict comparison keeps the earlier channel on a tie: with channels 2 and 5 both at PL
    // 2, channel 2 is served, but PL 3 on channel 5 wins.
    if (!best || priority > best_priority) {
      best = i;
      best_priority = priority;
    }
  }
  return best;
}

void DmaController::transfer(uint32_t index) {
  Channel &c = channels_[index];
  if (c.pending > 0) c.pending -= 1;
  const uint32_t psize = item_bytes((c.ccr & DMA_CCR_PSIZE) >> DMA_CCR_PSIZE_Pos);
  const uint32_t msize = item_bytes((c.ccr & DMA_CCR_MSIZE) >> DMA_CCR_MSIZE_Pos);
  // Only the address used on the bus is aligned; the stored one keeps its low bits. With 16-bit
  // items, 0x20000003 accesses 0x20000002, then steps to 0x20000005 and accesses 0x20000004.
  const uint32_t peripheral = c.peripheral_address & ~(psize - 1);
  const uint32_t memory = c.memory_address & ~(msize - 1);
  const bool to_peripheral = (c.ccr & DMA_CCR_DIR) != 0;
  // The item in bus byte order: a wider destination takes the zeros after the source bytes,
  // a narrower one the first (low) bytes.
  std::array<uint8_t, 4> item{};
  ctx().set_bus_master(static_cast<int>(index) + 1);
  // A failed read skips the write, so nothing reaches the destination from an item that was never
  // fetched.
  const bool moved = to_peripheral ? ctx().bus_read(memory, item.data(), msize) &&
                                         ctx().bus_write(peripheral, item.data(), psize)
                                   : ctx().bus_read(peripheral, item.data(), psize) &&
                                         ctx().bus_write(memory, item.data(), msize);
  // The bus master returns to 0 before the result is examined, so the error path leaves it
  // restored too.
  ctx().set_bus_master(0);
  if (!moved) {
    fail(index);
    return;
  }
  if ((c.ccr & DMA_CCR_PINC) != 0) c.peripheral_address += psize;
  if ((c.ccr & DMA_CCR_MINC) != 0) c.memory_address += msize;
  c.cndtr -= 1;
  const uint32_t pos = dma_flag_pos(index + 1);
  // Tested before any circular reload changes CNDTR. With a programmed count of 5 the half mark is
  // 2, so HTIF comes after the third item.
  if (c.cndtr == c.programmed_count / 2) flags_ |= DMA_FLAG_HTIF_BITS << pos;
  if (c.cndtr == 0) {
    flags_ |= DMA_FLAG_TCIF_BITS << pos;
    c.memory_run = false;
    if ((c.ccr & DMA_CCR_CIRC) != 0) {
      c.cndtr = c.programmed_count;
      c.peripheral_address = c.cpar;
      c.memory_address = c.cmar;
    }
  }
  update_interrupt(index);
}

void DmaController::fail(uint32_t index) {
  Channel &c = channels_[index];
  flags_ |= DMA_FLAG_TEIF_BITS << dma_flag_pos(index + 1);
  // Clearing EN keeps later requests out and makes CNDTR writable. The failed item has not been
  // counted, so CNDTR still includes it.
  c.ccr &= ~DMA_CCR_EN;
  c.pending = 0;
  c.memory_run = false;
  update_interrupt(index);
}

void DmaController::update_interrupt(uint32_t index) {
  Channel &c = channels_[index];
  const uint32_t flags = channel_flags(index);
  const bool level = ((flags & DMA_FLAG_TCIF_BITS) != 0 && (c.ccr & DMA_CCR_TCIE) != 0) ||
                     ((flags & DMA_FLAG_HTIF_BITS) != 0 && (c.ccr & DMA_CCR_HTIE) != 0) ||
                     ((flags & DMA_FLAG_TEIF_BITS) != 0 && (c.ccr & DMA_CCR_TEIE) != 0);
  // The NVIC input is told only about changes of level, so c.line must match what was last sent.
  if (level == c.line) return;
  c.line = level;
  ctx().set_irq_level(DMA1_Channel1_IRQn + static_cast<int>(index), level);
}

}  // namespace vboard
