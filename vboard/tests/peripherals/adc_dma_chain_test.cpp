// The converter and the DMA controller wired as the chip wires them (the converter's request
// to channel 1, the channel reading DR over the bus): one trigger pulse converts a scan of
// four channels, four transfers land in RAM, the half and complete interrupts come at the
// second and fourth result, and the circular channel is ready for the next scan.
#include <gtest/gtest.h>

#include <cstddef>

#include "adc.h"
#include "dma_controller.h"
#include "model_context.h"
#include "stm32f103_adc_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kAdcHz = 12'000'000;
constexpr uint32_t kBuffer = SRAM_BASE + 0x400;
constexpr uint32_t kTriggerLine = 4;  // EXTSEL 100
constexpr uint32_t kChannels[4] = {2, 7, 0, 5};
// Model offsets count from the controller's base, not the channel's, so the channel registers get
// the distance between both bases added: 8 bytes, which puts CCR at 0x08 and CNDTR at 0x0C.
constexpr uint32_t kDma1 = DMA1_Channel1_BASE - DMA1_BASE;
constexpr uint32_t kCcr1 = kDma1 + offsetof(DMA_Channel_TypeDef, CCR);
constexpr uint32_t kCndtr1 = kDma1 + offsetof(DMA_Channel_TypeDef, CNDTR);
constexpr uint32_t kCpar1 = kDma1 + offsetof(DMA_Channel_TypeDef, CPAR);
constexpr uint32_t kCmar1 = kDma1 + offsetof(DMA_Channel_TypeDef, CMAR);
constexpr uint32_t kIsr = offsetof(DMA_TypeDef, ISR);
constexpr uint32_t kIfcr = offsetof(DMA_TypeDef, IFCR);

class AdcDmaChain : public ::testing::Test {
 protected:
  AdcDmaChain() {
    ctx.set_clock(Clock::Adc, kAdcHz);
    ctx.add(adc);
    ctx.add(dma);
    // CPAR holds a bus address, so the channel can reach DR only if the converter also answers on
    // the bus; the test's own accesses name the model directly.
    ctx.map_on_bus(adc);
    adc.set_clock_enabled(true);
    dma.set_clock_enabled(true);
    adc.dma_request = [this] { dma.request(1); };  // the assembly's wiring
  }

  // Gives rank i + 1 the value first + 100 * i, whatever its channel number: with 1000, channels
  // 2, 7, 0 and 5 read 1000, 1100, 1200 and 1300. Results stored in the wrong order would
  // therefore show.
  void set_inputs(uint16_t first) {
    for (uint32_t i = 0; i < 4; ++i) {
      adc.set_input(static_cast<int>(kChannels[i]), static_cast<uint16_t>(first + 100 * i));
    }
  }
  uint32_t element(uint32_t i) const { return ctx.ram_at<uint32_t>(kBuffer + 4 * i); }
  bool dma_line() const { return ctx.irq_level(DMA1_Channel1_IRQn); }

  // The DMA channel is enabled by the CCR write, so count and addresses go in before it; the chip
  // takes a new CNDTR only while the channel is disabled. The converter comes second, so its first
  // request finds a channel that is ready.
  void arm() {
    ctx.write(dma, kCndtr1, 4);
    ctx.write(dma, kCpar1, ADC1_BASE + offsetof(ADC_TypeDef, DR));
    ctx.write(dma, kCmar1, kBuffer);
    ctx.write(dma, kCcr1,
              DMA_CCR_EN | DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_TEIE | DMA_CCR_CIRC |
                  DMA_CCR_MINC | DMA_CCR_PSIZE_32BIT | DMA_CCR_MSIZE_32BIT);

    uint32_t sqr3 = 0;
    uint32_t smpr = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      // Five bits per rank: 2, 7, 0 and 5 give 0x280E2.
      sqr3 |= kChannels[i] << adc_sqr_pos(i + 1);
      smpr |= 7U << adc_smpr_pos(kChannels[i]);  // 239.5 cycles
    }
    ctx.write(adc, offsetof(ADC_TypeDef, CR1), ADC_CR1_SCAN);
    // L holds the number of ranks minus one.
    ctx.write(adc, offsetof(ADC_TypeDef, SQR1), 3U << ADC_SQR1_L_Pos);
    ctx.write(adc, offsetof(ADC_TypeDef, SQR3), sqr3);
    ctx.write(adc, offsetof(ADC_TypeDef, SMPR2), smpr);
    // ADON goes from 0 to 1 alone and only powers up. The second write finds ADON set but changes
    // other bits as well, so it does not count as a software start, and the converter waits for
    // its trigger.
    ctx.write(adc, offsetof(ADC_TypeDef, CR2), ADC_CR2_ADON);
    ctx.advance(kAdcStabilisationTime);
    ctx.write(adc, offsetof(ADC_TypeDef, CR2),
              ADC_CR2_ADON | ADC_CR2_DMA | ADC_CR2_EXTTRIG | kTriggerLine << ADC_CR2_EXTSEL_Pos);
  }

  ModelContext ctx;
  Adc adc;
  DmaController dma;
};

TEST_F(AdcDmaChain, ATriggerPulseScansFourChannelsIntoRamWithHalfAndCompleteInterrupts) {
  constexpr Ticks kConversion = 21 * kTicksPerMicrosecond;  // 252 cycles at 12 MHz
  arm();
  set_inputs(1000);
  ctx.advance_us(10);
  EXPECT_EQ(element(0), 0U) << "nothing before the first trigger";

  // The second pass runs without arming anything again: its values reach elements 0 to 3 only if
  // the channel has reloaded its count and gone back to the start of the buffer.
  for (const uint16_t first : {1000, 2000}) {
    set_inputs(first);
    const Ticks t0 = ctx.now();
    adc.regular_trigger(kTriggerLine);

    ctx.advance_to(t0 + kConversion);
    EXPECT_EQ(element(0), first + 0U) << "stored at the end of the first conversion";
    EXPECT_EQ(ctx.read(dma, kCndtr1), 3U);

    // Stopping one tick short and then stepping one tick pins the interrupt to the exact end of
    // the second conversion, 42 us after the trigger.
    ctx.advance_to(t0 + 2 * kConversion - 1);
    EXPECT_FALSE(dma_line());
    ctx.advance(1);
    EXPECT_TRUE(dma_line()) << "half transfer after the second result";
    EXPECT_EQ(ctx.read(dma, kIsr), DMA_ISR_GIF1 | DMA_ISR_HTIF1);
    ctx.write(dma, kIfcr, DMA_IFCR_CHTIF1);  // as the interrupt handler does
    EXPECT_FALSE(dma_line());

    ctx.advance_to(t0 + 4 * kConversion - 1);
    EXPECT_FALSE(dma_line());
    ctx.advance(1);
    EXPECT_TRUE(dma_line()) << "transfer complete after the fourth result";
    EXPECT_EQ(ctx.read(dma, kIsr), DMA_ISR_GIF1 | DMA_ISR_TCIF1);
    ctx.write(dma, kIfcr, DMA_IFCR_CTCIF1);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(element(i), first + 100U * i) << i;
    EXPECT_EQ(element(4), 0U) << "circular: the fifth result goes to element 0";
    EXPECT_EQ(ctx.read(dma, kCndtr1), 4U) << "reloaded for the next scan";
    EXPECT_EQ(ctx.read(adc, offsetof(ADC_TypeDef, SR)) & ADC_SR_EOC, 0U)
        << "the controller's read of DR cleared EOC";

    ctx.advance_ms(50);
    EXPECT_EQ(element(0), first + 0U) << "no conversion without a trigger";
  }
  // Two scans with a half and a complete interrupt each. The line has to fall between them to be
  // counted as separate pulses, which is why the loop clears each flag.
  EXPECT_EQ(ctx.irq_pulses(DMA1_Channel1_IRQn), 4);
}

}  // namespace
}  // namespace vboard
