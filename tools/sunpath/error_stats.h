// Statistics of a series of errors: how many, the largest in magnitude (with its sign and the
// sample it came from), the root mean square and the median of the magnitudes. NaN errors are
// counted apart and enter none of the figures.
#pragma once

#include <cstddef>
#include <vector>

namespace sunpath {

struct ErrorStats {
  size_t count = 0;       // errors that are numbers
  size_t nan_count = 0;   // errors that are NaN
  double largest = 0;     // the error of the largest magnitude, signed
  size_t largest_at = 0;  // the sample it came from, as given to add()
  double rms = 0;
  double median_abs = 0;  // median of |error|; the mean of the middle two for an even count
};

class ErrorSeries {
 public:
  void add(double error, size_t sample);
  ErrorStats stats() const;

 private:
  std::vector<double> magnitudes_;
  double sum_of_squares_ = 0;
  ErrorStats running_;
};

}  // namespace sunpath
