// `vboard serve`'s server in-process on the real image, driven over real sockets with
// civetweb's client: hostile messages get error replies and leave the board as it was, a
// second page only watches, the register panel shows each register's fields by name, a page
// of another origin gets no socket, and only the page's own files are served.
#include <civetweb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "board_driver.h"
#include "serve_loop.h"
#include "web_server.h"

namespace vboard::serve {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One page's socket: every message the server sent, in order.
class Page {
 public:
  Page(uint16_t port, const char *origin = nullptr) {
    char error[256] = "";
    conn_ = mg_connect_websocket_client("127.0.0.1", port, 0, error, sizeof error, "/ws", origin,
                                        on_data, on_close, this);
    connect_error_ = error;
  }
  ~Page() { close(); }
  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;

  bool connected() const { return conn_ != nullptr; }
  const std::string &connect_error() const { return connect_error_; }
  void close() {
    if (conn_ != nullptr) mg_close_connection(conn_);
    conn_ = nullptr;
  }
  void send(const std::string &text, int opcode = MG_WEBSOCKET_OPCODE_TEXT) {
    mg_websocket_client_write(conn_, opcode, text.data(), text.size());
  }
  // The next message that is not a snapshot (a reply, hello, role), in order.
  std::optional<json> next_reply(std::chrono::milliseconds wait = 5s) {
    return next([](const json &m) { return m.at("type") != "snapshot"; }, wait);
  }
  std::optional<json> next_snapshot(std::chrono::milliseconds wait = 5s) {
    return next([](const json &m) { return m.at("type") == "snapshot"; }, wait);
  }
  // The newest snapshot received so far; the older ones and the replies are dropped.
  std::optional<json> latest_snapshot() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::optional<json> last;
    for (json &m : queue_) {
      if (m.at("type") == "snapshot") last = std::move(m);
    }
    queue_.clear();
    return last;
  }
  bool closed() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, 5s, [this] { return closed_; });
  }

 private:
  template <typename Predicate>
  std::optional<json> next(Predicate wanted, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      while (!queue_.empty()) {
        json m = std::move(queue_.front());
        queue_.pop_front();
        if (wanted(m)) return m;
      }
      if (cv_.wait_until(lock, until) == std::cv_status::timeout && queue_.empty()) {
        return std::nullopt;
      }
    }
  }
  static int on_data(mg_connection * /*conn*/, int bits, char *data, size_t length, void *self) {
    auto *page = static_cast<Page *>(self);
    if ((bits & 0x0f) != MG_WEBSOCKET_OPCODE_TEXT) return 1;
    const std::lock_guard<std::mutex> lock(page->mutex_);
    page->queue_.push_back(json::parse(std::string(data, length)));
    page->cv_.notify_all();
    return 1;
  }
  static void on_close(const mg_connection * /*conn*/, void *self) {
    auto *page = static_cast<Page *>(self);
    const std::lock_guard<std::mutex> lock(page->mutex_);
    page->closed_ = true;
    page->cv_.notify_all();
  }

  mg_connection *conn_ = nullptr;
  std::string connect_error_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<json> queue_;
  bool closed_ = false;
};

class ServeSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    ServeOptions options;
    options.board.firmware = VBOARD_FIRMWARE_ELF;
    options.board.boot = kTicksPerSecond;  // so that a run-to 0.5 s lies in the past
    std::string error;
    driver_ = BoardDriver::open(options, &error);
    ASSERT_TRUE(driver_) << error;
    ASSERT_TRUE(server_.start("127.0.0.1", 0, &error)) << error;
    loop_ = std::make_unique<ServeLoop>(*driver_, server_);
    thread_ = std::thread([this] { loop_->run(stop_); });
  }
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    server_.stop();
  }
  // The fields of a snapshot that a command could change.
  static json board_state(const json &s) {
    return {s["time"]["virtual_s"], s["time"]["paused"], s["time"]["speed"], s["time"]["skip"],
            s["time"]["run_to_s"],  s["inputs"],         s["watches"],       s["registers"]};
  }

  std::unique_ptr<BoardDriver> driver_;
  WebServer server_;
  std::unique_ptr<ServeLoop> loop_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ServeSocket, HostileMessagesGetErrorsAndLeaveTheBoardAsItWas) {
  Page page(server_.port());
  ASSERT_TRUE(page.connected()) << page.connect_error();
  const auto hello = page.next_reply();
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["type"], "hello");
  EXPECT_EQ((*hello)["controller"], true);
  page.send(R"({"type":"pause","id":1})");
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "ok");
  const auto before = page.next_snapshot();
  ASSERT_TRUE(before);

  const std::string hostile[] = {
      "",
      "not json",
      "{\"type\":\"resume\"",
      "[{\"type\":\"resume\"}]",
      "{\"type\":\"resume\",\"then\":\"speed\"}",
      "{\"type\":\"speed\",\"value\":\"1000000x\"}",
      "{\"type\":\"run_to\",\"seconds\":0.5}",        // in the board's past
      "{\"type\":\"run_to\",\"seconds\":100000000}",  // more than a year ahead
      "{\"type\":\"run_to\",\"seconds\":\"tomorrow\"}",
      "{\"type\":\"reset\",\"kind\":\"\"}",
      "{\"type\":\"adc\",\"channel\":1,\"counts\":-1}",
      "{\"type\":\"adc\",\"channel\":17,\"counts\":100}",
      "{\"type\":\"watch_add\",\"expr\":\"no_such_global\"}",
      "{\"type\":\"watch_add\",\"expr\":\"hrtc.\"}",
      "{\"type\":\"watch_add\",\"expr\":\"adc_val[99]\"}",
      "{\"type\":\"watch_remove\",\"expr\":\"H\"}",  // not watched
      "{\"type\":\"registers\",\"peripheral\":\"../../etc/passwd\"}",
      "{\"type\":\"registers\",\"peripheral\":\"USART9\"}",
      "{\"type\":\"skip\",\"on\":null}",
      std::string(4000, '{'),
      "{\"type\":\"resume\",\"pad\":\"" + std::string(size_t{64} * 1024, 'x') + "\"}",
  };
  for (const std::string &message : hostile) {
    page.send(message);
    const auto reply = page.next_reply();
    ASSERT_TRUE(reply) << message.substr(0, 80);
    EXPECT_EQ((*reply)["type"], "error") << message.substr(0, 80);
  }
  page.send("\x01\x02", MG_WEBSOCKET_OPCODE_BINARY);
  EXPECT_EQ(page.next_reply().value_or(json{})["type"], "error");

  std::this_thread::sleep_for(ServeLoop::kSnapshotEvery * 3);
  const auto after = page.latest_snapshot();
  ASSERT_TRUE(after);
  EXPECT_EQ(board_state(*after), board_state(*before));

  // A frame past the server's limit closes that socket, and the server serves on.
  page.send(std::string(WebServer::kMaxFrameBytes + 1, 'x'));
  EXPECT_TRUE(page.closed());
  Page next(server_.port());
  ASSERT_TRUE(next.connected()) << next.connect_error();
  EXPECT_EQ(next.next_reply().value_or(json{})["type"], "hello");
}

// A run-to runs as fast as it goes and pauses at its time, late by at most an instruction;
// pause stops a run-to on the way.
TEST_F(ServeSocket, RunToPausesAtItsTime) {
  Page page(server_.port());
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "hello");
  page.send(R"({"type":"run_to","seconds":30})");
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "ok");
  std::optional<json> s;
  do {
    s = page.next_snapshot(30s);
  } while (s && !(*s)["time"]["paused"].get<bool>());
  ASSERT_TRUE(s);
  EXPECT_GE((*s)["time"]["virtual_s"].get<double>(), 30.0);
  EXPECT_LT((*s)["time"]["virtual_s"].get<double>(), 30.001);
  EXPECT_TRUE((*s)["time"]["run_to_s"].is_null());

  page.send(R"({"type":"run_to","seconds":100000})");
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "ok");
  page.send(R"({"type":"pause"})");
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "ok");
  const auto held = page.next_snapshot();
  ASSERT_TRUE(held);
  EXPECT_TRUE((*held)["time"]["paused"].get<bool>());
  EXPECT_TRUE((*held)["time"]["run_to_s"].is_null());
  EXPECT_LT((*held)["time"]["virtual_s"].get<double>(), 100000.0);
}

TEST_F(ServeSocket, OnePageControlsTheOthersWatch) {
  auto first = std::make_unique<Page>(server_.port());
  ASSERT_EQ(first->next_reply().value_or(json{})["controller"], true);
  Page second(server_.port());
  ASSERT_EQ(second.next_reply().value_or(json{})["controller"], false);
  ASSERT_TRUE(second.next_snapshot());  // a watcher gets the snapshots too

  second.send(R"({"type":"pause","id":5})");
  const auto refused = second.next_reply();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["type"], "error");
  EXPECT_EQ((*refused)["id"], 5);
  second.send(R"({"type":"control"})");
  EXPECT_EQ(second.next_reply().value_or(json{})["type"], "error");

  first->send(R"({"type":"watch_add","expr":"day_of_year"})");
  EXPECT_EQ(first->next_reply().value_or(json{})["type"], "ok");
  const auto shown = first->next_snapshot();
  ASSERT_TRUE(shown);
  ASSERT_EQ((*shown)["watches"].size(), 1U);
  EXPECT_EQ((*shown)["watches"][0]["expr"], "day_of_year");

  first.reset();  // the controlling page goes away: control is free
  std::this_thread::sleep_for(200ms);
  second.send(R"({"type":"control","id":6})");
  const auto role = second.next_reply();
  ASSERT_TRUE(role);
  EXPECT_EQ((*role)["type"], "role");
  EXPECT_EQ((*role)["controller"], true);
  EXPECT_EQ(second.next_reply().value_or(json{})["type"], "ok");
}

TEST_F(ServeSocket, RegisterPanelShowsEachFieldByName) {
  Page page(server_.port());
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "hello");
  page.send(R"({"type":"registers","peripheral":"rcc"})");
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "ok");
  page.send(R"({"type":"run_to","seconds":5})");  // past the clock bring-up
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "ok");
  std::optional<json> s;
  do {
    s = page.next_snapshot(30s);
  } while (s && !(*s)["time"]["paused"].get<bool>());
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["registers"]["peripheral"], "RCC");
  const json &list = (*s)["registers"]["list"];
  const auto cr =
      std::find_if(list.begin(), list.end(), [](const json &r) { return r["name"] == "RCC.CR"; });
  ASSERT_NE(cr, list.end());
  std::map<std::string, uint32_t> fields;
  for (const json &f : (*cr)["fields"]) fields[f["name"]] = f["value"];
  // After bring-up the image runs from the PLL on the 8 MHz crystal.
  EXPECT_EQ(fields["HSEON"], 1U);
  EXPECT_EQ(fields["HSERDY"], 1U);
  EXPECT_EQ(fields["PLLON"], 1U);
  EXPECT_EQ(fields.count("HSITRIM"), 1U);
  const auto cfgr =
      std::find_if(list.begin(), list.end(), [](const json &r) { return r["name"] == "RCC.CFGR"; });
  ASSERT_NE(cfgr, list.end());
  fields.clear();
  for (const json &f : (*cfgr)["fields"]) fields[f["name"]] = f["value"];
  EXPECT_EQ(fields["SWS"], 2U);      // the PLL drives the system clock
  EXPECT_EQ(fields["PLLMULL"], 7U);  // times 9
  // Every field shown is its bits of the register value shown with it.
  for (const json &r : list) {
    SCOPED_TRACE(r["name"].get<std::string>());
    if (r["value"].is_null()) continue;
    const uint32_t value = r["value"];
    for (const json &f : r["fields"]) {
      const uint32_t pos = f["pos"], width = f["width"];
      EXPECT_EQ(f["value"].get<uint32_t>(), (value >> pos) & ((uint64_t{1} << width) - 1U))
          << f["name"];
    }
  }
}

// The strip of the latest edges: the bring-up's pin changes (the motor lines set up as
// outputs driven low, the sensor inputs as analog) within the last seconds shown.
TEST_F(ServeSocket, TheEdgeStripShowsTheBringUpsPinChanges) {
  Page page(server_.port());
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "hello");
  page.send(R"({"type":"run_to","seconds":5})");  // past the bring-up
  ASSERT_EQ(page.next_reply().value_or(json{})["type"], "ok");
  std::optional<json> s;
  do {
    s = page.next_snapshot(30s);
  } while (s && !(*s)["time"]["paused"].get<bool>());
  ASSERT_TRUE(s);
  std::set<std::string> pins;
  for (const json &e : (*s)["edges"]) {
    pins.insert(e["pin"].get<std::string>());
    EXPECT_LE(e["t"].get<double>(), (*s)["time"]["virtual_s"].get<double>());
  }
  for (const char *pin : {"PA8", "PA9", "PA10", "PA11"}) EXPECT_EQ(pins.count(pin), 1U) << pin;
}

TEST_F(ServeSocket, RefusesSocketsOfOtherSitesAndServesOnlyItsPage) {
  Page foreign(server_.port(), "http://elsewhere.example");
  EXPECT_FALSE(foreign.connected() && foreign.next_reply(1s).has_value());

  const auto status_of = [this](const char *request) {
    char error[256] = "";
    mg_connection *conn =
        mg_download("127.0.0.1", server_.port(), 0, error, sizeof error, "%s", request);
    if (conn == nullptr) return -1;
    const int status = mg_get_response_info(conn)->status_code;
    mg_close_connection(conn);
    return status;
  };
  EXPECT_EQ(status_of("GET / HTTP/1.0\r\n\r\n"), 200);
  EXPECT_EQ(status_of("GET /app.js HTTP/1.0\r\n\r\n"), 200);
  EXPECT_EQ(status_of("GET /etc/passwd HTTP/1.0\r\n\r\n"), 404);
  EXPECT_EQ(status_of("GET /../../../etc/passwd HTTP/1.0\r\n\r\n"), 404);
  EXPECT_EQ(status_of("GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.0\r\n\r\n"), 404);
  EXPECT_EQ(status_of("POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n"), 405);
}

}  // namespace
}  // namespace vboard::serve
