// Work of the kind a Cortex-M3 without FPU spends its time on, per round:
//   orbit     Kepler's equation for a set of mean anomalies and eccentricities by Newton's
//             method (sinf, cosf), then true anomaly and radius (atan2f, sqrtf): soft float
//   records   a block of pseudo-random words (xorshift) in a local array, sorted by a
//             recursive merge sort whose scratch lives in each call's stack frame, then folded
//             into a bitwise CRC-32: integer work, calls and returns, stores to the stack
//   divisors  a recursive Euclid over pairs of those words: divisions, calls and returns
// Every result goes into the checksum, so equal checksums mean the engines did the same work.
#include <cmath>
#include <cstring>

#include "workload.h"

namespace {

constexpr int kAnomalies = 6;
constexpr int kNewtonSteps = 5;
constexpr int kRecords = 48;
constexpr uint32_t kCrcPolynomial = 0xEDB88320U;

uint32_t float_bits(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

uint32_t mix(uint32_t hash, uint32_t value) {
  hash ^= value;
  return (hash << 5 | hash >> 27) * 0x9E3779B1U;
}

// Eccentric anomaly E with E - e sin E = M, from E = M.
__attribute__((noinline)) float eccentric_anomaly(float mean, float e) {
  float ecc = mean;
  for (int i = 0; i < kNewtonSteps; ++i) {
    ecc -= (ecc - e * sinf(ecc) - mean) / (1.0f - e * cosf(ecc));
  }
  return ecc;
}

__attribute__((noinline)) uint32_t orbit(uint32_t round, uint32_t hash) {
  const float e = 0.05f + 0.1f * static_cast<float>(round % 8U);
  for (int k = 0; k < kAnomalies; ++k) {
    const float mean = 0.3f + 1.05f * static_cast<float>(k) + 0.001f * static_cast<float>(round);
    const float ecc = eccentric_anomaly(mean, e);
    const float half = 0.5f * ecc;
    const float nu = 2.0f * atan2f(sqrtf(1.0f + e) * sinf(half), sqrtf(1.0f - e) * cosf(half));
    const float radius = 1.0f - e * cosf(ecc);
    hash = mix(hash, float_bits(nu));
    hash = mix(hash, float_bits(radius));
  }
  return hash;
}

uint32_t xorshift(uint32_t &state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Sorts words[0..count) ascending; each level keeps its half-merged copy on its own stack.
__attribute__((noinline)) void merge_sort(uint32_t *words, int count) {
  if (count < 2) return;
  const int left = count / 2;
  merge_sort(words, left);
  merge_sort(words + left, count - left);
  uint32_t merged[kRecords];
  int i = 0;
  int j = left;
  int out = 0;
  while (i < left && j < count) merged[out++] = words[i] <= words[j] ? words[i++] : words[j++];
  while (i < left) merged[out++] = words[i++];
  while (j < count) merged[out++] = words[j++];
  for (int k = 0; k < count; ++k) words[k] = merged[k];
}

__attribute__((noinline)) uint32_t crc32(const uint32_t *words, int count) {
  uint32_t crc = 0xFFFFFFFFU;
  for (int w = 0; w < count; ++w) {
    for (int byte = 0; byte < 4; ++byte) {
      crc ^= (words[w] >> (8 * byte)) & 0xFFU;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kCrcPolynomial & (0U - (crc & 1U)));
    }
  }
  return ~crc;
}

__attribute__((noinline)) uint32_t gcd(uint32_t a, uint32_t b) {
  return b == 0 ? a : gcd(b, a % b);
}

__attribute__((noinline)) uint32_t records(uint32_t round, uint32_t hash) {
  uint32_t words[kRecords];
  uint32_t state = 0x2545F491U ^ (round * 0x01000193U);
  for (uint32_t &w : words) w = xorshift(state);
  merge_sort(words, kRecords);
  hash = mix(hash, crc32(words, kRecords));
  for (int k = 0; k + 1 < kRecords; k += 2) {
    hash = mix(hash, gcd(words[k] >> (k % 7), words[k + 1] >> (k % 5)));
  }
  return hash;
}

}  // namespace

extern "C" uint32_t workload_run(uint32_t rounds) {
  uint32_t hash = 0x811C9DC5U;
  for (uint32_t round = 0; round < rounds; ++round) {
    hash = orbit(round, hash);
    hash = records(round, hash);
  }
  return hash;
}
