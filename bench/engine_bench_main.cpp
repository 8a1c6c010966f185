// The engine workload (bench/images/workload: soft-float orbit maths, integer work on the
// stack, calls and returns) on every engine in one run: QEMU's lm3s6965evb as a peer, with
// TCG free-running and with -icount shift=0 (deterministic, as the board is), Unicorn alone
// (the emulator inside the board, no hook) and the virtual board's engines. One object set
// is linked for both maps, so every engine runs the same code; the instructions are counted
// on the board (reset to the final loop) and the same count is used for QEMU and Unicorn.
// QEMU's own start-up and exit (the median time of the same image with no rounds, per QEMU
// row) is subtracted from its times; the others' times are of the run alone. Rounds run
// every engine in turn, so a slow spell of the machine hits all of them alike; figures are
// medians over the rounds, the ratios taken within each round. Every engine must give the
// same checksum, or the bench fails.
//
// Usage: engine-bench FIRMWARE_BUILD_DIR [ROUNDS]   (ROUNDS default 5)
// QEMU (qemu-system-arm, `make bench` installs it) is optional: without it only the rows of
// the board and Unicorn are measured.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "board_workload.h"
#include "process_run.h"
#include "unicorn_workload.h"

namespace {

constexpr const char *kQemu = "qemu-system-arm";
constexpr double kQemuTimeLimit = 300;

struct Sample {
  double seconds = 0;
  uint32_t checksum = 0;
};

using Runner = std::function<std::optional<Sample>(std::string *error)>;

// One row of the table. A new engine of the board is one more entry in board_engines().
struct Engine {
  std::string name;
  Runner run;
  Runner empty;  // QEMU only: the image without rounds, whose time is subtracted
  std::vector<double> seconds;
  std::vector<double> empty_seconds;
};

struct BoardEngine {
  const char *name;
  vboard::BoardOptions options;
};

std::vector<BoardEngine> board_engines() {
  vboard::BoardOptions interpreter;
  interpreter.counted_engine_only = true;
  vboard::BoardOptions unicorn;
  unicorn.fast_engine = vboard::BoardOptions::FastEngineKind::Unicorn;
  vboard::BoardOptions unicorn_counted = unicorn;
  unicorn_counted.counted_engine_only = true;
  return {{"board (own engine)", {}},
          {"board, own interpreter only", interpreter},
          {"board on Unicorn", unicorn},
          {"board on Unicorn, counted only", unicorn_counted}};
}

std::vector<std::string> qemu_command(const std::vector<std::string> &flags,
                                      const std::string &elf) {
  std::vector<std::string> argv = {
      kQemu, "-M", "lm3s6965evb", "-nographic", "-semihosting-config", "enable=on,target=native"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), {"-kernel", elf});
  return argv;
}

Runner qemu_runner(const std::vector<std::string> &argv) {
  return [argv](std::string *error) -> std::optional<Sample> {
    const auto run = bench::run_process(argv, kQemuTimeLimit);
    unsigned checksum = 0;
    const size_t line = run ? run->output.find("checksum 0x") : std::string::npos;
    if (!run || run->timed_out || run->exit_code != 0 || line == std::string::npos ||
        std::sscanf(run->output.c_str() + line, "checksum 0x%x", &checksum) != 1) {
      *error = std::string(kQemu) + " did not run the workload to its exit" +
               (run && run->timed_out ? " (time limit)" : "");
      return std::nullopt;
    }
    return Sample{run->seconds, checksum};
  };
}

Runner board_runner(const vboard::ElfImage &image, const vboard::BoardOptions &options,
                    uint64_t *instructions) {
  return [&image, options, instructions](std::string *error) -> std::optional<Sample> {
    const auto run = bench::run_workload_on_board(image, options, error);
    if (!run) return std::nullopt;
    if (*instructions != 0 && *instructions != run->instructions) {
      *error = "the board's engines ran different instruction counts";
      return std::nullopt;
    }
    *instructions = run->instructions;
    return Sample{run->seconds, run->checksum};
  };
}

std::string qemu_version() {
  const auto run = bench::run_process({kQemu, "--version"}, 30);
  if (!run || run->exit_code != 0) return {};
  return run->output.substr(0, run->output.find('\n'));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<size_t>(i), ",");
  }
  return digits;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine-bench FIRMWARE_BUILD_DIR [ROUNDS]\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/bench/images/workload/";
  const int rounds = std::max(1, argc > 2 ? std::stoi(argv[2]) : 5);
  std::string error;
  const auto board_image = vboard::ElfImage::load(dir + "engine_workload_stm32f103.elf", &error);
  if (!board_image) {
    std::fprintf(stderr, "engine-bench: %s\n", error.c_str());
    return 1;
  }

  uint64_t instructions = 0;
  std::vector<Engine> engines;
  const std::string version = qemu_version();
  constexpr size_t kQemuIcount = 1;  // the reference row, when QEMU is there
  if (!version.empty()) {
    for (const auto &[name, flags] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"QEMU TCG", {}}, {"QEMU -icount shift=0", {"-icount", "shift=0"}}}) {
      engines.push_back(
          {name,
           qemu_runner(qemu_command(flags, dir + "engine_workload_lm3s6965.elf")),
           qemu_runner(qemu_command(flags, dir + "engine_workload_lm3s6965_empty.elf")),
           {},
           {}});
    }
  }
  engines.push_back({"Unicorn alone, no hook",
                     [&board_image](std::string *why) -> std::optional<Sample> {
                       const auto run = bench::run_workload_on_unicorn(*board_image, why);
                       if (!run) return std::nullopt;
                       return Sample{run->seconds, run->checksum};
                     },
                     {},
                     {},
                     {}});
  for (const BoardEngine &b : board_engines()) {
    engines.push_back({b.name, board_runner(*board_image, b.options, &instructions), {}, {}, {}});
  }

  std::optional<uint32_t> checksum;
  for (int r = 0; r < rounds; ++r) {
    for (Engine &e : engines) {
      for (auto [runner, into] : {std::pair{&e.run, &e.seconds}, {&e.empty, &e.empty_seconds}}) {
        if (!*runner) continue;
        const auto sample = (*runner)(&error);
        if (!sample) {
          std::fprintf(stderr, "engine-bench: %s: %s\n", e.name.c_str(), error.c_str());
          return 1;
        }
        if (into == &e.seconds) {
          if (checksum && *checksum != sample->checksum) {
            std::fprintf(stderr,
                         "engine-bench: %s gives checksum 0x%08" PRIx32 ", the others 0x%08" PRIx32
                         "\n",
                         e.name.c_str(), sample->checksum, *checksum);
            return 1;
          }
          checksum = sample->checksum;
        }
        into->push_back(sample->seconds);
      }
    }
  }

  // Instructions per second of each run, QEMU's start-up taken off.
  std::vector<std::vector<double>> ips(engines.size());
  for (size_t i = 0; i < engines.size(); ++i) {
    const double start_up = median(engines[i].empty_seconds);
    for (double s : engines[i].seconds) {
      ips[i].push_back(static_cast<double>(instructions) / std::max(s - start_up, 1e-9));
    }
  }

  std::printf(
      "workload    engine_workload_stm32f103.elf on the board, "
      "engine_workload_lm3s6965.elf on QEMU\n"
      "            (in %s): one object set, two maps\n",
      dir.c_str());
  std::printf(
      "            %s instructions, counted on the board from reset to the final loop;\n"
      "            QEMU and Unicorn run the same code, so the same count is used for them\n",
      with_commas(instructions).c_str());
  std::printf("checksum    0x%08" PRIx32 " from every engine\n", checksum.value_or(0));
  if (version.empty()) {
    std::printf("QEMU        %s not found: its rows are left out (`make bench` installs it)\n",
                kQemu);
  } else {
    std::printf("QEMU        %s, lm3s6965evb\n", version.c_str());
    std::printf("            start-up and exit subtracted (the empty image):");
    for (const Engine &e : engines) {
      if (!e.empty_seconds.empty()) {
        std::printf(" %s %.3f s;", e.name.c_str(), median(e.empty_seconds));
      }
    }
    std::printf("\n");
  }
  std::printf("rounds      %d, interleaved; medians (min..max), ratios within each round\n\n",
              rounds);
  std::printf("%-28s %27s %16s\n", "engine", "M instructions/s", "vs QEMU -icount");
  for (size_t i = 0; i < engines.size(); ++i) {
    std::printf("%-28s %7.1f (%7.1f..%7.1f)", engines[i].name.c_str(), median(ips[i]) / 1e6,
                *std::min_element(ips[i].begin(), ips[i].end()) / 1e6,
                *std::max_element(ips[i].begin(), ips[i].end()) / 1e6);
    if (version.empty()) {
      std::printf(" %16s\n", "-");
      continue;
    }
    std::vector<double> ratio;
    ratio.reserve(ips[i].size());
    for (int r = 0; r < rounds; ++r) ratio.push_back(ips[i][r] / ips[kQemuIcount][r]);
    std::printf(" %16.2f\n", median(ratio));
  }
  return 0;
}
