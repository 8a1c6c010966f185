// The remote protocol's session on any bytes: the input is what a client sends, framed by
// the server's packet reader (noise, broken and oversized packets included), each packet
// answered by a GdbSession on a board with a small test image; while a continue runs, the
// session polls for an interrupt, and the next input bytes are what the client sent
// meanwhile (0x03 among them interrupts it). Beyond "no crash": every reply fits the packet
// size the session announces, a resume always ends in a stop reply that '?' repeats, and
// console text is printable.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "board.h"
#include "elf_image.h"
#include "fuzz_checks.h"
#include "gdb_session.h"
#include "rsp_packet.h"

namespace vboard::fuzz {
namespace {

using gdb::GdbSession;
using gdb::PacketReader;

// A continue polls this between slices of 10 ms of virtual time: the input's next byte is
// the client's, and a run ends by the second poll whatever it holds (a run without a
// breakpoint would otherwise go on for ever).
class InputLink : public gdb::SessionLink {
 public:
  InputLink(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool interrupt_requested() override {
    if (++polls_ >= kMaxPolls) return true;
    return at_ < size_ && data_[at_++] == 0x03;
  }
  void console_output(std::string_view text) override {
    // Console text goes out in 'O' packets; what it says is printable but for line ends.
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      check(c == '\n' || (b >= 0x20 && b != 0x7F), "console text with a control character");
    }
  }
  bool more() const { return at_ < size_; }
  char next() { return static_cast<char>(data_[at_++]); }
  void new_packet() { polls_ = 0; }

 private:
  static constexpr int kMaxPolls = 2;
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  int polls_ = 0;
};

struct Target {
  Target() {
    std::string error;
    auto elf = ElfImage::load(FUZZ_DEBUGGER_ELF, &error);
    if (!elf) fail("cannot load " FUZZ_DEBUGGER_ELF ": " + error);
    image = std::make_unique<ElfImage>(std::move(*elf));
  }
  std::unique_ptr<ElfImage> image;
  Board board;
};

bool resumes(const std::string &packet) {
  return !packet.empty() && (packet[0] == 'c' || packet[0] == 'C' || packet[0] == 's' ||
                             packet[0] == 'S' || packet.rfind("vCont;", 0) == 0);
}

}  // namespace
}  // namespace vboard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace vboard::fuzz;
  static Target target;  // one engine for every input; the image and power-on anew each time
  std::string error;
  check(target.board.load(*target.image, &error), "the test image does not load: " + error);
  GdbSession session(target.board);
  session.begin_client();
  InputLink link(data, size);
  PacketReader reader(GdbSession::kPacketSize);
  for (int packets = 0; link.more() && packets < 64;) {
    if (reader.feed(link.next()) != PacketReader::Event::Packet) continue;
    ++packets;
    const std::string packet = reader.payload();
    link.new_packet();
    const GdbSession::Reply reply = session.handle(packet, link);
    if (reply.payload) {
      check(reply.payload->size() <= GdbSession::kPacketSize,
            "a reply longer than the packet size");
    }
    if (resumes(packet) && reply.payload && *reply.payload != "E01" && !reply.payload->empty()) {
      check((*reply.payload)[0] == 'T',
            "a resume that ends without a stop reply: " + *reply.payload);
      check(session.handle("?", link).payload == reply.payload, "'?' does not repeat the stop");
    }
    if (reply.after == GdbSession::After::EndServer) break;
    if (reply.after == GdbSession::After::CloseClient) {
      session.end_client();
      session.begin_client();
    }
  }
  session.end_client();
  return 0;
}
