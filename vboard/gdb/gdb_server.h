// The TCP side of `vboard gdb`: listens on 127.0.0.1 only, serves one client at a time (a
// second one gets "E.another debugger is attached..." as the reply to its first packet and
// is closed, the first is served on), frames the
// session's replies, acknowledges packets until the client asks for no-ack mode, and reads
// the socket between the slices of a run, for Ctrl-C.
//
// Whatever a client sends gets the protocol's answer or a closed connection: a bad checksum
// gets '-' (in no-ack mode, where nothing can ask for it again, the connection is closed),
// an unknown packet the empty reply; a packet longer than the session takes, a client that
// stops reading, or one that sends more than a few packets while the board runs (where only
// an interrupt is due) closes the connection; line noise between packets is ignored.
// When a client detaches or goes away, the server waits for the next one, with the board as
// the last left it.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>

#include "gdb_session.h"
#include "rsp_packet.h"

namespace vboard::gdb {

class GdbServer : private SessionLink {
 public:
  GdbServer(GdbSession &session, std::ostream &log);
  ~GdbServer() override;
  GdbServer(const GdbServer &) = delete;
  GdbServer &operator=(const GdbServer &) = delete;

  // Binds 127.0.0.1:port (0: a free port) and listens. False, with the reason, when it cannot.
  bool listen(uint16_t port, std::string *error);
  uint16_t port() const { return port_; }
  // Serves clients one after the other until one ends the server (k or vKill).
  void serve();

 private:
  enum class Outcome { KeepClient, CloseClient, EndServer };

  void accept_client();
  void refuse_extra_client();
  bool serve_client();  // reads and answers; false: the server is to end
  Outcome read_client();
  Outcome on_event(PacketReader::Event event);
  Outcome on_packet(const std::string &payload);
  void close_client(const char *why);
  bool take_while_running(const char *bytes, size_t n);
  Outcome no_ack_bad_checksum();
  bool send_raw(const std::string &bytes);
  bool send_packet(const std::string &payload);
  // SessionLink
  bool interrupt_requested() override;
  void console_output(std::string_view text) override;

  GdbSession &session_;
  std::ostream &log_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  int client_fd_ = -1;
  PacketReader reader_{GdbSession::kPacketSize};
  bool acknowledging_ = true;
  std::string last_frame_;  // for a client's '-'
  int retransmissions_ = 0;
  bool interrupted_ = false;         // Ctrl-C while running
  bool client_lost_ = false;         // the client went away or broke the protocol
  std::deque<std::string> pending_;  // packets that came while the board ran (a few)
  std::string inbox_;                // the bytes of the last read from the client
  size_t inbox_at_ = 0;              // the next of them for the reader
};

}  // namespace vboard::gdb
