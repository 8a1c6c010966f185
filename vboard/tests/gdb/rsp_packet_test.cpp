// The remote protocol's framing and encodings, byte by byte as a client sends them.
#include "rsp_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace vboard::gdb {
namespace {

using Event = PacketReader::Event;

// Feeds byte strings to a PacketReader and compares the events and payloads that come out, then
// checks the hex, binary-escape and little-endian helpers on fixed values and round trips. The
// feed helper carries the reader tests: it passes one character at a time and gathers the results
// here. The reader belongs to the caller, so its state lasts from one byte to the next.
struct Fed {
  std::vector<Event> events;         // every event other than None
  std::vector<std::string> packets;  // the payloads of the Packet events
};

Fed feed(PacketReader &reader, std::string_view bytes) {
  Fed fed;
  for (const char c : bytes) {
    const Event e = reader.feed(c);
    if (e == Event::None) continue;
    fed.events.push_back(e);
    // The payload is copied at its own event, before later bytes can start another packet.
    if (e == Event::Packet) fed.packets.push_back(reader.payload());
  }
  return fed;
}

TEST(PacketReader, TellsPacketsAcksInterruptsAndBrokenPacketsApart) {
  // A checksum is the payload's byte sum modulo 256: 'q' 0x71 plus 'C' 0x43 gives b4, so the
  // restarted packet passes only if the bytes before the second '$' left the sum too.
  const struct {
    std::string bytes;
    std::vector<Event> events;
    std::vector<std::string> packets;
  } cases[] = {
      {"$g#67", {Event::Packet}, {"g"}},
      {"$g#6A", {Event::BadChecksum}, {}},
      {"$g#zz", {Event::BadChecksum}, {}},
      {"+-\x03", {Event::Ack, Event::Nack, Event::Interrupt}, {}},
      {"noise\r\n$?#3f", {Event::Packet}, {"?"}},                  // line noise before a packet
      {"$m0,4$qC#b4", {Event::Packet}, {"qC"}},                    // a '$' starts over
      {"$X0,1:\x03#", {}, {}},                                     // 0x03 inside a packet is data
      {"$#00", {Event::Packet}, {""}},                             // the empty packet
      {"$" + std::string(16, 'a') + "#", {Event::Oversized}, {}},  // past 8 bytes
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    // A new reader for each case, since some inputs end in the middle of a packet.
    PacketReader reader(8);
    const Fed fed = feed(reader, c.bytes);
    EXPECT_EQ(fed.events, c.events);
    EXPECT_EQ(fed.packets, c.packets);
  }
}

TEST(PacketReader, ReadsWhatFramePacketWrites) {
  PacketReader reader(64);
  const std::string payload = "qRcmd,74696d65";
  // Two frames back to back: the reader must be ready for a '$' right after the second checksum
  // digit.
  const Fed fed = feed(reader, frame_packet(payload) + frame_packet("OK"));
  EXPECT_EQ(fed.packets, (std::vector<std::string>{payload, "OK"}));
  EXPECT_EQ(frame_packet("OK"), "$OK#9a");
}

TEST(Encodings, RoundTripAndRejectWhatIsMalformed) {
  const std::string all_bytes = [] {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  EXPECT_EQ(from_hex(to_hex(all_bytes)), all_bytes);
  EXPECT_EQ(to_hex("\x01\xAB"), "01ab");
  EXPECT_EQ(from_hex("01AB"), std::string("\x01\xAB"));
  EXPECT_EQ(from_hex("0"), std::nullopt);
  EXPECT_EQ(from_hex("0g"), std::nullopt);

  const std::string escaped = escape_binary(all_bytes);
  for (const char special : {'#', '$', '*'}) EXPECT_EQ(escaped.find(special), std::string::npos);
  EXPECT_EQ(unescape_binary(escaped), all_bytes);
  // A trailing '}' announces an escaped byte that never comes.
  EXPECT_EQ(unescape_binary("ab}"), std::nullopt);

  EXPECT_EQ(parse_hex32("8000ec"), 0x8000ecU);
  EXPECT_EQ(parse_hex32("FFFFFFFF"), 0xFFFFFFFFU);
  // 100000000 is 2^32, one more than fits.
  for (const char *bad : {"", "100000000", "12x", "-1"}) EXPECT_EQ(parse_hex32(bad), std::nullopt);
  EXPECT_EQ(hex_le32(0x12345678), "78563412");
  EXPECT_EQ(parse_hex_le32("78563412"), 0x12345678U);
  EXPECT_EQ(parse_hex_le32("785634"), std::nullopt);
}

}  // namespace
}  // namespace vboard::gdb
