/*
 * Binds watched expressions to variables or registers once, then reads their current values as
 * often as asked. resolve tries the debug information first and the target's registers second, and
 * gives up at the first expression that fits neither, so a WatchList holds only resolved entries.
 * sample later reads variables through the target's memory and registers by name. read_calendar is
 * separate and formats the RTC's seconds counter.
 */
#include "watch_list.h"

#include <cstdio>

#include "expression.h"
#include "message_text.h"
#include "nearest_names.h"
#include "value_io.h"

namespace vboard {

std::optional<WatchList> WatchList::resolve(const std::vector<std::string> &expressions,
                                            const DebugInfo *info, const std::string &info_error,
                                            Target &target, std::string *error) {
  WatchList list;
  for (const std::string &expr : expressions) {
    Entry entry;
    std::string why;
    const auto parsed = parse_expression(expr, &why);
    // The test is on the base name alone, so a wrong member of a known variable reports its own
    // reason and is not looked up as a register.
    if (info != nullptr && parsed && info->has_variable(parsed->base)) {
      // A known global: its member or element must exist; no register stands in for it.
      entry.variable = info->resolve(expr, &why);
      if (!entry.variable) {
        *error = why;
        return std::nullopt;
      }
    } else if (!target.read_register(expr)) {
      // Neither a register nor an expression: the parser's reason says what is wrong with it.
      if (!parsed) {
        *error = why;
      } else {
        std::vector<std::string> known = target.register_names();
        if (info != nullptr) {
          const std::vector<std::string> variables = info->variable_names();
          // Variables go in front because nearest_names keeps the order of the list: at equal
          // distance they are suggested before registers.
          known.insert(known.begin(), variables.begin(), variables.end());
        }
        *error = "no variable or register named " + quoted(expr);
        if (info == nullptr) *error += " (" + info_error + ")";
        *error += did_you_mean(expr, known);
      }
      return std::nullopt;
    }
    list.expressions_.push_back(expr);
    // Pushed together with its expression, so the two vectors share their indexes. An entry
    // without a variable tells sample to read a register by the expression's text.
    list.entries_.push_back(std::move(entry));
  }
  return list;
}

std::vector<std::string> WatchList::sample(Target &target) const {
  std::vector<std::string> values;
  values.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].variable) {
      std::string error;
      const auto text = read_text(*entries_[i].variable, target.memory(), &error);
      // The reason for a failed read is dropped. The "?" keeps one value per expression, in the
      // order of expressions().
      values.push_back(text.value_or("?"));
    } else {
      const auto value = target.read_register(expressions_[i]);
      values.push_back(value ? format_register(*value) : "?");
    }
  }
  return values;
}

std::optional<std::string> read_calendar(const Target &target) {
  const auto counter = target.rtc_counter();
  if (!counter) return std::nullopt;
  const uint32_t seconds = *counter;
  const uint32_t days = seconds / 86400;
  char text[32];
  // A counter of 93'784 is 1 day, 2 hours, 3 minutes and 4 seconds, shown as "1d+02:03:04".
  if (days > 0) {
    std::snprintf(text, sizeof text, "%ud+%02u:%02u:%02u", days, seconds / 3600 % 24,
                  seconds / 60 % 60, seconds % 60);
  } else {
    // Below a day the hours cannot reach 24, so they need no remainder here.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  }
  return text;
}

}  // namespace vboard
