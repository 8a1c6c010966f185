/*
 * Finds the bit fields of a chip register, by layout and offset or by a name such as "RCC.CR", and
 * uses them to put register values into words. A name is split into peripheral and register, the
 * peripheral chooses a layout, and the layout's name table gives the offset that fields_at() looks
 * up in the matching field table. Whatever is not found yields an empty list, which the describing
 * functions turn into an empty string. The tables are constant data, so no call depends on an
 * earlier one.
 */
#include "register_fields.h"

#include <cctype>

#include "stm32f103_register_fields.h"

namespace vboard {
namespace {

template <size_t N>
FieldList find_fields(const ChipRegisterFields (&table)[N], uint32_t offset) {
  // The first row with this offset wins; the array's length comes from its type, so a table can
  // grow without a change here.
  for (const ChipRegisterFields &r : table) {
    if (r.offset == offset) return {r.fields, r.count};
  }
  return {};
}

// The register-name table of a layout, for finding a register's offset by its name.
struct NameList {
  // The defaults describe an empty range, so a loop over a NameList without a table simply does
  // nothing.
  const ChipRegisterName *first = nullptr;
  size_t count = 0;
  const ChipRegisterName *begin() const { return first; }
  const ChipRegisterName *end() const { return first + count; }
};

template <size_t N>
NameList names(const ChipRegisterName (&table)[N]) {
  return {table, N};
}

NameList names_of(ChipLayout layout) {
  // This switch and the one in fields_at() must pair the same layouts with their tables: an offset
  // found through one is looked up through the other.
  switch (layout) {
    case ChipLayout::SysTick:
      return names(kSysTickRegisterNames);
    case ChipLayout::Nvic:
      return names(kNvicRegisterNames);
    case ChipLayout::Scb:
      return names(kScbRegisterNames);
    case ChipLayout::Rcc:
      return names(kRccRegisterNames);
    case ChipLayout::Flash:
      return names(kFlashRegisterNames);
    case ChipLayout::Pwr:
      return names(kPwrRegisterNames);
    case ChipLayout::Bkp:
      return names(kBkpRegisterNames);
    case ChipLayout::Gpio:
      return names(kGpioRegisterNames);
    case ChipLayout::Afio:
      return names(kAfioRegisterNames);
    case ChipLayout::Exti:
      return names(kExtiRegisterNames);
    case ChipLayout::Adc:
      return names(kAdcRegisterNames);
    case ChipLayout::Dma:
      return names(kDmaRegisterNames);
    case ChipLayout::DmaChannel:
      return names(kDmaChannelRegisterNames);
    case ChipLayout::Tim:
      return names(kTimRegisterNames);
    case ChipLayout::Rtc:
      return names(kRtcRegisterNames);
  }
  return {};
}

std::optional<uint32_t> offset_of(ChipLayout layout, std::string_view reg) {
  for (const ChipRegisterName &n : names_of(layout)) {
    if (reg == n.name) return n.offset;
  }
  return std::nullopt;
}

bool starts_with_then_digits(std::string_view s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  // The prefix alone also passes, since there is then no character to reject;
  // layout_of_peripheral() adds a length test to demand a digit.
  for (const char c : s.substr(prefix.size())) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

std::string_view without_trailing_digits(std::string_view s) {
  while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.back())) != 0) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

FieldList fields_at(ChipLayout layout, uint32_t offset) {
  switch (layout) {
    case ChipLayout::SysTick:
      return find_fields(kSysTickRegisterFields, offset);
    case ChipLayout::Nvic:
      return find_fields(kNvicRegisterFields, offset);
    case ChipLayout::Scb:
      return find_fields(kScbRegisterFields, offset);
    case ChipLayout::Rcc:
      return find_fields(kRccRegisterFields, offset);
    case ChipLayout::Flash:
      return find_fields(kFlashRegisterFields, offset);
    case ChipLayout::Pwr:
      return find_fields(kPwrRegisterFields, offset);
    case ChipLayout::Bkp:
      return find_fields(kBkpRegisterFields, offset);
    case ChipLayout::Gpio:
      return find_fields(kGpioRegisterFields, offset);
    case ChipLayout::Afio:
      return find_fields(kAfioRegisterFields, offset);
    case ChipLayout::Exti:
      return find_fields(kExtiRegisterFields, offset);
    case ChipLayout::Adc:
      return find_fields(kAdcRegisterFields, offset);
    case ChipLayout::Dma:
      return find_fields(kDmaRegisterFields, offset);
    case ChipLayout::DmaChannel:
      return find_fields(kDmaChannelRegisterFields, offset);
    case ChipLayout::Tim:
      return find_fields(kTimRegisterFields, offset);
    case ChipLayout::Rtc:
      return find_fields(kRtcRegisterFields, offset);
  }
  return {};
}

std::optional<ChipLayout> layout_of_peripheral(std::string_view p) {
  struct Named {
    std::string_view name;
    ChipLayout layout;
  };
  static constexpr Named kExact[] = {
      {"SysTick", ChipLayout::SysTick}, {"NVIC", ChipLayout::Nvic},   {"SCB", ChipLayout::Scb},
      {"RCC", ChipLayout::Rcc},         {"FLASH", ChipLayout::Flash}, {"PWR", ChipLayout::Pwr},
      {"BKP", ChipLayout::Bkp},         {"AFIO", ChipLayout::Afio},   {"EXTI", ChipLayout::Exti},
      {"RTC", ChipLayout::Rtc},
  };
  for (const Named &n : kExact) {
    if (p == n.name) return n.layout;
  }
  // Exactly one capital must follow: "GPIOA" is taken, "GPIO" and "GPIOa" are not.
  if (p.size() == 5 && p.substr(0, 4) == "GPIO" && std::isupper(static_cast<unsigned char>(p[4]))) {
    return ChipLayout::Gpio;
  }
  if (starts_with_then_digits(p, "TIM") && p.size() > 3) return ChipLayout::Tim;
  if (starts_with_then_digits(p, "ADC") && p.size() > 3) return ChipLayout::Adc;
  // "DMA1" gives the controller's layout. The channel layout is never returned here;
  // fields_of_register() turns to it by the register's name.
  if (starts_with_then_digits(p, "DMA") && p.size() > 3) return ChipLayout::Dma;
  return std::nullopt;
}

FieldList fields_of_register(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::optional<ChipLayout> layout = layout_of_peripheral(name.substr(0, dot));
  if (!layout) return {};
  std::string_view reg = name.substr(dot + 1);
  const size_t bracket = reg.find('[');
  // An array element uses the fields of the array's name: "ISER[1]" is looked up as "ISER".
  if (bracket != std::string_view::npos) reg = reg.substr(0, bracket);
  // The full name goes first, so a register listed with its digits is not mistaken for a numbered
  // copy of another.
  if (const auto offset = offset_of(*layout, reg)) return fields_at(*layout, *offset);
  // A numbered register sharing its layout register's fields; DMA channel n's registers.
  const std::string_view stem = without_trailing_digits(reg);
  // With no digits cut off the lookup would repeat the one that just failed, and a name of digits
  // alone leaves nothing to look up.
  if (stem.size() == reg.size() || stem.empty()) return {};
  // "DMA1.CCR3" becomes the stem "CCR" in the channel layout. The channel number is dropped, as
  // the fields are the same for each channel.
  const ChipLayout stem_layout = *layout == ChipLayout::Dma ? ChipLayout::DmaChannel : *layout;
  if (const auto offset = offset_of(stem_layout, stem)) return fields_at(stem_layout, *offset);
  return {};
}

uint32_t field_value(const ChipField &field, uint32_t register_value) {
  // The mask is built in 64 bits because a field may be 32 wide, and shifting a 32-bit one by 32
  // is undefined. For pos 4 and width 4, 0x1A0 gives 0x1A after the shift and 10 after the mask.
  const uint64_t mask = (uint64_t{1} << field.width) - 1U;
  return static_cast<uint32_t>((register_value >> field.pos) & mask);
}

std::string describe_value(FieldList fields, uint32_t value) {
  std::string out;
  for (const ChipField &f : fields) {
    const uint32_t v = field_value(f, value);
    // Zero fields are left out: with EN at bit 0 and a four-bit DIV at bit 4, 0x31 reads "EN=1
    // DIV=3". An empty result means no listed field is set, though bits outside the fields may be.
    if (v == 0) continue;
    if (!out.empty()) out += ' ';
    out += std::string(f.name) + "=" + std::to_string(v);
  }
  return out;
}

std::string describe_change(FieldList fields, uint32_t before, uint32_t after) {
  std::string out;
  for (const ChipField &f : fields) {
    const uint32_t was = field_value(f, before), now = field_value(f, after);
    // Only fields that differ are named: with the same EN and DIV, going from 0x01 to 0x30 reads
    // "EN 1->0, DIV 0->3". A change confined to bits outside the listed fields gives an empty
    // string.
    if (was == now) continue;
    if (!out.empty()) out += ", ";
    out += std::string(f.name) + " " + std::to_string(was) + "->" + std::to_string(now);
  }
  return out;
}

}  // namespace vboard
