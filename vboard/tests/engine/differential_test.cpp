// The reference interpreter against Unicorn on random Thumb-2 streams: registers, flags, the
// special registers, RAM and the number of instructions run must agree. Streams whose memory
// accesses leave the mapped RAM are run up to the fault on our side only and counted; the
// test needs most streams to run through.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <array>
#include <cstdlib>
#include <random>

#include "flat_bus.h"
#include "interpreter.h"
#include "random_stream.h"

namespace vboard::engine {
namespace {

using test::FlatBus;

constexpr uint32_t kStackTop = FlatBus::kRamBase + 0x2000U;

struct Start {
  std::array<uint32_t, 15> r{};  // r0..r14
  uint32_t apsr = 0;
  std::vector<uint8_t> ram;
};

Start random_start(std::mt19937 &rng) {
  Start s;
  for (unsigned k = 0; k < 13; ++k) {
    // Most registers point into the middle of RAM so that loads and stores land; the
    // rest are small values or anything.
    const uint32_t kind = rng() % 5;
    if (kind < 3) {
      s.r[k] = FlatBus::kRamBase + 0x1000U + (rng() % 0x2000U & ~3U);
    } else if (kind == 3) {
      s.r[k] = rng() % 64 & ~3U;
    } else {
      s.r[k] = static_cast<uint32_t>(rng());
    }
  }
  s.r[13] = kStackTop;
  s.r[14] = static_cast<uint32_t>(rng());
  s.apsr = static_cast<uint32_t>(rng()) & 0xF8000000U;
  s.ram.resize(FlatBus::kRamSize);
  for (auto &b : s.ram) b = static_cast<uint8_t>(rng());
  return s;
}

class Unicorn {
 public:
  Unicorn() {
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_);
    uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3);
    uc_mem_map(uc_, FlatBus::kCodeBase, FlatBus::kCodeSize, UC_PROT_READ | UC_PROT_EXEC);
    uc_mem_map(uc_, FlatBus::kRamBase, FlatBus::kRamSize, UC_PROT_ALL);
    uc_context_alloc(uc_, &reset_);
    uc_context_save(uc_, reset_);
  }
  ~Unicorn() {
    uc_context_free(reset_);
    uc_close(uc_);
  }
  Unicorn(const Unicorn &) = delete;
  Unicorn &operator=(const Unicorn &) = delete;

  // Runs the code from its start to `end`; false when Unicorn stops with an error.
  bool run(const std::vector<uint16_t> &code, const Start &start, uint32_t end) {
    std::vector<uint8_t> bytes(FlatBus::kCodeSize, 0);
    std::memcpy(bytes.data(), code.data(), code.size() * 2);
    uc_mem_write(uc_, FlatBus::kCodeBase, bytes.data(), bytes.size());
    uc_ctl_remove_cache(uc_, FlatBus::kCodeBase, FlatBus::kCodeBase + FlatBus::kCodeSize);
    uc_mem_write(uc_, FlatBus::kRamBase, start.ram.data(), start.ram.size());
    // The core as after reset (a stream before may have changed the special registers):
    // Thread mode, privileged, on the main stack, nothing masked.
    uc_context_restore(uc_, reset_);
    for (unsigned k = 0; k < 13; ++k)
      uc_reg_write(uc_, UC_ARM_REG_R0 + static_cast<int>(k), &start.r[k]);
    uc_reg_write(uc_, UC_ARM_REG_SP, &start.r[13]);
    uc_reg_write(uc_, UC_ARM_REG_LR, &start.r[14]);
    const uint32_t xpsr = start.apsr | (1U << 24);
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    return uc_emu_start(uc_, FlatBus::kCodeBase | 1U, end, 0, 0) == UC_ERR_OK;
  }
  uint32_t reg(int id) {
    uint32_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
  }
  std::vector<uint8_t> ram() {
    std::vector<uint8_t> out(FlatBus::kRamSize);
    uc_mem_read(uc_, FlatBus::kRamBase, out.data(), out.size());
    return out;
  }

 private:
  uc_engine *uc_ = nullptr;
  uc_context *reset_ = nullptr;
};

std::string describe(const test::Stream &s) {
  std::string out;
  char buf[8];
  for (uint16_t h : s.halfwords) {
    std::snprintf(buf, sizeof buf, "%04x ", h);
    out += buf;
  }
  return out;
}

// Runs the stream on both engines from the same start; "" when they agree, else what
// differs. `faulted` is set when our side stopped at an access outside RAM.
std::string compare(Unicorn &uc, FlatBus &bus, const test::Stream &stream, const Start &start,
                    bool straight_line, bool &faulted) {
  const uint32_t end = FlatBus::kCodeBase + static_cast<uint32_t>(stream.halfwords.size() * 2);
  bus.load_code(stream.halfwords);
  bus.ram() = start.ram;
  CpuState s;
  for (unsigned k = 0; k < 15; ++k) s.r[k] = start.r[k];
  s.r[15] = FlatBus::kCodeBase;
  s.set_apsr(start.apsr);
  Interpreter interp(s, bus);
  // Run to the end of the stream: every instruction once when it has no branches.
  Step last;
  uint64_t ran = 0;
  while (s.r[15] != end && ran <= stream.instructions) {
    last = interp.step();
    if (last.stop != Stop::None) break;
    ++ran;
  }
  faulted = last.stop == Stop::DataBusFault || last.stop == Stop::Unaligned;
  if (last.stop == Stop::DataBusFault) {
    // Unicorn faults too (its PC after a fault is the start of its block, so only the
    // fact is compared).
    if (uc.run(stream.halfwords, start, end)) return "Unicorn ran through a bus fault";
    return "";
  }
  if (faulted) return "";
  if (last.stop != Stop::None) return "stopped with " + std::to_string(static_cast<int>(last.stop));
  if (s.r[15] != end) return "did not reach the end";
  if (straight_line && ran != stream.instructions) return "instruction count";
  if (!uc.run(stream.halfwords, start, end)) return "Unicorn stopped with an error";
  std::string diff;
  for (unsigned k = 0; k < 15; ++k) {
    static constexpr int kIds[15] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                     UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                     UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                     UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
    const uint32_t theirs = uc.reg(kIds[k]);
    if (s.r[k] != theirs)
      diff += "r" + std::to_string(k) + " " + std::to_string(s.r[k]) + " vs " +
              std::to_string(theirs) + "; ";
  }
  if (uc.reg(UC_ARM_REG_PC) != end) diff += "Unicorn's end PC; ";
  if (s.apsr() != (uc.reg(UC_ARM_REG_XPSR) & 0xF8000000U))
    diff += "flags " + std::to_string(s.apsr() >> 27) + " vs " +
            std::to_string(uc.reg(UC_ARM_REG_XPSR) >> 27) + "; ";
  if (bus.ram() != uc.ram()) diff += "RAM; ";
  // CONTROL has only nPRIV and SPSEL on the Cortex-M3 (no FPCA without a floating-point unit);
  // Unicorn keeps the higher bits MSR writes.
  if (s.control != (uc.reg(UC_ARM_REG_CONTROL) & 3U)) diff += "CONTROL; ";
  // Unicorn reads the other special registers as MRS would, which gives 0 once the stream
  // made Thread mode unprivileged: compare them while privileged.
  if (s.privileged()) {
    const uint32_t msp = s.using_psp() ? s.other_sp : s.r[13];
    const uint32_t psp = s.using_psp() ? s.r[13] : s.other_sp;
    if (msp != uc.reg(UC_ARM_REG_MSP) || psp != uc.reg(UC_ARM_REG_PSP)) diff += "MSP/PSP; ";
    if (uint32_t{s.primask} != uc.reg(UC_ARM_REG_PRIMASK) ||
        uint32_t{s.faultmask} != uc.reg(UC_ARM_REG_FAULTMASK) ||
        s.basepri != uc.reg(UC_ARM_REG_BASEPRI))
      diff += "PRIMASK/FAULTMASK/BASEPRI; ";
  }
  return diff;
}

// The shortest prefix of the stream that already differs, for the failure message.
std::string first_difference(Unicorn &uc, FlatBus &bus, const test::Stream &stream,
                             const Start &start) {
  test::Stream prefix;
  size_t at = 0;
  while (at < stream.halfwords.size()) {
    const uint16_t hw1 = stream.halfwords[at];
    const unsigned n = is_32bit(hw1) ? 2 : 1;
    for (unsigned k = 0; k < n; ++k) prefix.halfwords.push_back(stream.halfwords[at + k]);
    at += n;
    ++prefix.instructions;
    bool faulted = false;
    const std::string diff = compare(uc, bus, prefix, start, false, faulted);
    if (!diff.empty()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "instruction %u (%04x%s): ", prefix.instructions, hw1,
                    n == 2 ? "+" : "");
      return buf + diff;
    }
  }
  return "no prefix differs on its own";
}

// Runs `streams` random streams from random starts; returns how many ran through.
int run_streams(uint32_t seed, int streams, bool with_branches) {
  std::mt19937 rng(seed);
  Unicorn uc;
  FlatBus bus;
  int compared = 0;
  for (int n = 0; n < streams; ++n) {
    const uint32_t count = 1 + rng() % 12;
    const test::Stream stream = with_branches ? test::random_stream_with_branches(rng, count)
                                              : test::random_stream(rng, count);
    const Start start = random_start(rng);
    bool faulted = false;
    const std::string diff = compare(uc, bus, stream, start, !with_branches, faulted);
    // A prefix of a stream with branches may branch past its own end: only straight-line
    // streams are cut down to the first instruction that differs.
    EXPECT_EQ(diff, "") << describe(stream) << "\n"
                        << (with_branches ? "" : first_difference(uc, bus, stream, start));
    if (!diff.empty()) break;
    if (!faulted) ++compared;
  }
  return compared;
}

// VBOARD_ENGINE_STREAMS=N VBOARD_ENGINE_SEED=S run N streams from seed S instead, for a
// longer search by hand.
int streams_or(int fallback) {
  const char *n = std::getenv("VBOARD_ENGINE_STREAMS");
  return n != nullptr ? std::atoi(n) : fallback;
}
uint32_t seed_or(uint32_t fallback) {
  const char *n = std::getenv("VBOARD_ENGINE_SEED");
  return n != nullptr ? static_cast<uint32_t>(std::strtoul(n, nullptr, 10)) : fallback;
}

TEST(Differential, RandomStreamsAgreeWithUnicorn) {
  const int streams = streams_or(10000);
  // A good part of the streams run through; the rest stopped at an access outside RAM.
  EXPECT_GT(run_streams(seed_or(20261219), streams, false), streams / 4);
}

TEST(Differential, RandomStreamsWithForwardBranchesAgreeWithUnicorn) {
  const int streams = streams_or(5000);
  EXPECT_GT(run_streams(seed_or(20261220), streams, true), streams / 4);
}

}  // namespace
}  // namespace vboard::engine
