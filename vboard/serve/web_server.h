// The HTTP and WebSocket side of `vboard serve`, on civetweb: GET of the page's embedded
// files (page_assets.h) and nothing else (no document root: no file of the machine is
// reachable), and the socket /ws. civetweb's threads only queue what arrives (a page
// connected, a message, a page gone) for the board's thread to take; that thread alone
// writes to the sockets, through send() and broadcast().
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct mg_connection;
struct mg_context;

namespace vboard::serve {

using PageId = int;

struct PageEvent {
  // Refused: a frame that is no message (binary, fragmented) or messages dropped because
  // too many were waiting; `text` says which, for the error reply.
  enum class Kind : uint8_t { Opened, Message, Refused, Closed };
  Kind kind = Kind::Message;
  PageId page = 0;
  std::string text;  // Message: the text frame as it came
};

class WebServer {
 public:
  // Messages waiting beyond this are dropped; the page is told how many.
  static constexpr size_t kMaxQueued = 256;
  // A frame longer than this closes the socket (protocol.h takes kMaxMessageBytes; longer
  // ones up to here get an error reply).
  static constexpr size_t kMaxFrameBytes = 1 << 20;

  WebServer() = default;
  ~WebServer();
  WebServer(const WebServer &) = delete;
  WebServer &operator=(const WebServer &) = delete;

  // Listens on host:port (port 0: a free one); false with *error.
  bool start(const std::string &host, uint16_t port, std::string *error);
  void stop();  // closes every socket and waits for civetweb's threads
  uint16_t port() const { return port_; }

  std::vector<PageEvent> take_events();
  void send(PageId page, const std::string &text);
  void broadcast(const std::string &text);
  size_t pages() const;

 private:
  static int serve_asset(mg_connection *conn, void *self);
  static int on_connect(const mg_connection *conn, void *self);
  static void on_ready(mg_connection *conn, void *self);
  static int on_data(mg_connection *conn, int bits, char *data, size_t length, void *self);
  static void on_close(const mg_connection *conn, void *self);
  void write_locked(mg_connection *conn, const std::string &text);

  mg_context *context_ = nullptr;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;  // guards everything below
  std::map<PageId, mg_connection *> open_;
  std::map<const mg_connection *, PageId> ids_;
  std::vector<PageEvent> events_;
  std::map<PageId, size_t> dropped_;
  size_t queued_messages_ = 0;
  PageId next_id_ = 1;
};

}  // namespace vboard::serve
