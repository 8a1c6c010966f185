// The watch list of `vboard run --watch` on the test image debug_vars: an expression that does
// not resolve says why in one line, in the parser's words when it is malformed.
#include "watch_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "image_target.h"
#include "message_text.h"

namespace vboard {
namespace {

class WatchListOnTestImage : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    image_ = ElfImage::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(image_) << error;
    info_ = DebugInfo::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(info_) << error;
    target_.emplace(*image_);
  }

  // The error of resolving `expression` alone; empty when it resolves.
  std::string error_of(const std::string &expression, bool with_info = true) {
    std::string error;
    const auto list = WatchList::resolve({expression}, with_info ? &*info_ : nullptr,
                                         "x.elf: no debug information", *target_, &error);
    return list ? "" : error;
  }

  std::optional<ElfImage> image_;
  std::optional<DebugInfo> info_;
  std::optional<ImageTarget> target_;
};

TEST_F(WatchListOnTestImage, MalformedExpressionsKeepTheParsersReason) {
  const struct {
    const char *expression;
    const char *error;
  } cases[] = {
      {"samples[-1]", "malformed expression 'samples[-1]': index '-1' is negative"},
      {"samples[99999999999]",
       "malformed expression 'samples[99999999999]': index '99999999999' is too large (at most "
       "4294967295)"},
      {"samples[1", "malformed expression 'samples[1': expected ']'"},
      {"hdev.", "malformed expression 'hdev.': expected a member name after '.'"},
      {"nothing[", "malformed expression 'nothing[': expected an index after '['"},
      {"level\r\nx", "malformed expression 'level\\r\\nx': unexpected '\\r'"},
  };
  for (const auto &c : cases) EXPECT_EQ(error_of(c.expression), c.error) << c.expression;

  // Without debug information a malformed expression is no register either: the same reason.
  EXPECT_EQ(error_of("hdev.", false),
            "malformed expression 'hdev.': expected a member name after '.'");
  EXPECT_EQ(error_of("hdev", false),
            "no variable or register named 'hdev' (x.elf: no debug information)");
}

TEST_F(WatchListOnTestImage, LongExpressionsFailInOneShortLine) {
  std::string members = "hdev";
  while (members.size() < size_t{128} * 1024) members += ".x";
  EXPECT_EQ(error_of(members), "'hdev' has no member 'x'");

  const std::string unknown(size_t{128} * 1024, 'z');
  EXPECT_EQ(error_of(unknown), "no variable or register named '" +
                                   unknown.substr(0, kMaxQuotedBytes) + "...' (131072 bytes)");
}

}  // namespace
}  // namespace vboard
