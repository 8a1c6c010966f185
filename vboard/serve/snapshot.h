// What the page shows, as plain data the board driver fills (BoardView), and its JSON, the
// "snapshot" message the server sends every page several times a second:
//   {"type":"snapshot",
//    "time":{"virtual_s","rtc","rtc_counter","paused","speed","skip","actual_speed",
//            "run_to_s","stopped","stop_report"},
//    "firmware":{NAME: value or null, ...}        the globals the page reads by name
//    "sky":{"site_latitude","reference":{"elevation","azimuth"},
//           "firmware_track":[[minute,H,A],...],"reference_track":[[minute,el,az],...]},
//    "inputs":[{"channel","counts"},...]          what the board feeds the analog inputs
//    "pins":[{"name","mode","level"},...]         pins that left their reset state
//    "edges":[{"t","pin","mode","level"},...]     their changes in the last kEdgeWindowSeconds
//    "watches":[{"expr","value"},...],
//    "registers":{"peripheral","list":[{"name","value","fields":[...]},...]}}
//                                  a register's fields from the register map, in bit order:
//                                  {"name","pos","width","value"} ([] when it has none or
//                                  could not be read)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol.h"
#include "sky_tracks.h"
#include "sun_reference.h"

namespace vboard::serve {

constexpr double kEdgeWindowSeconds = 10.0;
constexpr size_t kMaxEdges = 400;

struct PinView {
  std::string name;   // "PA8"
  std::string mode;   // pin_mode_name()
  std::string level;  // "low", "high", "released"
};

struct EdgeView {
  double t = 0;  // virtual seconds
  std::string pin;
  std::string mode;
  std::string level;
};

struct FieldView {
  std::string name;  // "HSEON"
  uint32_t pos = 0;
  uint32_t width = 0;
  uint32_t value = 0;  // the field's own value, shifted down
};

struct RegisterView {
  std::string name;  // "RCC.CR"
  std::optional<uint32_t> value;
  std::vector<FieldView> fields;
};

struct BoardView {
  double virtual_s = 0;
  std::optional<std::string> rtc;  // read_calendar(): "hh:mm:ss", "Nd+hh:mm:ss"
  std::optional<uint32_t> rtc_counter;
  bool paused = false;
  Speed speed = Speed::RealTime;
  bool skip = false;
  double actual_speed = 0;  // virtual seconds per real second, lately
  std::optional<double> run_to_s;
  bool stopped = false;
  std::string stop_report;

  std::vector<std::pair<std::string, std::optional<double>>> firmware;
  std::optional<sunpath::ReferenceSun> reference;
  std::optional<double> site_latitude;
  std::vector<SunPoint> firmware_track;
  std::vector<SunPoint> reference_track;

  std::vector<std::pair<int, uint16_t>> inputs;
  std::vector<PinView> pins;
  std::vector<EdgeView> edges;
  std::vector<std::pair<std::string, std::string>> watches;
  std::string peripheral;
  std::vector<RegisterView> registers;
};

std::string snapshot_json(const BoardView &view);

}  // namespace vboard::serve
