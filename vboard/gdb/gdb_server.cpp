#include "gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "message_text.h"

namespace vboard::gdb {
namespace {

constexpr int kMaxRetransmissions = 8;
constexpr int kSendTimeoutSeconds = 10;
constexpr int kReadRounds = 16;  // reads in a row before the server turns to other work
// A running target takes an interrupt; packets that arrive meanwhile wait for its stop, up to
// this many: a client that sends more is broken and is closed.
constexpr size_t kMaxPendingPackets = 16;
// A second client gets this as the reply to its first packet (gdb prints it), sent within
// kRefusalWaitMs whether or not that packet has come by then.
constexpr char kRefusal[] = "E.another debugger is attached to this board (one client at a time)";
constexpr int kRefusalWaitMs = 500;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && p.revents != 0;
}

}  // namespace

GdbServer::GdbServer(GdbSession &session, std::ostream &log) : session_(session), log_(log) {}

GdbServer::~GdbServer() {
  if (client_fd_ >= 0) close(client_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool GdbServer::listen(uint16_t port, std::string *error) {
  const auto fail = [&](const std::string &what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    return false;
  };
  // Non-blocking: a poll result that a long run made stale must not make accept() wait.
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return fail("cannot make a socket");
  const int yes = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  if (::listen(listen_fd_, 4) != 0) return fail("cannot listen");
  socklen_t size = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &size);
  port_ = ntohs(address.sin_port);
  return true;
}

void GdbServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {client_fd_, POLLIN, 0}};
    const nfds_t count = client_fd_ >= 0 ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      log_ << "vboard gdb: poll failed: " << std::strerror(errno) << '\n';
      return;
    }
    // The client first: one that has just left makes room for the newcomer.
    if (count == 2 && fds[1].revents != 0 && !serve_client()) return;
    if ((fds[0].revents & POLLIN) != 0) {
      // What the client sent last (its goodbye, perhaps) is read before a newcomer is judged.
      for (int round = 0; round < kReadRounds && client_fd_ >= 0 && readable(client_fd_); ++round) {
        if (!serve_client()) return;
      }
      if (client_fd_ < 0) {
        accept_client();
      } else {
        refuse_extra_client();
      }
    }
  }
}

bool GdbServer::serve_client() {
  const Outcome outcome = read_client();
  if (outcome == Outcome::EndServer) {
    close_client("the debugger ended the server");
    return false;
  }
  if (outcome == Outcome::CloseClient) close_client(nullptr);
  return true;
}

void GdbServer::accept_client() {
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  const int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // A client that stops reading does not hold the board: a reply that cannot go out within
  // the time-out closes the connection.
  timeval timeout{kSendTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  client_fd_ = fd;
  reader_ = PacketReader(GdbSession::kPacketSize);
  acknowledging_ = true;
  last_frame_.clear();
  retransmissions_ = 0;
  client_lost_ = false;
  pending_.clear();
  inbox_.clear();
  inbox_at_ = 0;
  session_.begin_client();
  log_ << "vboard gdb: debugger connected\n" << std::flush;
}

// The newcomer's first packet (gdb's qSupported) is read before the refusal goes out as its
// reply, and the connection is closed only after the write side: a close with unread bytes
// would reset the connection, and the client would see that instead of the reason.
void GdbServer::refuse_extra_client() {
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  PacketReader first(GdbSession::kPacketSize);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRefusalWaitMs);
  for (bool done = false; !done;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !done; ++i) {
      const PacketReader::Event e = first.feed(buffer[i]);
      done = e == PacketReader::Event::Packet || e == PacketReader::Event::BadChecksum ||
             e == PacketReader::Event::Oversized;
    }
  }
  const std::string reply = "+" + frame_packet(kRefusal);
  send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(fd, SHUT_WR);
  // What else the client sends before it sees the end is read, so that the close is clean.
  char drain[512];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 50) > 0 && recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }
  close(fd);
  log_ << "vboard gdb: refused a second debugger (one client at a time)\n" << std::flush;
}

void GdbServer::close_client(const char *why) {
  if (client_fd_ < 0) return;
  session_.end_client();
  close(client_fd_);
  client_fd_ = -1;
  log_ << "vboard gdb: " << (why != nullptr ? why : "the debugger left") << '\n' << std::flush;
}

// The bytes received wait in the inbox until they are fed to the reader, one at a time: a run
// that a packet starts reads on from there (an interrupt right behind the packet included).
GdbServer::Outcome GdbServer::read_client() {
  char buffer[4096];
  const ssize_t n = recv(client_fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Outcome::KeepClient;
    return Outcome::CloseClient;
  }
  inbox_.assign(buffer, static_cast<size_t>(n));
  inbox_at_ = 0;
  while (inbox_at_ < inbox_.size()) {
    const Outcome outcome = on_event(reader_.feed(inbox_[inbox_at_++]));
    if (outcome != Outcome::KeepClient) return outcome;
    // Packets that arrived while the board ran are answered now, in order.
    while (!pending_.empty()) {
      const std::string payload = std::move(pending_.front());
      pending_.pop_front();
      const Outcome queued = on_packet(payload);
      if (queued != Outcome::KeepClient) return queued;
    }
  }
  return Outcome::KeepClient;
}

GdbServer::Outcome GdbServer::on_event(PacketReader::Event event) {
  using Event = PacketReader::Event;
  switch (event) {
    case Event::None:
    case Event::Interrupt:  // the board is halted already
      return Outcome::KeepClient;
    case Event::Ack:
      retransmissions_ = 0;
      return Outcome::KeepClient;
    case Event::Nack:
      if (last_frame_.empty()) return Outcome::KeepClient;
      if (++retransmissions_ > kMaxRetransmissions) {
        log_ << "vboard gdb: the debugger keeps rejecting a reply\n";
        return Outcome::CloseClient;
      }
      return send_raw(last_frame_) ? Outcome::KeepClient : Outcome::CloseClient;
    case Event::BadChecksum:
      log_ << "vboard gdb: packet with a bad checksum\n";
      if (!acknowledging_) return no_ack_bad_checksum();
      return send_raw("-") ? Outcome::KeepClient : Outcome::CloseClient;
    case Event::Oversized:
      log_ << "vboard gdb: packet longer than " << GdbSession::kPacketSize << " bytes\n";
      return Outcome::CloseClient;
    case Event::Packet:
      if (acknowledging_ && !send_raw("+")) return Outcome::CloseClient;
      return on_packet(reader_.payload());
  }
  return Outcome::KeepClient;
}

GdbServer::Outcome GdbServer::on_packet(const std::string &payload) {
  interrupted_ = false;
  const GdbSession::Reply reply = session_.handle(payload, *this);
  if (client_lost_) return Outcome::CloseClient;
  if (reply.payload && !send_packet(*reply.payload)) return Outcome::CloseClient;
  switch (reply.after) {
    case GdbSession::After::Stay:
      return Outcome::KeepClient;
    case GdbSession::After::StartNoAck:
      acknowledging_ = false;
      return Outcome::KeepClient;
    case GdbSession::After::CloseClient:
      return Outcome::CloseClient;
    case GdbSession::After::EndServer:
      return Outcome::EndServer;
  }
  return Outcome::KeepClient;
}

// Without acknowledgements the client would wait for ever for the reply to a packet that got
// lost this way: the connection is closed instead.
GdbServer::Outcome GdbServer::no_ack_bad_checksum() {
  log_ << "vboard gdb: a bad checksum in no-ack mode cannot be answered; closing\n";
  client_lost_ = true;
  return Outcome::CloseClient;
}

bool GdbServer::send_raw(const std::string &bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(client_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      client_lost_ = true;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool GdbServer::send_packet(const std::string &payload) {
  last_frame_ = frame_packet(payload);
  return send_raw(last_frame_);
}

// Between slices of a run: take what the client sent (what is left in the inbox first, then
// the socket, without waiting), and refuse newcomers while it stays.
bool GdbServer::interrupt_requested() {
  if (!take_while_running(inbox_.data() + inbox_at_, inbox_.size() - inbox_at_)) return true;
  inbox_at_ = inbox_.size();
  for (int round = 0; round < kReadRounds; ++round) {
    pollfd fds[2] = {{client_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    if (poll(fds, 2, 0) <= 0) return interrupted_ || client_lost_;
    if (fds[0].revents == 0) {
      if ((fds[1].revents & POLLIN) != 0) refuse_extra_client();
      return interrupted_ || client_lost_;
    }
    char buffer[4096];
    const ssize_t n = recv(client_fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      client_lost_ = true;
      return true;
    }
    if (!take_while_running(buffer, static_cast<size_t>(n))) return true;
  }
  return interrupted_ || client_lost_;  // a client that keeps sending: the run goes on meanwhile
}

// Bytes that came while the target runs: an interrupt stops it; packets wait for the stop
// reply (a bounded few). False: the client is lost.
bool GdbServer::take_while_running(const char *bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    using Event = PacketReader::Event;
    switch (reader_.feed(bytes[i])) {
      case Event::Interrupt:
        interrupted_ = true;
        break;
      case Event::Packet:
        if (pending_.size() >= kMaxPendingPackets) {
          log_ << "vboard gdb: the debugger sends packet after packet while the board runs; "
                  "closing\n";
          client_lost_ = true;
          return false;
        }
        if (acknowledging_ && !send_raw("+")) return false;
        pending_.push_back(reader_.payload());
        break;
      case Event::BadChecksum:
        if (!acknowledging_) {
          no_ack_bad_checksum();
          return false;
        }
        if (!send_raw("-")) return false;
        break;
      case Event::Oversized:
        client_lost_ = true;
        return false;
      case Event::None:
      case Event::Ack:
      case Event::Nack:
        break;
    }
  }
  return true;
}

void GdbServer::console_output(std::string_view text) {
  // 'O' packets carry at most half a packet of text each.
  for (size_t at = 0; at < text.size() && !client_lost_; at += GdbSession::kPacketSize / 4) {
    send_packet("O" + to_hex(text.substr(at, GdbSession::kPacketSize / 4)));
  }
}

}  // namespace vboard::gdb
