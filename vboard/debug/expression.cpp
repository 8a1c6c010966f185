#include "expression.h"

#include <cctype>

namespace vboard {
namespace {

bool is_identifier_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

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
        if (!identifier(&step.member, false))
          return fail(error, "expected a member name after '.'");
      } else if (text_[pos_] == '[') {
        ++pos_;
        step.kind = ExpressionStep::Kind::kIndex;
        if (!number(&step.index)) return fail(error, "expected an index after '['");
        if (pos_ >= text_.size() || text_[pos_] != ']') return fail(error, "expected ']'");
        ++pos_;
      } else {
        return fail(error, std::string("unexpected '") + text_[pos_] + "'");
      }
      step.text = std::string(text_.substr(0, pos_));
      e.steps.push_back(std::move(step));
    }
    return e;
  }

 private:
  std::optional<Expression> fail(std::string *error, const std::string &what) const {
    if (error != nullptr) *error = "malformed expression '" + std::string(text_) + "': " + what;
    return std::nullopt;
  }

  bool identifier(std::string *out, bool qualified) {
    const size_t start = pos_;
    for (;;) {
      if (pos_ >= text_.size() || !is_identifier_start(text_[pos_])) return false;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      if (!qualified || text_.substr(pos_, 2) != "::") break;
      pos_ += 2;
    }
    *out = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  bool number(uint32_t *out) {
    int base = 10;
    if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
      base = 16;
      pos_ += 2;
    }
    uint64_t value = 0;
    size_t digits = 0;
    while (pos_ < text_.size()) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (base == 16 && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else {
        break;
      }
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      if (value > UINT32_MAX) return false;
      ++digits;
      ++pos_;
    }
    *out = static_cast<uint32_t>(value);
    return digits > 0;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<Expression> parse_expression(std::string_view text, std::string *error) {
  return Parser(trim(text)).parse(error);
}

}  // namespace vboard
