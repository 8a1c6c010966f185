/*
 * Finds likely intended names for a mistyped one. nearest_names skips candidates whose length
 * alone rules them out, measures the others with edit_distance and keeps those tied for the
 * smallest distance; did_you_mean words them as the tail of a message.
 */
#include "nearest_names.h"

#include <algorithm>

#include "message_text.h"

namespace vboard {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Levenshtein distance, case-blind, with two rows.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
  // Turning an empty prefix of `a` into the first j letters of `b` takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitute = row[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      // The cheapest of dropping a letter of `a`, inserting one of `b`, or matching or replacing
      // the pair.
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, substitute});
    }
    // The finished row becomes the previous one, so the result is in `row` after the loop, even
    // when `a` is empty.
    row.swap(next);
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> nearest_names(std::string_view name, const std::vector<std::string> &known,
                                       size_t limit) {
  constexpr size_t kLongestCompared = 256;  // a longer name is nobody's typo
  if (name.size() > kLongestCompared) return {};
  // Names of up to 8 letters may be 2 edits away, one of 12 letters 4.
  const size_t allowed = std::max<size_t>(2, name.size() / 3);
  size_t best = allowed + 1;
  std::vector<std::string> nearest;
  for (const std::string &candidate : known) {
    // The distance is at least the difference in length, so these cannot qualify. Adding on either
    // side avoids an unsigned subtraction that could wrap.
    if (candidate.size() > name.size() + allowed || name.size() > candidate.size() + allowed) {
      continue;
    }
    const size_t d = edit_distance(name, candidate);
    if (d > allowed) continue;
    // A closer name throws out those gathered so far; ties are added until `limit` is reached.
    if (d < best) {
      best = d;
      nearest.clear();
    }
    if (d == best && nearest.size() < limit) nearest.push_back(candidate);
  }
  return nearest;
}

std::string did_you_mean(std::string_view name, const std::vector<std::string> &known) {
  const std::vector<std::string> nearest = nearest_names(name, known);
  if (nearest.empty()) return "";
  std::string text = ", did you mean ";
  for (size_t i = 0; i < nearest.size(); ++i) {
    if (i != 0) text += i + 1 == nearest.size() ? " or " : ", ";
    text += quoted(nearest[i]);
  }
  return text + "?";
}

}  // namespace vboard
