// For the tests that talk to the built `vboard gdb` as a separate process: starting it on a
// free port (it prints the port it took), programs run with a deadline, and a raw TCP client
// of the remote protocol.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vboard::gdb {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program with its standard output and error in files (or both in the first, in the order
// written), started without core dumps; killed when the test is done with it.
class ChildProcess {
 public:
  enum class Errors { Apart, WithOutput };
  ChildProcess(std::vector<std::string> words, const std::string &name,
               Errors errors = Errors::Apart) {
    // A program that crashes (gdb has) leaves no core file in the tree: the limit is
    // inherited by every child the tests start.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    static int serial = 0;
    const std::string base = testing::TempDir() + "vboard_gdb_" + std::to_string(getpid()) + "_" +
                             std::to_string(serial++) + "_" + name;
    out_path_ = base + ".out";
    err_path_ = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (errors == Errors::WithOutput) {
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    }
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() {
    if (pid_ > 0 && exit_code_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Its resident memory in KB (0 when gone).
  long resident_kb() const {
    const std::string status = slurp("/proc/" + std::to_string(pid_) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
  }
  std::string out() const { return slurp(out_path_); }
  std::string err() const { return slurp(err_path_); }

  // The exit code, or nothing when it has not ended by the deadline (it is killed then).
  std::optional<int> wait(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (exit_code_ < 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exit_code_ = 128 + SIGKILL;
        return std::nullopt;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    return exit_code_;
  }

  bool running() {
    if (exit_code_ >= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;
  std::string out_path_, err_path_;
};

// `vboard gdb IMAGE --port 0 ARGS...`, and the port it printed.
class GdbServerProcess {
 public:
  explicit GdbServerProcess(const std::string &image, std::vector<std::string> args = {})
      : process_(words(image, std::move(args)), "server") {
    const std::string marker = "listening on 127.0.0.1:";
    const auto deadline = Clock::now() + milliseconds(20000);
    while (Clock::now() < deadline && process_.running()) {
      const std::string out = process_.out();
      const size_t at = out.find(marker);
      if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
        port_ = std::stoi(out.substr(at + marker.size()));
        return;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  int port() const { return port_; }
  ChildProcess &process() { return process_; }

 private:
  static std::vector<std::string> words(const std::string &image, std::vector<std::string> args) {
    std::vector<std::string> w = {VBOARD_BIN, "gdb", image, "--port", "0"};
    w.insert(w.end(), args.begin(), args.end());
    return w;
  }
  ChildProcess process_;
  int port_ = 0;
};

// A TCP client that speaks the protocol's bytes as the test writes them.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() { disconnect(); }
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool connected() const { return fd_ >= 0; }
  void disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void send_bytes(const std::string &bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void send_packet(const std::string &payload) {
    uint8_t sum = 0;
    for (const char c : payload) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02x", sum);
    send_bytes("$" + payload + "#" + checksum);
  }

  // Reads until `done` holds for what was received (true) or the time is up or the server
  // closed the connection (false). Received bytes stay in received().
  template <typename Done>
  bool read_until(Done done, milliseconds timeout = milliseconds(10000)) {
    const auto deadline = Clock::now() + timeout;
    while (!done(received_)) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || closed_) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        return done(received_);
      }
      received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // The next complete "$payload#cs" in what arrives (its payload), skipping acks and 'O'
  // packets; nothing when none comes in time. A continue on the firmware in a sanitizer
  // build can take seconds of host time (more on a loaded machine): the default waits long.
  std::optional<std::string> next_packet(milliseconds timeout = milliseconds(60000)) {
    std::optional<std::string> packet;
    read_until(
        [&](std::string &in) {
          for (;;) {
            const size_t start = in.find('$');
            const size_t hash = start == std::string::npos ? start : in.find('#', start);
            if (hash == std::string::npos || in.size() < hash + 3) return false;
            std::string payload = in.substr(start + 1, hash - start - 1);
            in.erase(0, hash + 3);
            if (payload.size() > 1 && payload[0] == 'O' && payload != "OK") continue;
            packet = std::move(payload);
            return true;
          }
        },
        timeout);
    return packet;
  }
  // Sends a packet and returns the reply's payload.
  std::optional<std::string> ask(const std::string &payload) {
    send_packet(payload);
    return next_packet();
  }
  // Whether the server closes the connection within the time.
  bool closed_by_server(milliseconds timeout = milliseconds(10000)) {
    read_until([](const std::string &) { return false; }, timeout);
    return closed_;
  }
  std::string &received() { return received_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

}  // namespace vboard::gdb
