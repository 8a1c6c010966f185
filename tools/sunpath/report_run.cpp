#include "report_run.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "board_session.h"
#include "csv_output.h"
#include "plots.h"
#include "progress.h"
#include "summary.h"
#include "tracking.h"
#include "utc_time.h"
#include "wake_schedule.h"

namespace sunpath {
namespace {

using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;
using vboard::Ticks;

// Longest the bring-up may take before the firmware shows its calendar: the watch crystal
// alone needs seconds to start.
constexpr Ticks kBringUpLimit = 10 * kTicksPerSecond;
constexpr Ticks kBringUpStep = 10 * kTicksPerMillisecond;
// One pass of the firmware's tracking loop takes about 11,650 instructions, 162 us at 72 MHz
// (`make bench`). A reading whose pass the halt cut is taken again after this much more
// awake time, about a pass, at most kMaxExtensions times.
constexpr Ticks kExtension = 200 * vboard::kTicksPerMicrosecond;
constexpr int kMaxExtensions = 250;
// A midnight wake runs the core from a little before the firmware's calendar turns to 00:00
// until it reads 00:00, in steps of about a pass, at most kMidnightLimit. The firmware's
// clock falls behind the reference by the fraction of a millisecond that each night's fold
// of the counter takes from the RTC's divider, so the wake starts kMidnightLead before the
// instant, after the reference clock's midnight, at which the calendar turned the night
// before.
constexpr Ticks kMidnightLead = 2 * kTicksPerMillisecond;
constexpr Ticks kMidnightStep = 200 * vboard::kTicksPerMicrosecond;
constexpr Ticks kMidnightLimit = 2 * kTicksPerSecond;

bool shows_calendar(const FirmwareCalendar &c) {
  return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31 && c.hour <= 23 &&
         c.minutes <= 59 && c.seconds <= 59;
}

bool near(float board, float host, float tolerance) {
  if (std::isnan(board) || std::isnan(host)) return std::isnan(board) && std::isnan(host);
  return std::fabs(board - host) <= tolerance;
}

// Whether D, H and A are what the firmware's formula (its own tracking core, built for the
// host) gives for the calendar globals read with them. The host's math library may differ from
// the target's in the last bits. That stays far below the tolerances but for the azimuth with
// the sun near the meridian, where the arccosine's argument lies near -1 and a last-bit
// difference there moves A by up to a few hundredths of a degree.
constexpr float kAzimuthTolerance = 0.1f;
bool pass_whole(const FirmwareState &s) {
  const tracking::SolarPosition host =
      tracking::solar_position(s.calendar.hour, s.calendar.minutes, s.calendar.day_of_year, s.W);
  return near(s.sun.D, host.D, 1e-5f) && near(s.sun.H, host.H, 1e-3f) &&
         near(s.sun.A, host.A, kAzimuthTolerance);
}

// "12 s", "3 min 05 s"
std::string duration_text(double seconds) {
  const int64_t whole = std::llround(seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  const int64_t s = whole % 60;
  return std::to_string(whole / 60) + " min " + (s < 10 ? "0" : "") + std::to_string(s) + " s";
}

bool calendar_agrees(const FirmwareCalendar &c, double utc) {
  const CivilTime t = civil_time(utc);
  return c.month == t.month && c.day == t.day && c.hour == t.hour && c.minutes == t.minute &&
         c.seconds == t.second;
}

// The reference clock against the board's virtual time: `second` of the clock began at `tick`.
struct Anchor {
  int64_t second = 0;
  Ticks tick = 0;
  double utc_at(Ticks t) const {
    return static_cast<double>(second) + static_cast<double>(t - tick) / kTicksPerSecond;
  }
};

class Report {
 public:
  Report(const ReportOptions &options, BoardSession &session, std::ostream &err)
      : options_(options),
        session_(session),
        board_(session.board()),
        err_(err),
        progress_(err, &err == &std::cerr && isatty(STDERR_FILENO) != 0) {}

  int run(std::ostream &out);

 private:
  bool stopped() {
    if (!board_.stopped()) return false;
    progress_.finish();
    err_ << "sunpath-report: the firmware stopped at " << board_.now() / kTicksPerSecond
         << " s of virtual time\n"
         << board_.stop_report().text << '\n';
    return true;
  }
  std::optional<FirmwareState> read() {
    std::string error;
    auto state = session_.read(&error);
    if (!state) err_ << "sunpath-report: " << error << '\n';
    return state;
  }
  std::optional<Anchor> bring_up(FirmwareState *state, std::string *clock_note);
  std::optional<Sample> take_sample(const Anchor &anchor);
  bool pass_midnight(Ticks awake);

  const ReportOptions &options_;
  BoardSession &session_;
  vboard::Board &board_;
  std::ostream &err_;
  ProgressLine progress_;
  Site site_;
  bool firmware_calendar_ = false;  // the firmware keeps a calendar, else only the reference
  size_t extended_wakes_ = 0;
  // How long after the reference clock's midnight the firmware's calendar last read 00:00.
  Ticks midnight_delay_ = 0;
};

std::optional<Anchor> Report::bring_up(FirmwareState *state, std::string *clock_note) {
  auto s = read();
  while (s && !shows_calendar(s->calendar) && board_.now() < kBringUpLimit) {
    board_.run_for(kBringUpStep);
    if (stopped()) return std::nullopt;
    s = read();
  }
  if (!s) return std::nullopt;

  Anchor anchor;
  if (shows_calendar(s->calendar)) {
    // Wait for the firmware's seconds to change: its clock's second then began less than a
    // step (and a pass) ago.
    const uint8_t first = s->calendar.seconds;
    const Ticks give_up = board_.now() + 2 * kTicksPerSecond;
    while (s && s->calendar.seconds == first && board_.now() < give_up) {
      board_.run_for(kTicksPerMillisecond);
      if (stopped()) return std::nullopt;
      s = read();
    }
    if (!s) return std::nullopt;
    const FirmwareCalendar &c = s->calendar;
    const int year = 2000 + s->year.value_or(0);
    anchor.second = utc_seconds({year, c.month, c.day, c.hour, c.minutes, c.seconds});
    firmware_calendar_ = true;
    *clock_note = "the firmware's own calendar, " + format_utc(static_cast<double>(anchor.second)) +
                  " at the end of bring-up (year from hrtc.DateToUpdate.Year), counted on by "
                  "the board's virtual time";
  } else {
    anchor.second = *parse_utc(options_.start);
    *clock_note =
        std::string("the firmware shows no calendar (month ") + std::to_string(s->calendar.month) +
        " after " + std::to_string(kBringUpLimit / kTicksPerSecond) + " s of bring-up; RTC model " +
        (board_.has_model("RTC") ? "fitted" : "missing") + "): the reference clock starts at " +
        format_utc(static_cast<double>(anchor.second)) + " (--start) at the end of bring-up";
  }
  anchor.tick = board_.now();
  *state = *s;
  return anchor;
}

// Runs the core across midnight until the firmware's calendar reads 00:00: its loop has then
// folded the counter into the new date and opened the day latch. Without a calendar in the
// firmware, for `awake` only.
bool Report::pass_midnight(Ticks awake) {
  if (!firmware_calendar_) {
    board_.run_for(kMidnightLead + awake);
    return !stopped();
  }
  const Ticks give_up = board_.now() + kMidnightLimit;
  for (;;) {
    board_.run_for(kMidnightStep);
    if (stopped()) return false;
    const auto s = read();
    if (!s) return false;
    if ((s->calendar.hour == 0 && s->calendar.minutes == 0) || board_.now() >= give_up) {
      return true;
    }
  }
}

std::optional<Sample> Report::take_sample(const Anchor &anchor) {
  auto state = read();
  int extensions = 0;
  while (state && !pass_whole(*state) && extensions < kMaxExtensions) {
    board_.run_for(kExtension);
    if (stopped()) return std::nullopt;
    state = read();
    ++extensions;
  }
  if (!state) return std::nullopt;
  if (extensions > 0) ++extended_wakes_;

  Sample s;
  s.utc = anchor.utc_at(board_.now());
  s.calendar = state->calendar;
  s.sun = state->sun;
  s.reference = reference_sun(s.utc, site_);
  s.difference = compare(s.sun, s.reference);
  s.calendar_agrees = calendar_agrees(s.calendar, s.utc);
  s.pass_whole = pass_whole(*state);
  return s;
}

int Report::run(std::ostream &out) {
  FirmwareState first;
  std::string clock_note;
  const auto anchor = bring_up(&first, &clock_note);
  if (!anchor) return board_.stopped() ? kExitFirmwareStopped : kExitFailed;
  site_ = {static_cast<double>(first.W) * 180.0 / M_PI, 0.0};

  const int64_t step = int64_t{options_.every_minutes} * 60;
  const auto awake = static_cast<Ticks>(options_.awake_ms * kTicksPerMillisecond);
  const int64_t from = anchor->second + 1;
  const std::vector<Wake> wakes =
      wake_schedule(from, from + int64_t{options_.days} * kSecondsPerDay, step);

  std::vector<Sample> samples;
  samples.reserve(wakes.size());
  std::string shown_date;
  const auto started = std::chrono::steady_clock::now();
  for (const Wake &wake : wakes) {
    const Ticks second_at =
        anchor->tick + static_cast<Ticks>(wake.second - anchor->second) * kTicksPerSecond;
    if (!wake.record) {
      const Ticks wake_at = second_at + midnight_delay_ - kMidnightLead;
      if (board_.now() < wake_at) board_.halt_for(wake_at - board_.now());
      if (!pass_midnight(awake)) return board_.stopped() ? kExitFirmwareStopped : kExitFailed;
      midnight_delay_ = board_.now() > second_at ? board_.now() - second_at : 0;
      continue;
    }
    // A reading in the middle of its second, after `awake`.
    const Ticks read_at = second_at + kTicksPerSecond / 2;
    const Ticks wake_at = read_at - awake;
    if (board_.now() < wake_at) board_.halt_for(wake_at - board_.now());
    if (board_.now() < read_at) board_.run_for(read_at - board_.now());
    if (stopped()) return kExitFirmwareStopped;
    auto sample = take_sample(*anchor);
    if (!sample) return board_.stopped() ? kExitFirmwareStopped : kExitFailed;
    samples.push_back(*sample);

    const std::string date = format_date(sample->utc);
    if (date != shown_date) {
      shown_date = date;
      const double done = static_cast<double>(wake.second - from) /
                          static_cast<double>(int64_t{options_.days} * kSecondsPerDay);
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::string text = "sunpath-report: simulated " + date + " (" +
                         std::to_string(static_cast<int>(done * 100)) + " % of " +
                         std::to_string(options_.days) + " days, " + duration_text(elapsed);
      if (done > 0.01) text += ", about " + duration_text(elapsed * (1 - done) / done) + " left";
      progress_.show(text + ")");
    }
  }
  progress_.finish();

  std::error_code ec;
  std::filesystem::create_directories(options_.out_dir, ec);
  const std::string dir = std::filesystem::absolute(options_.out_dir).lexically_normal().string();
  std::string error;
  ReportFacts facts;
  std::vector<const Sample *> rows;
  rows.reserve(samples.size());
  for (const Sample &s : samples) rows.push_back(&s);
  const std::string csv = dir + "/" + kCsvFile;
  if (!write_csv_file(csv, rows, &error)) {
    err_ << "sunpath-report: " << error << '\n';
    return kExitWriteError;
  }
  facts.files.push_back(csv);
  const PlotDays days = choose_days(samples, step);
  if (!days.summer.empty()) facts.plotted_days.push_back(days.summer + " (" + kSummerPlot + ")");
  if (!days.winter.empty()) facts.plotted_days.push_back(days.winter + " (" + kWinterPlot + ")");
  const bool plotted = write_plots(dir, samples, days, site_, &facts.files, &error);
  facts.files.push_back(dir + "/" + kSummaryFile);

  facts.firmware = options_.firmware;
  facts.W = first.W;
  facts.site = site_;
  facts.step_seconds = step;
  facts.awake_ms = options_.awake_ms;
  facts.core_clock_hz = board_.core_clock_hz();
  facts.clock_note = clock_note;
  facts.extended_wakes = extended_wakes_;
  for (const auto &[window, count] : board_.unmodelled_accesses()) {
    facts.unmodelled +=
        (facts.unmodelled.empty() ? "" : ", ") + window + " " + std::to_string(count);
  }
  std::ofstream summary(dir + "/" + kSummaryFile);
  write_summary(summary, facts, samples);
  summary.close();
  write_summary(out, facts, samples);
  if (!summary) {
    err_ << "sunpath-report: cannot write '" << dir << "/" << kSummaryFile << "'\n";
    return kExitWriteError;
  }
  if (!plotted) {
    err_ << "sunpath-report: " << error << '\n';
    return kExitWriteError;
  }
  return kExitDone;
}

}  // namespace

int run_report(const ReportOptions &options, std::ostream &out, std::ostream &err) {
  if (!parse_utc(options.start)) {
    err << "sunpath-report: --start '" << options.start << "' is not YYYY-MM-DDTHH:MM:SS\n";
    return kExitUsage;
  }
  std::string error;
  auto session = BoardSession::open(options.firmware, &error);
  if (!session) {
    err << "sunpath-report: " << error << '\n';
    return kExitFailed;
  }
  Report report(options, *session, err);
  return report.run(out);
}

}  // namespace sunpath
