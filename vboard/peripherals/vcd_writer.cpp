#include "vcd_writer.h"

#include <algorithm>
#include <ctime>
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

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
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

void write_header(std::ostream &out, std::vector<PinTrace> &traces) {
  out << "$date " << utc_now() << " $end\n"
      << "$version vboard pin timeline $end\n"
      << "$comment board ticks of 1/" << kTicksPerSecond
      << " s, rounded to the nearest picosecond $end\n"
      << "$timescale 1 ps $end\n";
  size_t next_id = 0;
  const GpioPort *scope = nullptr;
  for (PinTrace &t : traces) {
    if (t.port != scope) {
      if (scope != nullptr) out << "$upscope $end\n";
      scope = t.port;
      out << "$scope module GPIO" << scope->port_letter() << " $end\n";
    }
    t.level_id = wire_id(next_id++);
    t.driven_id = wire_id(next_id++);
    out << "$var wire 1 " << t.level_id << ' ' << t.name << " $end\n";
    out << "$var wire 1 " << t.driven_id << ' ' << t.name << "_driven $end\n";
    for (PinTrace::ModeWire &m : t.modes) {
      m.id = wire_id(next_id++);
      out << "$var wire 1 " << m.id << ' ' << mode_wire_name(t, m.mode, m.speed_mhz) << " $end\n";
    }
  }
  if (scope != nullptr) out << "$upscope $end\n";
  out << "$enddefinitions $end\n";
}

}  // namespace

uint64_t vcd_picoseconds(Ticks t) {
  // 10^12 / 4,608,000,000 = 15625 / 72.
  return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * 15625U + 36U) / 72U);
}

bool write_vcd(std::ostream &out, const std::vector<const GpioPort *> &ports, Ticks end,
               std::string *error) {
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
  write_header(out, traces);

  std::string lines;
  for (const PinTrace &t : traces) append_values(lines, t, t.shown, t.shown, true);
  out << "#0\n$dumpvars\n" << lines << "$end\n";

  uint64_t last_stamp = 0;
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
    last_stamp = vcd_picoseconds(at);
    out << '#' << last_stamp << '\n' << lines;
  }
  const uint64_t end_stamp = vcd_picoseconds(end);
  if (end_stamp > last_stamp) out << '#' << end_stamp << '\n';

  out.flush();
  if (!out) return fail(error, "writing the dump failed");
  return true;
}

}  // namespace vboard
