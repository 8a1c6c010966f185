// The memory image: section order and placement, the link-time symbols that the reset code
// reads, the initial values of .data, the application globals by name, and the budget.
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image_fixture.h"

namespace {

using MemoryImage = FirmwareImage;

// Keeps the order in which the image lists its sections and does not sort, so the order test
// checks the file's own sequence. SHF_ALLOC leaves out sections that take no target memory, such
// as debug information.
std::vector<const vboard::ElfSection *> allocated_sections(const vboard::ElfImage &image) {
  std::vector<const vboard::ElfSection *> out;
  for (const vboard::ElfSection &s : image.sections()) {
    if ((s.flags & SHF_ALLOC) != 0U) {
      out.push_back(&s);
    }
  }
  return out;
}

// The upper bound is exclusive: 0x0800FFFF is in flash, 0x08010000 is not.
bool in_flash(uint32_t address) {
  return address >= kFlashBase && address < kFlashBase + kFlashSize;
}

TEST_F(MemoryImage, SectionsInAddressOrder) {
  // Empty unwinding and pre-init tables may be left out by the linker; the order holds.
  const std::vector<std::string> order = {
      ".isr_vector", ".text",          ".rodata",          ".ARM.extab",
      ".ARM",        ".preinit_array", ".init_array",      ".fini_array",
      ".data",       ".bss",           "._user_heap_stack"};
  const std::vector<std::string> required = {
      ".isr_vector", ".text", ".init_array", ".fini_array", ".data", ".bss", "._user_heap_stack"};
  size_t next = 0;
  uint32_t end = kFlashBase;
  std::vector<std::string> seen;
  for (const vboard::ElfSection *s : allocated_sections(image())) {
    SCOPED_TRACE(s->name);
    // The search starts after the last match, so an unknown, repeated or misplaced section is not
    // found, while absent optional ones are passed over. After .text, next is 2; finding .data at
    // index 8 then moves it to 9.
    const auto at =
        std::find(order.begin() + static_cast<std::ptrdiff_t>(next), order.end(), s->name);
    // Must be fatal: carrying on from order.end() would put the next search's start beyond the end
    // of the list.
    ASSERT_NE(at, order.end()) << "unexpected or misplaced section";
    next = static_cast<size_t>(at - order.begin()) + 1;
    seen.push_back(s->name);
    // Addresses jump from flash to RAM here, so the running end restarts at the RAM base.
    if (s->name == ".data") {
      end = kRamBase;
      EXPECT_EQ(s->address, kRamBase);
    }
    // Alignment gaps between sections pass; only an overlap fails.
    EXPECT_GE(s->address, end) << "overlaps the section before";
    end = s->address + s->size;
  }
  for (const std::string &name : required) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << "missing " << name;
  }

  const vboard::ElfSection *text = image().section(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->address % 8U, 0U);
  EXPECT_TRUE(in_flash(text->address));
}

TEST_F(MemoryImage, LinkSymbolsFrameDataAndBss) {
  const vboard::ElfSection *data = image().section(".data");
  const vboard::ElfSection *bss = image().section(".bss");
  const vboard::ElfSection *reserve = image().section("._user_heap_stack");
  // Fatal, because everything below dereferences these three pointers.
  ASSERT_TRUE(data != nullptr && bss != nullptr && reserve != nullptr);

  // The .data image follows the last flash section directly.
  uint32_t flash_end = kFlashBase;
  // .data has a RAM address, so it does not count here even though its load image lies in flash.
  for (const vboard::ElfSection *s : allocated_sections(image())) {
    if (in_flash(s->address)) {
      flash_end = std::max(flash_end, s->address + s->size);
    }
  }
  EXPECT_EQ(address_of("_sidata"), data->load_address);
  // Exact equality, so even padding between the last flash section and the .data image fails.
  EXPECT_EQ(data->load_address, flash_end);
  EXPECT_EQ(address_of("_sdata"), data->address);
  EXPECT_EQ(address_of("_edata"), data->address + data->size);
  EXPECT_EQ(address_of("_sbss"), bss->address);
  EXPECT_EQ(address_of("_ebss"), bss->address + bss->size);
  EXPECT_EQ(address_of("__bss_start__"), address_of("_sbss"));
  EXPECT_EQ(address_of("__bss_end__"), address_of("_ebss"));
  // A missing symbol reads as 0, which would pass the modulo check, but address_of has already
  // failed the test by then.
  for (const char *name : {"_sidata", "_sdata", "_edata", "_sbss", "_ebss"}) {
    EXPECT_EQ(address_of(name) % 4U, 0U) << name << " not word-aligned";
  }
  EXPECT_GE(bss->address, data->address + data->size);

  // The reserve starts at _ebss, holds no contents and is 0x200 + 0x400 bytes.
  EXPECT_EQ(reserve->address, address_of("_ebss"));
  EXPECT_EQ(address_of("end"), reserve->address);
  EXPECT_EQ(reserve->type, static_cast<uint32_t>(SHT_NOBITS));
  EXPECT_EQ(address_of("_Min_Heap_Size"), 0x200U);
  EXPECT_EQ(address_of("_Min_Stack_Size"), 0x400U);
  EXPECT_EQ(reserve->size, 0x600U);
  // The last byte of RAM, not the address after it: 0x20000000 + 0x5000 - 1 = 0x20004FFF.
  EXPECT_EQ(address_of("_estack"), kRamBase + kRamSize - 1U);
}

TEST_F(MemoryImage, InitialDataValues) {
  // W is compared by its raw float bits. A variable that is missing or has left .data yields
  // nullopt, which equals no number, so the check fails.
  EXPECT_EQ(initial_value("W"), 0x3F7126E9U) << "0.942f";
  EXPECT_EQ(initial_value("SystemCoreClock"), 72000000U);
  EXPECT_EQ(initial_value("uwTickPrio"), 16U);
  EXPECT_EQ(initial_value("uwTickFreq"), 1U);
}

// The application globals, readable by name (unmangled), with the sizes of their types. All
// but W are zero at start, so they lie in .bss.
TEST_F(MemoryImage, ApplicationGlobalsByName) {
  struct Global {
    const char *name;
    uint32_t size;  // 0: a platform handle, whose size is the platform's
  };
  const Global globals[] = {
      {"hadc1", 0},    {"hdma_adc1", 0},   {"hrtc", 0},    {"htim3", 0},       {"adc_val", 16},
      {"hour", 1},     {"minutes", 1},     {"seconds", 1}, {"day", 1},         {"month", 1},
      {"day_flag", 4}, {"day_of_year", 4}, {"W", 4},       {"D", 4},           {"H", 4},
      {"A", 4},        {"ST", 4},          {"Height", 4},  {"motor_rad_1", 4}, {"motor_rad_2", 4},
  };
  // A missing symbol ends the whole test at that name, since its fields could not be read; wrong
  // sizes or sections are reported and the loop goes on.
  for (const Global &g : globals) {
    SCOPED_TRACE(g.name);
    const auto symbol = image().symbol(g.name);
    ASSERT_TRUE(symbol.has_value()) << "not in the image";
    EXPECT_EQ(symbol->type, STT_OBJECT);
    EXPECT_EQ(symbol->binding, STB_GLOBAL);
    if (g.size != 0U) {
      EXPECT_EQ(symbol->size, g.size);
    } else {
      EXPECT_GT(symbol->size, 0U);
    }
    EXPECT_EQ(symbol->section, std::strcmp(g.name, "W") == 0 ? ".data" : ".bss");
  }
  for (const char *function : {"main", "get_time", "set_coordinate", "SystemInit",
                               "SystemClock_Config", "Error_Handler"}) {
    EXPECT_TRUE(image().symbol(function).has_value()) << function;
  }
}

TEST_F(MemoryImage, NoMemoryAllocatorLinked) {
  // Covers the allocator entry points, newlib's reentrant _r variants and the sbrk calls that grow
  // the heap, so a library function that pulls in any of these names shows up here.
  for (const char *name : {"malloc", "_malloc_r", "free", "_free_r", "calloc", "realloc", "_sbrk",
                           "_sbrk_r", "sbrk"}) {
    EXPECT_FALSE(image().symbol(name).has_value()) << name << " is linked";
  }
}

// Sums section sizes per memory. .data counts in both: 16 bytes of it add 16 to ram for the
// variables and 16 to flash for their initial values.
TEST_F(MemoryImage, FitsFlashAndRamWithReserve) {
  uint32_t flash = 0;
  uint32_t ram = 0;
  for (const vboard::ElfSection *s : allocated_sections(image())) {
    if (in_flash(s->address)) {
      flash += s->size;
    } else {
      ram += s->size;  // .data, .bss and the reserve
      if (s->name == ".data") {
        flash += s->size;  // and its load image
      }
    }
  }
  EXPECT_LE(flash, kFlashSize);
  EXPECT_LE(ram, kRamSize);
  // The size sum leaves out alignment gaps, so this also checks the address where the 0x600-byte
  // reserve ends, at most 0x20005000.
  EXPECT_LE(address_of("end") + 0x600U, kRamBase + kRamSize);
}

}  // namespace
