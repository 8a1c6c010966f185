// A table of values built from the register map or the HAL against the values the reference
// manual gives, checked row by row so that a failure names the row and shows both values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

struct ExpectedValue {
  const char *what;
  uint32_t built;
  uint32_t expected;
};

template <size_t N>
void expect_values(const ExpectedValue (&values)[N]) {
  for (const ExpectedValue &v : values) {
    EXPECT_EQ(v.built, v.expected)
        << v.what << std::hex << ": built 0x" << v.built << ", expected 0x" << v.expected;
  }
}
