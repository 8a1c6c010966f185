// A small soft-float workload for the engine's tests and bench: a polynomial and an
// accumulator in single-precision floats (the __aeabi_f* helpers of libgcc), integer
// hashing, calls and stores to a stack buffer. The loop count is a constant in flash that the
// bench may patch; the checksum ends in RAM and the image ends at the BKPT that starts
// workload_halt (a debugger-less run stops there), then loops.
#include <cstdint>

extern "C" {
// In flash (.rodata): a tool running the image may patch it before the run.
extern const volatile uint32_t workload_iterations;
__attribute__((section(".rodata.workload_iterations")))
const volatile uint32_t workload_iterations = 100;
volatile uint32_t workload_checksum;
[[noreturn]] void workload_halt();
}

namespace {

__attribute__((noinline)) float polynomial(float x) {
  return ((0.5F * x - 1.25F) * x + 3.0F) * x - 0.75F;
}

__attribute__((noinline)) uint32_t hash(uint32_t h, uint32_t v) {
  h ^= v;
  h *= 16777619U;
  return h ^ (h >> 13);
}

__attribute__((noinline)) uint32_t fill(uint32_t *buffer, unsigned n, uint32_t seed) {
  uint32_t sum = 0;
  for (unsigned k = 0; k < n; ++k) {
    buffer[k] = seed + k * 2654435761U;
    sum += buffer[k] >> (k & 7U);
  }
  return sum;
}

}  // namespace

extern "C" void workload_halt() {
  __asm volatile("bkpt #0");
  for (;;) __asm volatile("" ::: "memory");
}

int main() {
  uint32_t buffer[16];
  float acc = 0.0F;
  uint32_t h = 2166136261U;
  const uint32_t n = workload_iterations;
  for (uint32_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i % 17U) / 8.0F;
    acc = acc * 0.5F + polynomial(x) - x / 3.0F;
    uint32_t bits = 0;
    __builtin_memcpy(&bits, &acc, sizeof bits);
    h = hash(h, bits);
    h = hash(h, fill(buffer, 16, h));
  }
  workload_checksum = h;
  workload_halt();
}
