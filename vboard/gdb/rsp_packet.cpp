/*
 * Translates between the byte stream of a remote-protocol connection and the payloads the session
 * handles. PacketReader::feed walks through Idle, Payload and the two checksum states one byte at
 * a time, keeping its state between calls, and reports an event when something is complete;
 * frame_packet builds the opposite direction. The stateless helpers convert payload contents, with
 * hex_value and kHexDigits shared by the framing and the hex forms. Decoders return nullopt for
 * malformed text, so a partial result is never handed back.
 */
#include "rsp_packet.h"

namespace vboard::gdb {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

PacketReader::Event PacketReader::feed(char byte) {
  switch (state_) {
    case State::Idle:
      if (byte == '$') {
        payload_.clear();
        sum_ = 0;
        state_ = State::Payload;
        return Event::None;
      }
      if (byte == '+') return Event::Ack;
      if (byte == '-') return Event::Nack;
      if (byte == '\x03') return Event::Interrupt;
      return Event::None;
    case State::Payload:
      // '#' is tested before the size limit, so a payload of exactly max_payload_ bytes still
      // closes; one byte more gives Oversized.
      if (byte == '#') {
        state_ = State::Checksum1;
      } else if (byte == '$') {
        payload_.clear();
        sum_ = 0;
      } else if (payload_.size() >= max_payload_) {
        state_ = State::Idle;
        payload_.clear();
        return Event::Oversized;
      } else {
        payload_ += byte;
        sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(byte));
      }
      return Event::None;
    case State::Checksum1:
      checksum_high_ = byte;
      state_ = State::Checksum2;
      return Event::None;
    case State::Checksum2: {
      state_ = State::Idle;
      const int high = hex_value(checksum_high_);
      const int low = hex_value(byte);
      // The payload is kept until the next '$', so the caller can read it after this event. For
      // "OK" the sum is 0x4F + 0x4B = 0x9A, so the digits must be 9a, in either case.
      if (high < 0 || low < 0 || high * 16 + low != sum_) return Event::BadChecksum;
      return Event::Packet;
    }
  }
  return Event::None;
}

std::string frame_packet(std::string_view payload) {
  uint8_t sum = 0;
  for (const char c : payload) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  std::string framed;
  framed.reserve(payload.size() + 4);
  framed += '$';
  framed += payload;
  framed += '#';
  framed += kHexDigits[sum >> 4];
  framed += kHexDigits[sum & 0xF];
  return framed;
}

std::string to_hex(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    hex += kHexDigits[b >> 4];
    hex += kHexDigits[b & 0xF];
  }
  return hex;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]);
    const int low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::string escape_binary(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      out += '}';
      // XOR with 0x20 moves the byte out of the reserved set: '}' (0x7D) becomes ']' (0x5D) and
      // '#' (0x23) becomes 0x03.
      out += static_cast<char>(c ^ 0x20);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescape_binary(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '}') {
      out += data[i];
      continue;
    }
    if (++i == data.size()) return std::nullopt;
    out += static_cast<char>(data[i] ^ 0x20);
  }
  return out;
}

std::optional<uint32_t> parse_hex32(std::string_view text) {
  // Eight digits fill 32 bits, so the limit keeps the shift below from losing high digits.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    const int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

std::string hex_le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  return to_hex(bytes);
}

std::optional<uint32_t> parse_hex_le32(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  const auto bytes = from_hex(text);
  if (!bytes) return std::nullopt;
  uint32_t value = 0;
  // Starts at the last byte, the most significant one; the uint8_t cast keeps a byte of 0x80 or
  // more from sign-extending over the bytes already gathered.
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>((*bytes)[static_cast<size_t>(i)]);
  return value;
}

}  // namespace vboard::gdb
