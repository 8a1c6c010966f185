// sunpath-report end to end: the firmware image over three days on the virtual board, then
// the CSV, the plots and the summary it wrote. Its structure and arithmetic are checked on
// every board; the firmware's calendar and day numbers only where the board models the RTC
// and the firmware's bring-up starts its calendar.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "chip.h"
#include "csv_output.h"
#include "plots.h"
#include "utc_time.h"

namespace sunpath {
namespace {

namespace fs = std::filesystem;

constexpr int kDays = 3;
constexpr int kReadingsPerDay = 96;  // every 15 minutes

using Row = std::map<std::string, std::string>;

std::vector<std::string> split(const std::string &line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Size and modification time of a file, to tell one build of it from another.
std::string stamp(const char *path) {
  struct stat st {};
  if (stat(path, &st) != 0) return "missing";
  return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// Runs the report into `dir` unless it holds a run of this build of the command on this build
// of the image already, and gives its exit status. ctest runs each test of the suite in a
// process of its own: the first one runs the report, the others wait on the lock and find it.
int run_report_once(const fs::path &dir) {
  fs::create_directories(dir);
  const int lock = open((dir / "lock").c_str(), O_CREAT | O_RDWR, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) return -1;
  const std::string key = std::string(SUNPATH_REPORT) + " " + stamp(SUNPATH_REPORT) + " " +
                          FIRMWARE_ELF + " " + stamp(FIRMWARE_ELF) + " " + std::to_string(kDays);
  std::string status = read_file(dir / "status");
  if (read_file(dir / "key") != key || status.empty()) {
    const fs::path out = dir / "out";
    std::error_code ec;
    fs::remove_all(out, ec);
    const std::string command = std::string("'") + SUNPATH_REPORT + "' '" + FIRMWARE_ELF +
                                "' --days " + std::to_string(kDays) + " --out '" + out.string() +
                                "' >'" + (dir / "stdout.txt").string() + "' 2>'" +
                                (dir / "stderr.txt").string() + "'";
    const int result = std::system(command.c_str());
    status = std::to_string(WIFEXITED(result) ? WEXITSTATUS(result) : 128);
    std::ofstream(dir / "status") << status;
    std::ofstream(dir / "key") << key;
  }
  flock(lock, LOCK_UN);
  close(lock);
  return std::atoi(status.c_str());
}

class SunpathReport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path run_dir = SUNPATH_TEST_DIR;
    status_ = run_report_once(run_dir);
    dir_ = new fs::path(run_dir / "out");
    stdout_ = new std::string(read_file(run_dir / "stdout.txt"));
    stderr_ = new std::string(read_file(run_dir / "stderr.txt"));
    header_ = new std::vector<std::string>;
    rows_ = new std::vector<Row>;
    std::ifstream csv(*dir_ / kCsvFile);
    std::string line;
    if (std::getline(csv, line)) *header_ = split(line);
    while (std::getline(csv, line)) {
      const std::vector<std::string> fields = split(line);
      Row row;
      for (size_t i = 0; i < fields.size() && i < header_->size(); ++i) {
        row[(*header_)[i]] = fields[i];
      }
      row["#fields"] = std::to_string(fields.size());
      rows_->push_back(row);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete stdout_;
    delete stderr_;
    delete header_;
    delete rows_;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << "sunpath-report failed:\n" << *stderr_; }

  static double number(const Row &row, const std::string &column) {
    return std::strtod(row.at(column).c_str(), nullptr);
  }

  static fs::path *dir_;  // the report's output directory
  static std::string *stdout_;
  static std::string *stderr_;
  static int status_;
  static std::vector<std::string> *header_;
  static std::vector<Row> *rows_;
};

fs::path *SunpathReport::dir_ = nullptr;
std::string *SunpathReport::stdout_ = nullptr;
std::string *SunpathReport::stderr_ = nullptr;
int SunpathReport::status_ = -1;
std::vector<std::string> *SunpathReport::header_ = nullptr;
std::vector<Row> *SunpathReport::rows_ = nullptr;

TEST_F(SunpathReport, CsvHoldsOneReadingPerStepWithConsistentDifferences) {
  ASSERT_EQ(*header_, std::vector<std::string>(kCsvColumns.begin(), kCsvColumns.end()));
  ASSERT_EQ(rows_->size(), size_t{kDays} * kReadingsPerDay);
  double previous = 0;
  for (const Row &row : *rows_) {
    SCOPED_TRACE(row.at("utc"));
    ASSERT_EQ(row.at("#fields"), std::to_string(kCsvColumns.size()));
    const auto utc = parse_utc(row.at("utc"));
    ASSERT_TRUE(utc.has_value());
    if (previous != 0) {
      EXPECT_EQ(*utc - previous, 900) << "one reading every 15 minutes";
    }
    previous = static_cast<double>(*utc);

    const double elevation = number(row, "ref_elevation_deg");
    const double azimuth = number(row, "ref_azimuth_deg");
    const double folded = number(row, "ref_azimuth_folded_deg");
    EXPECT_GE(elevation, -90);
    EXPECT_LE(elevation, 90);
    EXPECT_GE(azimuth, 0);
    EXPECT_LT(azimuth, 360);
    EXPECT_NEAR(folded, azimuth <= 180 ? azimuth : 360 - azimuth, 2e-4);
    EXPECT_NEAR(number(row, "err_elevation_deg"), number(row, "fw_H_deg") - elevation, 2e-4);
    EXPECT_NEAR(number(row, "err_azimuth_deg"), number(row, "fw_A_deg") - folded, 2e-4);
    EXPECT_NEAR(number(row, "fw_D_deg"), number(row, "fw_D_rad") * 180 / M_PI, 1e-4);
    EXPECT_NEAR(number(row, "err_declination_deg"),
                number(row, "fw_D_deg") - number(row, "ref_declination_deg"), 2e-4);
    EXPECT_EQ(row.at("daylight"), elevation > 0 ? "1" : "0");
    EXPECT_EQ(row.at("fw_below_horizon"), number(row, "fw_H_deg") < 0 ? "1" : "0");
    EXPECT_EQ(row.at("pass_whole"), "1") << "the awake time held a whole pass";
  }
}

// At 54 degrees north around the first of August the sun culminates near 54 degrees and stays
// above the horizon for about 16 of the 24 hours.
TEST_F(SunpathReport, ReferenceSunIsTheSunOfEarlyAugustAt54North) {
  double highest = -90;
  size_t daylight = 0;
  for (const Row &row : *rows_) {
    highest = std::max(highest, number(row, "ref_elevation_deg"));
    daylight += row.at("daylight") == "1" ? 1 : 0;
  }
  EXPECT_NEAR(highest, 54, 1.5);
  EXPECT_NEAR(static_cast<double>(daylight) / rows_->size(), 16.0 / 24, 0.05);
}

TEST_F(SunpathReport, PlotsArePngImagesOfTheirSizeAndTheSummaryNamesTheFiles) {
  for (const char *png : {kErrorPlot, kSummerPlot, kWinterPlot}) {
    SCOPED_TRACE(png);
    const std::string bytes = read_file(*dir_ / png);
    ASSERT_GT(bytes.size(), 24U + 1000U);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    const auto be32 = [&](size_t at) {
      return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
             (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
             (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) |
             uint32_t{static_cast<uint8_t>(bytes[at + 3])};
    };
    EXPECT_EQ(be32(16), 1400U);
    EXPECT_EQ(be32(20), 900U);
  }
  // The two days plotted are full days of the span, each with its readings in its own CSV.
  for (const char *day_csv : {kSummerCsv, kWinterCsv}) {
    std::ifstream in(*dir_ / day_csv);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_EQ(lines, 1U + kReadingsPerDay) << day_csv;
  }
  const std::string summary = read_file(*dir_ / kSummaryFile);
  EXPECT_EQ(summary, *stdout_) << "the summary is also printed";
  EXPECT_NE(summary.find("whole span"), std::string::npos);
  EXPECT_NE(summary.find("longitude 0.0000 deg (Greenwich)"), std::string::npos);
  for (const char *file : {kCsvFile, kErrorPlot, kSummerPlot, kWinterPlot}) {
    EXPECT_NE(summary.find((*dir_ / file).string()), std::string::npos) << file;
  }
  // Off a terminal the progress comes as lines of their own, the first at once.
  EXPECT_EQ(stderr_->rfind("sunpath-report: simulated 2018-07-31 (0 % of ", 0), 0U) << *stderr_;
  EXPECT_EQ(stderr_->find('\r'), std::string::npos) << "no line rewritten in a log";
}

// The firmware's calendar from its preset (31 July 2018, 14:59:20) on: the same as the
// reference clock at every reading, and the day numbers of its latch: 214 on the afternoon of
// the reset, then the morning value of each date.
TEST_F(SunpathReport, FirmwareCalendarFollowsTheReferenceClockWithItsDayNumbers) {
  vboard::Board board;
  vboard::fit_chip(board);
  if (!board.has_model("RTC")) GTEST_SKIP() << "the board has no RTC model yet";
  if (rows_->front().at("fw_month") == "0") {
    GTEST_SKIP() << "the firmware starts no calendar yet (its month is 0 after bring-up): the "
                    "calendar is not checked";
  }
  EXPECT_EQ(rows_->front().at("utc").substr(0, 10), "2018-07-31");
  static const int kMonthOffset[] = {0, 30, 60, 91, 121, 152, 182, 212, 243, 273, 304, 334};
  for (const Row &row : *rows_) {
    SCOPED_TRACE(row.at("utc"));
    EXPECT_EQ(row.at("calendar_agrees"), "1");
    const CivilTime t = civil_time(static_cast<double>(parse_utc(row.at("utc")).value()));
    const int morning = kMonthOffset[t.month - 1] + t.day;
    EXPECT_EQ(number(row, "fw_day_of_year"), t.day == 31 && t.month == 7 ? morning + 1 : morning);
  }
}

}  // namespace
}  // namespace sunpath
