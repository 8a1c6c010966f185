// The end of a workload run on the LM3S6965 map (QEMU's lm3s6965evb): the checksum as a line
// "checksum 0x%08x" on the host's standard output, then the application's exit, both through
// semihosting (the debugger's BKPT 0xAB call, which QEMU serves with -semihosting-config).
#include "workload.h"

namespace {

constexpr uint32_t kSysWrite0 = 0x04;
constexpr uint32_t kSysExit = 0x18;
constexpr uint32_t kApplicationExit = 0x20026;  // ADP_Stopped_ApplicationExit

void semihosting(uint32_t operation, const void *argument) {
  register uint32_t r0 asm("r0") = operation;
  register const void *r1 asm("r1") = argument;
  asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
}

}  // namespace

extern "C" [[noreturn]] void workload_finish(uint32_t checksum) {
  static const char kDigits[] = "0123456789abcdef";
  char line[] = "checksum 0x00000000\n";
  char *digit = line + 11;
  for (int shift = 28; shift >= 0; shift -= 4) *digit++ = kDigits[(checksum >> shift) & 0xFU];
  semihosting(kSysWrite0, line);
  semihosting(kSysExit, reinterpret_cast<const void *>(kApplicationExit));
  for (;;) {
  }
}
