// The known names nearest to one that is not known, for a "did you mean" in a message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vboard {

// Up to `limit` of `known` at the smallest edit distance from `name` (letters compared
// without regard to case), in the order of `known`; none when even the nearest is more
// than a third of the name's length (at least 2) away.
std::vector<std::string> nearest_names(std::string_view name, const std::vector<std::string> &known,
                                       size_t limit = 3);

// ", did you mean 'A', 'B' or 'C'?" for nearest_names(name, known), or "" when there is none.
std::string did_you_mean(std::string_view name, const std::vector<std::string> &known);

}  // namespace vboard
