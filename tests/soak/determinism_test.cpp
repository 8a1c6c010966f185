// The board is deterministic: the same `vboard run` twice gives byte-identical CSV, with the
// translator as the fast engine, with Unicorn's fast engine and with the counted engine alone,
// and the three give the same bytes; so
// does the run with every event of the halted stretches run (--no-halt-skip), on either, and
// so do the waveforms of the pins (--vcd).
// The run has every kind of time in it: bring-up awake, halted stretches with awake windows,
// a system reset, inputs that change, and the stack column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_length.h"

namespace {

std::string temp_path(const std::string &name) {
  return testing::TempDir() + "determinism_" + std::to_string(getpid()) + "_" + name;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inputs that change every 30 s: channel 1 rising, channel 2 falling.
std::string write_inputs(int steps) {
  std::string path = temp_path("inputs.csv");
  std::ofstream out(path);
  out << "time_s,1,2,3,4\n";
  for (int i = 0; i < steps; ++i) {
    out << 30 * i << ',' << (i * 397) % 4096 << ',' << 4095 - (i * 211) % 4096 << ',' << i % 4096
        << ',' << (2 * i) % 4096 << '\n';
  }
  return path;
}

// Runs the command on the image with `args`, CSV to `csv`; gives its exit code.
int vboard_run(const std::vector<std::string> &args, const std::string &csv) {
  std::string command = std::string("'") + VBOARD_BIN + "' run '" + FIRMWARE_ELF + "'";
  for (const std::string &a : args) command += " '" + a + "'";
  command += " --csv '" + csv + "' >/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LongRun, TheSameRunGivesTheSameBytesOnEitherEngine) {
  const std::string watched =
      "day_of_year,hour,minutes,seconds,D,H,A,motor_rad_1,motor_rad_2,adc_val,uwTick,"
      "hadc1.State,hdma_adc1.State,DMA1.CNDTR1,TIM3.CNT";
  const std::vector<std::string> run = {"--for",      soak_or<std::string>("26h", "10min"),
                                        "--every",    soak_or<std::string>("15min", "1min"),
                                        "--boot",     "4s",
                                        "--awake",    soak_or<std::string>("200ms", "50ms"),
                                        "--reset-at", soak_or<std::string>("13h", "5min"),
                                        "--adc-csv",  write_inputs(soak_or(26 * 120, 20)),
                                        "--stack",    "--watch",
                                        watched};
  // Per engine: twice as it runs by default, once without the skip of repeated halted time.
  // Each run writes the pins' waveform too; its $date line is the host's clock.
  const auto waveform = [](const std::string &path) {
    std::string vcd = slurp(path);
    const size_t date = vcd.find("$date");
    if (date != std::string::npos) vcd.erase(date, vcd.find('\n', date) - date);
    return vcd;
  };
  std::vector<std::string> outputs;
  std::vector<std::string> waveforms;
  const std::vector<std::pair<std::string, std::vector<std::string>>> engines = {
      {"translator", {}},
      {"unicorn", {"--engine", "unicorn"}},
      {"counted", {"--counted-engine-only"}},
  };
  std::vector<std::string> runs;  // what each output is, for the messages
  for (const auto &[engine, engine_args] : engines) {
    for (int run_number = 0; run_number < 3; ++run_number) {
      std::vector<std::string> args = run;
      args.insert(args.end(), engine_args.begin(), engine_args.end());
      if (run_number == 2) args.emplace_back("--no-halt-skip");
      const std::string csv = temp_path(engine + std::to_string(run_number) + ".csv");
      const std::string vcd = csv + ".vcd";
      args.insert(args.end(), {"--vcd", vcd});
      ASSERT_EQ(vboard_run(args, csv), 0) << engine;
      outputs.push_back(slurp(csv));
      waveforms.push_back(waveform(vcd));
      runs.push_back(engine + (run_number == 2 ? ", every halted event run" : ", as it runs"));
    }
  }
  const std::string &first = outputs[0];
  std::istringstream rows(first);
  int lines = 0;
  for (std::string line; std::getline(rows, line);) ++lines;
  EXPECT_EQ(lines, soak_or(1 + 1 + 26 * 4, 1 + 1 + 10));  // header, the first row, one per step
  EXPECT_EQ(first.find('?'), std::string::npos) << "every column measured";
  for (size_t i = 1; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], first) << runs[i];
  EXPECT_NE(waveforms[0].find("$enddefinitions"), std::string::npos);
  for (size_t i = 1; i < waveforms.size(); ++i) {
    EXPECT_EQ(waveforms[i], waveforms[0]) << "pin waveform of " << runs[i];
  }
  std::cout << "determinism: " << lines << " rows of " << first.size() << " bytes, identical "
            << outputs.size() << " times\n";
}

}  // namespace
