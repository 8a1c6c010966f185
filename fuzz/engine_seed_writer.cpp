// Writes seeds for the engine's differential fuzzer: streams of the differential test's
// random generator (straight-line and with forward branches), each behind the fuzzer's five
// leading bytes (traps and flags, the seed of the start registers).
// Usage: engine_seed_writer DIR [COUNT]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "random_stream.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine_seed_writer DIR [COUNT]\n");
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 16;
  std::mt19937 rng(20261219);
  for (int n = 0; n < count; ++n) {
    const uint32_t length = 4 + rng() % 12;
    const vboard::engine::test::Stream stream =
        n % 2 == 0 ? vboard::engine::test::random_stream(rng, length)
                   : vboard::engine::test::random_stream_with_branches(rng, length);
    const std::string path = std::string(argv[1]) + "/stream-" + std::to_string(n);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    // Traps in turn (none, DIV_0_TRP, UNALIGN_TRP, both), random flags.
    const auto choice = static_cast<uint8_t>((n & 3) | (rng() & 0xF8U));
    const auto seed = static_cast<uint32_t>(rng());
    std::fwrite(&choice, 1, 1, f);
    std::fwrite(&seed, 4, 1, f);
    std::fwrite(stream.halfwords.data(), 2, stream.halfwords.size(), f);
    std::fclose(f);
  }
  return 0;
}
