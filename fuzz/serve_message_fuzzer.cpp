// The page's messages to `vboard serve` on any bytes: parse_command never crashes, refuses
// with a printable one-line reason, and what it accepts keeps within the protocol's ranges;
// its error reply is always valid JSON.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "protocol.h"

namespace vboard::fuzz {
namespace {

using serve::Command;

void check_command(const Command &c) {
  check(c.channel >= 0 && c.channel <= serve::kMaxAdcChannel, "adc channel out of range");
  check(c.counts <= serve::kMaxAdcCounts, "adc counts out of range");
  check(c.text.size() <= serve::kMaxExpressionBytes, "expression too long");
  check(c.seconds >= 0, "run-to before power-on");
  for (const char ch : c.text) {
    check(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f, "control character in text");
  }
  if ((c.kind == Command::Kind::WatchAdd || c.kind == Command::Kind::WatchRemove)) {
    check(!c.text.empty(), "empty expression accepted");
  }
}

}  // namespace
}  // namespace vboard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace vboard;
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const serve::Parsed parsed = serve::parse_command(text);
  if (parsed.command) {
    fuzz::check(parsed.error.empty(), "accepted with an error");
    fuzz::check(size <= serve::kMaxMessageBytes, "oversized message accepted");
    fuzz::check_command(*parsed.command);
  } else {
    fuzz::check_message(parsed.error);
    const auto reply =
        nlohmann::json::parse(serve::error_reply(parsed.error, parsed.id), nullptr, false);
    fuzz::check(!reply.is_discarded() && reply.at("type") == "error", "error reply not JSON");
  }
  return 0;
}
