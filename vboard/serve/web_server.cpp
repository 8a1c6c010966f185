/*
 * Serves the embedded page over HTTP and carries text messages between its sockets and the board's
 * thread. Civetweb calls the static handlers on its own threads, with the server object as their
 * user pointer; they turn socket activity into events under mutex_, and take_events() hands the
 * whole batch over. A socket is known by a page number, with open_ and ids_ mapping the two ways,
 * so both maps change together. Replies go back through send() and broadcast() under the same
 * mutex, which keeps a connection from being forgotten in the middle of a write.
 */
#include "web_server.h"

#include <civetweb.h>

#include <cstring>
#include <string_view>

#include "page_assets.h"
#include "protocol.h"

namespace vboard::serve {
namespace {

const char *content_type(std::string_view path) {
  if (path.size() >= 3 && path.substr(path.size() - 3) == ".js") {
    return "text/javascript; charset=utf-8";
  }
  // Any other path is labelled HTML, and nosniff tells the browser to keep to the label, so an
  // asset of a new kind needs its own branch here.
  if (path.size() >= 4 && path.substr(path.size() - 4) == ".css") return "text/css; charset=utf-8";
  return "text/html; charset=utf-8";
}

// The page and its socket come from this server alone; nothing else may run in it.
constexpr const char *kSecurityHeaders =
    "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-store\r\n";

// A socket from a page of another site (a browser sends its Origin) is refused: only the
// page this server served may drive the board.
bool same_origin(const mg_connection *conn) {
  const char *origin = mg_get_header(conn, "Origin");
  if (origin == nullptr) return true;  // not a browser page: a local tool
  const char *host = mg_get_header(conn, "Host");
  return host != nullptr && std::string(origin) == std::string("http://") + host;
}

}  // namespace

WebServer::~WebServer() {
  stop();
}

bool WebServer::start(const std::string &host, uint16_t port, std::string *error) {
  mg_init_library(0);
  const std::string ports = host + ":" + std::to_string(port);
  // Names and values alternate and a null pointer ends the list. An open WebSocket occupies one of
  // the eight worker threads for as long as it lasts, so sockets and page requests share that
  // number. The timeouts are one hour for a socket and ten seconds for a request.
  const char *options[] = {"listening_ports",
                           ports.c_str(),
                           "num_threads",
                           "8",
                           "enable_directory_listing",
                           "no",
                           "websocket_timeout_ms",
                           "3600000",
                           "request_timeout_ms",
                           "10000",
                           nullptr};
  mg_callbacks callbacks{};
  context_ = mg_start(&callbacks, this, options);
  if (context_ == nullptr) {
    *error = "cannot listen on " + ports;
    return false;
  }
  mg_server_port found{};
  if (mg_get_server_ports(context_, 1, &found) < 1) {
    stop();
    *error = "no listening port on " + ports;
    return false;
  }
  // Read back from civetweb because a requested port 0 is replaced by the one the system picked.
  port_ = static_cast<uint16_t>(found.port);
  mg_set_request_handler(context_, "/", serve_asset, this);
  mg_set_websocket_handler(context_, "/ws", on_connect, on_ready, on_data, on_close, this);
  return true;
}

void WebServer::stop() {
  if (context_ == nullptr) return;
  // mutex_ must not be held here: mg_stop waits for the worker threads, and their on_close calls
  // need that mutex to finish.
  mg_stop(context_);
  context_ = nullptr;
  mg_exit_library();
}

int WebServer::serve_asset(mg_connection *conn, void * /*self*/) {
  const mg_request_info *request = mg_get_request_info(conn);
  const std::string_view method = request->request_method;
  if (method != "GET" && method != "HEAD") {
    mg_send_http_error(conn, 405, "%s", "only GET");
    return 405;
  }
  std::string_view path = request->local_uri != nullptr ? request->local_uri : "";
  if (path == "/") path = "/index.html";
  // The path is only compared with the embedded names and never turned into a file name, so an
  // unknown one ends in the 404 below.
  for (const PageAsset &asset : page_assets()) {
    if (asset.path != path) continue;
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%s"
              "Connection: close\r\n\r\n",
              content_type(path), asset.body.size(), kSecurityHeaders);
    // HEAD gets the same headers, Content-Length included, without the body.
    if (method == "GET") mg_write(conn, asset.body.data(), asset.body.size());
    return 200;
  }
  mg_send_http_error(conn, 404, "%s", "not found");
  return 404;
}

int WebServer::on_connect(const mg_connection *conn, void * /*self*/) {
  return same_origin(conn) ? 0 : 1;  // non-zero refuses the socket
}

void WebServer::on_ready(mg_connection *conn, void *self) {
  auto *server = static_cast<WebServer *>(self);
  const std::lock_guard<std::mutex> lock(server->mutex_);
  // Numbers are not reused while the server object lives, so a late reply to a closed page finds
  // nothing in open_ and cannot reach a newer one.
  const PageId id = server->next_id_++;
  server->open_[id] = conn;
  server->ids_[conn] = id;
  server->events_.push_back({PageEvent::Kind::Opened, id, {}});
}

int WebServer::on_data(mg_connection *conn, int bits, char *data, size_t length, void *self) {
  auto *server = static_cast<WebServer *>(self);
  // The low four bits are the frame's opcode and the top bit marks its last fragment: 0x81 is a
  // whole text frame, 0x01 the first piece of a split one. Returning 0 from this handler closes
  // the socket, 1 keeps it open.
  const int opcode = bits & 0x0f;
  const bool final_frame = (bits & 0x80) != 0;
  if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
  if (opcode == MG_WEBSOCKET_OPCODE_PING || opcode == MG_WEBSOCKET_OPCODE_PONG) return 1;
  const std::lock_guard<std::mutex> lock(server->mutex_);
  const auto id = server->ids_.find(conn);
  if (id == server->ids_.end()) return 0;
  if (length > kMaxFrameBytes) return 0;
  // Only frames count towards the limit; Opened and Closed are queued regardless, so the board's
  // thread does not miss a page coming or going. With 300 frames between two takes, 256 are queued
  // and 44 are counted as dropped.
  if (server->queued_messages_ >= kMaxQueued) {
    ++server->dropped_[id->second];
    return 1;
  }
  ++server->queued_messages_;
  if (opcode != MG_WEBSOCKET_OPCODE_TEXT || !final_frame) {
    server->events_.push_back(
        {PageEvent::Kind::Refused, id->second, "only whole text frames are taken"});
  } else {
    server->events_.push_back({PageEvent::Kind::Message, id->second, std::string(data, length)});
  }
  return 1;
}

void WebServer::on_close(const mg_connection *conn, void *self) {
  auto *server = static_cast<WebServer *>(self);
  const std::lock_guard<std::mutex> lock(server->mutex_);
  const auto id = server->ids_.find(conn);
  if (id == server->ids_.end()) return;
  server->open_.erase(id->second);
  // Forgetting the count keeps take_events() from reporting drops for a page after its Closed
  // event.
  server->dropped_.erase(id->second);
  server->events_.push_back({PageEvent::Kind::Closed, id->second, {}});
  server->ids_.erase(id);
}

void WebServer::write_locked(mg_connection *conn, const std::string &text) {
  // Callers already hold mutex_, so the order is mutex_ first, then the connection's lock. The
  // latter keeps this frame from mixing with what a civetweb thread writes to the same socket.
  mg_lock_connection(conn);
  mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
  mg_unlock_connection(conn);
}

std::vector<PageEvent> WebServer::take_events() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PageEvent> taken;
  taken.swap(events_);
  // Drops are summed into one event per page, placed after the queued ones. Clearing the counts
  // and queued_messages_ under the same lock as the swap keeps them in step with the emptied
  // queue.
  for (const auto &[page, count] : dropped_) {
    taken.push_back(
        {PageEvent::Kind::Refused, page, "busy: " + std::to_string(count) + " messages dropped"});
  }
  dropped_.clear();
  queued_messages_ = 0;
  return taken;
}

void WebServer::send(PageId page, const std::string &text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = open_.find(page);
  if (it != open_.end()) write_locked(it->second, text);
}

void WebServer::broadcast(const std::string &text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &[id, conn] : open_) write_locked(conn, text);
}

size_t WebServer::pages() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return open_.size();
}

}  // namespace vboard::serve
