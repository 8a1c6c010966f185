/*
 * Turns one page message into a Command, or into an error saying why not, and builds the JSON
 * replies. parse_command checks in a fixed order: size, JSON, id, type, then field names against
 * the table in rules(). Only then does fill read the values and judge them. The order matters,
 * because fill reads fields without asking whether they exist. No state is kept between messages.
 */
#include "protocol.h"

#include <cmath>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace vboard::serve {
namespace {

using nlohmann::json;

constexpr double kMaxVirtualSeconds = 36500.0 * 86400.0;

struct Rule {
  Command::Kind kind;
  std::set<std::string> fields;  // besides "type" and "id"
};

// The keys are the message types accepted, each with the fields it may carry. A field that fill
// reads without testing for it must be listed here, since parse_command makes sure only of listed
// ones.
const std::map<std::string, Rule> &rules() {
  static const std::map<std::string, Rule> table = {
      {"control", {Command::Kind::Control, {}}},
      {"pause", {Command::Kind::Pause, {}}},
      {"resume", {Command::Kind::Resume, {}}},
      {"speed", {Command::Kind::SetSpeed, {"value"}}},
      {"skip", {Command::Kind::Skip, {"on"}}},
      {"run_to", {Command::Kind::RunTo, {"at", "seconds"}}},
      {"reset", {Command::Kind::Reset, {"kind"}}},
      {"adc", {Command::Kind::Adc, {"channel", "counts"}}},
      {"watch_add", {Command::Kind::WatchAdd, {"expr"}}},
      {"watch_remove", {Command::Kind::WatchRemove, {"expr"}}},
      {"registers", {Command::Kind::Registers, {"peripheral"}}},
  };
  return table;
}

// Drops the command so that command and error are never both set, but keeps the id, which lets the
// error reply carry it.
Parsed fail(Parsed p, std::string why) {
  p.command.reset();
  p.error = std::move(why);
  return p;
}

// An integer field within [low, high], or nothing.
std::optional<int64_t> integer_in(const json &value, int64_t low, int64_t high) {
  if (!value.is_number_integer()) return std::nullopt;
  // Non-negative numbers are held as unsigned and can exceed int64_t, so they are compared before
  // the cast. One above high becomes high + 1 and fails the range test below: for channel 12 with
  // high 9, n is 10. This needs high to be non-negative and below the int64_t maximum.
  const auto n = value.is_number_unsigned() ? (value.get<uint64_t>() > static_cast<uint64_t>(high)
                                                   ? high + 1
                                                   : static_cast<int64_t>(value.get<uint64_t>()))
                                            : value.get<int64_t>();
  if (n < low || n > high) return std::nullopt;
  return n;
}

bool printable_text(const std::string &s) {
  for (const char c : s) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // count as a control character. Bytes from 0x80 up pass.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Expects c.kind and c.type to be set and, except for run_to, the kind's fields to be present;
// at() would throw on a missing one. c enters the result only at the end, so a failed check hands
// out no partly filled command.
Parsed fill(Parsed p, const json &message, Command c) {
  using Kind = Command::Kind;
  switch (c.kind) {
    case Kind::Control:
    case Kind::Pause:
    case Kind::Resume:
      break;
    case Kind::SetSpeed: {
      const json &v = message.at("value");
      const std::string name = v.is_string() ? v.get<std::string>() : "";
      bool known = false;
      for (const Speed s : {Speed::RealTime, Speed::Ten, Speed::Hundred, Speed::Max}) {
        if (name == speed_name(s)) {
          c.speed = s;
          known = true;
        }
      }
      if (!known) return fail(p, "speed: value is one of \"1x\", \"10x\", \"100x\", \"max\"");
      break;
    }
    case Kind::Skip:
      if (!message.at("on").is_boolean()) return fail(p, "skip: on is true or false");
      c.on = message.at("on").get<bool>();
      break;
    case Kind::RunTo:
      // Equal means both are given or neither is.
      if (message.contains("at") == message.contains("seconds")) {
        return fail(p, "run_to: give either at or seconds");
      }
      if (message.contains("at")) {
        if (message.at("at") != "midnight") return fail(p, "run_to: at is \"midnight\"");
        c.to_midnight = true;
      } else {
        const json &s = message.at("seconds");
        if (!s.is_number() || !std::isfinite(s.get<double>()) || s.get<double>() < 0 ||
            s.get<double>() > kMaxVirtualSeconds) {
          return fail(p, "run_to: seconds is a number of virtual seconds since power-on");
        }
        c.seconds = s.get<double>();
      }
      break;
    case Kind::Reset: {
      const json &k = message.at("kind");
      // JSON values of different types compare unequal, so a number or null is refused here
      // without a type test.
      if (k != "system" && k != "power") return fail(p, "reset: kind is \"system\" or \"power\"");
      c.power = k == "power";
      break;
    }
    case Kind::Adc: {
      const auto channel = integer_in(message.at("channel"), 0, kMaxAdcChannel);
      const auto counts = integer_in(message.at("counts"), 0, kMaxAdcCounts);
      if (!channel) return fail(p, "adc: channel is an integer 0..9");
      if (!counts) return fail(p, "adc: counts is an integer 0..4095");
      c.channel = static_cast<int>(*channel);
      c.counts = static_cast<uint16_t>(*counts);
      break;
    }
    case Kind::WatchAdd:
    case Kind::WatchRemove:
    case Kind::Registers: {
      const char *field = c.kind == Kind::Registers ? "peripheral" : "expr";
      const json &v = message.at(field);
      if (!v.is_string()) return fail(p, c.type + ": " + field + " is a string");
      c.text = v.get<std::string>();
      if (c.text.size() > kMaxExpressionBytes || !printable_text(c.text)) {
        return fail(p, c.type + ": " + field + " is at most 200 printable characters");
      }
      if (c.kind != Kind::Registers && c.text.empty()) {
        return fail(p, c.type + ": expr is empty");
      }
      break;
    }
  }
  p.command = std::move(c);
  return p;
}

}  // namespace

const char *speed_name(Speed speed) {
  switch (speed) {
    case Speed::RealTime:
      return "1x";
    case Speed::Ten:
      return "10x";
    case Speed::Hundred:
      return "100x";
    case Speed::Max:
      return "max";
  }
  return "?";
}

Parsed parse_command(std::string_view text) {
  Parsed p;
  if (text.size() > kMaxMessageBytes) {
    return fail(p, "message of " + std::to_string(text.size()) + " bytes (at most " +
                       std::to_string(kMaxMessageBytes) + ")");
  }
  // The false turns exceptions off: bad text gives a discarded value, tested next, instead of a
  // throw.
  const json message = json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded()) return fail(p, "malformed JSON");
  if (!message.is_object()) return fail(p, "a message is a JSON object");
  if (message.contains("id")) {
    // Read before the type and the fields, so that an error found later still repeats the id. Up
    // to 2^53 a double holds every integer exactly, so a page's script can match the number it
    // sent.
    p.id = integer_in(message.at("id"), 0, int64_t{1} << 53);
    if (!p.id) return fail(p, "id is an integer 0..2^53");
  }
  if (!message.contains("type") || !message.at("type").is_string()) {
    return fail(p, "a message has a string type");
  }
  const std::string type = message.at("type").get<std::string>();
  const auto rule = rules().find(type);
  if (rule == rules().end()) return fail(p, "unknown message type");
  for (const auto &[key, value] : message.items()) {
    if (key != "type" && key != "id" && rule->second.fields.count(key) == 0) {
      return fail(p, type + ": unknown field");
    }
  }
  for (const std::string &field : rule->second.fields) {
    // run_to lists two fields of which a message gives just one, so its check is left to fill.
    if (!message.contains(field) && rule->second.kind != Command::Kind::RunTo) {
      return fail(p, std::string(type).append(": missing ").append(field));
    }
  }
  Command c;
  c.kind = rule->second.kind;
  c.type = type;
  return fill(p, message, std::move(c));
}

std::string ok_reply(const std::string &request, const std::optional<int64_t> &id) {
  nlohmann::json reply = {{"type", "ok"}, {"request", request}};
  if (id) reply["id"] = *id;
  return reply.dump();
}

std::string error_reply(const std::string &message, const std::optional<int64_t> &id) {
  nlohmann::json reply = {{"type", "error"}, {"message", message}};
  if (id) reply["id"] = *id;
  // With replace, bytes that are not valid UTF-8 become U+FFFD, where the default handler would
  // throw. Texts from the driver and the server pass through here too.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vboard::serve
