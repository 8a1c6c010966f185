// Bit pattern of a float, for comparisons that must hold bit for bit (NaN included).
#ifndef FLOAT_BITS_H
#define FLOAT_BITS_H

#include <cstdint>
#include <cstring>

inline uint32_t float_bits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

#endif  // FLOAT_BITS_H
