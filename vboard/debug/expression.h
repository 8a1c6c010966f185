// The expressions that name a value in the target: a global, then any chain of struct
// members and array elements, as in `hrtc.DateToUpdate.Year` or `grid[1][2]`.
#pragma once

#include <cstddef>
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
  // Length of the expression's text up to and including this step (Expression::text_through).
  size_t end = 0;
};

struct Expression {
  std::string text;  // as parsed: the blanks around it left out
  std::string base;  // the global; `ns::name` for one inside a namespace
  std::vector<ExpressionStep> steps;

  // The text up to and including `step`, as messages name a part: "grid[1]". Steps keep only
  // where they end, so that a long chain parses in linear time and memory.
  std::string_view text_through(const ExpressionStep &step) const {
    return std::string_view(text).substr(0, step.end);
  }
};

// Identifiers are C identifiers (with `::` between namespace parts); indices are decimal or
// 0x-hexadecimal, 0 to 4294967295. Blanks around the whole expression are ignored, blanks
// inside are not allowed. On failure sets `error` to one line, "malformed expression '...': "
// and the reason: "expected a member name after '.'", "expected ']'", "index '-1' is
// negative", "index '99999999999' is too large (at most 4294967295)"...
std::optional<Expression> parse_expression(std::string_view text, std::string *error);

}  // namespace vboard
