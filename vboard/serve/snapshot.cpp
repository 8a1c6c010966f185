/*
 * Builds one compact JSON text from a BoardView, section by section, then joins the sections under
 * a "snapshot" message. Small helpers settle how absent and non-finite values and sun tracks are
 * written, so a page sees null where there is no usable value. It keeps no state between calls and
 * only reads the view.
 */
#include "snapshot.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace vboard::serve {
namespace {

using nlohmann::json;

// NaN and infinities are not JSON: they go as null.
json number(double value) {
  return std::isfinite(value) ? json(value) : json(nullptr);
}

// Only absence is handled here: a double that is present passes through as it is, without the
// finite check of number().
template <typename T>
json optional_value(const std::optional<T> &value) {
  return value ? json(*value) : json(nullptr);
}

json track(const std::vector<SunPoint> &points) {
  json out = json::array();
  for (const SunPoint &p : points) {
    // Three plain numbers in braces become an array; nlohmann makes an object only when every
    // element is a pair that starts with a string.
    out.push_back({number(p.minute), number(p.elevation), number(p.azimuth)});
  }
  return out;
}

}  // namespace

std::string snapshot_json(const BoardView &v) {
  json time = {{"virtual_s", v.virtual_s},
               {"rtc", optional_value(v.rtc)},
               {"rtc_counter", optional_value(v.rtc_counter)},
               {"paused", v.paused},
               {"speed", speed_name(v.speed)},
               {"skip", v.skip},
               {"actual_speed", number(v.actual_speed)},
               {"run_to_s", optional_value(v.run_to_s)},
               {"stopped", v.stopped},
               {"stop_report", v.stop_report}};
  // Starting from an explicit object keeps an empty list as {} and not null; the json::array()
  // starts below do the same for [].
  json firmware = json::object();
  for (const auto &[name, value] : v.firmware) {
    // A global without a value and one holding NaN both go as null. Were a name listed twice, the
    // later value would replace the earlier one.
    firmware[name] = value ? number(*value) : json(nullptr);
  }
  json sky = {{"site_latitude", optional_value(v.site_latitude)},
              {"reference", nullptr},
              {"firmware_track", track(v.firmware_track)},
              {"reference_track", track(v.reference_track)}};
  if (v.reference) {
    sky["reference"] = {{"elevation", number(v.reference->elevation_deg)},
                        {"azimuth", number(v.reference->azimuth_deg)}};
  }
  json inputs = json::array();
  for (const auto &[channel, counts] : v.inputs) {
    inputs.push_back({{"channel", channel}, {"counts", counts}});
  }
  json pins = json::array();
  for (const PinView &p : v.pins) {
    pins.push_back({{"name", p.name}, {"mode", p.mode}, {"level", p.level}});
  }
  json edges = json::array();
  for (const EdgeView &e : v.edges) {
    edges.push_back({{"t", e.t}, {"pin", e.pin}, {"mode", e.mode}, {"level", e.level}});
  }
  json watches = json::array();
  for (const auto &[expr, value] : v.watches) {
    watches.push_back({{"expr", expr}, {"value", value}});
  }
  json registers = json::array();
  for (const RegisterView &r : v.registers) {
    json fields = json::array();
    for (const FieldView &f : r.fields) {
      fields.push_back({{"name", f.name}, {"pos", f.pos}, {"width", f.width}, {"value", f.value}});
    }
    registers.push_back(
        {{"name", r.name}, {"value", optional_value(r.value)}, {"fields", std::move(fields)}});
  }
  // The default json object sorts its keys, so the text comes out in alphabetical order and "type"
  // is not first; a reader has to look keys up by name.
  const json message = {{"type", "snapshot"},
                        {"time", time},
                        {"firmware", firmware},
                        {"sky", sky},
                        {"inputs", inputs},
                        {"pins", pins},
                        {"edges", edges},
                        {"watches", watches},
                        {"registers", {{"peripheral", v.peripheral}, {"list", registers}}}};
  // Text from the image (a watched string) may hold bytes that are not UTF-8.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vboard::serve
