// Watch expressions on any text: the parser, its round trip, and the resolution against the
// debug information of real images (the firmware and the test image debug_vars), through
// DebugInfo::resolve and WatchList::resolve as `vboard run --watch` does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug_info.h"
#include "elf_image.h"
#include "expression.h"
#include "fuzz_checks.h"
#include "image_target.h"
#include "value_io.h"
#include "watch_list.h"

namespace vboard::fuzz {
namespace {

struct LoadedImage {
  ElfImage image;
  DebugInfo info;
  std::unique_ptr<ImageTarget> target;
};

std::vector<LoadedImage> &images() {
  static std::vector<LoadedImage> loaded;
  return loaded;
}

void load(const char *path) {
  std::string error;
  auto image = ElfImage::load(path, &error);
  auto info = image ? DebugInfo::load(path, &error) : std::nullopt;
  if (!info) fail(error + " (build the firmware configuration first: make firmware)");
  auto target = std::make_unique<ImageTarget>(*image);  // a copy of the image's memory
  images().push_back({std::move(*image), std::move(*info), std::move(target)});
}

// The text of a parsed expression written back in its plainest form.
std::string written(const Expression &e) {
  std::string text = e.base;
  for (const ExpressionStep &s : e.steps) {
    text += s.kind == ExpressionStep::Kind::kMember ? "." + s.member
                                                    : "[" + std::to_string(s.index) + "]";
  }
  return text;
}

bool same(const Expression &a, const Expression &b) {
  if (a.base != b.base || a.steps.size() != b.steps.size()) return false;
  for (size_t i = 0; i < a.steps.size(); ++i) {
    const ExpressionStep &x = a.steps[i], &y = b.steps[i];
    if (x.kind != y.kind || x.member != y.member || x.index != y.index) return false;
  }
  return true;
}

void check_parse(const std::string &text) {
  std::string error;
  const auto e = parse_expression(text, &error);
  if (!e) {
    check_message(error);
    check(starts_with(error, "malformed expression '"), "parser error: " + error);
    // The expression is quoted cut short: the message stays short whatever was typed.
    check(error.size() < 4 * kMaxQuotedBytes + 200, "overlong parser error: " + error);
    return;
  }
  check(text.find(e->text) != std::string::npos, "parsed text is not part of the input");
  check(e->steps.empty() || e->text_through(e->steps.back()) == e->text,
        "the last step does not end the expression");
  const auto again = parse_expression(written(*e), &error);
  check(again && same(*e, *again),
        "written back, the expression parses differently: " + printable(written(*e)));
}

void check_resolve(LoadedImage &loaded, const std::string &text) {
  std::string error;
  const auto v = loaded.info.resolve(text, &error);
  if (v) {
    check(v->type != nullptr, "resolved without a type");
    if (!read_text(*v, loaded.target->memory(), &error)) check_message(error);
  } else {
    check_message(error);
  }
  const auto list = WatchList::resolve({text}, &loaded.info, "", *loaded.target, &error);
  if (list) {
    check(list->sample(*loaded.target).size() == 1, "one expression, not one value");
  } else {
    check_message(error);
    check(error.size() < 8 * kMaxQuotedBytes + 400, "overlong watch error: " + error);
  }
}

}  // namespace
}  // namespace vboard::fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  vboard::fuzz::load(FUZZ_FIRMWARE_ELF);
  vboard::fuzz::load(FUZZ_DEBUG_VARS_ELF);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  vboard::fuzz::check_parse(text);
  for (auto &loaded : vboard::fuzz::images()) vboard::fuzz::check_resolve(loaded, text);
  return 0;
}
