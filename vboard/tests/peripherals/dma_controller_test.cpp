// The DMA controller through its registers and request inputs: item sizes and address
// steps, the count with its half and complete flags, circular reload, flag clearing and
// interrupt levels, priorities, transfer errors, memory-to-memory runs.
#include "dma_controller.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "model_context.h"
#include "stm32f103_irq.h"

namespace vboard {
namespace {

constexpr uint32_t kISR = offsetof(DMA_TypeDef, ISR);
constexpr uint32_t kIFCR = offsetof(DMA_TypeDef, IFCR);
// Channels are numbered from 1, and member is a byte offset inside one channel's block. For
// channel 7 and CMAR this gives 0x8C, the last offset in the register list.
constexpr uint32_t channel_offset(uint32_t channel, uint32_t member) {
  return DMA1_Channel1_BASE - DMA1_BASE + (channel - 1) * DMA_CHANNEL_STRIDE + member;
}
constexpr uint32_t ccr(uint32_t ch) {
  return channel_offset(ch, offsetof(DMA_Channel_TypeDef, CCR));
}
constexpr uint32_t cndtr(uint32_t ch) {
  return channel_offset(ch, offsetof(DMA_Channel_TypeDef, CNDTR));
}
constexpr uint32_t cpar(uint32_t ch) {
  return channel_offset(ch, offsetof(DMA_Channel_TypeDef, CPAR));
}
constexpr uint32_t cmar(uint32_t ch) {
  return channel_offset(ch, offsetof(DMA_Channel_TypeDef, CMAR));
}
// bits is the pattern for one channel, unshifted. The same helper serves ISR and IFCR because a
// clear bit sits at the position of the flag it clears.
constexpr uint32_t flags(uint32_t ch, uint32_t bits) {
  return bits << dma_flag_pos(ch);
}
// The codes are 0 for 8 bits, 1 for 16 and 2 for 32. PSIZE belongs to the peripheral side and
// MSIZE to the memory side, whichever of them is the source.
constexpr uint32_t sizes(uint32_t psize_code, uint32_t msize_code) {
  return psize_code << DMA_CCR_PSIZE_Pos | msize_code << DMA_CCR_MSIZE_Pos;
}
constexpr uint32_t priority(uint32_t pl) {
  return pl << DMA_CCR_PL_Pos;
}
// Relies on the channels' interrupt numbers being consecutive.
int irq_of(uint32_t ch) {
  return DMA1_Channel1_IRQn + static_cast<int>(ch) - 1;
}

constexpr uint32_t kSource = SRAM_BASE + 0x100;
constexpr uint32_t kDestination = SRAM_BASE + 0x200;
constexpr uint32_t kNowhere = 0x60000000U;  // nothing answers there

// A bus slave that notes every write: the order in which the controller serves channels.
class WriteLog : public Peripheral {
 public:
  std::string name() const override { return "LOG"; }
  uint32_t base() const override { return TIM2_BASE; }
  uint32_t size() const override { return 0x400; }
  std::vector<RegisterInfo> registers() const override { return {}; }
  void attach(PeripheralContext &) override {}
  void reset(ResetKind) override { writes.clear(); }
  uint32_t read(uint32_t, uint32_t) override { return 0; }
  // Only the value is kept, not the offset or size, so a test must give each channel a distinct
  // value to tell who wrote.
  void write(uint32_t, uint32_t, uint32_t value) override { writes.push_back(value); }
  std::vector<uint32_t> writes;
};

struct DmaBench {
  DmaBench() {
    ctx.add(dma);
    dma.set_clock_enabled(true);
    ctx.add(log);
    // Lets a channel reach the log through an ordinary bus address, TIM2_BASE, instead of RAM.
    ctx.map_on_bus(log);
  }
  uint32_t read(uint32_t offset) { return ctx.read(dma, offset); }
  void write(uint32_t offset, uint32_t value) { ctx.write(dma, offset, value); }
  // Programs a channel and enables it.
  void start(uint32_t ch, uint32_t config, uint32_t count, uint32_t peripheral, uint32_t memory) {
    // The count has to go in before EN, since CNDTR ignores writes while the channel is enabled.
    // CCR comes last for the same reason, and because a memory-to-memory channel runs from its
    // enable.
    write(cndtr(ch), count);
    write(cpar(ch), peripheral);
    write(cmar(ch), memory);
    write(ccr(ch), config | DMA_CCR_EN);
  }
  // Requests on a channel, served at this instant.
  void requests(uint32_t ch, int n = 1) {
    // Requests are counted, not merged: two made before time moves on transfer two items.
    // Advancing by 0 then lets the controller serve them without moving the clock.
    for (int i = 0; i < n; ++i) dma.request(ch);
    ctx.advance(0);
  }
  void fill(uint32_t address, const std::vector<uint8_t> &bytes) {
    // Goes straight into the RAM array, past the bus and the controller. There is no range check,
    // so address must lie in SRAM with room for all the bytes.
    std::memcpy(&ctx.ram()[address - SRAM_BASE], bytes.data(), bytes.size());
  }
  std::vector<uint8_t> bytes(uint32_t address, size_t n) {
    const auto at = ctx.ram().begin() + (address - SRAM_BASE);
    return {at, at + static_cast<std::ptrdiff_t>(n)};
  }

  ModelContext ctx;
  DmaController dma;
  WriteLog log;
};

TEST(DmaController, ResetValuesNamesAndWritableBits) {
  DmaBench b;
  const std::vector<RegisterInfo> regs = b.dma.registers();
  // ISR and IFCR come first, then CCR, CNDTR, CPAR and CMAR for each of seven channels, which puts
  // CCR1 at index 2.
  ASSERT_EQ(regs.size(), 2U + 4U * 7U);
  EXPECT_EQ(regs[2].name, "CCR1");
  EXPECT_EQ(regs.back().name, "CMAR7");
  EXPECT_EQ(regs.back().offset, 0x8CU);
  for (const RegisterInfo &r : regs) EXPECT_EQ(b.read(r.offset), 0U) << r.name;

  // Every bit but bit 0 written as 1 (so that CCR's EN stays clear and CNDTR writable).
  struct Case {
    uint32_t offset;
    uint32_t writable;
  };
  const Case cases[] = {
      {kISR, 0},
      {kIFCR, 0},
      {ccr(4), 0x7FFEU},
      {cndtr(4), 0xFFFEU},
      {cpar(4), 0xFFFFFFFEU},
      {cmar(4), 0xFFFFFFFEU},
      {channel_offset(4, 0x10), 0},  // the reserved fifth word
  };
  for (const Case &c : cases) {
    // What reads back is the mask of bits that hold a value: 15 bits of CCR, the low 16 of CNDTR,
    // whole addresses, and nothing for ISR, IFCR or the reserved word.
    b.write(c.offset, 0xFFFFFFFEU);
    EXPECT_EQ(b.read(c.offset), c.writable) << "offset " << c.offset;
  }
  b.write(ccr(4), DMA_CCR_EN);
  // The count left by the loop, 0xFFFE, must survive this write of 7.
  b.write(cndtr(4), 7);
  EXPECT_EQ(b.read(cndtr(4)), 0xFFFEU) << "CNDTR is read-only while the channel is enabled";
}

TEST(DmaController, ItemSizesAndAddressSteps) {
  // Two items from 11 22 33 44 55 66 77 88 into a destination filled with EE.
  struct Case {
    const char *what;
    uint32_t config;
    uint32_t destination_offset;
    std::vector<uint8_t> expected;
  };
  // Each side steps by its own item size, so in "8 -> 32" the source moves by 1 and the
  // destination by 4. Widening fills with zeros, and narrowing keeps the low byte: 0x2211 and
  // 0x4433 become 11 and 33.
  constexpr uint32_t kIncrement = DMA_CCR_PINC | DMA_CCR_MINC;
  const std::vector<Case> cases = {
      {"8 -> 8", kIncrement | sizes(0, 0), 0, {0x11, 0x22, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"8 -> 16", kIncrement | sizes(0, 1), 0, {0x11, 0x00, 0x22, 0x00, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"8 -> 32", kIncrement | sizes(0, 2), 0, {0x11, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}},
      {"16 -> 8", kIncrement | sizes(1, 0), 0, {0x11, 0x33, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"16 -> 16", kIncrement | sizes(1, 1), 0, {0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"16 -> 32", kIncrement | sizes(1, 2), 0, {0x11, 0x22, 0x00, 0x00, 0x33, 0x44, 0x00, 0x00}},
      {"32 -> 8", kIncrement | sizes(2, 0), 0, {0x11, 0x55, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"32 -> 16", kIncrement | sizes(2, 1), 0, {0x11, 0x22, 0x55, 0x66, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"32 -> 32", kIncrement | sizes(2, 2), 0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {"memory 8 -> peripheral 32",
       kIncrement | DMA_CCR_DIR | sizes(2, 0),
       0,
       {0x11, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}},
      {"fixed source",
       DMA_CCR_MINC | sizes(2, 2),
       0,
       {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44}},
      {"fixed destination",
       DMA_CCR_PINC | sizes(2, 2),
       0,
       {0x55, 0x66, 0x77, 0x88, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"unaligned half-word address",
       kIncrement | sizes(1, 1),
       1,
       {0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case &c : cases) {
    // A new bench for each case, so no flags, addresses or leftover count carry over.
    DmaBench b;
    b.fill(kSource, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    b.fill(kDestination, std::vector<uint8_t>(8, 0xEE));
    const bool to_peripheral = (c.config & DMA_CCR_DIR) != 0;
    const uint32_t destination = kDestination + c.destination_offset;
    // DIR swaps the roles of the two address registers: when set, data flows from CMAR to CPAR.
    // The unaligned case passes kDestination + 1 yet expects data from kDestination on, because
    // the low address bit is ignored for half-words.
    b.start(2, c.config, 2, to_peripheral ? destination : kSource,
            to_peripheral ? kSource : destination);
    b.requests(2, 2);
    EXPECT_EQ(b.bytes(kDestination, 8), c.expected) << c.what;
    EXPECT_EQ(b.read(cndtr(2)), 0U) << c.what;
  }
}

TEST(DmaController, HalfAndCompleteFlagsInterruptLevelsAndCircularReload) {
  DmaBench b;
  b.fill(kSource, {1, 0, 0, 0});
  // Without PINC, the same source byte is read each time, so refilling it between requests marks
  // which transfer wrote which destination byte.
  b.start(3, DMA_CCR_MINC | DMA_CCR_CIRC | DMA_CCR_HTIE | sizes(0, 0), 4, kSource, kDestination);
  b.requests(3);
  EXPECT_EQ(b.read(cndtr(3)), 3U);
  EXPECT_EQ(b.read(kISR), 0U);
  // The second of four items leaves 2, which is the half-way point. HTIE is set, so the interrupt
  // line rises with the flag.
  b.requests(3);
  EXPECT_EQ(b.read(kISR), flags(3, DMA_FLAG_GIF_BITS | DMA_FLAG_HTIF_BITS));
  EXPECT_TRUE(b.ctx.irq_level(irq_of(3)));
  b.write(kIFCR, flags(3, DMA_FLAG_HTIF_BITS));
  EXPECT_EQ(b.read(kISR), 0U) << "GIF follows the other flags";
  EXPECT_FALSE(b.ctx.irq_level(irq_of(3)));

  b.fill(kSource, {2, 0, 0, 0});
  // Items three and four bring the count to 0. HTIF was cleared and stays clear, as the half-way
  // point is passed once per round.
  b.requests(3, 2);
  EXPECT_EQ(b.read(kISR), flags(3, DMA_FLAG_GIF_BITS | DMA_FLAG_TCIF_BITS));
  EXPECT_FALSE(b.ctx.irq_level(irq_of(3))) << "TCIE clear";
  // The line is a level computed from flags and enables, so enabling TCIE after the event raises
  // it at once. Writing back the value read keeps EN and the other settings.
  b.write(ccr(3), b.read(ccr(3)) | DMA_CCR_TCIE);
  EXPECT_TRUE(b.ctx.irq_level(irq_of(3)));
  EXPECT_EQ(b.read(cndtr(3)), 4U) << "circular: reloaded";

  b.fill(kSource, {3, 0, 0, 0});
  // The first round left 1, 1, 2, 2. This fifth item wraps to the first byte and replaces it with
  // 3.
  b.requests(3);
  EXPECT_EQ(b.bytes(kDestination, 4), (std::vector<uint8_t>{3, 1, 2, 2})) << "from CMAR again";
  b.write(kIFCR, flags(3, DMA_FLAG_GIF_BITS));
  EXPECT_EQ(b.read(kISR), 0U) << "CGIF clears every flag of the channel";
  EXPECT_FALSE(b.ctx.irq_level(irq_of(3)));
}

TEST(DmaController, WithoutCircularModeTheChannelStopsAtZero) {
  DmaBench b;
  b.fill(kSource, {9});
  b.start(1, DMA_CCR_MINC | sizes(0, 0), 1, kSource, kDestination);
  // Two requests more than the count. They must neither write the following bytes nor make the
  // count wrap below 0.
  b.requests(1, 3);
  EXPECT_EQ(b.bytes(kDestination, 3), (std::vector<uint8_t>{9, 0, 0}));
  EXPECT_EQ(b.read(cndtr(1)), 0U);
  EXPECT_EQ(b.read(kISR), flags(1, DMA_FLAG_GIF_BITS | DMA_FLAG_TCIF_BITS | DMA_FLAG_HTIF_BITS))
      << "a count of 1 reaches its half and its end together";
  EXPECT_NE(b.read(ccr(1)) & DMA_CCR_EN, 0U) << "still enabled, with nothing left";
}

TEST(DmaController, RequestsOfOneInstantAreServedByPriorityThenChannelNumber) {
  DmaBench b;
  // Each byte equals the number of the channel that will send it, so the log reads as a list of
  // channels.
  b.fill(kSource, {1, 2, 4, 5, 7});
  const uint32_t to_log = DMA_CCR_DIR | sizes(0, 0);
  b.start(2, to_log | priority(0), 1, TIM2_BASE, kSource + 1);
  b.start(5, to_log | priority(3), 1, TIM2_BASE, kSource + 3);
  // Channels 4 and 5 share the top priority, and 5 is both started and requested first. Channel 4
  // must still win, which shows the tie goes to the lower number and not to the earlier request.
  b.start(4, to_log | priority(3), 1, TIM2_BASE, kSource + 2);
  b.start(1, to_log | priority(1), 1, TIM2_BASE, kSource + 0);
  b.start(7, to_log | priority(2), 1, TIM2_BASE, kSource + 4);
  // All requests are made before time advances, so they compete in the same arbitration. The
  // result is 4 and 5 at priority 3, then 7, 1 and 2.
  for (uint32_t ch : {2, 5, 4, 1, 7}) b.dma.request(ch);
  b.dma.request(6);  // not enabled: lost
  b.ctx.advance(0);
  EXPECT_EQ(b.log.writes, (std::vector<uint32_t>{4, 5, 7, 1, 2}));
}

TEST(DmaController, ATransferErrorSetsTeifAndClearsEn) {
  struct Case {
    const char *what;
    uint32_t peripheral;
    uint32_t memory;
  };
  // DIR is clear, so CPAR is read and CMAR written. Each case breaks one half of the transfer, and
  // both must end the same way.
  const Case cases[] = {{"read", kNowhere, kDestination}, {"write", kSource, kNowhere}};
  for (const Case &c : cases) {
    DmaBench b;
    b.start(6, DMA_CCR_MINC | DMA_CCR_TEIE | sizes(2, 2), 3, c.peripheral, c.memory);
    b.requests(6);
    EXPECT_EQ(b.read(kISR), flags(6, DMA_FLAG_GIF_BITS | DMA_FLAG_TEIF_BITS)) << c.what;
    EXPECT_EQ(b.read(ccr(6)) & DMA_CCR_EN, 0U) << c.what;
    // An item counts only once it has been both read and written, so the failed one leaves the
    // count at 3.
    EXPECT_EQ(b.read(cndtr(6)), 3U) << c.what;
    EXPECT_TRUE(b.ctx.irq_level(irq_of(6))) << c.what;
    // Both addresses are made valid, so that only the cleared EN can explain why the next request
    // moves nothing.
    b.write(cpar(6), kSource);
    b.write(cmar(6), kDestination);
    b.requests(6);
    EXPECT_EQ(b.read(cndtr(6)), 3U) << c.what << ": no transfer once disabled";
  }
}

TEST(DmaController, ACmarRewriteWhileRunningTakesEffectAtTheNextRound) {
  DmaBench b;
  constexpr uint32_t kOther = kDestination + 0x40;
  b.fill(kSource, {0xA1});
  b.start(1, DMA_CCR_MINC | DMA_CCR_CIRC | sizes(0, 0), 2, kSource, kDestination);
  b.requests(1);
  // One item of the round is done. The register reads back the new address at once, but the
  // running round keeps its own pointer: the second item still lands at kDestination + 1, and the
  // third, after the reload, at kOther.
  b.write(cmar(1), kOther);
  EXPECT_EQ(b.read(cmar(1)), kOther);
  b.requests(1, 2);
  EXPECT_EQ(b.bytes(kDestination, 2), (std::vector<uint8_t>{0xA1, 0xA1}));
  EXPECT_EQ(b.bytes(kOther, 2), (std::vector<uint8_t>{0xA1, 0x00}));
}

TEST(DmaController, MemoryToMemoryRunsFromItsEnableWithoutRequests) {
  DmaBench b;
  b.fill(kSource, {1, 2, 3, 4, 5, 6});
  b.start(7,
          DMA_CCR_MEM2MEM | DMA_CCR_PINC | DMA_CCR_MINC | DMA_CCR_CIRC | DMA_CCR_TCIE | sizes(1, 1),
          3, kSource, kDestination);
  // A single step without any request moves all three half-words. The two zero bytes after them
  // show that the run ended at its count.
  b.ctx.advance(0);
  EXPECT_EQ(b.bytes(kDestination, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(b.read(kISR), flags(7, DMA_FLAG_GIF_BITS | DMA_FLAG_TCIF_BITS | DMA_FLAG_HTIF_BITS));
  EXPECT_TRUE(b.ctx.irq_level(irq_of(7)));
  EXPECT_EQ(b.read(cndtr(7)), 3U) << "circular: reloaded after one round, then stopped";
  // Wiping the destination makes any further transfer visible, as a repeated run would write the
  // same data.
  b.fill(kDestination, std::vector<uint8_t>(6, 0));
  b.requests(7);
  EXPECT_EQ(b.bytes(kDestination, 2), (std::vector<uint8_t>{0, 0})) << "requests do not drive it";
}

TEST(DmaController, AClosedGateLosesRequests) {
  DmaBench b;
  b.start(1, DMA_CCR_MINC | sizes(0, 0), 2, kSource, kDestination);
  b.dma.set_clock_enabled(false);
  b.dma.request(1);
  b.ctx.advance(0);
  b.dma.set_clock_enabled(true);
  // With the gate open again, a request that had merely been held back would be served here. The
  // count still at 2 shows it was dropped.
  b.ctx.advance(0);
  EXPECT_EQ(b.read(cndtr(1)), 2U);
}

}  // namespace
}  // namespace vboard
