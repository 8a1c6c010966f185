// The firmware image under test, loaded once per test program, and small readers of it.
#ifndef IMAGE_FIXTURE_H
#define IMAGE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vboard/debug/elf_image.h"

class FirmwareImage : public testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;

  static const vboard::ElfImage &image() { return *image_; }

  // Value of a symbol that must exist; fails the test and returns 0 when it does not.
  static uint32_t address_of(std::string_view name);
  // A little-endian word of the load image (flash contents); fails the test when absent.
  static uint32_t flash_word(uint32_t address);
  // Initial value of an initialised variable: its bytes in the .data load image.
  static std::optional<uint32_t> initial_value(std::string_view name);

 private:
  static std::optional<vboard::ElfImage> image_;
  static std::string error_;
};

constexpr uint32_t kFlashBase = 0x08000000U;
constexpr uint32_t kFlashSize = 64U * 1024U;
constexpr uint32_t kRamBase = 0x20000000U;
constexpr uint32_t kRamSize = 20U * 1024U;

#endif  // IMAGE_FIXTURE_H
