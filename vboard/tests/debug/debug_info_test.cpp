/*
 * Checks how names from a program's debug information become typed addresses, and how the values
 * there are printed, read and written. An expression such as grid[1][2] goes through DebugInfo to
 * a Variable, which holds an address, a type and, for a bit field, a bit range; the value
 * functions then use that Variable with a MemoryPort that supplies the bytes. The fixture tests
 * share one small image whose initial values are known, loaded afresh for each test so that writes
 * do not carry over. Further tests build types by hand, damage copies of the image on disk, and
 * resolve the globals of the real firmware.
 */
#include "debug_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dwarf_patch.h"
#include "elf_file.h"
#include "image_memory.h"
#include "message_text.h"
#include "value_io.h"

namespace vboard {
namespace {

// The test image debug_vars with its memory as after start-up: the values its source gives.
class DebugVars : public testing::Test {
 protected:
  // A fatal failure here keeps googletest from running the test body, so the tests may dereference
  // the three optionals without checking them again.
  void SetUp() override {
    std::string error;
    image_ = ElfImage::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(image_) << error;
    info_ = DebugInfo::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(info_) << error;
    memory_.emplace(*image_);
  }

  // A failed lookup is recorded without ending the test, and the caller gets a Variable whose type
  // is null. Code that goes on to use the type has to check it, as text() does.
  Variable resolve(const std::string &expression) {
    std::string error;
    auto v = info_->resolve(expression, &error);
    EXPECT_TRUE(v) << error;
    return v ? *v : Variable{};
  }

  // Failures come back as text in angle brackets, so a comparison with the expected value fails
  // and shows the reason in the same message.
  std::string text(const std::string &expression) {
    const Variable v = resolve(expression);
    if (!v.type) return "<unresolved>";
    std::string error;
    auto t = read_text(v, *memory_, &error);
    return t ? *t : "<error: " + error + ">";
  }

  // An empty result means the write succeeded; otherwise it is the message of write_text. Tests
  // can therefore compare success and refusal alike with a string.
  std::string write(const std::string &expression, const std::string &value) {
    std::string error;
    return write_text(resolve(expression), *memory_, value, &error) ? "" : error;
  }

  // memory_ is built from image_ and is declared after it, so it is also destroyed first.
  std::optional<ElfImage> image_;
  std::optional<DebugInfo> info_;
  std::optional<ImageMemory> memory_;
};

// For addresses that the linker chooses, which a test can't spell out as a literal. It uses the
// same formatter that RegistersAndScalars checks against fixed text.
std::string hex(uint32_t v) {
  return format_register(v);
}

TEST_F(DebugVars, ValuesPrintAsTheirTypeSays) {
  const struct {
    const char *expression;
    const char *text;
  } cases[] = {
      {"samples[1]", "2048"},
      {"samples", "{100, 2048, 4095, 7}"},
      {"level", "200"},  // uint8_t prints as a number, never as a character
      {"offset", "-5"},
      {"trim", "-1234"},
      {"ratio", "0.941999972"},  // nine significant digits
      {"precise", "2.7182818284590451"},
      {"state", "2"},
      {"armed", "1"},
      {"big", "1311768467463790320"},
      {"passes", "0"},  // .bss
      {"hdev.DateToUpdate.Year", "2018"},
      {"hdev.Init.NbrOfConversion", "4"},
      {"hdev.Clock", "{Hours=14, Minutes=59, Seconds=20}"},
      {"hdev.Instance", "0x40000400"},
      {"grid[1][2]", "6"},
      {"grid[1]", "{4, 5, 6}"},
      {"grid", "{{1, 2, 3}, {4, 5, 6}}"},
      {"flags.low", "5"},
      {"flags.mid", "300"},
      {"flags.high", "6"},
      {"flags.sign", "-3"},
      {"flags", "{low=5, mid=300, high=6, sign=-3}"},
      {"lookup[2]", "33"},  // const, in flash, internal linkage
      {" samples[0x3] ", "7"},
  };
  for (const auto &c : cases) EXPECT_EQ(text(c.expression), c.text) << c.expression;

  // These two hold addresses, which change with the link, so the expected text is taken from the
  // resolved address of what they point at: the third element of samples, and hdev.
  EXPECT_EQ(text("cursor"), hex(resolve("samples[2]").address));
  EXPECT_EQ(text("handle_ref"), hex(resolve("hdev").address));
}

TEST_F(DebugVars, AddressesSizesAndTypes) {
  const Variable samples = resolve("samples");
  // The symbol table gives the address independently of the debug information, so the two sources
  // check each other.
  EXPECT_EQ(samples.address, image_->symbol("samples")->value);
  EXPECT_EQ(samples.size(), 16u);
  EXPECT_EQ(samples.type->name, "uint32_t[4]");
  // Index 3 times an element size of 4 bytes gives the offset of 12.
  EXPECT_EQ(resolve("samples[3]").address, samples.address + 12);

  const Variable level = resolve("level");
  // The name keeps the typedef and the qualifier for messages, while kind and size describe the
  // type beneath them, which is what decides how the bytes are read.
  EXPECT_EQ(level.type->name, "volatile uint8_t");
  EXPECT_EQ(level.type->kind, DebugType::Kind::kUnsigned);  // typedef and volatile stripped
  EXPECT_EQ(level.size(), 1u);

  const Variable year = resolve("hdev.DateToUpdate.Year");
  EXPECT_EQ(year.type->size, 2u);
  EXPECT_EQ(year.address % 2, 0u);
  EXPECT_GT(year.address, resolve("hdev.DateToUpdate.Date").address);
  // Rows hold three one-byte elements, so [1][2] lies 1 * 3 + 2 = 5 bytes in.
  EXPECT_EQ(resolve("grid[1][2]").address, resolve("grid").address + 5);
  EXPECT_EQ(resolve("state").type->kind, DebugType::Kind::kEnum);

  const Variable mid = resolve("flags.mid");
  EXPECT_TRUE(mid.is_bit_field());
  EXPECT_EQ(mid.bit_size, 9u);
  // Counted from the start of flags, mid begins at bit 4. Adding the byte distance times 8 to
  // bit_offset makes the check hold whichever byte the Variable takes as its address: byte 0 with
  // offset 4 passes, and so would any other split with the same sum. With 9 bits the field covers
  // bits 4 to 12 and so crosses a byte boundary.
  EXPECT_EQ((mid.address - resolve("flags").address) * 8 + mid.bit_offset, 4u);

  auto names = info_->variable_names();
  for (const char *n : {"hdev", "samples", "passes", "lookup"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  }
  EXPECT_TRUE(info_->has_variable("hdev"));
  EXPECT_FALSE(info_->has_variable("TIM3"));
}

// The cases fall into two groups: well-formed expressions that name something which does not exist
// or does not fit its type, and malformed ones, which are quoted whole with the place where
// parsing stopped. The index limit is that of 32 bits: 0x100000000 is 4294967296, one more than
// the largest allowed. Control characters appear escaped in the message, whereas a two-byte UTF-8
// character stays as it is and is reported as one unexpected character.
TEST_F(DebugVars, ExpressionsThatDoNotResolveSayWhy) {
  const struct {
    const char *expression;
    const char *error;
  } cases[] = {
      {"foo", "no variable named 'foo'"},
      {"discarded", "'discarded' has no address (optimized out)"},
      {"samples[7]", "'samples' has 4 elements, index 7 is out of range"},
      {"grid[1][3]", "'grid[1]' has 3 elements, index 3 is out of range"},
      {"level.x", "'level' is not a struct (it is volatile uint8_t)"},
      {"ratio[0]", "'ratio' is not an array (it is volatile float)"},
      {"hdev.Nope", "'hdev' has no member 'Nope'"},
      {"hdev.Clock.Hours.x", "'hdev.Clock.Hours' is not a struct (it is uint8_t)"},
      {"hdev..Clock", "malformed expression 'hdev..Clock': expected a member name after '.'"},
      {"samples[", "malformed expression 'samples[': expected an index after '['"},
      {"samples[1", "malformed expression 'samples[1': expected ']'"},
      {"samples[99999999999]",
       "malformed expression 'samples[99999999999]': index '99999999999' is too large (at most "
       "4294967295)"},
      {"samples[0x100000000]",
       "malformed expression 'samples[0x100000000]': index '0x100000000' is too large (at most "
       "4294967295)"},
      {"samples[-1]", "malformed expression 'samples[-1]': index '-1' is negative"},
      {"samples[1x]", "malformed expression 'samples[1x]': expected ']' instead of 'x'"},
      {"samples[0x]", "malformed expression 'samples[0x]': expected hexadecimal digits after '0x'"},
      {"hdev.", "malformed expression 'hdev.': expected a member name after '.'"},
      {"hdev.Clock\x7f", "malformed expression 'hdev.Clock\\x7F': unexpected '\\x7F'"},
      {"lev\nel", "malformed expression 'lev\\nel': unexpected '\\n'"},
      {"hdev.Clock\xC3\xA9", "malformed expression 'hdev.Clock\xC3\xA9': unexpected '\xC3\xA9'"},
      {"samples-1", "malformed expression 'samples-1': unexpected '-'"},
      {"1abc", "malformed expression '1abc': expected a variable name"},
      {"", "malformed expression '': expected a variable name"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(info_->resolve(c.expression, &error)) << c.expression;
    // rfind with position 0 matches at the start alone, so this is a prefix test: a message may go
    // on after the expected text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.expression << " gave: " << error;
    EXPECT_TRUE(is_printable_line(error)) << error;
  }
}

// A chain of 64 Ki members or 43 Ki indices (128 KB, as a script might pass to --watch)
// resolves in linear time and memory, up to the step that does not exist, and the message
// stays short: long text is quoted cut.
TEST_F(DebugVars, LongExpressionsFailInOneShortLine) {
  // Whole steps are appended until the text has at least the wanted length, so it can end slightly
  // above it. For "hdev" and ".x" it is exactly 131072 bytes; for "samples" and "[0]" it is 7 +
  // 43689 * 3 = 131074.
  auto repeated = [](const std::string &base, const std::string &step, size_t bytes) {
    std::string text = base;
    while (text.size() < bytes) text += step;
    return text;
  };
  const size_t k128 = size_t{128} * 1024;
  const std::string members = repeated("hdev", ".x", k128);
  const std::string indices = repeated("samples", "[0]", k128);
  // How the parser quotes a long expression: its start, cut, and its length.
  auto cut = [](const std::string &text) {
    // The length in brackets is that of the whole expression, not of the part quoted.
    return "'" + text.substr(0, kMaxQuotedBytes) + "...' (" + std::to_string(text.size()) +
           " bytes)";
  };
  // Without the trailing "!" the member chain fails at its first missing member, with it as
  // malformed. Syntax errors anywhere in the text thus take precedence over names that do not
  // exist. The index of 128 Ki zeros and a 9 counts as 9, since the limit applies to the value and
  // not to the number of digits.
  const struct {
    std::string expression;
    std::string error;
  } cases[] = {
      {members, "'hdev' has no member 'x'"},
      {repeated("grid", "[0]", k128), "'grid[0][0]' is not an array (it is uint8_t)"},
      {repeated("hdev.Clock", ".Hours", k128),
       "'hdev.Clock.Hours' is not a struct (it is uint8_t)"},
      {"samples[" + std::string(k128, '0') + "9]",
       "'samples' has 4 elements, index 9 is out of range"},
      {members + "!", "malformed expression " + cut(members + "!") + ": unexpected '!'"},
      {indices + "[",
       "malformed expression " + cut(indices + "[") + ": expected an index after '['"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(info_->resolve(c.expression, &error)) << c.error;
    // Here the whole message is compared, not just its start, so nothing long can follow the
    // expected text.
    EXPECT_EQ(error, c.error);
  }
  // A long expression that does resolve: many leading zeros in an index.
  EXPECT_EQ(text("samples[" + std::string(k128, '0') + "3]"), "7");
}

// The writes build on each other within this test: later checks, such as the one of the raw byte
// at the end, rely on values stored earlier.
TEST_F(DebugVars, WritesStoreTheValueAndLeaveNeighboursAlone) {
  EXPECT_EQ(write("level", "7"), "");
  EXPECT_EQ(text("level"), "7");
  EXPECT_EQ(write("offset", "-128"), "");
  EXPECT_EQ(text("offset"), "-128");
  EXPECT_EQ(write("ratio", "1.5"), "");
  EXPECT_EQ(text("ratio"), "1.5");
  EXPECT_EQ(write("precise", "-0.25"), "");
  EXPECT_EQ(text("precise"), "-0.25");
  // An enum can be written by the name of an enumerator but reads back as its number, here 1.
  EXPECT_EQ(write("state", "STATE_READY"), "");
  EXPECT_EQ(text("state"), "1");
  EXPECT_EQ(write("armed", "false"), "");
  EXPECT_EQ(text("armed"), "0");
  EXPECT_EQ(write("samples[2]", "0xFFFFFFFF"), "");
  // Reading the whole array shows that the neighbours 100, 2048 and 7 survived the write of the
  // largest 32-bit value between them.
  EXPECT_EQ(text("samples"), "{100, 2048, 4294967295, 7}");
  EXPECT_EQ(write("hdev.DateToUpdate.Year", "2026"), "");
  EXPECT_EQ(text("hdev.DateToUpdate"), "{WeekDay=2, Month=7, Date=31, Year=2026}");

  // Bit fields: a read-modify-write of the shared bytes.
  EXPECT_EQ(write("flags.mid", "511"), "");
  // The limits of both fields are used: 511 is the largest value of 9 unsigned bits, and -16 the
  // smallest of 5 signed bits. A mask or shift that is off by one would show in low or high, which
  // must keep 5 and 6.
  EXPECT_EQ(write("flags.sign", "-16"), "");
  EXPECT_EQ(text("flags"), "{low=5, mid=511, high=6, sign=-16}");

  // Writing into the image's memory is what later reads see through the port, byte for byte.
  uint8_t byte = 0;
  ASSERT_TRUE(memory_->read(resolve("level").address, &byte, 1));
  EXPECT_EQ(byte, 7);
}

// Several values lie just outside the range of their target: 256 for 8 unsigned bits, -129 for 8
// signed, 512 for the 9-bit field and 16 for the 5-bit signed one, which ends at 15. A minus sign
// on an unsigned target is reported as not an integer rather than as out of range.
TEST_F(DebugVars, BadWritesAreRefused) {
  const struct {
    const char *expression, *value, *error;
  } cases[] = {
      {"level", "256", "cannot write '256' to 'level' (volatile uint8_t): out of range"},
      {"level", "-1", "cannot write '-1' to 'level' (volatile uint8_t): not an integer"},
      {"offset", "-129", "cannot write '-129' to 'offset' (volatile int8_t): out of range"},
      {"flags.mid", "512", "cannot write '512' to 'flags.mid' (uint32_t): out of range"},
      {"flags.sign", "16", "cannot write '16' to 'flags.sign' (int32_t): out of range"},
      {"trim", "12abc", "cannot write '12abc' to 'trim' (int16_t): not an integer"},
      {"ratio", "fast", "cannot write 'fast' to 'ratio' (volatile float): not a number"},
      {"armed", "yes", "cannot write 'yes' to 'armed' (bool): expected true, false, 1 or 0"},
      {"state", "STATE_GONE", "cannot write 'STATE_GONE' to 'state' (volatile State_t)"},
      {"hdev.Clock", "1", "'hdev.Clock' (Clock_t) is a struct, not a single value"},
      {"samples", "1", "'samples' (uint32_t[4]) is an array, not a single value"},
  };
  for (const auto &c : cases) {
    // The old text is kept to show that a refused write left the value as it was, including for
    // the struct and the array, which can be read as a whole but not written.
    const std::string before = text(c.expression);
    const std::string error = write(c.expression, c.value);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.expression << "=" << c.value << ": " << error;
    EXPECT_EQ(text(c.expression), before) << c.expression;
  }
}

TEST_F(DebugVars, NumbersAndFailingMemory) {
  std::string error;
  EXPECT_EQ(read_number(resolve("offset"), *memory_, &error), -5.0);
  EXPECT_EQ(read_number(resolve("flags.sign"), *memory_, &error), -3.0);
  // The stored float is the single-precision value nearest to 0.942, about 0.941999972. A
  // comparison with the double 0.942 would fail, hence the f suffix.
  EXPECT_EQ(read_number(resolve("ratio"), *memory_, &error), 0.942f);
  EXPECT_EQ(read_bits(resolve("flags.mid"), *memory_, &error), 300u);
  EXPECT_FALSE(read_number(resolve("hdev"), *memory_, &error));
  EXPECT_EQ(error, "'hdev' (Handle_t) is a struct, not a single value");

  memory_->fail_all = true;
  // Resolving still works with failing memory, because it uses the debug information alone; the
  // failure appears first when the value is read or written.
  const Variable level = resolve("level");
  EXPECT_FALSE(read_text(level, *memory_, &error));
  EXPECT_EQ(error, "cannot read 'level' (volatile uint8_t) at " + hex(level.address));
  EXPECT_FALSE(write_text(level, *memory_, "1", &error));
  EXPECT_EQ(error, "cannot write 'level' (volatile uint8_t) at " + hex(level.address));
}

TEST(DebugInfoFormat, RegistersAndScalars) {
  EXPECT_EQ(format_register(0x1F), "0x0000001F");
  EXPECT_EQ(format_register(0xE000ED00u), "0xE000ED00");
  // Sets just the kind and the size, which is as much of a type as these scalar cases need.
  auto scalar = [](DebugType::Kind kind, uint32_t size) {
    DebugType t;
    t.kind = kind;
    t.size = size;
    return t;
  };
  EXPECT_EQ(format_scalar(scalar(DebugType::Kind::kUnsigned, 1), 65), "65");
  // The sign bit is that of the type's width: 0xFF in one byte is 255 - 256 = -1.
  EXPECT_EQ(format_scalar(scalar(DebugType::Kind::kSigned, 1), 0xFF), "-1");
  // The third argument narrows the value to 5 bits, so 0x1F is 31 - 32 = -1. Read as the full 4
  // bytes it would be 31.
  EXPECT_EQ(format_scalar(scalar(DebugType::Kind::kSigned, 4), 0x1F, 5), "-1");  // bit field
  EXPECT_EQ(format_scalar(scalar(DebugType::Kind::kFloat, 4), 0x3F7126E9), "0.941999972");
  // An exponent of all ones with a non-zero fraction is a NaN in IEEE 754.
  EXPECT_EQ(format_scalar(scalar(DebugType::Kind::kFloat, 4), 0x7FC00000), "nan");
}

// Nested arrays multiply their elements: 64 of 64 of 64 of 64 bytes (16 MiB, as a corrupt
// file may claim) print a text cut short, not one of 48 MB.
TEST(DebugInfoFormat, HugeAggregatesPrintCutShort) {
  // Answers any read with zeros whatever the address, so the 16 MiB variable needs no storage of
  // that size behind it. Writes are accepted and dropped.
  struct Zeros : MemoryPort {
    bool read(uint32_t, void *out, size_t n) override {
      std::memset(out, 0, n);
      return true;
    }
    bool write(uint32_t, const void *, size_t) override { return true; }
  } zeros;
  auto byte = std::make_shared<DebugType>();
  byte->kind = DebugType::Kind::kUnsigned;
  byte->size = 1;
  std::shared_ptr<const DebugType> type = byte;
  // Each pass wraps the previous type in an array of 64, so the sizes grow from 64 to 4096, 262144
  // and 16777216 bytes. The size has to be computed before type is replaced, as it comes from the
  // element.
  for (int i = 0; i < 4; ++i) {
    auto array = std::make_shared<DebugType>();
    array->kind = DebugType::Kind::kArray;
    array->count = 64;
    array->element = type;
    array->size = type->size * 64;
    type = array;
  }
  Variable huge;
  huge.expression = "huge";
  huge.type = type;
  std::string error;
  const auto text = read_text(huge, zeros, &error);
  ASSERT_TRUE(text) << error;
  EXPECT_LT(text->size(), 65 * 1024u);
  EXPECT_EQ(text->rfind("{{{{0, 0, ", 0), 0u);
  // One ", ...}" for each of the four levels: the cut is marked at each depth and the braces still
  // balance, so the shortened text keeps its structure.
  const std::string end = ", ...}, ...}, ...}, ...}";
  ASSERT_GT(text->size(), end.size());
  EXPECT_EQ(text->substr(text->size() - end.size()), end);
}

TEST(DebugInfoLoad, FilesWithoutDebugInformation) {
  std::string error;
  // A program of the host serves as a valid file of the wrong kind, which is reported differently
  // from a file that can't be opened.
  EXPECT_FALSE(DebugInfo::load("/bin/true", &error));
  EXPECT_NE(error.find("not a 32-bit little-endian ARM executable"), std::string::npos) << error;
  EXPECT_FALSE(DebugInfo::load("/nonexistent.elf", &error));
  EXPECT_NE(error.find("/nonexistent.elf"), std::string::npos) << error;

  // An ARM image whose debug sections are renamed away (as if built without -g).
  std::ifstream in(DEBUG_VARS_ELF, std::ios::binary);
  std::string elf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Replacing one letter in place turns ".debug_" into ".Xebug_" and keeps the file's length, so
  // the offsets in its headers stay valid. The changed spot no longer matches, and the search goes
  // on behind it.
  for (size_t at = 0; (at = elf.find(".debug_", at)) != std::string::npos; ++at) elf[at + 1] = 'X';
  const std::string path = testing::TempDir() + "no_debug.elf";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded below.
  std::ofstream(path, std::ios::binary) << elf;
  EXPECT_TRUE(ElfImage::load(path, &error)) << error;
  EXPECT_FALSE(DebugInfo::load(path, &error));
  EXPECT_EQ(error, path + ": has no debug information (build it with -g)");
}

// Damaged debug information is refused with what is wrong, where libdw itself gives no
// reason too (its message for none is "no error").
TEST(DebugInfoLoad, CorruptDebugInformationSaysWhatIsWrong) {
  const std::vector<char> elf = file_bytes(DEBUG_VARS_ELF);
  // An offset of 0 stands for a section that was not found, as the check below shows.
  const size_t info = section_header_offset(elf, ".debug_info");
  ASSERT_NE(info, 0u);
  Elf32_Shdr sh;
  std::memcpy(&sh, elf.data() + info, sizeof sh);
  // Each case damages its own copy in one place, so the message can be traced to that change
  // alone.
  auto patched = [&](size_t offset, auto value) {
    std::vector<char> copy = elf;
    patch(&copy, offset, value);
    return copy;
  };
  const size_t flags = info + offsetof(Elf32_Shdr, sh_flags);
  const size_t size = info + offsetof(Elf32_Shdr, sh_size);
  const size_t first_unit = sh.sh_offset;
  uint32_t first_length;  // of the first unit, after its 4-byte length field
  // The length does not count its own 4 bytes, so the second unit starts at first_length + 4. A
  // section size 2 bytes beyond that leaves a stub of the second unit while the first stays
  // complete.
  std::memcpy(&first_length, elf.data() + first_unit, 4);
  // A section size of 3 is too short even for the 4-byte length field that opens a unit. The
  // version is the 2-byte field right after that length, hence first_unit + 4 and a uint16_t. A
  // size of 0 is not treated as damage: it gives the same message as a file that has no debug
  // sections.
  const struct {
    const char *label;
    std::vector<char> bytes;
    std::string reason;
  } cases[] = {
      {"compressed", patched(flags, Elf32_Word{SHF_COMPRESSED}),
       "corrupt debug information: .debug_info is marked compressed (SHF_COMPRESSED) but does "
       "not decompress"},
      {"group", patched(flags, Elf32_Word{SHF_GROUP}),
       "corrupt debug information: .debug_info is marked as a member of a section group "
       "(SHF_GROUP), which libdw skips"},
      {"cut_header", patched(size, Elf32_Word{3}),
       "corrupt debug information: unit 1 at offset 0 of .debug_info is cut off (3 bytes)"},
      {"version", patched(first_unit + 4, uint16_t{9}),
       "corrupt debug information: invalid DWARF version"},  // libdw's own reason
      {"second_unit_cut", patched(size, Elf32_Word{first_length + 4 + 2}),
       "corrupt debug information: unit 2 at offset " + std::to_string(first_length + 4) +
           " of .debug_info is cut off (2 bytes)"},
      {"empty", patched(size, Elf32_Word{0}), "has no debug information (build it with -g)"},
  };
  for (const auto &c : cases) {
    const std::string path = write_temp(std::string("dwarf_") + c.label + ".elf", c.bytes);
    std::string error;
    // The executable part must still load, which shows that the refusal below comes from the debug
    // information and not from a broken ELF file.
    EXPECT_TRUE(ElfImage::load(path, &error)) << c.label << ": " << error;
    EXPECT_FALSE(DebugInfo::load(path, &error)) << c.label;
    EXPECT_EQ(error, path + ": " + c.reason) << c.label;
  }
}

// A type that contains itself (a struct member or an array element of a corrupt file that
// refers to its own type) reads as far as it is real, and its part that is not is "?": the
// types are built, printed and freed without end.
TEST(DebugInfoLoad, TypesThatContainThemselvesEndInAnUnknownPart) {
  const std::vector<char> file = file_bytes(DEBUG_VARS_ELF);
  // An empty member means that the element type of the global's array is changed instead of a
  // struct member. The array keeps its count of 4, so it prints four unknown elements; in the
  // struct, Clock alone becomes unknown and the members before it print as usual.
  const struct {
    const char *global, *member;
    std::string text;
  } cases[] = {
      {"hdev", "Clock",
       "{Instance=0x40000400, Init={Prescaler=71, NbrOfConversion=4}, "
       "DateToUpdate={WeekDay=2, Month=7, Date=31, Year=2018}, Clock=?}"},
      {"samples", "", "{?, ?, ?, ?}"},
  };
  for (const auto &c : cases) {
    const auto patched = with_type_containing_itself(file, c.global, c.member);
    // The patch helper can come back empty, and without this check the test would go on to write a
    // file that does not exist in memory.
    ASSERT_TRUE(patched) << c.global;
    const std::string path = write_temp(std::string("self_") + c.global + ".elf", *patched);
    std::string error;
    const auto image = ElfImage::load(path, &error);
    ASSERT_TRUE(image) << error;
    const auto info = DebugInfo::load(path, &error);
    ASSERT_TRUE(info) << error;
    const auto v = info->resolve(c.global, &error);
    ASSERT_TRUE(v) << error;
    ImageMemory memory(*image);
    EXPECT_EQ(read_text(*v, memory, &error), c.text) << c.global << ": " << error;
  }
}

// The real image: every global a user watches resolves, in whichever unit it is defined.
TEST(FirmwareGlobals, ResolveByName) {
  std::string error;
  const auto image = ElfImage::load(VBOARD_FIRMWARE_ELF, &error);
  ASSERT_TRUE(image) << error;
  const auto info = DebugInfo::load(VBOARD_FIRMWARE_ELF, &error);
  ASSERT_TRUE(info) << error;
  ImageMemory memory(*image);

  // A size of 0 means that the size is not checked, which is used for the structs. For adc_val, 16
  // is the size of the whole array, four elements of 4 bytes.
  const struct {
    const char *expression;
    DebugType::Kind kind;
    uint32_t size;
  } globals[] = {
      {"hour", DebugType::Kind::kUnsigned, 1},
      {"minutes", DebugType::Kind::kUnsigned, 1},
      {"seconds", DebugType::Kind::kUnsigned, 1},
      {"day", DebugType::Kind::kUnsigned, 1},
      {"month", DebugType::Kind::kUnsigned, 1},
      {"day_flag", DebugType::Kind::kUnsigned, 4},
      {"day_of_year", DebugType::Kind::kUnsigned, 4},
      {"W", DebugType::Kind::kFloat, 4},
      {"D", DebugType::Kind::kFloat, 4},
      {"H", DebugType::Kind::kFloat, 4},
      {"A", DebugType::Kind::kFloat, 4},
      {"ST", DebugType::Kind::kFloat, 4},
      {"Height", DebugType::Kind::kFloat, 4},
      {"motor_rad_1", DebugType::Kind::kUnsigned, 4},
      {"motor_rad_2", DebugType::Kind::kUnsigned, 4},
      {"adc_val", DebugType::Kind::kArray, 16},
      {"adc_val[1]", DebugType::Kind::kUnsigned, 4},
      {"hadc1", DebugType::Kind::kStruct, 0},
      {"hadc1.Init.NbrOfConversion", DebugType::Kind::kUnsigned, 4},
      {"hdma_adc1", DebugType::Kind::kStruct, 0},
      {"htim3", DebugType::Kind::kStruct, 0},
      {"hrtc.DateToUpdate.Year", DebugType::Kind::kUnsigned, 1},
      {"hrtc.Instance", DebugType::Kind::kPointer, 4},
      {"uwTick", DebugType::Kind::kUnsigned, 4},           // the platform's unit
      {"SystemCoreClock", DebugType::Kind::kUnsigned, 4},  // system_stm32f1xx
  };
  for (const auto &g : globals) {
    const auto v = info->resolve(g.expression, &error);
    EXPECT_TRUE(v) << error;
    // The failure is already recorded; skipping the rest avoids dereferencing an empty result and
    // lets the remaining globals be checked.
    if (!v) continue;
    EXPECT_EQ(v->type->kind, g.kind) << g.expression;
    if (g.size != 0) {
      EXPECT_EQ(v->type->size, g.size) << g.expression;
    }
    // The text itself is not compared here: it is enough that the value can be read and printed,
    // structs included.
    EXPECT_TRUE(read_text(*v, memory, &error)) << error;
  }
  // W starts at 0.942 (bits 0x3F7126E9) from the initialised data; the rest at zero.
  EXPECT_EQ(read_text(*info->resolve("W", &error), memory, &error), "0.941999972");
  EXPECT_EQ(read_text(*info->resolve("day_of_year", &error), memory, &error), "0");
  EXPECT_EQ(info->resolve("hour", &error)->type->name, "volatile uint8_t");
  // Valid indices of the four elements are 0 to 3, so 4 is the first one refused.
  EXPECT_FALSE(info->resolve("adc_val[4]", &error));
  EXPECT_EQ(error, "'adc_val' has 4 elements, index 4 is out of range");
}

}  // namespace
}  // namespace vboard
