// The expressions that name a value in the target: a global, then any chain of struct
// members and array elements, as in `hrtc.DateToUpdate.Year` or `grid[1][2]`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vboard {

struct ExpressionStep {
  enum class Kind { kMember, kIndex };
  Kind kind = Kind::kMember;
  std::string member;  // kMember
  uint32_t index = 0;  // kIndex
  std::string text;    // the expression up to and including this step, for messages
};

struct Expression {
  std::string base;  // the global; `ns::name` for one inside a namespace
  std::vector<ExpressionStep> steps;
};

// Identifiers are C identifiers (with `::` between namespace parts); indices are decimal or
// 0x-hexadecimal. Blanks around the whole expression are ignored, blanks inside are not
// allowed. On failure sets `error` to "malformed expression '...': ...".
std::optional<Expression> parse_expression(std::string_view text, std::string *error);

}  // namespace vboard
