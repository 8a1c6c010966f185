#include "run_session.h"

#include <algorithm>
#include <optional>

#include "sample_output.h"

namespace vboard {

int run_session(const RunOptions &options, Target &target, const WatchList &watches,
                std::ostream *table, std::ostream *csv, std::ostream &errors) {
  const bool with_calendar = read_calendar(target).has_value();
  std::optional<TableWriter> table_out;
  std::optional<CsvWriter> csv_out;
  if (table != nullptr) table_out.emplace(*table, watches.expressions(), with_calendar);
  if (csv != nullptr) csv_out.emplace(*csv, watches.expressions());

  const DurationTicks start = target.now();
  auto sample = [&] {
    const DurationTicks t = target.now() - start;
    const std::vector<std::string> values = watches.sample(target);
    if (table_out) table_out->row(t, read_calendar(target).value_or(""), values);
    if (csv_out) csv_out->row(t, values);
  };

  sample();
  for (DurationTicks done = 0; done < options.run_for && !target.stopped();) {
    const DurationTicks step = std::min(options.every, options.run_for - done);
    if (options.awake && *options.awake < step) {
      target.run_for(*options.awake);
      if (!target.stopped()) target.halt_for(step - *options.awake);
    } else {
      target.run_for(step);
    }
    done += step;
    sample();
  }
  if (target.stopped()) {
    errors << "vboard: the firmware stopped at " << format_seconds(target.now() - start) << " s\n"
           << target.stop_report();
    if (target.stop_report().empty() || target.stop_report().back() != '\n') errors << '\n';
    return kExitFirmwareStopped;
  }
  return kExitDone;
}

}  // namespace vboard
