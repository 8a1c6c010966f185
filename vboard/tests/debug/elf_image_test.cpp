/*
 * Runs the ELF loader on two built images and on damaged copies of one of them. The fixture loads
 * the test image from disk for each of its tests; the other tests read the raw bytes, patch a copy
 * in memory, write it to the temporary directory and load it by path. Refusal has two stages: a
 * file that is no usable ELF gives no image and an error, while a well-formed one with nothing to
 * run loads and is then turned down by check_board_image. Messages from both stages start with the
 * file's path.
 */
#include "elf_image.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "debug_info.h"
#include "elf_file.h"

namespace vboard {
namespace {

class TestImage : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    loaded_ = ElfImage::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(loaded_) << error;
  }
  // Dereferences without a check: the fatal assertion in SetUp keeps a test body from running when
  // the load failed.
  const ElfImage &image() const { return *loaded_; }

 private:
  std::optional<ElfImage> loaded_;
};

// A failed read is reported but does not end the test; the caller then goes on with 0.
uint32_t word_at(const ElfImage &image, uint32_t address) {
  uint32_t w = 0;
  EXPECT_TRUE(image.read_load_image(address, &w, sizeof w)) << std::hex << address;
  return w;
}

TEST_F(TestImage, SectionsWithTheirRunAndLoadAddresses) {
  // The local takes the accessor's name, so `this->` is needed: a plain image() would refer to the
  // reference being declared.
  const ElfImage &image = this->image();
  // Fatal, because the next line indexes the first section.
  ASSERT_GE(image.sections().size(), 4u);
  EXPECT_EQ(image.sections()[0].name, ".isr_vector");  // header order, null section left out

  const ElfSection *vectors = image.section(".isr_vector");
  ASSERT_NE(vectors, nullptr);
  EXPECT_EQ(vectors->address, 0x08000000u);
  EXPECT_EQ(vectors->load_address, 0x08000000u);
  EXPECT_EQ(vectors->bytes.size(), vectors->size);

  // .data runs in RAM and loads from flash, right where the start-up code copies it from.
  const ElfSection *data = image.section(".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->type, uint32_t{SHT_PROGBITS});
  // The mask keeps the upper 12 bits, so only the 1 MiB region is checked: 0x20000010 would give
  // 0x20000000. The exact place is left to the linker.
  EXPECT_EQ(data->address & 0xFFF00000u, 0x20000000u);
  EXPECT_EQ(data->load_address & 0xFFF00000u, 0x08000000u);
  EXPECT_EQ(data->bytes.size(), data->size);

  const ElfSection *bss = image.section(".bss");
  ASSERT_NE(bss, nullptr);
  // A NOBITS section takes up memory but no file space, hence a size above 0 with no bytes.
  EXPECT_EQ(bss->type, uint32_t{SHT_NOBITS});
  EXPECT_GT(bss->size, 0u);
  EXPECT_TRUE(bss->bytes.empty());

  EXPECT_EQ(image.section(".no_such_section"), nullptr);
  EXPECT_EQ(image.path(), DEBUG_VARS_ELF);
}

TEST_F(TestImage, SymbolsAndTheFunctionHoldingAnAddress) {
  const ElfImage &image = this->image();
  const auto samples = image.symbol("samples");
  ASSERT_TRUE(samples);
  // Four elements of 4 bytes each.
  EXPECT_EQ(samples->size, 16u);
  EXPECT_EQ(samples->type, STT_OBJECT);
  EXPECT_EQ(samples->binding, STB_GLOBAL);
  EXPECT_EQ(samples->section, ".data");

  const auto main_fn = image.symbol("main");
  ASSERT_TRUE(main_fn);
  EXPECT_EQ(main_fn->type, STT_FUNC);
  EXPECT_EQ(main_fn->value & 1u, 1u);  // Thumb
  const auto reset = image.symbol("Reset_Handler");
  ASSERT_TRUE(reset);
  // The entry point is compared with the symbol's unmasked value, so both carry the Thumb bit.
  EXPECT_EQ(image.entry(), reset->value);
  EXPECT_FALSE(image.symbol("no_such_symbol"));
  // ARM mapping symbols such as $t and $d only mark where code or data begins and must not show up
  // among the named symbols.
  for (const ElfSymbol &s : image.symbols()) EXPECT_NE(s.name[0], '$') << "mapping symbol";

  // A Thumb function's symbol value is odd; with bit 0 cleared, 0x08000101 becomes 0x08000100, the
  // first byte of code. The function covers start up to but not including start + size, and the
  // checks below probe both ends.
  const uint32_t start = main_fn->value & ~1u;
  EXPECT_EQ(image.symbol_at(start), "main");
  EXPECT_EQ(image.symbol_at(start + main_fn->size - 1), "main");
  EXPECT_EQ(image.symbol_at(reset->value), "Reset_Handler");  // Thumb bit ignored
  EXPECT_NE(image.symbol_at(start + main_fn->size), "main");
  EXPECT_FALSE(image.symbol_at(samples->value));  // data, not code
}

TEST_F(TestImage, LoadImageIsWhatFlashHolds) {
  const ElfImage &image = this->image();
  const auto samples = image.symbol("samples");
  const ElfSection *data = image.section(".data");
  // Fatal, since both are dereferenced to work out the load address.
  ASSERT_TRUE(samples && data);
  // Initial values of samples[] = {100, 2048, 4095, 7}, at their load address in flash.
  const uint32_t lma = data->load_address + (samples->value - data->address);
  EXPECT_EQ(word_at(image, lma), 100u);
  // Offset 12 is element 3, the last of the four words.
  EXPECT_EQ(word_at(image, lma + 12), 7u);
  // The reset vector in flash is the entry point.
  EXPECT_EQ(word_at(image, 0x08000004), image.entry());

  // A read that crosses from the code segment into the .data load image works when they abut;
  // nothing at the run address of .data, nor beyond the end of the image.
  uint32_t w;
  EXPECT_FALSE(image.read_load_image(data->address, &w, sizeof w));
  // One past the last loaded byte; this counts on .data being the last thing placed in flash.
  const uint32_t end = data->load_address + data->size;
  EXPECT_TRUE(image.read_load_image(end - 4, &w, 4));
  // Two of the four bytes lie inside the image and two beyond it: a partly covered read must fail
  // as a whole.
  EXPECT_FALSE(image.read_load_image(end - 2, &w, 4));

  std::vector<uint8_t> all(end - 0x08000000u);
  EXPECT_TRUE(image.read_load_image(0x08000000, all.data(), all.size()));
  // Finding .data at its load offset within the one large read shows that bytes after the code
  // segment land in the right place.
  EXPECT_EQ(
      std::memcmp(all.data() + (data->load_address - 0x08000000u), data->bytes.data(), data->size),
      0);
}

TEST(ElfImage, FirmwareLoadsAsABoardImage) {
  std::string error;
  const auto image = ElfImage::load(VBOARD_FIRMWARE_ELF, &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(check_board_image(*image), std::nullopt);
  for (const char *name : {"main", "Reset_Handler", "HardFault_Handler", "Default_Handler",
                           "day_of_year", "adc_val", "hrtc", "motor_rad_1", "uwTick"}) {
    EXPECT_TRUE(image->symbol(name)) << name;
  }
  EXPECT_EQ(image->symbol("adc_val")->size, 16u);
}

// The tests below damage copies of this same file, so its acceptance here ties their refusals to
// the patch.
TEST_F(TestImage, IsABoardImage) {
  EXPECT_EQ(check_board_image(image()), std::nullopt);
}

// The label names the temporary file and the failure output; the message need only occur somewhere
// in the error.
struct BadFile {
  const char *label;
  std::vector<char> bytes;
  const char *message;
};

TEST(ElfImage, BadFilesAreRefusedWithTheReason) {
  const std::vector<char> elf = file_bytes(DEBUG_VARS_ELF);
  // Leaves room for the cuts and patches below: half of more than 4096 bytes still holds the whole
  // 52-byte header, so the "half" case loses later content.
  ASSERT_GT(elf.size(), 4096u);
  // Overwrites bytes in place, so the size and the other offsets stay the same. Two-byte header
  // fields are given low byte first, as in {EM_386, 0}.
  auto patched = [&](size_t offset, std::vector<char> with) {
    std::vector<char> copy = elf;
    std::copy(with.begin(), with.end(), copy.begin() + static_cast<long>(offset));
    return copy;
  };
  const std::vector<BadFile> cases = {
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not an ELF file"},
      {"empty", {}, "not an ELF file"},
      {"host_binary", file_bytes("/bin/true"), "not a 32-bit little-endian ARM executable"},
      {"class64", patched(EI_CLASS, {ELFCLASS64}), "not a 32-bit little-endian ARM executable"},
      {"big_endian", patched(EI_DATA, {ELFDATA2MSB}), "not a 32-bit little-endian ARM executable"},
      {"x86", patched(offsetof(Elf32_Ehdr, e_machine), {EM_386, 0}),
       "not a 32-bit little-endian ARM executable"},
      {"relocatable", patched(offsetof(Elf32_Ehdr, e_type), {ET_REL, 0}),
       "not a 32-bit little-endian ARM executable"},
      {"header_only", {elf.begin(), elf.begin() + 40}, "truncated or corrupt ELF file"},
      {"half",
       {elf.begin(), elf.begin() + static_cast<long>(elf.size() / 2)},
       "truncated or corrupt ELF file"},
  };
  for (const BadFile &c : cases) {
    const std::string path = write_temp(std::string("bad_") + c.label, c.bytes);
    std::string error;
    EXPECT_FALSE(ElfImage::load(path, &error)) << c.label;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(path, 0), 0u) << c.label << ": error names the file: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.label;
  }
  std::string error;
  EXPECT_FALSE(ElfImage::load("/nonexistent/firmware.elf", &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(ElfImage::load("/nonexistent/firmware.elf", nullptr));  // error is optional
  // A directory has a message of its own, unlike the FIFO below.
  EXPECT_FALSE(ElfImage::load(testing::TempDir(), &error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  // A FIFO is refused at once: no wait for a writer that never comes.
  const std::string fifo = testing::TempDir() + "/elf_image_test.fifo";
  // A FIFO left by an interrupted run would make mkfifo fail with EEXIST. Usually there is none,
  // so the result is ignored.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(ElfImage::load(fifo, &error));
  EXPECT_EQ(error, fifo + ": not a regular file");
  // The debug information is loaded by path on its own, so it has to refuse the FIFO as well, in
  // the same words.
  EXPECT_FALSE(DebugInfo::load(fifo, &error));
  EXPECT_EQ(error, fifo + ": not a regular file");
  unlink(fifo.c_str());
}

// A file name with control characters appears escaped: the message stays one line.
TEST(ElfImage, FileNamesInMessagesAreEscaped) {
  // The name holds a real newline and a byte of value 1. The dot ends the \x escape, which would
  // otherwise swallow following hex digits.
  const std::string path = write_temp("two\nlines\x01.elf", {'h', 'i'});
  std::string error;
  EXPECT_FALSE(ElfImage::load(path, &error));
  EXPECT_EQ(error, testing::TempDir() + "two\\nlines\\x01.elf: not an ELF file");
  EXPECT_FALSE(ElfImage::load(testing::TempDir() + "no\tsuch.elf", &error));
  // This file was never written, so the open fails; only the prefix is compared because the
  // system's reason follows it.
  EXPECT_EQ(error.rfind(testing::TempDir() + "no\\tsuch.elf: cannot open: ", 0), 0u) << error;
}

// Images that load as ELF files but would give the board nothing to run: refused before the
// board is powered on, with the reason.
TEST(ElfImage, ImagesWithNothingToRunAreNoBoardImages) {
  const std::vector<char> elf = file_bytes(DEBUG_VARS_ELF);
  const Elf32_Ehdr eh = elf_header(elf);
  // Dropping the first segment must leave another one, or the last case would report that there is
  // no loadable segment.
  ASSERT_GE(eh.e_phnum, 2);
  // Offsets of two fields in the first program header; the same field of entry i lies i *
  // e_phentsize further on.
  const size_t first_type = eh.e_phoff + offsetof(Elf32_Phdr, p_type);
  const size_t first_size = eh.e_phoff + offsetof(Elf32_Phdr, p_filesz);

  std::vector<char> no_headers = elf;  // no program header table at all
  patch<Elf32_Half>(&no_headers, offsetof(Elf32_Ehdr, e_phnum), 0);
  std::vector<char> no_load = elf;  // every program header something other than PT_LOAD
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    patch<Elf32_Word>(&no_load, first_type + i * eh.e_phentsize, PT_NOTE);
  }
  std::vector<char> empty_loads = elf;  // PT_LOAD segments without file bytes
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    // The type stays PT_LOAD, so the check cannot go by the segment type alone.
    patch<Elf32_Word>(&empty_loads, first_size + i * eh.e_phentsize, 0);
  }
  std::vector<char> vectors_outside = elf;  // the code segment (with the vectors) is dropped
  // Relies on the code segment being the first program header. The section headers are untouched,
  // so .isr_vector is still found as a section.
  patch<Elf32_Word>(&vectors_outside, first_type, PT_NOTE);

  const struct {
    const char *label;
    const std::vector<char> &bytes;
    const char *reason;
  } cases[] = {
      {"no_phdrs.elf", no_headers, "has no loadable segment (PT_LOAD): nothing to put into flash"},
      {"no_load.elf", no_load, "has no loadable segment (PT_LOAD): nothing to put into flash"},
      {"empty_loads.elf", empty_loads,
       "has no loadable segment (PT_LOAD): nothing to put into flash"},
      {"vectors_outside.elf", vectors_outside,
       "vector table (.isr_vector) is in no loadable segment (PT_LOAD)"},
  };
  for (const auto &c : cases) {
    const std::string path = write_temp(c.label, c.bytes);
    std::string error;
    const auto image = ElfImage::load(path, &error);
    // These files must load: the refusal under test comes from check_board_image, not from the
    // loader.
    ASSERT_TRUE(image) << c.label << ": " << error;
    EXPECT_EQ(check_board_image(*image), path + ": " + c.reason) << c.label;
  }
}

TEST(ElfImage, ImageWithoutVectorTableIsNoBoardImage) {
  // Rename .isr_vector in the section-name table: the file stays a valid ARM executable.
  std::vector<char> elf = file_bytes(DEBUG_VARS_ELF);
  const std::string name = ".isr_vector";
  auto at = std::find_end(elf.begin(), elf.end(), name.begin(), name.end());  // .shstrtab is last
  ASSERT_NE(at, elf.end());
  // Overwriting one letter gives .Xsr_vector, of the same length, so no name offset in the table
  // moves.
  at[1] = 'X';
  const std::string path = write_temp("no_vectors.elf", elf);
  std::string error;
  const auto image = ElfImage::load(path, &error);
  ASSERT_TRUE(image) << error;
  // Confirms that the patch hit the section name and not some other copy of the text.
  EXPECT_EQ(image->section(".isr_vector"), nullptr);
  EXPECT_EQ(check_board_image(*image), path + ": has no vector table (.isr_vector)");
}

}  // namespace
}  // namespace vboard
