#include "vcd_writer.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>

namespace vboard {
namespace {

// The wires of one pin and what they show now.
struct PinTrace {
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
  PinChange shown;
};

struct Change {
  Ticks at;
  size_t trace;
  PinChange state;
};

// Identifier codes of the dump: printable ASCII '!'..'~', as many characters as needed.
std::string wire_id(size_t n) {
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
  const bool driven_from = from.level != PinLevel::Released;
  const bool driven_to = to.level != PinLevel::Released;
  if (all || driven_from != driven_to) {
    lines += driven_to ? '1' : '0';
    lines += t.driven_id + "\n";
  }
  for (const PinTrace::ModeWire &m : t.modes) {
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

// The traces of every configured bonded pin, with the changes to show in time order.
void collect(const std::vector<const GpioPort *> &ports, Ticks end, std::vector<PinTrace> &traces,
             std::vector<Change> &changes) {
  for (const GpioPort *port : ports) {
    for (int pin = 0; pin < kPinsPerPort; ++pin) {
      if ((port->bonded_pins() >> pin & 1U) == 0) continue;
      PinTrace t{port,
                 pin,
                 std::string("P") + port->port_letter() + std::to_string(pin),
                 {},
                 {},
                 {},
                 port->state_at(pin, 0),
                 port->state_at(pin, 0)};
      add_mode(t, t.shown);
      bool left_reset = !same_pin_state(t.shown, reset_pin_state(pin));
      const size_t first = changes.size();
      for (const PinChange &c : port->timeline()) {
        if (c.pin != pin || c.at == 0) continue;
        if (c.at > end) break;
        add_mode(t, c);
        left_reset = left_reset || !same_pin_state(c, reset_pin_state(pin));
        changes.push_back({c.at, traces.size(), c});
      }
      if (left_reset) {
        traces.push_back(std::move(t));
      } else {
        changes.resize(first);
      }
    }
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change &a, const Change &b) { return a.at < b.at; });
}

// The identifier codes of every wire, in the order the header lists them.
void assign_ids(std::vector<PinTrace> &traces) {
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
  while (unit_ps >= 1000 && name + 1 < sizeof kNames / sizeof kNames[0]) {
    unit_ps /= 1000;
    ++name;
  }
  return std::to_string(unit_ps) + " " + kNames[name];
}

uint64_t vcd_units(Ticks t, uint64_t unit_ps) {
  // One tick is 10^12 / 4,608,000,000 ps = 15625 / 72 ps.
  const unsigned __int128 denominator = static_cast<unsigned __int128>(72U) * unit_ps;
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
  std::vector<PinTrace> traces;
  std::vector<Change> changes;
  collect(ports, end, traces, changes);
  assign_ids(traces);

  // The value lines of each tick that changes something shown, at its stamp: the dump's
  // body, built before the header so that the header can say how many stamps moved.
  std::string body;
  std::string lines;
  uint64_t last_stamp = 0;
  size_t moved = 0;
  std::vector<PinChange> before(traces.size());
  std::vector<size_t> touched;
  for (size_t i = 0; i < changes.size();) {
    const Ticks at = changes[i].at;
    touched.clear();
    for (; i < changes.size() && changes[i].at == at; ++i) {
      PinTrace &t = traces[changes[i].trace];
      if (std::find(touched.begin(), touched.end(), changes[i].trace) == touched.end()) {
        touched.push_back(changes[i].trace);
        before[changes[i].trace] = t.shown;
      }
      t.shown = changes[i].state;
    }
    lines.clear();
    for (size_t k : touched) append_values(lines, traces[k], before[k], traces[k].shown, false);
    if (lines.empty()) continue;
    uint64_t stamp = vcd_units(at, unit_ps);
    if (stamp <= last_stamp) {  // on or before the change before (at 0: the initial state)
      stamp = last_stamp + 1;
      ++moved;
    }
    last_stamp = stamp;
    body += '#' + std::to_string(stamp) + '\n' + lines;
  }
  const uint64_t end_stamp = std::max(vcd_units(end, unit_ps), last_stamp + 1);

  // The initial values come from the traces' first states again.
  for (PinTrace &t : traces) t.shown = t.initial;
  write_header(out, traces, unit_ps, moved, date);
  lines.clear();
  for (const PinTrace &t : traces) append_values(lines, t, t.shown, t.shown, true);
  out << "#0\n$dumpvars\n" << lines << "$end\n" << body << '#' << end_stamp << '\n';

  out.flush();
  if (!out) return fail(error, "writing the dump failed");
  return true;
}

}  // namespace vboard
