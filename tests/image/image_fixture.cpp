/*
 * Loads the firmware ELF and reads symbols and stored bytes from it. SetUpTestSuite fills the
 * shared static image, and SetUp then stops each test if that load failed, so the readers
 * dereference image_ without checking it.
 */
#include "image_fixture.h"

#include <cstring>

std::optional<vboard::ElfImage> FirmwareImage::image_;
std::string FirmwareImage::error_;

void FirmwareImage::SetUpTestSuite() {
  // Runs once per suite using the fixture; a successful load is kept for the later suites.
  if (!image_) {
    image_ = vboard::ElfImage::load(FIRMWARE_ELF, &error_);
  }
}

void FirmwareImage::SetUp() {
  ASSERT_TRUE(image_.has_value()) << "cannot read the firmware image: " << error_
                                  << " (build the firmware configuration first)";
}

uint32_t FirmwareImage::address_of(std::string_view name) {
  const auto symbol = image_->symbol(name);
  EXPECT_TRUE(symbol.has_value()) << "no symbol " << name;
  return symbol ? symbol->value : 0U;
}

uint32_t FirmwareImage::flash_word(uint32_t address) {
  uint8_t bytes[4] = {};
  EXPECT_TRUE(image_->read_load_image(address, bytes, sizeof bytes))
      << "no load image at 0x" << std::hex << address;
  // The lowest address holds the low byte: FF 4F 00 20 reads as 0x20004FFF.
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

std::optional<uint32_t> FirmwareImage::initial_value(std::string_view name) {
  const auto symbol = image_->symbol(name);
  const vboard::ElfSection *data = image_->section(".data");
  if (!symbol || data == nullptr || symbol->section != ".data" || symbol->size > 4U) {
    return std::nullopt;
  }
  uint8_t bytes[4] = {};
  // A variable 8 bytes into .data is read 8 bytes past the section's load address.
  if (!image_->read_load_image(data->load_address + (symbol->value - data->address), bytes,
                               symbol->size)) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (uint32_t i = 0; i < symbol->size; ++i) {
    value |= uint32_t{bytes[i]} << (8U * i);
  }
  return value;
}
