// `vboard run --trace-registers`: the built command run as a process on the real firmware.elf
// and a test image, its trace read back as CSV.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temp_path(const std::string &name) {
  return testing::TempDir() + "vboard_trace_" + std::to_string(getpid()) + "_" + name;
}

struct Result {
  int exit_code = -1;
  std::string out, err;
};

// Runs `vboard ARGS` through the shell (the arguments here hold no quote).
Result vboard(const std::vector<std::string> &args) {
  const std::string out = temp_path("stdout"), err = temp_path("stderr");
  std::string command = std::string("'") + VBOARD_BIN + "'";
  for (const std::string &a : args) command += " '" + a + "'";
  command += " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  Result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

struct Row {
  std::string time, master, pc, function, reg, access, width, value, fields;
};

// The trace's rows (the header checked); a quoted field keeps its commas.
std::vector<Row> rows_of(const std::string &csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "time_s,master,pc,function,register,access,width,value,fields");
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (c == ',' && !quoted) {
        f.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    f.push_back(field);
    EXPECT_EQ(f.size(), 9U) << line;
    f.resize(9);
    rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
  }
  return rows;
}

std::string window_of(const std::string &reg) {
  return reg.substr(0, reg.find_first_of(".+"));
}

const std::vector<std::string> kRun = {
    "run",  VBOARD_FIRMWARE_ELF, "--for", "2s",      "--lse-start",
    "10ms", "--every",           "500ms", "--watch", "uwTick"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The firmware brings the chip up in its order: the clock tree, then the pins, the DMA, the
// converter, the calendar and the timer; each row of the core names the function.
TEST(RegisterTrace, TheBringUpAppearsInItsOrder) {
  const std::string trace = temp_path("bringup.csv");
  const Result r = vboard(with(kRun, {"--trace-registers", trace}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("register trace: "), std::string::npos) << r.err;
  const std::vector<Row> rows = rows_of(slurp(trace));
  ASSERT_FALSE(rows.empty());
  std::map<std::string, size_t> first_write;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    if (row.master != "core" || row.access != "write") continue;
    std::string window = window_of(row.reg);
    if (window.rfind("GPIO", 0) == 0) window = "GPIO";
    first_write.emplace(window, i);
  }
  const char *order[] = {"RCC", "GPIO", "DMA1", "ADC1", "RTC", "TIM3"};
  for (size_t k = 0; k < std::size(order); ++k) {
    ASSERT_EQ(first_write.count(order[k]), 1U) << order[k];
    if (k > 0) {
      EXPECT_LT(first_write[order[k - 1]], first_write[order[k]]) << order[k];
    }
  }
  EXPECT_EQ(window_of(rows[0].reg), "RCC") << rows[0].reg;
  // The oscillator's start as the register map names it, with the function that did it.
  bool hse_on = false;
  for (const Row &row : rows) {
    if (row.reg == "RCC.CR" && row.access == "write" &&
        row.fields.find("HSEON 0->1") != std::string::npos) {
      hse_on = true;
      EXPECT_FALSE(row.function.empty());
      EXPECT_EQ(row.pc.rfind("0x080", 0), 0U) << row.pc;
    }
  }
  EXPECT_TRUE(hse_on);
  // Time never goes back.
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_LE(std::stod(rows[i - 1].time), std::stod(rows[i].time)) << i;
  }
}

// The converter's results move by DMA: each transfer's read of ADC1.DR is a row of master
// DMA1 on the channel the core set up, as many per scan as the count it programmed.
TEST(RegisterTrace, TheDmaTransfersOfEachScanAppearWithTheirMaster) {
  const std::string trace = temp_path("dma.csv");
  const Result r = vboard(with(kRun, {"--trace-registers", trace}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Row> rows = rows_of(slurp(trace));
  std::string channel;
  unsigned long count = 0;
  size_t dma_rows = 0;
  for (const Row &row : rows) {
    if (row.master == "core" && row.access == "write" && row.reg.rfind("DMA1.CNDTR", 0) == 0) {
      channel = row.reg.substr(std::string("DMA1.CNDTR").size());
      count = std::stoul(row.value, nullptr, 16);
    }
    if (row.master.rfind("DMA1", 0) != 0) continue;
    ++dma_rows;
    EXPECT_EQ(row.master, "DMA1 channel " + channel);
    EXPECT_EQ(row.reg, "ADC1.DR");
    EXPECT_EQ(row.access, "read");
    EXPECT_TRUE(row.pc.empty() && row.function.empty());
  }
  ASSERT_GT(count, 0U);
  EXPECT_GT(dma_rows, count);
  EXPECT_EQ(dma_rows % count, 0U) << dma_rows << " transfers, " << count << " per scan";
}

// With or without the trace the run is the same: its rows and its VCD byte for byte, and
// where the firmware stands halted (--awake) the trace of what runs then is complete.
TEST(RegisterTrace, TracingChangesNothingOfTheRun) {
  const std::string vcd_plain = temp_path("plain.vcd"), vcd_traced = temp_path("traced.vcd");
  const std::string all = temp_path("all.csv"), rcc = temp_path("rcc.csv");
  const auto run = with(kRun, {"--vcd-date", "none", "--awake", "100ms", "--for", "3s"});
  const Result plain = vboard(with(run, {"--vcd", vcd_plain}));
  const Result traced = vboard(with(run, {"--vcd", vcd_traced, "--trace-registers", all}));
  const Result filtered = vboard(with(run, {"--trace-registers", rcc, "--trace-filter", "rcc"}));
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(traced.exit_code, 0) << traced.err;
  ASSERT_EQ(filtered.exit_code, 0) << filtered.err;
  EXPECT_EQ(traced.out, plain.out);
  EXPECT_EQ(filtered.out, plain.out);
  EXPECT_EQ(slurp(vcd_traced), slurp(vcd_plain));
  ASSERT_FALSE(slurp(vcd_plain).empty());
  // The filter keeps RCC's rows, the same ones the whole trace has.
  std::vector<std::string> rcc_of_all;
  for (const Row &row : rows_of(slurp(all))) {
    if (window_of(row.reg) == "RCC") {
      rcc_of_all.push_back(row.time + row.master + row.pc + row.reg + row.value + row.fields);
    }
  }
  std::vector<std::string> kept;
  for (const Row &row : rows_of(slurp(rcc))) {
    EXPECT_EQ(window_of(row.reg), "RCC") << row.reg;
    kept.push_back(row.time + row.master + row.pc + row.reg + row.value + row.fields);
  }
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(kept, rcc_of_all);
  // Unicorn shows the accessing instruction's PC, the own engine the next one's: the trace
  // names the same instruction either way.
  const std::string unicorn = temp_path("unicorn.csv");
  const Result on_unicorn =
      vboard(with(run, {"--trace-registers", unicorn, "--engine", "unicorn"}));
  ASSERT_EQ(on_unicorn.exit_code, 0) << on_unicorn.err;
  EXPECT_EQ(on_unicorn.out, plain.out);
  EXPECT_TRUE(slurp(unicorn) == slurp(all)) << "the traces differ";
}

TEST(RegisterTrace, FilesAndNamesAreCheckedAsTheOtherOutputs) {
  const std::string csv = temp_path("rows.csv");
  const struct {
    std::vector<std::string> options;
    int exit_code;
    std::string message;
  } cases[] = {
      {{"--trace-registers", csv, "--csv", csv}, 2, "--csv and --trace-registers name the same"},
      {{"--trace-registers", VBOARD_FIRMWARE_ELF}, 2, "is the firmware image"},
      {{"--trace-registers", "-"}, 2, "--trace-registers needs a file"},
      {{"--trace-registers", csv, "--trace-filter", "TIM3,UART9"}, 2, "'UART9' is no peripheral"},
      {{"--trace-filter", "TIM3"}, 2, "--trace-filter needs --trace-registers"},
      {{"--trace-registers", "/dev/full"}, 4, "cannot write to register trace '/dev/full'"},
  };
  for (const auto &c : cases) {
    const Result r = vboard(with(kRun, c.options));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.exit_code == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  // The firmware's stop outranks the failed write.
  const Result stopped =
      vboard({"run", CLI_FAULT_ELF, "--for", "1s", "--trace-registers", "/dev/full"});
  EXPECT_EQ(stopped.exit_code, 3) << stopped.err;
  EXPECT_NE(stopped.err.find("cannot write to register trace"), std::string::npos) << stopped.err;
}

}  // namespace
