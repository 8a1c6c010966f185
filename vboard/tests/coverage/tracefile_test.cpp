// The coverage of a test image with known branches (images/coverage.s), on each engine: the
// tracefile's line and branch records are exactly the counts the code gives.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "board_fixture.h"
#include "lcov_tracefile.h"

namespace vboard {
namespace {

// Source line of each "cov:NAME" marker in the image's source.
std::map<std::string, int> marker_lines() {
  std::ifstream in(COVERAGE_IMAGE_SOURCE);
  std::map<std::string, int> lines;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    const size_t at = text.find("cov:");
    if (at == std::string::npos) continue;
    const size_t end = text.find_first_of(" */", at);
    lines[text.substr(at + 4, end - at - 4)] = n;
  }
  return lines;
}

struct Record {
  std::map<int, std::string> da;    // line -> count
  std::map<int, std::string> brda;  // line -> "block,branch,taken;..." in order
  std::string fnda;
};

// The record of the file whose SF ends in `suffix`.
Record record_of(const std::string &tracefile, const std::string &suffix) {
  std::istringstream in(tracefile);
  std::string line;
  Record r;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("SF:", 0) == 0) {
      inside = line.size() >= suffix.size() &&
               line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    if (!inside) continue;
    if (line.rfind("DA:", 0) == 0) {
      const size_t comma = line.find(',');
      r.da[std::stoi(line.substr(3, comma - 3))] = line.substr(comma + 1);
    } else if (line.rfind("BRDA:", 0) == 0) {
      const size_t comma = line.find(',');
      r.brda[std::stoi(line.substr(5, comma - 5))] += line.substr(comma + 1) + ";";
    } else if (line.rfind("FNDA:", 0) == 0) {
      r.fnda += line.substr(5) + ";";
    }
  }
  return r;
}

std::string tracefile_of_run(
    bool counted_engine_only, uint64_t *fast_instructions,
    BoardOptions::FastEngineKind engine = BoardOptions::FastEngineKind::Translator) {
  BoardOptions options;
  options.coverage = true;
  options.counted_engine_only = counted_engine_only;
  options.fast_engine = engine;
  ImageBoard b("coverage", options);
  b.board.run_for(kTicksPerMillisecond);
  EXPECT_EQ(b.word("once"), 1U);
  EXPECT_EQ(b.word("low"), 150U);
  *fast_instructions = b.board.fast_engine_instructions();
  std::ostringstream out;
  std::string error;
  TracefileOptions t{"coverage", SOURCE_ROOT, false};
  EXPECT_TRUE(write_lcov_tracefile(std::string(VBOARD_IMAGE_DIR) + "/coverage.elf",
                                   *b.board.coverage(), t, out, &error))
      << error;
  return out.str();
}

TEST(Coverage, KnownBranchesGiveExactRecordsOnEveryEngine) {
  const std::map<std::string, int> at = marker_lines();
  ASSERT_EQ(at.size(), 12U);
  uint64_t fast = 0, counted_fast = 0;
  const std::string with_fast = tracefile_of_run(false, &fast);
  const std::string counted = tracefile_of_run(true, &counted_fast);
  EXPECT_GT(fast, 1000U);  // the loop ran on the fast engine
  EXPECT_EQ(counted_fast, 0U);
  EXPECT_EQ(with_fast, counted);
  uint64_t unicorn_fast = 0;
  const std::string on_unicorn =
      tracefile_of_run(false, &unicorn_fast, BoardOptions::FastEngineKind::Unicorn);
  for (const std::string *tracefile : {&with_fast, &on_unicorn}) {
    SCOPED_TRACE(tracefile == &with_fast ? "own engine" : "Unicorn");
    const Record r = record_of(*tracefile, "vboard/tests/images/coverage.s");
    const auto da = [&](const char *name) { return r.da.at(at.at(name)); };
    EXPECT_EQ(da("init"), "1");
    EXPECT_EQ(da("if"), "300");
    EXPECT_EQ(da("bne"), "300");
    EXPECT_EQ(da("body"), "1");
    EXPECT_EQ(da("cbz"), "300");
    EXPECT_EQ(da("ite"), "300");
    EXPECT_EQ(da("addlt"), "300");  // an instruction whose condition fails still runs
    EXPECT_EQ(da("blt"), "300");
    EXPECT_EQ(da("never"), "0");
    EXPECT_NE(da("done"), "0");

    const auto brda = [&](const char *name) {
      const auto found = r.brda.find(at.at(name));
      return found != r.brda.end() ? found->second : std::string("none");
    };
    EXPECT_EQ(brda("bne"), "0,0,299;0,1,1;");  // taken 299 times, once not: the body
    EXPECT_EQ(brda("cbz"), "0,0,0;0,1,300;");  // never taken
    EXPECT_EQ(brda("addlt"), "0,0,150;0,1,150;");
    EXPECT_EQ(brda("addge"), "0,0,150;0,1,150;");
    EXPECT_EQ(brda("blt"), "0,0,299;0,1,1;");
    EXPECT_EQ(brda("ite"), "none");    // IT itself is no branch
    EXPECT_EQ(brda("never"), "none");  // B is unconditional
    EXPECT_NE(r.fnda.find("1,main;"), std::string::npos);
  }
}

// Recording changes nothing of a run, on any engine, and the own engine's translator and
// interpreter record the same: the test images, in steps of odd lengths that put chunk ends
// everywhere.
TEST(Coverage, RecordingChangesNothingAndIsTheSameOnEveryEngine) {
  uint64_t fast_instructions = 0;
  for (const char *image :
       {"engines", "systick", "priorities", "exception_frame", "bitband", "bus_fault",
        "missing_handler", "lockup", "resets", "calls", "fault_frames", "wait_for_event"}) {
    SCOPED_TRACE(image);
    BoardOptions covered, covered_counted, covered_unicorn;
    covered.coverage = covered_counted.coverage = covered_unicorn.coverage = true;
    covered_counted.counted_engine_only = true;
    covered_unicorn.fast_engine = BoardOptions::FastEngineKind::Unicorn;
    ImageBoard plain(image), fast(image, covered), counted(image, covered_counted),
        unicorn(image, covered_unicorn);
    for (int step = 0; step < 40; ++step) {
      const Ticks span = static_cast<Ticks>(step % 7 + 1) * 211 * kTicksPerMicrosecond +
                         3 * static_cast<Ticks>(step);
      for (ImageBoard *b : {&plain, &fast, &counted, &unicorn}) b->board.run_for(span);
      ASSERT_EQ(snapshot(fast.board), snapshot(plain.board)) << "step " << step;
      ASSERT_EQ(snapshot(counted.board), snapshot(plain.board)) << "step " << step;
      ASSERT_EQ(snapshot(unicorn.board), snapshot(plain.board)) << "step " << step;
    }
    EXPECT_FALSE(plain.board.coverage());
    const CoverageData a = *fast.board.coverage(), b = *counted.board.coverage();
    EXPECT_EQ(a.hits, b.hits);
    EXPECT_EQ(a.branches.size(), b.branches.size());
    for (const auto &[pc, counts] : a.branches) {
      const auto other = b.branches.find(pc);
      ASSERT_NE(other, b.branches.end()) << std::hex << pc;
      EXPECT_EQ(counts.taken, other->second.taken) << std::hex << pc;
      EXPECT_EQ(counts.not_taken, other->second.not_taken) << std::hex << pc;
      EXPECT_EQ(counts.undecided, other->second.undecided) << std::hex << pc;
    }
    if (std::string(image) == "systick") {
      // Its polling loop is one block that branches back to its own start: Unicorn's block
      // hook feed counts every pass of it too.
      EXPECT_EQ(unicorn.board.coverage().value_or(CoverageData{}).hits, a.hits);
    }
    fast_instructions += fast.board.fast_engine_instructions();
  }
  EXPECT_GT(fast_instructions, 0U) << "the fast engine ran some of it";
}

TEST(Coverage, ImageWithoutLineInformationGivesOneLine) {
  // The test images built without -g: the start-up code alone has none either way, so take
  // an image file stripped of its DWARF.
  const std::string stripped = testing::TempDir() + "/coverage-stripped.elf";
  const std::string command = "arm-none-eabi-objcopy --strip-debug " +
                              std::string(VBOARD_IMAGE_DIR) + "/coverage.elf " + stripped;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ostringstream out;
  std::string error;
  EXPECT_FALSE(write_lcov_tracefile(stripped, CoverageData{}, {}, out, &error));
  EXPECT_NE(error.find("no line information"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace vboard
