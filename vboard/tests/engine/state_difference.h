// What differs between two engine states, for comparing two engines run on the same code.
#pragma once

#include <cstdio>
#include <string>

#include "cpu_state.h"

namespace vboard::engine::test {

// "" when the states agree in every register, the flags, the IT state, T and the special
// registers; else what differs first.
inline std::string state_difference(const CpuState &got, const CpuState &want) {
  char buf[64];
  for (unsigned k = 0; k < 16; ++k) {
    if (got.r[k] != want.r[k]) {
      std::snprintf(buf, sizeof buf, "r%u %x != %x", k, got.r[k], want.r[k]);
      return buf;
    }
  }
  if (got.apsr() != want.apsr()) {
    std::snprintf(buf, sizeof buf, "APSR %x != %x", got.apsr(), want.apsr());
    return buf;
  }
  if (got.itstate != want.itstate || got.thumb != want.thumb || got.other_sp != want.other_sp ||
      got.primask != want.primask || got.basepri != want.basepri ||
      got.faultmask != want.faultmask || got.control != want.control ||
      got.exclusive != want.exclusive || got.ipsr != want.ipsr) {
    return "IT state, T or special registers differ";
  }
  return "";
}

}  // namespace vboard::engine::test
