// Coverage tables (coverage_tables.h) with storage, for tests: the times each halfword ran
// and the outcomes of conditional instructions, read back per halfword.
#pragma once

#include <cstdint>
#include <vector>

#include "coverage_tables.h"

namespace vboard::engine::test {

struct CoverageBuffers {
  CoverageBuffers(uint32_t base, uint32_t size, uint32_t alias = 0)
      : ran(size / 2 + 1), passed(size / 2), failed(size / 2) {
    tables.base = base;
    tables.alias = alias;
    tables.size = size;
    tables.ran = ran.data();
    tables.passed = passed.data();
    tables.failed = failed.data();
  }
  CoverageBuffers(const CoverageBuffers &) = delete;
  CoverageBuffers &operator=(const CoverageBuffers &) = delete;

  // The times each halfword ran: the prefix sums of the difference array.
  std::vector<int64_t> hits() const {
    std::vector<int64_t> out(passed.size());
    int64_t sum = 0;
    for (size_t k = 0; k < out.size(); ++k) out[k] = sum += ran[k];
    return out;
  }

  CoverageTables tables;
  std::vector<int64_t> ran;
  std::vector<uint64_t> passed, failed;
};

}  // namespace vboard::engine::test
