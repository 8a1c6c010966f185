// The DMA controller DMA1 of the STM32F103 (RM0008 chapter 13) with its seven channels: the
// flag registers ISR (GIFx is the OR of the channel's other flags) and IFCR (write 1 to
// clear, CGIFx clears all four), and per channel CCR, CNDTR, CPAR and CMAR.
//
// Transfers. A peripheral wired to a channel raises one request per data item (request(n)).
// The requests of one instant are served in a zero-delay event, in priority order (PL, then
// the lower channel number), so that requests raised together meet the arbiter together; a
// request while no other channel is enabled has nothing to meet and is served at once. A
// request to a channel that is disabled or has nothing left to transfer (CNDTR = 0) is lost.
// A memory-to-memory channel (MEM2MEM) runs without requests from its enable on, all its
// items in one such event, interleaved item by item with higher-priority work. Transfers take
// no virtual time.
//
// One item: read the source size from the source address, write the destination size to the
// destination (RM0008's table of differing widths: a wider destination gets the source
// zero-extended, a narrower one its low part), through the board's bus, each address aligned
// down to its size (the low address bits of a half-word or word transfer are ignored); then
// PINC/MINC step the addresses by their own sizes and CNDTR counts down. HTIF is set when
// CNDTR reaches half the programmed count (integer half: with a count of 1 together with
// TCIF), TCIF when it reaches 0; in circular mode CNDTR and both addresses then reload.
// CPAR and CMAR writes are taken at any time, but the channel's current addresses load from
// them only when it is enabled and at each circular reload. CNDTR is writable only while the
// channel is disabled. A bus access that nothing answers sets TEIF and clears EN.
//
// Choices where RM0008 leaves room: the size code 11 (reserved) moves 32-bit items; a
// memory-to-memory channel in circular mode reloads after its last item and then stops
// (RM0008 forbids the pair; running on would never end); a closed clock gate loses the
// requests of that instant and holds a memory-to-memory run until it opens.
// Not modelled: the duplication of a byte or half-word write onto the unused lanes of the
// AHB data bus (RM0008), which shows only at slaves that ignore the access size: the board's
// memories and peripheral models honour the size, so a narrow write reaches only its lanes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "chip_peripheral.h"
#include "stm32f103_dma_registers.h"

namespace vboard {

class DmaController : public ChipPeripheral {
 public:
  DmaController();

  void reset(ResetKind kind) override;
  HaltedRole halted_role() const override { return HaltedRole::Periodic; }
  bool describe_state(std::vector<uint64_t> &out) override;

  // One request of the peripheral wired to channel 1..7; other numbers are ignored.
  void request(uint32_t channel);

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;
  void clock_gate_changed(bool on) override;

 private:
  struct Channel {
    uint32_t ccr = 0;
    uint32_t cndtr = 0;
    uint32_t cpar = 0;
    uint32_t cmar = 0;
    uint32_t programmed_count = 0;    // CNDTR as last written: the half mark and the reload
    uint32_t peripheral_address = 0;  // current addresses
    uint32_t memory_address = 0;
    uint32_t pending = 0;     // requests not yet served
    bool memory_run = false;  // a memory-to-memory run is in progress
    bool line = false;        // interrupt line level
  };

  void write_channel(uint32_t index, uint32_t word, uint32_t value, uint32_t bits);
  void write_ccr(uint32_t index, uint32_t ccr);
  uint32_t channel_flags(uint32_t index) const;
  void schedule_service();
  void serve();
  std::optional<uint32_t> next_to_serve();
  void transfer(uint32_t index);
  void fail(uint32_t index);
  void update_interrupt(uint32_t index);

  std::array<Channel, DMA_CHANNEL_COUNT> channels_{};
  uint32_t flags_ = 0;  // TCIF, HTIF and TEIF of every channel at their ISR bits
  std::optional<EventId> service_;
};

}  // namespace vboard
