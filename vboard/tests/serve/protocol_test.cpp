// The page's messages as parse_command reads them, and the command line of `vboard serve`.
#include "protocol.h"

#include <gtest/gtest.h>

#include "serve_options.h"

namespace vboard::serve {
namespace {

// `p` is reused for every message, and each assignment replaces the whole result, so no field
// carries over from the message before. The ASSERT comes ahead of any `->` because a refused
// message leaves `command` empty; the test then stops there and prints the parser's reason.
TEST(ServeProtocol, ReadsEveryKindOfMessageWithItsFields) {
  // The id is returned beside the command, not inside it, so that it can come back with a refusal
  // too.
  auto p = parse_command(R"({"type":"speed","value":"100x","id":7})");
  ASSERT_TRUE(p.command) << p.error;
  EXPECT_EQ(p.command->kind, Command::Kind::SetSpeed);
  EXPECT_EQ(p.command->speed, Speed::Hundred);
  EXPECT_EQ(p.id, 7);

  // 4095 is the highest count accepted; the next test has 4096 refused.
  p = parse_command(R"({"type":"adc","channel":2,"counts":4095})");
  ASSERT_TRUE(p.command) << p.error;
  EXPECT_EQ(p.command->channel, 2);
  EXPECT_EQ(p.command->counts, 4095);

  // A run_to carries either a number of seconds or a named time, and `to_midnight` tells which one
  // was given. 86400.5 is half a second past one day: neither the fraction nor the whole day may
  // be dropped.
  p = parse_command(R"({"type":"run_to","seconds":86400.5})");
  ASSERT_TRUE(p.command) << p.error;
  EXPECT_FALSE(p.command->to_midnight);
  EXPECT_DOUBLE_EQ(p.command->seconds, 86400.5);

  p = parse_command(R"({"type":"run_to","at":"midnight"})");
  ASSERT_TRUE(p.command) << p.error;
  EXPECT_TRUE(p.command->to_midnight);

  p = parse_command(R"({"type":"reset","kind":"power"})");
  ASSERT_TRUE(p.command) << p.error;
  EXPECT_TRUE(p.command->power);

  // The parser sees only the message, so the expression is passed on as text; whether it names
  // anything in the firmware is not settled here.
  p = parse_command(R"({"type":"watch_add","expr":"hrtc.DateToUpdate.Year"})");
  ASSERT_TRUE(p.command) << p.error;
  EXPECT_EQ(p.command->text, "hrtc.DateToUpdate.Year");

  p = parse_command(R"({"type":"registers","peripheral":""})");
  ASSERT_TRUE(p.command) << p.error;
  EXPECT_EQ(p.command->kind, Command::Kind::Registers);

  p = parse_command(R"({"type":"skip","on":false})");
  ASSERT_TRUE(p.command) << p.error;
  EXPECT_FALSE(p.command->on);
}

// Each is refused with a reason; the id comes back where the message had a valid one.
TEST(ServeProtocol, RefusesMalformedUnknownAndOutOfRangeMessages) {
  const struct {
    // A std::string, since the long rows are built by concatenation.
    std::string text;
    // A fragment looked up inside the error, so the wording around it is free to change.
    const char *reason;
  } cases[] = {
      {"", "malformed JSON"},
      {"{\"type\":", "malformed JSON"},
      {"[\"pause\"]", "a message is a JSON object"},
      {"{\"id\":3}", "a message has a string type"},
      {"{\"type\":\"warp\",\"id\":3}", "unknown message type"},
      {"{\"type\":\"pause\",\"x\":1}", "pause: unknown field"},
      {"{\"type\":\"pause\",\"id\":-1}", "id is an integer 0..2^53"},
      {"{\"type\":\"speed\"}", "speed: missing value"},
      {"{\"type\":\"speed\",\"value\":\"1000x\"}", "speed: value is one of"},
      {"{\"type\":\"skip\",\"on\":1}", "skip: on is true or false"},
      {"{\"type\":\"run_to\"}", "run_to: give either at or seconds"},
      {"{\"type\":\"run_to\",\"at\":\"midnight\",\"seconds\":3}", "run_to: give either"},
      {"{\"type\":\"run_to\",\"seconds\":-1}", "run_to: seconds is a number"},
      {"{\"type\":\"run_to\",\"seconds\":1e300}", "run_to: seconds is a number"},
      {"{\"type\":\"reset\",\"kind\":\"warm\"}", "reset: kind is"},
      {"{\"type\":\"adc\",\"channel\":10,\"counts\":1}", "adc: channel is an integer 0..9"},
      {"{\"type\":\"adc\",\"channel\":1.5,\"counts\":1}", "adc: channel is an integer"},
      {"{\"type\":\"adc\",\"channel\":1,\"counts\":4096}", "adc: counts is an integer 0..4095"},
      {"{\"type\":\"adc\",\"channel\":1,\"counts\":18446744073709551615}", "adc: counts"},
      {"{\"type\":\"adc\",\"channel\":1}", "adc: missing counts"},
      {"{\"type\":\"watch_add\",\"expr\":\"\"}", "watch_add: expr is empty"},
      {"{\"type\":\"watch_add\",\"expr\":7}", "watch_add: expr is a string"},
      {"{\"type\":\"watch_add\",\"expr\":\"a\\u0001b\"}", "at most 200 printable"},
      {"{\"type\":\"watch_add\",\"expr\":\"" + std::string(201, 'x') + "\"}", "at most 200"},
      {"{\"type\":\"watch_add\",\"expr\":\"\xff\xfe\"}", "malformed JSON"},
      {std::string(3000, '['), "malformed JSON"},
      {"{\"type\":\"pause\",\"pad\":\"" + std::string(kMaxMessageBytes, ' ') + "\"}", "message of"},
  };
  // Texts are cut to 80 characters in failure output because some rows run to thousands.
  for (const auto &c : cases) {
    const Parsed p = parse_command(c.text);
    EXPECT_FALSE(p.command) << c.text.substr(0, 80);
    EXPECT_NE(p.error.find(c.reason), std::string::npos)
        << c.text.substr(0, 80) << " -> " << p.error;
  }
  EXPECT_EQ(parse_command("{\"type\":\"warp\",\"id\":3}").id, 3);
}

TEST(ServeOptions, ListensOnLoopbackUnlessTold) {
  std::string error;
  // `1=2048` means channel 1 reads 2048 counts; `at(1)` below throws if the entry is missing,
  // where `[]` would insert a zero.
  auto o =
      parse_serve_options({"fw.elf", "--adc", "1=2048", "--start", "50s", "--boot", "4s"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->host, "127.0.0.1");
  EXPECT_EQ(o->port, 8080);
  EXPECT_EQ(o->board.firmware, "fw.elf");
  EXPECT_EQ(o->board.analog_inputs.at(1), 2048);

  // The value may also be joined with `=`. Port 0 asks the system for a free port.
  o = parse_serve_options({"fw.elf", "--listen=localhost:0"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->host, "127.0.0.1");
  EXPECT_EQ(o->port, 0);
  o = parse_serve_options({"--listen", "0.0.0.0:9000", "fw.elf"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->host, "0.0.0.0");
  EXPECT_EQ(o->port, 9000);
}

TEST(ServeOptions, RefusesBadAddressesAndOptionsForFiniteRuns) {
  // The first five rows fail on the address: no host, a name other than localhost, a port above
  // 65535, an empty port, no value at all.
  const std::vector<std::vector<std::string>> bad = {
      {"fw.elf", "--listen", "8080"},
      {"fw.elf", "--listen", "host.example:80"},
      {"fw.elf", "--listen", "127.0.0.1:70000"},
      {"fw.elf", "--listen", "127.0.0.1:"},
      {"fw.elf", "--listen"},
      {"fw.elf", "--for", "1s"},
      {"fw.elf", "--csv=-"},
      {"fw.elf", "--awake", "1ms"},
      {"fw.elf", "--vcd", "x.vcd"},
      {"fw.elf", "--frobnicate"},
  };
  for (const auto &args : bad) {
    // Declared inside the loop, so a text left by an earlier row cannot satisfy the check that
    // this refusal gave a reason.
    std::string error;
    EXPECT_FALSE(parse_serve_options(args, &error)) << args.back();
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace vboard::serve
