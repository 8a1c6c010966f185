#include "vcd_writer.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <set>

namespace vboard {
namespace {

// The wires of one pin and what they show now.
struct PinTrace {
  // Borrowed from the caller's list; write_header compares it to see where one port's scope ends
  // and the next begins.
  const GpioPort *port;
  int pin;
  std::string name;  // "PA8"
  std::string level_id;
  std::string driven_id;
  struct ModeWire {
    PinMode mode;
    uint8_t speed_mhz;
    std::string id;
  };
  std::vector<ModeWire> modes;  // in order of first use
  PinChange initial;            // at 0
  // The state after the last change replayed; write_vcd moves it along and sets it back to
  // `initial` before writing the initial values.
  PinChange shown;
};

// Identifier codes of the dump: printable ASCII '!'..'~', as many characters as needed.
std::string wire_id(size_t n) {
  // 94 symbols, the lowest digit first: 0 gives !, 93 gives ~, and 94 gives the two characters !"
  // (digit 0, then digit 1). Different numbers give different codes.
  constexpr size_t kSymbols = '~' - '!' + 1;
  std::string id;
  do {
    id += static_cast<char>('!' + n % kSymbols);
    n /= kSymbols;
  } while (n != 0);
  return id;
}

std::string mode_wire_name(const PinTrace &t, PinMode mode, uint8_t speed_mhz) {
  std::string name = t.name + "_" + pin_mode_name(mode);
  if (speed_mhz != 0) name += "_" + std::to_string(speed_mhz) + "MHz";
  return name;
}

// Keeps one entry per pair of mode and speed, so that a pin returning to an earlier mode reuses
// its wire.
void add_mode(PinTrace &t, const PinChange &s) {
  for (const PinTrace::ModeWire &m : t.modes) {
    if (m.mode == s.mode && m.speed_mhz == s.speed_mhz) return;
  }
  t.modes.push_back({s.mode, s.speed_mhz, {}});
}

char level_char(PinLevel level) {
  switch (level) {
    case PinLevel::Low:
      return '0';
    case PinLevel::High:
      return '1';
    case PinLevel::Released:
      break;
  }
  return 'z';
}

// The value lines of the wires of `t` whose value differs between `from` and `to` (all of
// them when `all`).
void append_values(std::string &lines, const PinTrace &t, const PinChange &from,
                   const PinChange &to, bool all) {
  if (all || from.level != to.level) {
    lines += level_char(to.level);
    lines += t.level_id + "\n";
  }
  // Going from Low to High changes the level wire but not this one; only a step to or from
  // Released does.
  const bool driven_from = from.level != PinLevel::Released;
  const bool driven_to = to.level != PinLevel::Released;
  if (all || driven_from != driven_to) {
    lines += driven_to ? '1' : '0';
    lines += t.driven_id + "\n";
  }
  for (const PinTrace::ModeWire &m : t.modes) {
    // Mode and speed must both match, so a change of mode writes two lines: 0 for the wire left
    // and 1 for the wire entered.
    const bool was = from.mode == m.mode && from.speed_mhz == m.speed_mhz;
    const bool is = to.mode == m.mode && to.speed_mhz == m.speed_mhz;
    if (all || was != is) {
      lines += is ? '1' : '0';
      lines += m.id + "\n";
    }
  }
}

bool fail(std::string *error, const std::string &why) {
  if (error != nullptr) *error = why;
  return false;
}

std::string utc_text(std::time_t at) {
  std::tm tm{};
  gmtime_r(&at, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

// The traces of every configured bonded pin of `ports`, in port and pin order; trace_of
// gives each port's pins their trace (-1: not shown). One pass over each port's record.
void collect(const std::vector<const GpioPort *> &ports, Ticks end, std::vector<PinTrace> &traces,
             std::vector<std::array<int, kPinsPerPort>> &trace_of) {
  for (const GpioPort *port : ports) {
    std::array<PinChange, kPinsPerPort> initial{};
    std::array<std::vector<PinChange>, kPinsPerPort> later;  // a change per new mode
    std::array<bool, kPinsPerPort> left_reset{};
    for (int pin = 0; pin < kPinsPerPort; ++pin) initial[pin] = reset_pin_state(pin);
    PinEdgeLog::Cursor cursor = port->pin_timeline().log().cursor();
    PinChange c{};
    while (cursor.next(&c) && c.at <= end) {
      if (c.at == 0) {
        initial[c.pin] = c;
        continue;
      }
      std::vector<PinChange> &mine = later[c.pin];
      if (std::none_of(mine.begin(), mine.end(), [&](const PinChange &m) {
            return m.mode == c.mode && m.speed_mhz == c.speed_mhz;
          })) {
        mine.push_back(c);
      }
      left_reset[c.pin] = left_reset[c.pin] || !same_pin_state(c, reset_pin_state(c.pin));
    }
    std::array<int, kPinsPerPort> shown{};
    shown.fill(-1);
    for (int pin = 0; pin < kPinsPerPort; ++pin) {
      if ((port->bonded_pins() >> pin & 1U) == 0) continue;
      if (!left_reset[pin] && same_pin_state(initial[pin], reset_pin_state(pin))) continue;
      PinTrace t{
          port,         pin,         std::string("P") + port->port_letter() + std::to_string(pin),
          {},           {},          {},
          initial[pin], initial[pin]};
      add_mode(t, t.initial);
      for (const PinChange &m : later[pin]) add_mode(t, m);
      shown[pin] = static_cast<int>(traces.size());
      traces.push_back(std::move(t));
    }
    trace_of.push_back(shown);
  }
}

// The changes to show, 0 < at <= end, of every port merged in time order, a tick at a time.
class TickWalk {
 public:
  TickWalk(const std::vector<const GpioPort *> &ports,
           const std::vector<std::array<int, kPinsPerPort>> &trace_of, Ticks end)
      : trace_of_(trace_of), end_(end) {
    for (const GpioPort *port : ports) {
      sources_.push_back({port->pin_timeline().log().cursor(), {}, false});
      advance(sources_.size() - 1);
    }
  }

  // The next tick that changes a shown pin: its time into *at, and each change at it into
  // `take` (trace index, state) in port order and time order. False after the last.
  template <typename Take>
  bool next_tick(Ticks *at, Take take) {
    bool any = false;
    for (const Source &s : sources_) {
      if (s.more && (!any || s.next.at < *at)) {
        *at = s.next.at;
        any = true;
      }
    }
    if (!any) return false;
    for (size_t p = 0; p < sources_.size(); ++p) {
      while (sources_[p].more && sources_[p].next.at == *at) {
        take(static_cast<size_t>(trace_of_[p][sources_[p].next.pin]), sources_[p].next);
        advance(p);
      }
    }
    return true;
  }

 private:
  struct Source {
    PinEdgeLog::Cursor cursor;
    PinChange next;
    bool more;  // next holds a change to show
  };

  // Moves port p on to its next change of a shown pin within (0, end].
  void advance(size_t p) {
    Source &s = sources_[p];
    for (;;) {
      s.more = s.cursor.next(&s.next) && s.next.at <= end_;
      if (!s.more || (s.next.at != 0 && trace_of_[p][s.next.pin] >= 0)) return;
    }
  }

  const std::vector<std::array<int, kPinsPerPort>> &trace_of_;
  Ticks end_;
  std::vector<Source> sources_;
};

struct BodyWalk {
  size_t moved = 0;
  uint64_t last_stamp = 0;
};

// Walks the dump's body from the traces' initial states: the value lines of each tick that
// changes something shown, at its stamp. Written to `out` unless it is null (a first walk
// that counts the stamps moved, which the header tells before the body).
BodyWalk walk_body(const std::vector<const GpioPort *> &ports, std::vector<PinTrace> &traces,
                   const std::vector<std::array<int, kPinsPerPort>> &trace_of, Ticks end,
                   uint64_t unit_ps, std::ostream *out) {
  for (PinTrace &t : traces) t.shown = t.initial;
  BodyWalk walk;
  TickWalk ticks(ports, trace_of, end);
  std::string lines;
  std::string text;
  std::vector<PinChange> before(traces.size());
  std::vector<size_t> touched;
  Ticks at = 0;
  const auto take = [&](size_t trace, const PinChange &state) {
    PinTrace &t = traces[trace];
    if (std::find(touched.begin(), touched.end(), trace) == touched.end()) {
      touched.push_back(trace);
      before[trace] = t.shown;
    }
    t.shown = state;
  };
  for (;;) {
    touched.clear();
    if (!ticks.next_tick(&at, take)) break;
    std::sort(touched.begin(), touched.end());
    lines.clear();
    for (size_t k : touched) append_values(lines, traces[k], before[k], traces[k].shown, false);
    if (lines.empty()) continue;
    uint64_t stamp = vcd_units(at, unit_ps);
    if (stamp <= walk.last_stamp) {  // on or before the change before (at 0: the initial state)
      stamp = walk.last_stamp + 1;
      ++walk.moved;
    }
    walk.last_stamp = stamp;
    if (out == nullptr) continue;
    text += '#' + std::to_string(stamp) + '\n' + lines;
    if (text.size() >= size_t{64} * 1024) {
      *out << text;
      text.clear();
    }
  }
  if (out != nullptr) *out << text;
  return walk;
}

// The identifier codes of every wire, in the order the header lists them.
void assign_ids(std::vector<PinTrace> &traces) {
  // Runs after collect, when no mode can be added any more; a wire added later would have an empty
  // code.
  size_t next_id = 0;
  for (PinTrace &t : traces) {
    t.level_id = wire_id(next_id++);
    t.driven_id = wire_id(next_id++);
    for (PinTrace::ModeWire &m : t.modes) m.id = wire_id(next_id++);
  }
}

void write_header(std::ostream &out, const std::vector<PinTrace> &traces, uint64_t unit_ps,
                  size_t moved, std::optional<std::time_t> date) {
  if (date) out << "$date " << utc_text(*date) << " $end\n";
  out << "$version vboard pin timeline $end\n"
      << "$comment board ticks of 1/" << kTicksPerSecond << " s, rounded to the nearest "
      << vcd_timescale_text(unit_ps);
  if (moved != 0) {
    out << "; " << moved << " change" << (moved == 1 ? "" : "s")
        << " closer than that to the one before stand one unit after it";
  }
  out << " $end\n"
      << "$timescale " << vcd_timescale_text(unit_ps) << " $end\n";
  const GpioPort *scope = nullptr;
  for (const PinTrace &t : traces) {
    if (t.port != scope) {
      if (scope != nullptr) out << "$upscope $end\n";
      scope = t.port;
      out << "$scope module GPIO" << scope->port_letter() << " $end\n";
    }
    out << "$var wire 1 " << t.level_id << ' ' << t.name << " $end\n";
    out << "$var wire 1 " << t.driven_id << ' ' << t.name << "_driven $end\n";
    for (const PinTrace::ModeWire &m : t.modes) {
      out << "$var wire 1 " << m.id << ' ' << mode_wire_name(t, m.mode, m.speed_mhz) << " $end\n";
    }
  }
  if (scope != nullptr) out << "$upscope $end\n";
  out << "$enddefinitions $end\n";
}

}  // namespace

std::string vcd_timescale_text(uint64_t unit_ps) {
  static constexpr const char *kNames[] = {"ps", "ns", "us", "ms", "s"};
  size_t name = 0;
  // Stops at seconds, the last name, however large the number still is: 10'000'000 ps becomes
  // 10'000 ns and then "10 us", while 10^14 ps ends as "100 s".
  while (unit_ps >= 1000 && name + 1 < sizeof kNames / sizeof kNames[0]) {
    unit_ps /= 1000;
    ++name;
  }
  return std::to_string(unit_ps) + " " + kNames[name];
}

uint64_t vcd_units(Ticks t, uint64_t unit_ps) {
  // One tick is 10^12 / 4,608,000,000 ps = 15625 / 72 ps.
  const unsigned __int128 denominator = static_cast<unsigned __int128>(72U) * unit_ps;
  // Half the denominator is added so that the division rounds to the nearest. For t = 1 and a unit
  // of 1 ps this is (15625 + 36) / 72 = 217. The product needs 128 bits, as a large tick count
  // times 15625 does not fit in 64.
  const unsigned __int128 units =
      (static_cast<unsigned __int128>(t) * 15625U + denominator / 2) / denominator;
  return units > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(units);
}

bool write_vcd(std::ostream &out, const std::vector<const GpioPort *> &ports, Ticks end,
               std::string *error, uint64_t unit_ps, std::optional<std::time_t> date) {
  if (std::find(std::begin(kVcdUnits), std::end(kVcdUnits), unit_ps) == std::end(kVcdUnits)) {
    return fail(error, "timescale of " + std::to_string(unit_ps) + " ps is none of VCD's");
  }
  std::set<char> letters;
  for (const GpioPort *p : ports) {
    if (p == nullptr) return fail(error, "no port given (null)");
    if (!letters.insert(p->port_letter()).second) {
      return fail(error, std::string("port GPIO") + p->port_letter() + " given twice");
    }
  }
  for (const GpioPort *p : ports) {
    const std::string name = std::string("GPIO") + p->port_letter();
    if (!p->pin_timeline().recording()) {
      return fail(error, name + " keeps no record of its pin changes (recording is off)");
    }
    if (!p->pin_timeline().log().failure().empty()) {
      return fail(error, name + ": " + p->pin_timeline().log().failure());
    }
  }
  std::vector<PinTrace> traces;
  std::vector<std::array<int, kPinsPerPort>> trace_of;
  collect(ports, end, traces, trace_of);
  assign_ids(traces);

  // The body is walked twice: once for the header's count of stamps moved, once to write it.
  const BodyWalk walk = walk_body(ports, traces, trace_of, end, unit_ps, nullptr);
  const uint64_t end_stamp = std::max(vcd_units(end, unit_ps), walk.last_stamp + 1);
  write_header(out, traces, unit_ps, walk.moved, date);
  std::string lines;
  for (const PinTrace &t : traces) append_values(lines, t, t.initial, t.initial, true);
  out << "#0\n$dumpvars\n" << lines << "$end\n";
  walk_body(ports, traces, trace_of, end, unit_ps, &out);
  out << '#' << end_stamp << '\n';
  for (const GpioPort *p : ports) {
    if (!p->pin_timeline().log().failure().empty()) {
      return fail(
          error, std::string("GPIO") + p->port_letter() + ": " + p->pin_timeline().log().failure());
    }
  }

  out.flush();
  if (!out) return fail(error, "writing the dump failed");
  return true;
}

}  // namespace vboard
