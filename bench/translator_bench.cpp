// translator-bench: the engine's translator beside its reference interpreter and Unicorn (no
// hook) on the soft-float workload image, in interleaved rounds; prints each engine's
// median M instr/s and its ratio to Unicorn's. The interpreter runs a smaller loop count (it
// is ~100x slower); every engine must reach the workload's BKPT with the same checksum.
// Usage: translator-bench [ELF] [ITERATIONS] [ROUNDS]
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "elf_image.h"
#include "image_bus.h"
#include "interpreter.h"
#include "translator.h"

namespace {

using vboard::ElfImage;
using vboard::engine::CpuState;
using vboard::engine::Interpreter;
using vboard::engine::Step;
using vboard::engine::Stop;
using vboard::engine::Translator;
using vboard::engine::test::ImageBus;

struct Result {
  double seconds = 0;
  uint64_t instructions = 0;
  uint32_t checksum = 0;
};

// Ties the loaded image to the addresses of its symbols. It holds the image by reference, so the
// image must outlive it, as main's does.
struct Workload {
  const ElfImage &image;
  uint32_t iterations_at, checksum_at, halt;

  // Builds a fresh bus for each run, so no run sees RAM left by an earlier one. The loop count is
  // written straight into the flash bytes at the symbol's offset, after load, because loading
  // afterwards would put the image's own count back.
  ImageBus bus(uint32_t iterations) const {
    ImageBus b;
    b.load(image);
    std::memcpy(b.flash().data() + (iterations_at - ImageBus::kFlashBase), &iterations, 4);
    return b;
  }
  uint32_t checksum(ImageBus &b) const {
    uint32_t v = 0;
    b.read(checksum_at, 4, v);
    return v;
  }
};

// Runs either engine of ours through the interface they share. The state and the bus are built
// here, and the engine works on them in place, so the final PC and checksum are read from them
// after the run.
template <typename Engine>
Result run_engine(const Workload &w, uint32_t iterations) {
  ImageBus bus = w.bus(iterations);
  CpuState state = bus.reset_state();
  Engine engine(state, bus);
  Step last;
  const auto t0 = std::chrono::steady_clock::now();
  // The budget of 2^63 - 1 instructions is out of practical reach, so the run ends at a stop and
  // not at a count. Construction lies outside the timed span.
  const uint64_t ran = engine.run(UINT64_MAX >> 1, last);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // A BKPT alone is not enough: the PC must also rest on workload_halt, or the figure would cover
  // a run that ended elsewhere.
  if (last.stop != Stop::Breakpoint || state.r[15] != w.halt) {
    std::fprintf(stderr, "engine stopped (%d) at %08x\n", static_cast<int>(last.stop), state.r[15]);
    std::exit(1);
  }
  return {s, ran, w.checksum(bus)};
}

// Unicorn runs to the BKPT; its count is the translator's for the same loop count.
Result run_unicorn(const Workload &w, uint32_t iterations, uint64_t instructions) {
  ImageBus bus = w.bus(iterations);
  const CpuState reset = bus.reset_state();
  uc_engine *uc = nullptr;
  uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M3);
  uc_mem_map(uc, ImageBus::kFlashBase, ImageBus::kFlashSize, UC_PROT_READ | UC_PROT_EXEC);
  uc_mem_map(uc, ImageBus::kSramBase, ImageBus::kSramSize, UC_PROT_READ | UC_PROT_WRITE);
  // Unicorn has its own memory, so the flash with the patched loop count is copied in. For the
  // same reason the checksum is later read through uc_mem_read and not from the bus.
  uc_mem_write(uc, ImageBus::kFlashBase, bus.flash().data(), bus.flash().size());
  uc_reg_write(uc, UC_ARM_REG_SP, &reset.r[13]);
  const auto t0 = std::chrono::steady_clock::now();
  // Bit 0 of the start address selects Thumb state. The end address is given without it, and zero
  // for both timeout and count means no limit.
  const uc_err err = uc_emu_start(uc, reset.r[15] | 1U, w.halt, 0, 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  uint32_t checksum = 0;
  uc_mem_read(uc, w.checksum_at, &checksum, 4);
  uc_close(uc);
  if (err != UC_ERR_OK) {
    std::fprintf(stderr, "unicorn: %s\n", uc_strerror(err));
    std::exit(1);
  }
  return {s, instructions, checksum};
}

// Millions of instructions per second: 300,000,000 instructions in 1.5 s give 200.
double mips(const Result &r) {
  return static_cast<double>(r.instructions) / r.seconds / 1e6;
}

// Sorts its own copy, so the caller's values keep their round order. An even count gives the upper
// of the two middle values: v[2] out of 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const std::string path = argc > 1 ? argv[1] : TRANSLATOR_BENCH_ELF;
  const auto iterations = static_cast<uint32_t>(argc > 2 ? std::atol(argv[2]) : 2000000);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  // The default 2,000,000 loops become 20,000 here. Below 100 the division gives 0, which is
  // raised to 1.
  const uint32_t interpreter_iterations = std::max<uint32_t>(1, iterations / 100);
  std::string error;
  const auto image = ElfImage::load(path, &error);
  if (!image) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const auto iterations_sym = image->symbol("workload_iterations");
  const auto checksum_sym = image->symbol("workload_checksum");
  const auto halt_sym = image->symbol("workload_halt");
  if (!iterations_sym || !checksum_sym || !halt_sym) {
    std::fprintf(stderr, "%s: not the workload image\n", path.c_str());
    return 1;
  }
  // A Thumb function symbol has bit 0 set, while the PC does not: 0x08000101 becomes 0x08000100,
  // which can be compared with r[15].
  const Workload w{*image, iterations_sym->value, checksum_sym->value, halt_sym->value & ~1U};

  std::vector<double> translator, interpreter, unicorn;
  uint64_t instructions = 0, interpreter_instructions = 0;
  for (int round = 0; round < rounds; ++round) {
    // Running all engines in each round spreads a slow change in the machine's speed over all of
    // them.
    const Result t = run_engine<Translator>(w, iterations);
    const Result u = run_unicorn(w, iterations, t.instructions);
    const Result i = run_engine<Interpreter>(w, interpreter_iterations);
    // Interpreter results can be compared only at an equal loop count, so the translator runs
    // again at the small one. This run is a check and its speed is not recorded.
    const Result t_small = run_engine<Translator>(w, interpreter_iterations);
    if (u.checksum != t.checksum || i.checksum != t_small.checksum ||
        i.instructions != t_small.instructions) {
      std::fprintf(stderr, "the engines disagree on the workload's result\n");
      return 1;
    }
    instructions = t.instructions;
    interpreter_instructions = i.instructions;
    translator.push_back(mips(t));
    unicorn.push_back(mips(u));
    interpreter.push_back(mips(i));
  }
  const double base = median(unicorn);
  std::printf("workload %s: %u loops, %llu instructions (interpreter: %u loops, %llu)\n",
              path.c_str(), iterations, static_cast<unsigned long long>(instructions),
              interpreter_iterations, static_cast<unsigned long long>(interpreter_instructions));
  std::printf("medians of %d interleaved rounds\n", rounds);
  std::printf("%-28s %10s %12s\n", "engine", "M instr/s", "vs Unicorn");
  const auto row = [&](const char *name, const std::vector<double> &v) {
    std::printf("%-28s %10.0f %12.2f\n", name, median(v), median(v) / base);
  };
  row("Unicorn 2, no hook", unicorn);
  row("reference interpreter", interpreter);
  row("translator", translator);
  return 0;
}
