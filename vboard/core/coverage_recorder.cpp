/*
 * Owns the count tables and turns them into a CoverageData snapshot on demand.
 */
#include "coverage_recorder.h"

#include <algorithm>

namespace vboard {

CoverageRecorder::CoverageRecorder()
    : diff_(FLASH_SIZE / 2 + 1, 0),
      taken_(FLASH_SIZE / 2, 0),
      not_taken_(FLASH_SIZE / 2, 0),
      undecided_(FLASH_SIZE / 2, 0) {}

CoverageData CoverageRecorder::data() const {
  CoverageData d;
  d.hits.resize(FLASH_SIZE / 2);
  int64_t sum = 0;
  for (size_t i = 0; i < d.hits.size(); ++i) {
    // Running sum: halfwords 2 to 4 run three times left +3 at 2 and -3 at 5, which gives 0, 0, 3,
    // 3, 3, 0.
    sum += diff_[i];
    d.hits[i] = static_cast<uint64_t>(sum);
  }
  for (size_t i = 0; i < taken_.size(); ++i) {
    if (taken_[i] + not_taken_[i] + undecided_[i] == 0) continue;
    d.branches[FLASH_BASE + static_cast<uint32_t>(i) * 2] = {taken_[i], not_taken_[i],
                                                             undecided_[i]};
  }
  return d;
}

void CoverageRecorder::clear() {
  // Filled in place, so the pointers handed out by tables() stay valid.
  std::fill(diff_.begin(), diff_.end(), 0);
  std::fill(taken_.begin(), taken_.end(), 0);
  std::fill(not_taken_.begin(), not_taken_.end(), 0);
  std::fill(undecided_.begin(), undecided_.end(), 0);
}

}  // namespace vboard
