/*
 * Turns text such as `grid[1].x` into an Expression by one forward scan with no backtracking. The
 * input is trimmed, then a base name is read, then steps until the text runs out; the helpers
 * share the cursor `pos_`, which each leaves just past what it accepted. The first problem ends
 * the parse, and its message quotes the whole trimmed text followed by the reason. Types and
 * bounds of the target are not looked at here.
 */
#include "expression.h"

#include <cctype>

#include "message_text.h"

namespace vboard {
namespace {

// The cast matters here and below: the <cctype> functions are undefined for negative values, which
// a plain char holds for bytes above 0x7F on many platforms.
bool is_identifier_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool is_digit(char c, int base) {
  const auto u = static_cast<unsigned char>(c);
  return base == 16 ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
}
// Expects a character that is_digit() accepted. Lowering first lets one formula serve both cases:
// 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
int digit_value(char c) {
  const auto u = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
  return std::isdigit(u) != 0 ? u - '0' : u - 'a' + 10;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

// Reads the expression from left to right in one pass; every step stores its own part and
// where it ends, never a copy of the text before it.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Expression> parse(std::string *error) {
    Expression e;
    if (!identifier(&e.base, true)) return fail(error, "expected a variable name");
    while (pos_ < text_.size()) {
      ExpressionStep step;
      if (text_[pos_] == '.') {
        ++pos_;
        step.kind = ExpressionStep::Kind::kMember;
        if (!identifier(&step.member, false)) {
          return fail(error, "expected a member name after '.'");
        }
      } else if (text_[pos_] == '[') {
        ++pos_;
        step.kind = ExpressionStep::Kind::kIndex;
        std::string why;
        if (!index(&step.index, &why)) return fail(error, why);
        // The end must be tested before the next line indexes the text and before at_pos(), which
        // needs a character at `pos_`.
        if (pos_ >= text_.size()) return fail(error, "expected ']'");
        if (text_[pos_] != ']') return fail(error, "expected ']' instead of " + quoted(at_pos()));
        ++pos_;
      } else {
        return fail(error, "unexpected " + quoted(at_pos()));
      }
      // Offsets count from the start of the trimmed text, the same text stored in `e.text`, so
      // they can cut it directly. For `grid[1][2]` the two steps end at 7 and 10.
      step.end = pos_;
      e.steps.push_back(std::move(step));
    }
    e.text = std::string(text_);
    return e;
  }

 private:
  std::optional<Expression> fail(std::string *error, const std::string &what) const {
    if (error != nullptr) *error = "malformed expression " + quoted(text_) + ": " + what;
    return std::nullopt;
  }

  // The character at pos_: one byte, or all bytes of a UTF-8 sequence, for messages.
  std::string_view at_pos() const {
    size_t n = 1;
    if ((static_cast<unsigned char>(text_[pos_]) & 0x80) != 0) {
      while (n < 4 && pos_ + n < text_.size() &&
             (static_cast<unsigned char>(text_[pos_ + n]) & 0xC0) == 0x80) {
        ++n;
      }
    }
    return text_.substr(pos_, n);
  }

  bool identifier(std::string *out, bool qualified) {
    const size_t start = pos_;
    for (;;) {
      if (pos_ >= text_.size() || !is_identifier_start(text_[pos_])) return false;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      // Only the base name may be qualified. After `::` the loop demands another identifier, so
      // `ns::` fails, and `a.b::c` stops at the first colon as an unexpected character.
      if (!qualified || text_.substr(pos_, 2) != "::") break;
      pos_ += 2;
    }
    *out = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  // An index: all its digits are read, so that the message can show a number that is too
  // large as it was typed.
  bool index(uint32_t *out, std::string *why) {
    const size_t start = pos_;
    const bool negative = pos_ < text_.size() && text_[pos_] == '-';
    if (negative) ++pos_;
    int base = 10;
    // substr() at the very end gives an empty view, so no length test is needed. Without the
    // prefix the base stays ten, even with leading zeros: `010` is 10.
    if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
      base = 16;
      pos_ += 2;
    }
    const size_t digits_start = pos_;
    uint64_t value = 0;
    bool too_large = false;
    while (pos_ < text_.size() && is_digit(text_[pos_], base)) {
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(text_[pos_]));
      // Clamping also keeps the next round small: at most 4294967295 * 16 + 15, far below the
      // 64-bit limit. The flag remembers that the clamped value is not the typed one.
      if (value > UINT32_MAX) {
        too_large = true;
        value = UINT32_MAX;  // keeps the product in range while the digits are read
      }
      ++pos_;
    }
    // Missing digits are reported before the sign, so `[-]` asks for an index, while `[-0]` is
    // refused as negative.
    if (pos_ == digits_start) {
      *why = base == 16 ? "expected hexadecimal digits after '0x'" : "expected an index after '['";
      return false;
    }
    const std::string_view typed = text_.substr(start, pos_ - start);
    if (negative) {
      *why = "index " + quoted(typed) + " is negative";
      return false;
    }
    if (too_large) {
      *why = "index " + quoted(typed) + " is too large (at most 4294967295)";
      return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<Expression> parse_expression(std::string_view text, std::string *error) {
  // The parser only views the caller's text, but the result owns its strings and may outlive it.
  return Parser(trim(text)).parse(error);
}

}  // namespace vboard
