// The framing of GDB's remote serial protocol: packets `$payload#cs` with a two-digit hex
// checksum (the sum of the payload's bytes modulo 256), the acknowledgements '+' and '-',
// and the interrupt byte 0x03 that a client sends while the target runs; and the encodings
// that payloads use (hex bytes, binary data with '}' escapes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vboard::gdb {

// Turns the bytes a client sends, one at a time, into the protocol's events. Bytes outside a
// packet other than '+', '-' and 0x03 are line noise and ignored; a '$' inside a packet
// starts a new one (the first was cut off).
class PacketReader {
 public:
  enum class Event {
    None,         // nothing complete yet
    Packet,       // payload() holds a packet whose checksum matched
    BadChecksum,  // a complete packet whose checksum did not match (or was not hex)
    Oversized,    // a packet grew past the limit; its bytes up to here are dropped
    Ack,          // '+'
    Nack,         // '-': the client asks for the last reply again
    Interrupt,    // 0x03 outside a packet: Ctrl-C
  };

  explicit PacketReader(size_t max_payload) : max_payload_(max_payload) {}
  Event feed(char byte);
  const std::string &payload() const { return payload_; }

 private:
  enum class State { Idle, Payload, Checksum1, Checksum2 };
  size_t max_payload_;
  State state_ = State::Idle;
  std::string payload_;
  uint8_t sum_ = 0;
  char checksum_high_ = 0;
};

// "$payload#cs"
std::string frame_packet(std::string_view payload);

// Two lower-case hex digits per byte, and back (nullopt on an odd length or a non-hex digit).
std::string to_hex(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view hex);

// Binary data in a payload: '#', '$', '}' and '*' travel as '}' and the byte XOR 0x20.
std::string escape_binary(std::string_view bytes);
std::optional<std::string> unescape_binary(std::string_view data);  // nullopt: a '}' at the end

// A hex number of up to 8 digits, nothing else (nullopt for empty text or any other byte).
std::optional<uint32_t> parse_hex32(std::string_view text);

// A 32-bit value as the target's bytes in hex (little-endian: 0x12345678 -> "78563412").
std::string hex_le32(uint32_t value);
std::optional<uint32_t> parse_hex_le32(std::string_view text);  // exactly 8 digits

}  // namespace vboard::gdb
