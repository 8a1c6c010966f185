/*
 * Spawns a child with its output on a pipe, drains that pipe until it ends or the deadline passes,
 * then reaps the child and fills in the result. Draining while the child runs keeps it from
 * blocking on a full pipe.
 */
#include "process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The child's file actions: stdin from /dev/null, stdout and stderr into the pipe.
bool set_up_streams(posix_spawn_file_actions_t &actions, int pipe_read, int pipe_write) {
  // The actions run in this order in the child, so the pipe ends are closed only after being
  // duplicated.
  return posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, pipe_write, 1) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, pipe_write, 2) == 0 &&
         posix_spawn_file_actions_addclose(&actions, pipe_read) == 0 &&
         posix_spawn_file_actions_addclose(&actions, pipe_write) == 0;
}

}  // namespace

std::optional<ProcessRun> run_process(const std::vector<std::string> &argv,
                                      double time_limit_seconds) {
  if (argv.empty()) return std::nullopt;
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These pointers borrow argv's strings; the extra slot holds the null that ends the list.
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  ProcessRun run;
  pid_t pid = -1;
  const auto t0 = Clock::now();
  const bool started = set_up_streams(actions, fds[0], fds[1]) &&
                       posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, read would never report the end of the output.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return std::nullopt;
  }

  const auto deadline = t0 + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(time_limit_seconds));
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than 1 ms left truncates to 0 and counts as timed out, so poll never gets a negative
    // timeout, which would wait forever.
    if (left.count() <= 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or an interrupted wait goes back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // end of its output: it has exited or is about to
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Reaps the child after a kill too, and comes before the clock is read so that the time covers
  // its exit.
  waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace bench
