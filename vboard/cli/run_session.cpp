#include "run_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "message_text.h"
#include "sample_output.h"

namespace vboard {
namespace {

// Runs the board (awake) or lets only its peripherals run (halted) until `until` ticks
// after the start, with the system resets that fall before that time on the way.
class Stepper {
 public:
  Stepper(const RunOptions &options, Target &target)
      : resets_(options.reset_at), target_(target), start_(target.now()) {}

  DurationTicks elapsed() const { return target_.now() - start_; }

  void advance(DurationTicks until, bool awake) {
    while (!target_.stopped()) {
      const bool reset_first = next_reset_ < resets_.size() && resets_[next_reset_] < until;
      const DurationTicks stop = reset_first ? resets_[next_reset_] : until;
      if (elapsed() < stop) {
        if (awake) {
          target_.run_for(stop - elapsed());
        } else {
          target_.halt_for(stop - elapsed());
        }
      }
      if (!reset_first || target_.stopped()) return;
      target_.system_reset();
      ++next_reset_;
    }
  }

 private:
  const std::vector<DurationTicks> &resets_;
  size_t next_reset_ = 0;
  Target &target_;
  const DurationTicks start_;
};

}  // namespace

int exit_code_with(int so_far, int next) {
  const auto rank = [](int code) {
    return code == kExitFirmwareStopped ? 2 : code == kExitWriteError ? 1 : 0;
  };
  return rank(next) > rank(so_far) ? next : so_far;
}

int run_session(const RunOptions &options, Target &target, const WatchList &watches,
                std::ostream *table, std::ostream *csv, std::ostream &errors) {
  const bool with_calendar = read_calendar(target).has_value();
  std::optional<TableWriter> table_out;
  std::optional<CsvWriter> csv_out;
  Stepper stepper(options, target);

  // Whether every output took what was written so far; else says which did not.
  auto outputs_fine = [&] {
    const bool table_failed = table != nullptr && !*table;
    if (!table_failed && (csv == nullptr || *csv)) return true;
    const int reason = errno;
    const std::string where = table_failed || *options.csv == "-"
                                  ? std::string("standard output")
                                  : "CSV file '" + *options.csv + "'";
    std::string line = "cannot write to " + where;
    if (reason != 0) line += std::string(": ") + std::strerror(reason);
    errors << "vboard: "
           << printable(line + "; the run stopped at " + format_seconds(stepper.elapsed()) + " s")
           << '\n';
    return false;
  };
  // The watched expressions, then the stack column of --stack.
  std::vector<std::string> columns = watches.expressions();
  if (options.stack) columns.emplace_back("stack_bytes");
  auto sample = [&] {
    const DurationTicks t = stepper.elapsed();
    std::vector<std::string> values = watches.sample(target);
    if (options.stack) {
      const auto bytes = target.stack_bytes();
      values.push_back(bytes ? std::to_string(*bytes) : "?");
    }
    errno = 0;
    if (table_out) table_out->row(t, read_calendar(target).value_or(""), values);
    if (csv_out) csv_out->row(t, values);
    return outputs_fine();
  };

  errno = 0;
  if (table != nullptr) table_out.emplace(*table, columns, with_calendar);
  if (csv != nullptr) csv_out.emplace(*csv, columns);
  // A stretch from `from` to `to` as a step runs it: halted first, awake for the last
  // --awake, so that the row then shows what the firmware made of the time it stands at.
  const auto step_to = [&](DurationTicks from, DurationTicks to) {
    if (options.awake && *options.awake < to - from) stepper.advance(to - *options.awake, false);
    stepper.advance(to, true);
  };
  const auto end = [&](int status) {
    if (!target.stopped()) return status;
    errors << "vboard: the firmware stopped at " << format_seconds(stepper.elapsed()) << " s\n"
           << target.stop_report();
    if (target.stop_report().empty() || target.stop_report().back() != '\n') errors << '\n';
    return exit_code_with(status, kExitFirmwareStopped);
  };
  if (!outputs_fine()) return kExitWriteError;
  stepper.advance(options.boot, true);
  const DurationTicks first_row = options.start.value_or(options.boot);
  if (first_row > options.boot) step_to(options.boot, first_row);
  if (!sample()) return end(kExitWriteError);
  for (DurationTicks step_start = first_row; step_start < options.run_for && !target.stopped();) {
    const DurationTicks step_end =
        step_start + std::min(options.every, options.run_for - step_start);
    step_to(step_start, step_end);
    step_start = step_end;
    if (!sample()) return end(kExitWriteError);
  }
  return end(kExitDone);
}

}  // namespace vboard
