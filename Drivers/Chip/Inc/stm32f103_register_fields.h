// Field tables of every layout struct, built from the CHIP_<PERIPHERAL>_<REGISTER>_FIELDS
// lists that also define the bit constants (stm32f103_bits.h): per register its offset in
// the layout and its fields {name, pos, width}, lowest bit first. Registers without named
// fields have no entry. A debugger, a register-access trace or the board's web page can show
// a register's value field by field without repeating the register map. Host code looks the
// tables up through vboard/target/register_fields.h.
#ifndef STM32F103_REGISTER_FIELDS_H
#define STM32F103_REGISTER_FIELDS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_register_names.h"

// The fields of one register of a layout (of each element, for an array register).
struct ChipRegisterFields {
  uint32_t offset;          // byte offset of the register in its layout, as in ChipRegisterName
  // Points at a static array that the struct does not own. The pointer drops the array's length,
  // so count has to travel with it.
  const ChipField *fields;  // in bit order
  // Number of entries, not bytes: CHIP_REGISTER_FIELDS divides the two sizes, which works only
  // while `table` is an array and not a pointer.
  size_t count;
};

// clang-format off
#define CHIP_REGISTER_FIELDS(T, r, table) \
  ChipRegisterFields{static_cast<uint32_t>(offsetof(T, r)), (table), sizeof(table) / sizeof((table)[0])}
// clang-format on

// A register's fields are well formed when each is at least one bit wide, lies within the
// register's width, and no two share a bit.
constexpr bool chip_fields_well_formed(const ChipRegisterFields &r, uint32_t width_bits) {
  // Union of the masks accepted so far. It has 64 bits so that a field as wide as a 32-bit
  // register can be handled.
  uint64_t used = 0;
  // With a count of 0 the loop is skipped and the result is true; chip_register_fields_well_formed
  // rejects empty lists itself before calling here.
  for (size_t i = 0; i < r.count; ++i) {
    const ChipField &f = r.fields[i];
    // A zero width has to be refused explicitly, since its mask would be 0 and could never collide
    // with anything. The upper bound is inclusive: CNF7 of GPIO_CRL has pos 30 and width 2, and 30
    // + 2 = 32 still fits a 32-bit register. A width_bits of 0 makes even a one-bit field at
    // position 0 fail.
    if (f.width == 0 || f.pos + f.width > width_bits) return false;
    // For DATA0 of FLASH_OBR (pos 10, width 8) this is 0xFF << 10 = 0x3FC00. The 1 is widened
    // first because shifting a 32-bit value by 32, as a full-width field would need, is undefined
    // and not allowed in a constant expression.
    const uint64_t mask = ((uint64_t{1} << f.width) - 1U) << f.pos;
    // This is why FLASH_OBR_USER (bits 2..9, mask 0x3FC) has to stay out of the OBR field list:
    // WDG_SW at bit 2 has already set 0x4 in `used`, and the AND would be nonzero. Only shared
    // bits are caught here; the lowest-bit-first order of the fields rests on how the lists are
    // written.
    if ((used & mask) != 0) return false;
    used |= mask;
  }
  // Unnamed bits are accepted: a register need not be covered completely, as in FLASH_SR, where
  // bits 1 and 3 belong to no field.
  return true;
}

// A layout's field table is well formed when its registers come in address order, each is a
// register of the layout's name table, and the fields of each are well formed.
template <size_t N, size_t M>
constexpr bool chip_register_fields_well_formed(const ChipRegisterFields (&table)[N],
                                                const ChipRegisterName (&names)[M]) {
  // Offset of the preceding entry. Its starting value is not compared with anything, because the
  // order test skips the first entry.
  uint32_t previous = 0;
  for (size_t i = 0; i < N; ++i) {
    const ChipRegisterFields &r = table[i];
    // Without the i > 0 guard, a table starting at offset 0 would fail at once (0 <= 0). The
    // comparison is strict, so the same register listed twice is refused as well as one out of
    // order. FLASH passes with 0x00, 0x0C, 0x10, 0x1C.
    if (i > 0 && r.offset <= previous) return false;
    previous = r.offset;
    uint32_t width_bits = 0;  // stays 0, failing every field, when no register starts there
    // The name table supplies the register width, which ChipRegisterFields does not carry. The
    // match is on the exact start offset, so an offset in the middle of a register finds nothing.
    for (const ChipRegisterName &n : names) {
      // The name table gives widths in bytes: a 4-byte register yields 32 bits, a 2-byte one 16,
      // and a field reaching past bit 15 would then fail.
      if (n.offset == r.offset) width_bits = n.width * 8U;
    }
    // The count is tested here because the field check accepts an empty list.
    if (r.count == 0 || !chip_fields_well_formed(r, width_bits)) return false;
  }
  // The check runs from the field table to the name table, not back. A named register without a
  // field entry therefore passes unnoticed, as FLASH's KEYR, OPTKEYR, AR and WRPR do; a new
  // register must be added to its field table by hand.
  return true;
}

// Handing CHIP_FIELD_ENTRY to the list, where the register headers hand it CHIP_DEFINE_FIELD,
// turns each X(...) line into an array element, so a field added to the list reaches both the
// constants and this table. The arrays are inline so that the program has one copy of each: the
// register tables store their addresses, which must be the same in every translation unit that
// includes this header.
inline constexpr ChipField kSystickCtrlFields[] = {CHIP_SYSTICK_CTRL_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kSystickLoadFields[] = {CHIP_SYSTICK_LOAD_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kSystickValFields[] = {CHIP_SYSTICK_VAL_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kSystickCalibFields[] = {CHIP_SYSTICK_CALIB_FIELDS(CHIP_FIELD_ENTRY)};
// Must follow the field arrays, since CHIP_REGISTER_FIELDS takes the sizeof of each. The layout
// type and the array are separate macro arguments, and nothing checks that they belong to the same
// register beyond width, so the pairing has to be kept by eye.
inline constexpr ChipRegisterFields kSysTickRegisterFields[] = {
    CHIP_REGISTER_FIELDS(SysTick_Type, CTRL, kSystickCtrlFields),
    CHIP_REGISTER_FIELDS(SysTick_Type, LOAD, kSystickLoadFields),
    CHIP_REGISTER_FIELDS(SysTick_Type, VAL, kSystickValFields),
    CHIP_REGISTER_FIELDS(SysTick_Type, CALIB, kSystickCalibFields),
};
// Evaluated while compiling, so a bad list stops the build in every file that includes this header
// and costs nothing at run time. Both array lengths are deduced from the arguments.
static_assert(chip_register_fields_well_formed(kSysTickRegisterFields, kSysTickRegisterNames));

inline constexpr ChipField kNvicStirFields[] = {CHIP_NVIC_STIR_FIELDS(CHIP_FIELD_ENTRY)};
// STIR lies 0xE00 above NVIC_BASE, at 0xE000EF00, which is beyond SCB_BASE (0xE000ED00). The
// address span of the NVIC layout thus encloses the SCB, and code going from an address to a
// layout cannot decide by the nearest lower base alone.
inline constexpr ChipRegisterFields kNvicRegisterFields[] = {
    CHIP_REGISTER_FIELDS(NVIC_Type, STIR, kNvicStirFields),
};
static_assert(chip_register_fields_well_formed(kNvicRegisterFields, kNvicRegisterNames));

inline constexpr ChipField kScbCpuidFields[] = {CHIP_SCB_CPUID_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbIcsrFields[] = {CHIP_SCB_ICSR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbVtorFields[] = {CHIP_SCB_VTOR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbAircrFields[] = {CHIP_SCB_AIRCR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbScrFields[] = {CHIP_SCB_SCR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbCcrFields[] = {CHIP_SCB_CCR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbShcsrFields[] = {CHIP_SCB_SHCSR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbCfsrFields[] = {CHIP_SCB_CFSR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbHfsrFields[] = {CHIP_SCB_HFSR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kScbDfsrFields[] = {CHIP_SCB_DFSR_FIELDS(CHIP_FIELD_ENTRY)};
// Offsets count from SCB_BASE, not from SCS_BASE: CPUID is at 0 here and at 0xE000ED00 in the
// address space.
inline constexpr ChipRegisterFields kScbRegisterFields[] = {
    CHIP_REGISTER_FIELDS(SCB_Type, CPUID, kScbCpuidFields),
    CHIP_REGISTER_FIELDS(SCB_Type, ICSR, kScbIcsrFields),
    CHIP_REGISTER_FIELDS(SCB_Type, VTOR, kScbVtorFields),
    CHIP_REGISTER_FIELDS(SCB_Type, AIRCR, kScbAircrFields),
    CHIP_REGISTER_FIELDS(SCB_Type, SCR, kScbScrFields),
    CHIP_REGISTER_FIELDS(SCB_Type, CCR, kScbCcrFields),
    CHIP_REGISTER_FIELDS(SCB_Type, SHCSR, kScbShcsrFields),
    CHIP_REGISTER_FIELDS(SCB_Type, CFSR, kScbCfsrFields),
    CHIP_REGISTER_FIELDS(SCB_Type, HFSR, kScbHfsrFields),
    CHIP_REGISTER_FIELDS(SCB_Type, DFSR, kScbDfsrFields),
};
static_assert(chip_register_fields_well_formed(kScbRegisterFields, kScbRegisterNames));

inline constexpr ChipField kRccCrFields[] = {CHIP_RCC_CR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccCfgrFields[] = {CHIP_RCC_CFGR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccCirFields[] = {CHIP_RCC_CIR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccApb2rstrFields[] = {CHIP_RCC_APB2RSTR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccApb1rstrFields[] = {CHIP_RCC_APB1RSTR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccAhbenrFields[] = {CHIP_RCC_AHBENR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccApb2enrFields[] = {CHIP_RCC_APB2ENR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccApb1enrFields[] = {CHIP_RCC_APB1ENR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccBdcrFields[] = {CHIP_RCC_BDCR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRccCsrFields[] = {CHIP_RCC_CSR_FIELDS(CHIP_FIELD_ENTRY)};
// APB2 comes before APB1 in both the reset and the enable pair because that is their address order
// (APB2ENR is at 0x18, APB1ENR at 0x1C). Sorting the entries by bus number would fail the check
// below.
inline constexpr ChipRegisterFields kRccRegisterFields[] = {
    CHIP_REGISTER_FIELDS(RCC_TypeDef, CR, kRccCrFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, CFGR, kRccCfgrFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, CIR, kRccCirFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, APB2RSTR, kRccApb2rstrFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, APB1RSTR, kRccApb1rstrFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, AHBENR, kRccAhbenrFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, APB2ENR, kRccApb2enrFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, APB1ENR, kRccApb1enrFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, BDCR, kRccBdcrFields),
    CHIP_REGISTER_FIELDS(RCC_TypeDef, CSR, kRccCsrFields),
};
static_assert(chip_register_fields_well_formed(kRccRegisterFields, kRccRegisterNames));

// The four fields of ACR adjoin: LATENCY gives 0x07, then HLFCYA, PRFTBE and PRFTBS extend the
// union to 0x0F, 0x1F and 0x3F. Widening LATENCY by one bit would collide with HLFCYA and stop the
// build.
inline constexpr ChipField kFlashAcrFields[] = {CHIP_FLASH_ACR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kFlashSrFields[] = {CHIP_FLASH_SR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kFlashCrFields[] = {CHIP_FLASH_CR_FIELDS(CHIP_FIELD_ENTRY)};
// WDG_SW, NRST_STOP and NRST_STDBY appear as single bits; bits 5..9 belong to no entry, and DATA0
// starts at bit 10.
inline constexpr ChipField kFlashObrFields[] = {CHIP_FLASH_OBR_FIELDS(CHIP_FIELD_ENTRY)};
// The key, address and write protection registers have no field list, so a lookup by their offsets
// (0x04, 0x08, 0x14, 0x20) finds no entry here and the caller has to show the plain value.
inline constexpr ChipRegisterFields kFlashRegisterFields[] = {
    CHIP_REGISTER_FIELDS(FLASH_TypeDef, ACR, kFlashAcrFields),
    CHIP_REGISTER_FIELDS(FLASH_TypeDef, SR, kFlashSrFields),
    CHIP_REGISTER_FIELDS(FLASH_TypeDef, CR, kFlashCrFields),
    CHIP_REGISTER_FIELDS(FLASH_TypeDef, OBR, kFlashObrFields),
};
static_assert(chip_register_fields_well_formed(kFlashRegisterFields, kFlashRegisterNames));

inline constexpr ChipField kPwrCrFields[] = {CHIP_PWR_CR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kPwrCsrFields[] = {CHIP_PWR_CSR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipRegisterFields kPwrRegisterFields[] = {
    CHIP_REGISTER_FIELDS(PWR_TypeDef, CR, kPwrCrFields),
    CHIP_REGISTER_FIELDS(PWR_TypeDef, CSR, kPwrCsrFields),
};
static_assert(chip_register_fields_well_formed(kPwrRegisterFields, kPwrRegisterNames));

// One array serves all ten data registers, so a change to CHIP_BKP_DR_FIELDS shows up in each of
// them.
inline constexpr ChipField kBkpDrFields[] = {CHIP_BKP_DR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kBkpRtccrFields[] = {CHIP_BKP_RTCCR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kBkpCrFields[] = {CHIP_BKP_CR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kBkpCsrFields[] = {CHIP_BKP_CSR_FIELDS(CHIP_FIELD_ENTRY)};
// DR1..DR10 differ only in offset; their `fields` pointers are equal. A register is therefore
// identified by its offset and not by its field array.
inline constexpr ChipRegisterFields kBkpRegisterFields[] = {
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR1, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR2, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR3, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR4, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR5, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR6, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR7, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR8, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR9, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, DR10, kBkpDrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, RTCCR, kBkpRtccrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, CR, kBkpCrFields),
    CHIP_REGISTER_FIELDS(BKP_TypeDef, CSR, kBkpCsrFields),
};
static_assert(chip_register_fields_well_formed(kBkpRegisterFields, kBkpRegisterNames));

// Sixteen two-bit fields fill the register exactly, MODE0 at bit 0 up to CNF7 at bit 30. Pin 5,
// for example, has MODE5 at 20 and CNF5 at 22, in agreement with gpio_cr_nibble_pos(5) = 20.
inline constexpr ChipField kGpioCrlFields[] = {CHIP_GPIO_CRL_FIELDS(CHIP_FIELD_ENTRY)};
// Positions restart at 0 for pin 8: pin 13 is at bit 20, the same place pin 5 has in CRL, so the
// register must be known before a nibble can be assigned to a pin.
inline constexpr ChipField kGpioCrhFields[] = {CHIP_GPIO_CRH_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kGpioIdrFields[] = {CHIP_GPIO_IDR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kGpioOdrFields[] = {CHIP_GPIO_ODR_FIELDS(CHIP_FIELD_ENTRY)};
// Set bits occupy the low half and reset bits the high half, so resetting pin 3 is bit 19 here.
inline constexpr ChipField kGpioBsrrFields[] = {CHIP_GPIO_BSRR_FIELDS(CHIP_FIELD_ENTRY)};
// Uses the BR prefix like the upper half of BSRR but starts at bit 0, so pin 3 is bit 3. The two
// registers need separate arrays.
inline constexpr ChipField kGpioBrrFields[] = {CHIP_GPIO_BRR_FIELDS(CHIP_FIELD_ENTRY)};
// LCKK at bit 16 follows the sixteen pin bits, so the list has 17 fields.
inline constexpr ChipField kGpioLckrFields[] = {CHIP_GPIO_LCKR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipRegisterFields kGpioRegisterFields[] = {
    CHIP_REGISTER_FIELDS(GPIO_TypeDef, CRL, kGpioCrlFields),
    CHIP_REGISTER_FIELDS(GPIO_TypeDef, CRH, kGpioCrhFields),
    CHIP_REGISTER_FIELDS(GPIO_TypeDef, IDR, kGpioIdrFields),
    CHIP_REGISTER_FIELDS(GPIO_TypeDef, ODR, kGpioOdrFields),
    CHIP_REGISTER_FIELDS(GPIO_TypeDef, BSRR, kGpioBsrrFields),
    CHIP_REGISTER_FIELDS(GPIO_TypeDef, BRR, kGpioBrrFields),
    CHIP_REGISTER_FIELDS(GPIO_TypeDef, LCKR, kGpioLckrFields),
};
static_assert(chip_register_fields_well_formed(kGpioRegisterFields, kGpioRegisterNames));

// PIN, PORT and EVOE take bits 0..3, 4..6 and 7, together the low byte.
inline constexpr ChipField kAfioEvcrFields[] = {CHIP_AFIO_EVCR_FIELDS(CHIP_FIELD_ENTRY)};
// Bits 21..23 are unnamed. Because SWJ_CFG reads as zero, a decoded read of the hardware shows 0
// for it whatever was written last; only a trace of the written values reveals the setting.
inline constexpr ChipField kAfioMaprFields[] = {CHIP_AFIO_MAPR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipRegisterFields kAfioRegisterFields[] = {
    CHIP_REGISTER_FIELDS(AFIO_TypeDef, EVCR, kAfioEvcrFields),
    CHIP_REGISTER_FIELDS(AFIO_TypeDef, MAPR, kAfioMaprFields),
    CHIP_REGISTER_FIELDS(AFIO_TypeDef, MAPR2, kAfioMaprFields),
};
static_assert(chip_register_fields_well_formed(kAfioRegisterFields, kAfioRegisterNames));

// Nineteen one-bit fields, whose union 0x7FFFF equals EXTI_LINES_MSK. The list spells out its
// lines and does not use EXTI_LINE_COUNT, so the two must be changed together.
inline constexpr ChipField kExtiImrFields[] = {CHIP_EXTI_IMR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kExtiEmrFields[] = {CHIP_EXTI_EMR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kExtiRtsrFields[] = {CHIP_EXTI_RTSR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kExtiFtsrFields[] = {CHIP_EXTI_FTSR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kExtiSwierFields[] = {CHIP_EXTI_SWIER_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kExtiPrFields[] = {CHIP_EXTI_PR_FIELDS(CHIP_FIELD_ENTRY)};
// Every register of this layout has an entry, at offsets 0x00 to 0x14 in steps of 4.
inline constexpr ChipRegisterFields kExtiRegisterFields[] = {
    CHIP_REGISTER_FIELDS(EXTI_TypeDef, IMR, kExtiImrFields),
    CHIP_REGISTER_FIELDS(EXTI_TypeDef, EMR, kExtiEmrFields),
    CHIP_REGISTER_FIELDS(EXTI_TypeDef, RTSR, kExtiRtsrFields),
    CHIP_REGISTER_FIELDS(EXTI_TypeDef, FTSR, kExtiFtsrFields),
    CHIP_REGISTER_FIELDS(EXTI_TypeDef, SWIER, kExtiSwierFields),
    CHIP_REGISTER_FIELDS(EXTI_TypeDef, PR, kExtiPrFields),
};
static_assert(chip_register_fields_well_formed(kExtiRegisterFields, kExtiRegisterNames));

inline constexpr ChipField kAdcSrFields[] = {CHIP_ADC_SR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcCr1Fields[] = {CHIP_ADC_CR1_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcCr2Fields[] = {CHIP_ADC_CR2_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcSmpr1Fields[] = {CHIP_ADC_SMPR1_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcSmpr2Fields[] = {CHIP_ADC_SMPR2_FIELDS(CHIP_FIELD_ENTRY)};
// Shared by JOFR1..JOFR4, as kAdcJdrFields below is by JDR1..JDR4: a change to either list affects
// four registers.
inline constexpr ChipField kAdcJofrFields[] = {CHIP_ADC_JOFR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcHtrFields[] = {CHIP_ADC_HTR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcLtrFields[] = {CHIP_ADC_LTR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcSqr1Fields[] = {CHIP_ADC_SQR1_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcSqr2Fields[] = {CHIP_ADC_SQR2_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcSqr3Fields[] = {CHIP_ADC_SQR3_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcJsqrFields[] = {CHIP_ADC_JSQR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcJdrFields[] = {CHIP_ADC_JDR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kAdcDrFields[] = {CHIP_ADC_DR_FIELDS(CHIP_FIELD_ENTRY)};
// Address order again, which is not conversion order: SQR1 comes first although the regular
// sequence begins in SQR3.
inline constexpr ChipRegisterFields kAdcRegisterFields[] = {
    CHIP_REGISTER_FIELDS(ADC_TypeDef, SR, kAdcSrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, CR1, kAdcCr1Fields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, CR2, kAdcCr2Fields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, SMPR1, kAdcSmpr1Fields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, SMPR2, kAdcSmpr2Fields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JOFR1, kAdcJofrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JOFR2, kAdcJofrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JOFR3, kAdcJofrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JOFR4, kAdcJofrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, HTR, kAdcHtrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, LTR, kAdcLtrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, SQR1, kAdcSqr1Fields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, SQR2, kAdcSqr2Fields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, SQR3, kAdcSqr3Fields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JSQR, kAdcJsqrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JDR1, kAdcJdrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JDR2, kAdcJdrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JDR3, kAdcJdrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, JDR4, kAdcJdrFields),
    CHIP_REGISTER_FIELDS(ADC_TypeDef, DR, kAdcDrFields),
};
static_assert(chip_register_fields_well_formed(kAdcRegisterFields, kAdcRegisterNames));

inline constexpr ChipField kDmaIsrFields[] = {CHIP_DMA_ISR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kDmaIfcrFields[] = {CHIP_DMA_IFCR_FIELDS(CHIP_FIELD_ENTRY)};
// Holds just the registers common to the controller; those of a channel have their own layout and
// table below.
inline constexpr ChipRegisterFields kDmaRegisterFields[] = {
    CHIP_REGISTER_FIELDS(DMA_TypeDef, ISR, kDmaIsrFields),
    CHIP_REGISTER_FIELDS(DMA_TypeDef, IFCR, kDmaIfcrFields),
};
static_assert(chip_register_fields_well_formed(kDmaRegisterFields, kDmaRegisterNames));

inline constexpr ChipField kDmaCcrFields[] = {CHIP_DMA_CCR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kDmaCndtrFields[] = {CHIP_DMA_CNDTR_FIELDS(CHIP_FIELD_ENTRY)};
// Offsets count from the channel's base, so one table serves all seven channels. CNDTR is at
// offset 4: for channel 3 that is 0x40020030 + 4 = 0x40020034.
inline constexpr ChipRegisterFields kDmaChannelRegisterFields[] = {
    CHIP_REGISTER_FIELDS(DMA_Channel_TypeDef, CCR, kDmaCcrFields),
    CHIP_REGISTER_FIELDS(DMA_Channel_TypeDef, CNDTR, kDmaCndtrFields),
};
// Take care to pass the channel name table. The controller's layout also has registers at offsets
// 0 and 4, so its names could satisfy the offset match and the mix-up might go unreported.
static_assert(chip_register_fields_well_formed(kDmaChannelRegisterFields,
                                               kDmaChannelRegisterNames));

inline constexpr ChipField kTimCr1Fields[] = {CHIP_TIM_CR1_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimCr2Fields[] = {CHIP_TIM_CR2_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimSmcrFields[] = {CHIP_TIM_SMCR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimDierFields[] = {CHIP_TIM_DIER_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimSrFields[] = {CHIP_TIM_SR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimEgrFields[] = {CHIP_TIM_EGR_FIELDS(CHIP_FIELD_ENTRY)};
// The chip gives the CCMR bits two meanings, output compare and input capture. As no two fields of
// a list may share a bit, a list can name each bit for one of them only, and a reader must look at
// the channel's direction before trusting the name.
inline constexpr ChipField kTimCcmr1Fields[] = {CHIP_TIM_CCMR1_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimCcmr2Fields[] = {CHIP_TIM_CCMR2_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimCcerFields[] = {CHIP_TIM_CCER_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimCntFields[] = {CHIP_TIM_CNT_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimPscFields[] = {CHIP_TIM_PSC_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimArrFields[] = {CHIP_TIM_ARR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimRcrFields[] = {CHIP_TIM_RCR_FIELDS(CHIP_FIELD_ENTRY)};
// CCR1..CCR4 each have a list and an array of their own, unlike the backup data registers, so a
// change meant for all four has to be made in each list.
inline constexpr ChipField kTimCcr1Fields[] = {CHIP_TIM_CCR1_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimCcr2Fields[] = {CHIP_TIM_CCR2_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimCcr3Fields[] = {CHIP_TIM_CCR3_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimCcr4Fields[] = {CHIP_TIM_CCR4_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimBdtrFields[] = {CHIP_TIM_BDTR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimDcrFields[] = {CHIP_TIM_DCR_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kTimDmarFields[] = {CHIP_TIM_DMAR_FIELDS(CHIP_FIELD_ENTRY)};
// One table describes TIM1 and TIM2..TIM4, as they share TIM_TypeDef. RCR and BDTR exist only in
// TIM1 on this chip; a display of TIM2 driven by this table lists them too.
inline constexpr ChipRegisterFields kTimRegisterFields[] = {
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CR1, kTimCr1Fields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CR2, kTimCr2Fields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, SMCR, kTimSmcrFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, DIER, kTimDierFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, SR, kTimSrFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, EGR, kTimEgrFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CCMR1, kTimCcmr1Fields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CCMR2, kTimCcmr2Fields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CCER, kTimCcerFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CNT, kTimCntFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, PSC, kTimPscFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, ARR, kTimArrFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, RCR, kTimRcrFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CCR1, kTimCcr1Fields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CCR2, kTimCcr2Fields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CCR3, kTimCcr3Fields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, CCR4, kTimCcr4Fields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, BDTR, kTimBdtrFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, DCR, kTimDcrFields),
    CHIP_REGISTER_FIELDS(TIM_TypeDef, DMAR, kTimDmarFields),
};
static_assert(chip_register_fields_well_formed(kTimRegisterFields, kTimRegisterNames));

// The RTC puts the high half of each pair at the lower address, so CRH precedes CRL and the
// entries below follow the same pattern. Low-first order would fail the check.
inline constexpr ChipField kRtcCrhFields[] = {CHIP_RTC_CRH_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRtcCrlFields[] = {CHIP_RTC_CRL_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRtcPrlhFields[] = {CHIP_RTC_PRLH_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRtcPrllFields[] = {CHIP_RTC_PRLL_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRtcDivhFields[] = {CHIP_RTC_DIVH_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRtcDivlFields[] = {CHIP_RTC_DIVL_FIELDS(CHIP_FIELD_ENTRY)};
// The 32-bit count is split over two registers and the table describes each half alone. A reader
// has to join them: CNTH = 1 and CNTL = 2 mean 0x00010002, or 65538.
inline constexpr ChipField kRtcCnthFields[] = {CHIP_RTC_CNTH_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRtcCntlFields[] = {CHIP_RTC_CNTL_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRtcAlrhFields[] = {CHIP_RTC_ALRH_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipField kRtcAlrlFields[] = {CHIP_RTC_ALRL_FIELDS(CHIP_FIELD_ENTRY)};
inline constexpr ChipRegisterFields kRtcRegisterFields[] = {
    CHIP_REGISTER_FIELDS(RTC_TypeDef, CRH, kRtcCrhFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, CRL, kRtcCrlFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, PRLH, kRtcPrlhFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, PRLL, kRtcPrllFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, DIVH, kRtcDivhFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, DIVL, kRtcDivlFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, CNTH, kRtcCnthFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, CNTL, kRtcCntlFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, ALRH, kRtcAlrhFields),
    CHIP_REGISTER_FIELDS(RTC_TypeDef, ALRL, kRtcAlrlFields),
};
static_assert(chip_register_fields_well_formed(kRtcRegisterFields, kRtcRegisterNames));
#endif  // STM32F103_REGISTER_FIELDS_H
