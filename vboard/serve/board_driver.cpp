/*
 * Runs one emulated board for a live session. `open()` builds the board from a firmware image and
 * brings it to its start time. After that `advance()` moves virtual time on in chunks, paced by
 * real time, `apply()` changes the session between those calls, and `view()` gathers a snapshot of
 * what the board shows. All of them share the pause flag, the speed, an optional `run_to_` target
 * and `awake_until_`, the board time before which halted time is not skipped. The firmware's
 * globals are looked up once at construction and read from the target's memory at each snapshot.
 */
#include "board_driver.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "adc.h"
#include "analog_series.h"
#include "elf_image.h"
#include "gpio_port.h"
#include "pin_timeline.h"
#include "register_fields.h"
#include "value_io.h"

namespace vboard::serve {
namespace {

// The firmware's globals the page reads by name, as the sun-path report reads them.
const char *const kGlobals[] = {
    "H",           "A",          "D",          "W",           "motor_rad_1",
    "motor_rad_2", "adc_val[0]", "adc_val[1]", "month",       "day",
    "hour",        "minutes",    "seconds",    "day_of_year", "hrtc.DateToUpdate.Year"};

// The analog inputs beside the shaft dials: the two angle sensors' channels.
constexpr int kSensorChannels[] = {1, 2};

// `advance()` looks at the real clock only between chunks, so a chunk's length bounds how much
// virtual work can follow a passed deadline. With skipping on, a chunk is halted but for its last
// kAwakePerStep, which is why it may be a whole second.
constexpr Ticks kAwakeChunk = 10 * kTicksPerMillisecond;
constexpr Ticks kSkipChunk = kTicksPerSecond;
constexpr double kMaxRunToAheadSeconds = 366.0 * 86400.0;
constexpr Ticks kPastMidnight = 2 * kTicksPerSecond;  // the firmware's pass folds the date

std::string upper(std::string s) {
  // The parameter is unsigned char because toupper is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

const char *level_name(PinLevel level) {
  switch (level) {
    case PinLevel::Low:
      return "low";
    case PinLevel::High:
      return "high";
    case PinLevel::Released:
      return "released";
  }
  return "?";
}

double seconds_of(Ticks t) {
  return static_cast<double>(t) / kTicksPerSecond;
}

}  // namespace

// Returns null with *error set when the ADC series, the image, the load or a watch fails; `error`
// must not be null, since it is written through directly. Watches are added before
// `settle_start()`, so a bad expression is reported before any virtual time is run.
std::unique_ptr<BoardDriver> BoardDriver::open(const ServeOptions &options, std::string *error) {
  AnalogInputSeries series;
  if (options.board.adc_csv) {
    auto read = read_analog_series(*options.board.adc_csv, error);
    if (!read) {
      *error = "--adc-csv: " + *error;
      return nullptr;
    }
    series = std::move(*read);
  }
  const auto image = ElfImage::load(options.board.firmware, error);
  if (!image) return nullptr;
  if (auto bad = check_board_image(*image)) {
    *error = *bad;
    return nullptr;
  }
  std::string info_error;
  // Missing debug info does not stop the session: its message goes to `info_error`, not `error`,
  // and is handed on when a watch is resolved. The globals then have no values.
  auto info = DebugInfo::load(options.board.firmware, &info_error);
  auto board = std::make_unique<Board>(board_options_of(options.board, std::move(series)));
  if (!board->load(*image, error)) return nullptr;
  const Chip chip = fit_chip(*board);
  std::unique_ptr<BoardDriver> driver(
      new BoardDriver(options, std::move(board), chip, std::move(info), std::move(info_error)));
  for (const std::string &expression : options.board.watch) {
    if (!driver->add_watch(expression, error)) return nullptr;
  }
  driver->settle_start();
  return driver;
}

// `target_` is built from `*board_`, so `board_` has to be initialised first. Moving the
// unique_ptr leaves the Board itself in place, so what `chip` points to on it stays valid.
BoardDriver::BoardDriver(const ServeOptions &options, std::unique_ptr<Board> board,
                         const Chip &chip, std::optional<DebugInfo> info, std::string info_error)
    : options_(options),
      board_(std::move(board)),
      chip_(chip),
      target_(*board_, chip.rtc),
      info_(std::move(info)),
      info_error_(std::move(info_error)) {
  // A name that does not resolve keeps its entry without a variable, so `view()` reports the same
  // names in the same order whatever the firmware defines.
  for (const char *name : kGlobals) {
    std::optional<Variable> v;
    if (info_) v = info_->resolve(name, nullptr);
    globals_.emplace_back(name, std::move(v));
  }
  skip_ = options.board.skip_repeated_halted_time;  // --no-halt-skip: every step awake
  // The strip of the latest edges: each port keeps its last changes in memory, however long
  // the session and without the run's record of every change.
  for (GpioPort *port : chip_.gpio) {
    if (port != nullptr) port->keep_recent_pin_changes(kMaxEdges);
  }
  awake_until_ = options.board.boot;
}

// As `vboard run` before its first row: --boot awake, then to --start halted but for the
// last kAwakePerStep.
void BoardDriver::settle_start() {
  board_->run_for(options_.board.boot);
  // Without --start the start equals the boot time, and nothing runs beyond the boot.
  const Ticks start = options_.board.start.value_or(options_.board.boot);
  if (start > board_->now() && !board_->stopped()) {
    const Ticks span = start - board_->now();
    if (span > kAwakePerStep) board_->halt_for(span - kAwakePerStep);
    board_->run_for(std::min(span, kAwakePerStep));
  }
}

// The restarted firmware gets a full boot span awake again, counted from now. A pending run-to and
// the sun tracks belong to the run before and are dropped; pause, speed and watches stay as they
// were.
void BoardDriver::after_reset() {
  awake_until_ = board_->now() + options_.board.boot;
  run_to_.reset();
  tracks_.clear();
}

// Moves the board on by `span`. The awake part comes last, so the firmware has just run when a
// snapshot follows.
void BoardDriver::run_chunk(Ticks span) {
  if (span == 0) return;
  // A span no longer than kAwakePerStep has to take this path, or the unsigned subtraction below
  // would wrap.
  if (!skip_ || board_->now() < awake_until_ || span <= kAwakePerStep) {
    board_->run_for(span);
    return;
  }
  board_->halt_for(span - kAwakePerStep);
  board_->run_for(kAwakePerStep);
}

// Averages over at least one real second: four calls of 0.25 s that each move the board 2.5 s give
// 10 / 1.0 = 10. Until the window fills, the previous figure stands.
void BoardDriver::record_speed(Ticks virtual_span, double real_seconds) {
  speed_window_ticks_ += virtual_span;
  speed_window_real_ += real_seconds;
  if (speed_window_real_ >= 1.0) {
    actual_speed_ = seconds_of(speed_window_ticks_) / speed_window_real_;
    speed_window_ticks_ = 0;
    speed_window_real_ = 0;
  }
}

void BoardDriver::advance(double real_seconds, Clock::time_point deadline) {
  if (paused_ || board_->stopped()) {
    // Idle calls are recorded as well, so the reported speed sinks to 0 while the board is paused
    // or stopped.
    record_speed(0, real_seconds);
    return;
  }
  const Ticks begin = board_->now();
  const bool flat_out = speed_ == Speed::Max || run_to_.has_value();
  const double factor = speed_ == Speed::Ten ? 10 : speed_ == Speed::Hundred ? 100 : 1;
  // Flat out, the wish is half the tick range, in effect no limit, and the deadline ends the loop.
  // Otherwise 0.25 s at factor 10 wants 2.5 s, run with skipping as chunks of 1, 1 and 0.5 s if
  // the deadline allows.
  Ticks wanted =
      flat_out ? ~Ticks{0} / 2 : static_cast<Ticks>(real_seconds * factor * kTicksPerSecond);
  // A target already reached gives 0 rather than a wrapped difference; the loop is then passed
  // over and the run-to ends below.
  if (run_to_) wanted = std::min(wanted, *run_to_ > begin ? *run_to_ - begin : 0);
  while (board_->now() - begin < wanted && !board_->stopped() && Clock::now() < deadline) {
    // Chosen afresh each round, since the awake span may end within one call.
    const Ticks chunk = skip_ && board_->now() >= awake_until_ ? kSkipChunk : kAwakeChunk;
    run_chunk(std::min(chunk, wanted - (board_->now() - begin)));
  }
  if (run_to_ && board_->now() >= *run_to_) {
    run_to_.reset();
    paused_ = true;
  }
  record_speed(board_->now() - begin, real_seconds);
}

bool BoardDriver::add_watch(const std::string &expression, std::string *error) {
  for (const auto &w : watches_) {
    if (w.first == expression) {
      *error = "already watched";
      return false;
    }
  }
  if (watches_.size() >= kMaxWatches) {
    *error = "at most 32 watches";
    return false;
  }
  // Each expression gets a list of its own, so it can be removed alone and `view()` takes element
  // 0 of its sample.
  auto list =
      WatchList::resolve({expression}, info_ ? &*info_ : nullptr, info_error_, target_, error);
  if (!list) return false;
  watches_.emplace_back(expression, std::move(*list));
  return true;
}

// Returns false with *error set, and a refused command leaves the driver's state as it was.
bool BoardDriver::apply(const Command &c, std::string *error) {
  using Kind = Command::Kind;
  switch (c.kind) {
    case Kind::Control:
      return true;
    case Kind::Pause:
      paused_ = true;
      // The target is forgotten, so a later Resume goes on at the chosen speed.
      run_to_.reset();
      return true;
    case Kind::Resume:
      paused_ = false;
      return true;
    case Kind::SetSpeed:
      speed_ = c.speed;
      return true;
    case Kind::Skip:
      skip_ = c.on;
      return true;
    case Kind::RunTo: {
      Ticks target = 0;
      if (c.to_midnight) {
        const auto counter = target_.rtc_counter();
        if (!counter) {
          *error = "run_to: the board has no RTC";
          return false;
        }
        // A counter of 172,740 is 86,340 s into its day, so midnight is 60 s away and the target
        // 62 s ahead. Exactly at midnight the remainder is 0 and the next midnight, 86,400 s on,
        // is taken.
        const Ticks to_midnight = Ticks{86400 - *counter % 86400} * kTicksPerSecond;
        target = board_->now() + to_midnight + kPastMidnight;
      } else {
        const double ahead = c.seconds - seconds_of(board_->now());
        if (ahead <= 0 || ahead > kMaxRunToAheadSeconds) {
          *error = "run_to: seconds is after the board's time and within a year of it";
          return false;
        }
        // Ticks are unsigned 64-bit, more than a long long holds past 63 years.
        target = static_cast<Ticks>(std::round(c.seconds * static_cast<double>(kTicksPerSecond)));
      }
      run_to_ = target;
      paused_ = false;
      return true;
    }
    case Kind::Reset:
      if (c.power) {
        board_->power_on();
      } else {
        board_->system_reset();
      }
      // Has to follow the reset, because it counts the awake span from the board's time as the
      // reset leaves it.
      after_reset();
      return true;
    case Kind::Adc:
      if (chip_.adc1 == nullptr) {
        *error = "adc: the board has no converter";
        return false;
      }
      chip_.adc1->set_input(c.channel, c.counts);
      return true;
    case Kind::WatchAdd:
      return add_watch(c.text, error);
    case Kind::WatchRemove: {
      const auto it = std::find_if(watches_.begin(), watches_.end(),
                                   [&](const auto &w) { return w.first == c.text; });
      if (it == watches_.end()) {
        *error = "watch_remove: not watched";
        return false;
      }
      watches_.erase(it);
      return true;
    }
    case Kind::Registers: {
      // An empty name is accepted and clears the choice, after which `view()` lists no registers.
      const std::string wanted = upper(c.text);
      if (!wanted.empty()) {
        const auto names = peripherals();
        if (std::find(names.begin(), names.end(), wanted) == names.end()) {
          *error = "registers: no peripheral of that name";
          return false;
        }
      }
      peripheral_ = wanted;
      return true;
    }
  }
  *error = "unknown command";
  return false;
}

// The set merges the registers of one block and sorts the blocks: GPIOA.IDR and GPIOA.ODR would
// give one GPIOA. Names without a dot are left out.
std::vector<std::string> BoardDriver::peripherals() const {
  std::set<std::string> blocks;
  for (const std::string &name : board_->register_names()) {
    const size_t dot = name.find('.');
    if (dot != std::string::npos) blocks.insert(upper(name.substr(0, dot)));
  }
  return {blocks.begin(), blocks.end()};
}

// Gives nothing for a name outside kGlobals, for one that did not resolve, and when the read
// itself yields no number.
std::optional<double> BoardDriver::read_global(const std::string &name) {
  for (const auto &[global, variable] : globals_) {
    if (global == name && variable) return read_number(*variable, target_.memory(), nullptr);
  }
  return std::nullopt;
}

// Not a pure read: each call may add a point to the firmware's sun track, so how often it is
// called sets how dense that track is.
BoardView BoardDriver::view() {
  BoardView v;
  const Ticks now = board_->now();
  v.virtual_s = seconds_of(now);
  v.rtc = read_calendar(target_);
  v.rtc_counter = target_.rtc_counter();
  v.paused = paused_;
  v.speed = speed_;
  v.skip = skip_;
  v.actual_speed = actual_speed_;
  if (run_to_) v.run_to_s = seconds_of(*run_to_);
  v.stopped = board_->stopped();
  if (v.stopped) v.stop_report = board_->stop_report().text;

  for (const auto &[name, variable] : globals_) {
    v.firmware.emplace_back(
        name, variable ? read_number(*variable, target_.memory(), nullptr) : std::nullopt);
  }
  const auto month = read_global("month"), day = read_global("day"), hour = read_global("hour"),
             minutes = read_global("minutes"), seconds = read_global("seconds"),
             latitude = read_global("W"), elevation = read_global("H"), azimuth = read_global("A");
  // Globals the firmware has not filled in yet, such as a month of 0, must not reach the date and
  // sun calculations. The tracks gathered so far are still shown.
  const bool calendar = month && day && hour && minutes && seconds && *month >= 1 && *month <= 12 &&
                        *day >= 1 && *day <= 31;
  if (calendar && latitude) {
    const CalendarDate date{
        2000 + static_cast<int>(read_global("hrtc.DateToUpdate.Year").value_or(0)),
        static_cast<int>(*month), static_cast<int>(*day)};
    // Minutes since midnight with a fraction: 13:30:30 gives 780 + 30 + 0.5 = 810.5.
    const double minute = *hour * 60 + *minutes + *seconds / 60;
    // The firmware's W is taken as radians and turned into degrees here.
    const sunpath::Site site{*latitude * 180.0 / M_PI, 0.0};
    v.site_latitude = site.latitude_deg;
    tracks_.update_reference(date, site);
    v.reference = reference_sun_at(date, minute, site);
    if (elevation && azimuth) tracks_.add_firmware(date, minute, *elevation, *azimuth);
  }
  v.firmware_track = tracks_.firmware();
  v.reference_track = tracks_.reference();

  if (chip_.adc1 != nullptr) {
    for (const int channel : kSensorChannels) {
      v.inputs.emplace_back(channel, chip_.adc1->input_at(channel, now));
    }
  }
  const Ticks window = static_cast<Ticks>(kEdgeWindowSeconds * kTicksPerSecond);
  for (const GpioPort *port : chip_.gpio) {
    if (port == nullptr) continue;
    const std::string prefix = std::string("P") + port->port_letter();
    for (int pin = 0; pin < kPinsPerPort; ++pin) {
      if ((port->bonded_pins() >> pin & 1U) == 0 || !port->configured(pin)) continue;
      const PinChange state = port->current(pin);
      v.pins.push_back(
          {prefix + std::to_string(pin), pin_mode_name(state.mode), level_name(state.level)});
    }
    const std::vector<PinChange> changes = port->recent_pin_changes();
    // Walks from the newest change back, so the first one outside the window ends the port. The
    // limit counts the edges of all ports together, and the result is grouped by port, not merged
    // by time.
    for (auto it = changes.rbegin(); it != changes.rend() && v.edges.size() < kMaxEdges; ++it) {
      // Written as a sum because `now - window` would wrap while the board's time is still shorter
      // than the window.
      if (it->at + window < now) break;
      if (!port->configured(it->pin)) continue;
      v.edges.push_back({seconds_of(it->at), prefix + std::to_string(it->pin),
                         pin_mode_name(it->mode), level_name(it->level)});
    }
  }
  for (const auto &[expression, list] : watches_) {
    v.watches.emplace_back(expression, list.sample(target_).at(0));
  }
  v.peripheral = peripheral_;
  if (!peripheral_.empty()) {
    for (const std::string &name : board_->register_names()) {
      // The dot is part of the prefix so that TIM1 would not also match TIM10's registers.
      // `peripheral_` is held in upper case, hence the conversion; the view keeps the name's own
      // spelling.
      if (upper(name).rfind(peripheral_ + ".", 0) == 0) {
        RegisterView r{name, board_->read_register(name), {}};
        // A register that gives no value is still listed, without fields.
        if (r.value) {
          for (const ChipField &f : fields_of_register(name)) {
            r.fields.push_back({f.name, f.pos, f.width, field_value(f, *r.value)});
          }
        }
        v.registers.push_back(std::move(r));
      }
    }
  }
  return v;
}

}  // namespace vboard::serve
