// The page's messages to the server, parsed and checked before anything is applied. Each is
// one JSON object of at most kMaxMessageBytes with a "type" and the fields its type takes,
// no others, and an optional integer "id" that the reply repeats:
//   {"type":"control"}                          this page asks to control the board
//   {"type":"pause"} / {"type":"resume"}
//   {"type":"speed","value":"1x"|"10x"|"100x"|"max"}
//   {"type":"skip","on":true|false}             halted-time skipping: the core halted but
//                                               for the last 1 ms of every step
//   {"type":"run_to","at":"midnight"}           the RTC calendar's next midnight, or
//   {"type":"run_to","seconds":S}               virtual time S (after now, within a year)
//   {"type":"reset","kind":"system"|"power"}
//   {"type":"adc","channel":0..9,"counts":0..4095}   an analog input, live
//   {"type":"watch_add","expr":E} / {"type":"watch_remove","expr":E}   E as --watch takes
//   {"type":"registers","peripheral":P}         a peripheral's registers ("" for none)
// What only the board can judge (an expression that does not resolve, a run-to in the past,
// a peripheral it does not have) the driver checks (board_driver.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vboard::serve {

constexpr size_t kMaxMessageBytes = 4096;
constexpr size_t kMaxExpressionBytes = 200;
constexpr int kMaxAdcChannel = 9;  // the STM32F103C8's external inputs IN0..IN9
constexpr uint16_t kMaxAdcCounts = 4095;

enum class Speed : uint8_t { RealTime, Ten, Hundred, Max };
const char *speed_name(Speed speed);  // "1x", "10x", "100x", "max"

struct Command {
  enum class Kind : uint8_t {
    Control,
    Pause,
    Resume,
    SetSpeed,
    Skip,
    RunTo,
    Reset,
    Adc,
    WatchAdd,
    WatchRemove,
    Registers
  };
  Kind kind = Kind::Control;
  std::string type;  // as the message named it, for the reply
  Speed speed = Speed::RealTime;
  bool on = false;           // skip
  bool to_midnight = false;  // run_to
  double seconds = 0;        // run_to, virtual seconds since power-on
  bool power = false;        // reset: power-on rather than system reset
  int channel = 0;           // adc
  uint16_t counts = 0;       // adc
  std::string text;          // watch_*: the expression; registers: the peripheral
};

struct Parsed {
  std::optional<Command> command;  // else `error` says why
  std::string error;
  std::optional<int64_t> id;  // the message's id when it had a valid one, even if it failed
};

Parsed parse_command(std::string_view text);

// The server's replies: {"type":"ok","request":TYPE[,"id":N]} and
// {"type":"error","message":WHY[,"id":N]}.
std::string ok_reply(const std::string &request, const std::optional<int64_t> &id);
std::string error_reply(const std::string &message, const std::optional<int64_t> &id);

}  // namespace vboard::serve
