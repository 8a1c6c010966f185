// The register map's field tables at run time: a register found by the name the models give
// it has the fields its constants define, and a value or a change reads field by field.
#include "register_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "stm32f103_register_fields.h"

namespace vboard {
namespace {

// The checks the tables pass at compile time catch overlapping and oversized fields.
constexpr ChipField kOverlapping[] = {{"A", 0, 4}, {"B", 3, 2}};
// Bits 24 to 32: the position alone is in range, but 24 + 9 = 33 runs one past a 32-bit register.
constexpr ChipField kTooWide[] = {{"A", 24, 9}};
constexpr ChipField kWhole[] = {{"A", 0, 16}, {"B", 16, 16}};
// A takes bits 0 to 3 and B bits 3 and 4, so both claim bit 3.
static_assert(!chip_fields_well_formed(ChipRegisterFields{0, kOverlapping, 2}, 32));
static_assert(!chip_fields_well_formed(ChipRegisterFields{0, kTooWide, 1}, 32));
static_assert(chip_fields_well_formed(ChipRegisterFields{0, kWhole, 2}, 32));
// The register's width decides: B ends at bit 31, which fits 32 bits but not 16.
static_assert(!chip_fields_well_formed(ChipRegisterFields{0, kWhole, 2}, 16));

// Null when no field has that name; the tests use this both to require a field and to show that
// one is absent.
const ChipField *find(FieldList fields, const std::string &name) {
  for (const ChipField &f : fields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

TEST(RegisterFields, NamedRegistersHaveTheFieldsOfTheirConstants) {
  struct Case {
    const char *reg;
    const char *field;
    uint32_t pos;
    uint32_t mask;
  };
  const Case cases[] = {
      {"RCC.CR", "HSEON", RCC_CR_HSEON_Pos, RCC_CR_HSEON_Msk},
      {"RCC.CFGR", "PLLMULL", RCC_CFGR_PLLMULL_Pos, RCC_CFGR_PLLMULL_Msk},
      {"GPIOC.CRH", "MODE13", GPIO_CRH_MODE13_Pos, GPIO_CRH_MODE13_Msk},
      {"GPIOA.ODR", "ODR15", GPIO_ODR_ODR15_Pos, GPIO_ODR_ODR15_Msk},
      {"TIM2.CCR1", "CCR1", TIM_CCR1_CCR1_Pos, TIM_CCR1_CCR1_Msk},
      {"TIM1.CCMR1", "OC1M", TIM_CCMR1_OC1M_Pos, TIM_CCMR1_OC1M_Msk},
      {"ADC1.SQR1", "L", ADC_SQR1_L_Pos, ADC_SQR1_L_Msk},
      {"ADC2.JOFR3", "JOFFSET", ADC_JOFR_JOFFSET_Pos, ADC_JOFR_JOFFSET_Msk},
      {"BKP.DR10", "D", BKP_DR_D_Pos, BKP_DR_D_Msk},
      {"DMA1.ISR", "TCIF5", DMA_ISR_TCIF5_Pos, DMA_ISR_TCIF5_Msk},
      {"DMA1.CCR3", "MSIZE", DMA_CCR_MSIZE_Pos, DMA_CCR_MSIZE_Msk},
      {"EXTI.PR", "PR18", EXTI_PR_PR18_Pos, EXTI_PR_PR18_Msk},
      {"SCB.CFSR", "DIVBYZERO", SCB_CFSR_DIVBYZERO_Pos, SCB_CFSR_DIVBYZERO_Msk},
      {"SysTick.LOAD", "RELOAD", SysTick_LOAD_RELOAD_Pos, SysTick_LOAD_RELOAD_Msk},
      {"NVIC.STIR", "INTID", NVIC_STIR_INTID_Pos, NVIC_STIR_INTID_Msk},
      {"RTC.CRL", "RTOFF", RTC_CRL_RTOFF_Pos, RTC_CRL_RTOFF_Msk},
      {"AFIO.MAPR", "SWJ_CFG", AFIO_MAPR_SWJ_CFG_Pos, AFIO_MAPR_SWJ_CFG_Msk},
      {"FLASH.ACR", "LATENCY", FLASH_ACR_LATENCY_Pos, FLASH_ACR_LATENCY_Msk},
      {"PWR.CR", "DBP", PWR_CR_DBP_Pos, PWR_CR_DBP_Msk},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.reg) + " " + c.field);
    const ChipField *f = find(fields_of_register(c.reg), c.field);
    // Must be an ASSERT, as the next lines dereference `f`.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pos, c.pos);
    // Rebuilds the mask from width and position: 4 bits at 18 give 0xF << 18 = 0x3C0000. The
    // 64-bit one keeps the shift defined for a field 32 bits wide.
    EXPECT_EQ(((uint64_t{1} << f->width) - 1U) << f->pos, c.mask);
  }
  // A group of bits already in the table, and a second view of a mode field, are not fields.
  EXPECT_EQ(find(fields_of_register("SCB.CFSR"), "MEMFAULTSR"), nullptr);
  EXPECT_EQ(find(fields_of_register("TIM1.CCMR1"), "IC1F"), nullptr);
}

TEST(RegisterFields, RegistersWithoutFieldsAndUnknownNamesHaveNone) {
  // Registers without fields are mixed with names that match no register, such as a bare
  // peripheral or a timer or DMA channel without its number. Both give an empty list, so emptiness
  // alone does not tell them apart.
  for (const char *name : {"NVIC.ISER[1]", "FLASH.KEYR", "DMA1.CPAR2", "RCC.NOPE", "USART1.SR",
                           "RCC", "GPIOAB.CRL", "TIM.CR1", "DMA1.CCR"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fields_of_register(name).empty());
  }
  EXPECT_TRUE(fields_at(ChipLayout::Rcc, 0x02).empty());  // no register starts there
  EXPECT_FALSE(fields_at(ChipLayout::DmaChannel, 0x00).empty());
}

TEST(RegisterFields, ValuesAndChangesReadFieldByField) {
  const FieldList cr = fields_at(ChipLayout::Rcc, offsetof(RCC_TypeDef, CR));
  // 0x83 splits into bit 0, bit 1 and 0x80 >> 3 = 16 for HSITRIM; fields that are zero are left
  // out.
  EXPECT_EQ(describe_value(cr, RCC_CR_RESET_VALUE), "HSION=1 HSIRDY=1 HSITRIM=16");
  EXPECT_EQ(describe_value(cr, 0), "");
  EXPECT_EQ(describe_change(cr, RCC_CR_RESET_VALUE, RCC_CR_RESET_VALUE | RCC_CR_HSEON),
            "HSEON 0->1");
  // Bit 2 belongs to no field, so an empty text does not prove that the two values are equal.
  EXPECT_EQ(describe_change(cr, RCC_CR_RESET_VALUE, RCC_CR_RESET_VALUE | (1U << 2)), "");

  const FieldList cfgr = fields_of_register("RCC.CFGR");
  // Numbers are the raw field contents, not their meaning: a multiplier of 9 is encoded as 7.
  // Unchanged fields are not listed.
  EXPECT_EQ(
      describe_change(cfgr, RCC_CFGR_SW_HSE, RCC_CFGR_SW_PLL | RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9),
      "SW 1->2, PLLSRC 0->1, PLLMULL 0->7");

  const FieldList dr = fields_of_register("ADC1.DR");  // two 16-bit fields fill it
  EXPECT_EQ(describe_value(dr, 0xFFFF0001U), "DATA=1 ADC2DATA=65535");
  // Guards the dereference of `begin()` below.
  ASSERT_EQ(dr.size(), 2U);
  // Bit 16 is set but lies in the upper field, so it must be masked off: 0x12345 reads as 0x2345.
  EXPECT_EQ(field_value(*dr.begin(), 0x00012345U), 0x2345U);
}

}  // namespace
}  // namespace vboard
