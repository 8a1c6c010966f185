// engine-qemu-diff: the engine's translator and reference interpreter against QEMU 7.2
// (qemu-system-arm -M lm3s6965evb, -icount shift=0 as `make bench` runs it, and -singlestep,
// without which QEMU leaves the registers after a divide-by-zero trap stale) on random Thumb-2
// programs: the differential tests' streams with forward branches, among them IT blocks that
// end in a branch after a member the translator hands to the interpreter, with both traps
// (DIV_0_TRP, UNALIGN_TRP) on.
//
// Each program runs in the harness image (bench/images/qemu_diff/harness.s) from a random
// start state and ends at an SVC or at the UsageFault it raises. Our engines run it on the
// same map (the harness's flash, 16 KB of SRAM); QEMU's exception handler writes the
// registers (the stacked ones from the frame), the special registers, CFSR and the SRAM to a
// file. Compared: r0-r15, NZCVQ, the IT bits, T, the stack pointers, PRIMASK, BASEPRI,
// CONTROL, the fault (CFSR's UsageFault bits, the exception taken) and the SRAM outside the
// exception frame. A program whose run on our side ends otherwise (an access or fetch
// outside the map, FAULTMASK set, no valid stack for the frame) is not run on QEMU, and
// counted.
//
// Usage: engine-qemu-diff HARNESS_ELF [PROGRAMS [SEED [JOBS]]]   (make qemu-diff)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "elf_image.h"
#include "interpreter.h"
#include "process_run.h"
#include "random_start.h"
#include "random_stream.h"
#include "state_difference.h"
#include "translator.h"

namespace {

using namespace vboard::engine;

constexpr uint32_t kFlashSize = 0x2000U;
constexpr uint32_t kRamBase = 0x20000000U, kRamSize = 0x4000U;
constexpr size_t kDumpWords = 27;
constexpr uint64_t kMaxInstructions = 10000;
constexpr double kQemuTimeLimit = 20;

// The map of both sides: the harness's flash (read-only) and the SRAM the programs use.
class DiffBus final : public Bus {
 public:
  DiffBus(const std::vector<uint8_t> &flash, const std::vector<uint8_t> &ram)
      : flash_(flash), ram_(ram) {}
  bool read(uint32_t address, unsigned size, uint32_t &value) override {
    const uint8_t *p = at(address, size);
    if (p == nullptr) return false;
    value = 0;
    std::memcpy(&value, p, size);
    return true;
  }
  bool write(uint32_t address, unsigned size, uint32_t value) override {
    if (address - kRamBase > kRamSize - size) return false;
    std::memcpy(ram_.data() + (address - kRamBase), &value, size);
    return true;
  }
  HostRange code_memory() override { return {flash_.data(), 0, kFlashSize}; }
  HostRange data_memory() override { return {ram_.data(), kRamBase, kRamSize}; }
  const std::vector<uint8_t> &ram() const { return ram_; }

 private:
  uint8_t *at(uint32_t address, unsigned size) {
    if (address <= kFlashSize - size) return flash_.data() + address;
    if (address - kRamBase <= kRamSize - size) return ram_.data() + (address - kRamBase);
    return nullptr;
  }
  std::vector<uint8_t> flash_, ram_;
};

constexpr uint32_t kSledLength = 256;  // NOPs of the harness's sled
constexpr uint32_t kNoInterrupt = ~0U;

struct Harness {
  std::vector<uint8_t> flash;
  uint32_t start = 0, systick = 0, delay = 0, out_length = 0, out_name = 0, program = 0;
  // SysTick's reload value for the programs' interrupts, and the program instruction it
  // lands before when the whole sled runs (calibrated on QEMU; kNoInterrupt: none).
  uint32_t reload = 0, landing = kNoInterrupt;
};

bool load_harness(const std::string &path, Harness &h) {
  std::string error;
  const auto image = vboard::ElfImage::load(path, &error);
  if (!image) {
    std::fprintf(stderr, "engine-qemu-diff: %s\n", error.c_str());
    return false;
  }
  h.flash.assign(kFlashSize, 0);
  for (const auto &segment : image->segments()) {
    if (segment.load_address + segment.bytes.size() > kFlashSize) return false;
    std::copy(segment.bytes.begin(), segment.bytes.end(), h.flash.begin() + segment.load_address);
  }
  const auto symbol = [&](const char *name, uint32_t &out) {
    const auto s = image->symbol(name);
    if (s) out = s->value & ~1U;
    return s.has_value();
  };
  return symbol("diff_start", h.start) && symbol("diff_systick", h.systick) &&
         symbol("diff_delay", h.delay) && symbol("diff_out_length", h.out_length) &&
         symbol("diff_out_name", h.out_name) && symbol("diff_program", h.program);
}

// A random program, its start state and SRAM.
struct Program {
  test::Stream stream;
  CpuState start;
  std::vector<uint8_t> ram;
  uint32_t interrupt_at = kNoInterrupt;  // SysTick's interrupt before this instruction
};

// MSR of FAULTMASK (a fault then locks the core up, which QEMU does not leave) or of a stack
// pointer (a frame stacked anywhere): not in these programs.
bool fits_qemu(const test::Stream &s) {
  for (size_t k = 0; k + 1 < s.halfwords.size(); ++k) {
    if ((s.halfwords[k] & 0xFFF0U) != 0xF380U || (s.halfwords[k + 1] & 0xFF00U) != 0x8800U)
      continue;
    const unsigned sysm = s.halfwords[k + 1] & 0xFFU;
    if (sysm == 8 || sysm == 9 || sysm == 19) return false;
  }
  return true;
}

Program make_program(uint32_t seed, uint64_t n) {
  std::seed_seq seq{seed, static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
  std::mt19937 rng(seq);
  Program p;
  do {
    p.stream = test::random_stream_with_branches(rng, 1 + rng() % 12);
  } while (!fits_qemu(p.stream));
  p.start = test::random_start(rng);
  p.ram.resize(kRamSize);
  for (auto &b : p.ram) b = static_cast<uint8_t>(rng());
  if (rng() % 4 != 0) p.interrupt_at = rng() % (p.stream.instructions + 4);
  return p;
}

void put_word(std::vector<uint8_t> &flash, uint32_t address, uint32_t value) {
  std::memcpy(flash.data() + address, &value, 4);
}

// The harness with the program (then its SVC), the start state and the output's path.
std::vector<uint8_t> image_of(const Harness &h, const Program &p, const std::string &out) {
  std::vector<uint8_t> flash = h.flash;
  std::memcpy(flash.data() + h.program, p.stream.halfwords.data(), p.stream.halfwords.size() * 2);
  const uint32_t end = h.program + static_cast<uint32_t>(p.stream.halfwords.size() * 2);
  flash[end] = 0x00;
  flash[end + 1] = 0xDF;  // svc #0
  for (unsigned k = 0; k < 15; ++k) put_word(flash, h.start + 4 * k, p.start.r[k]);
  put_word(flash, h.start + 60, p.start.apsr());
  if (p.interrupt_at != kNoInterrupt && h.landing != kNoInterrupt) {
    // The sled's NOPs make up the difference to where the interrupt lands.
    const uint32_t nops = h.landing - p.interrupt_at;
    put_word(flash, h.systick, h.reload);
    put_word(flash, h.delay, 2 * (kSledLength - nops));
  }
  put_word(flash, h.out_length, static_cast<uint32_t>(out.size()));
  std::memcpy(flash.data() + h.out_name, out.c_str(), out.size() + 1);
  return flash;
}

// What our engines make of a program.
struct Ours {
  CpuState state;
  std::vector<uint8_t> ram;
  Step last;
  uint64_t ran = 0;
  bool interrupted = false;  // SysTick's interrupt came before the program stopped
};

enum class Outcome { Agree, Differ, NotOnQemu, QemuStrex };

// Whether our run stopped on an unaligned STREX with the monitor closed. The ARMv7-M
// pseudocode (ExclusiveMonitorsPass) checks the alignment first and raises UNALIGNED;
// QEMU 7.2 compares the address with the monitor's first and fails the STREX (Rd 1) with no
// fault. Such programs are counted, not run on QEMU.
bool unaligned_strex_with_monitor_closed(const std::vector<uint8_t> &flash, const Ours &ours) {
  const uint32_t pc = ours.state.r[15];
  if (ours.last.stop != Stop::Unaligned || ours.state.exclusive || pc + 4 > kFlashSize)
    return false;
  uint16_t h1 = 0, h2 = 0;
  std::memcpy(&h1, flash.data() + pc, 2);
  std::memcpy(&h2, flash.data() + pc + 2, 2);
  return decode(h1, h2).op == Op::Strex;
}

// The interpreter, then the translator for its count; "" when they agree.
std::string run_ours(const std::vector<uint8_t> &flash, const Program &p, uint32_t pc, Ours &ours) {
  DiffBus ref_bus(flash, p.ram);
  ours.state = p.start;
  ours.state.r[15] = pc;
  Interpreter interpreter(ours.state, ref_bus);
  interpreter.set_traps({true, true});
  // With an interrupt, up to the instruction it comes before: our engines leave the
  // exception entry to their owner, so the state there is compared with QEMU's frame.
  ours.ran = interpreter.run(p.interrupt_at != kNoInterrupt ? p.interrupt_at : kMaxInstructions,
                             ours.last);
  ours.interrupted = p.interrupt_at != kNoInterrupt && ours.last.stop == Stop::None;
  ours.ram = ref_bus.ram();

  DiffBus bus(flash, p.ram);
  CpuState state = p.start;
  state.r[15] = pc;
  Translator translator(state, bus);
  translator.set_traps({true, true});
  Step last;
  const bool completes = ours.last.stop == Stop::Svc || ours.last.stop == Stop::None;
  const uint64_t ran = translator.run(ours.ran + (completes ? 0 : 1), last);
  std::string diff = test::state_difference(state, ours.state);
  if (ran != ours.ran) diff += " count " + std::to_string(ran) + " vs " + std::to_string(ours.ran);
  if (last.stop != ours.last.stop) diff += " stop";
  if (bus.ram() != ours.ram) diff += " SRAM";
  return diff.empty() ? "" : "translator vs interpreter:" + diff;
}

// The exception QEMU must take for our stop (0: none to compare with), and its CFSR bit.
uint32_t cfsr_bit(Stop stop) {
  switch (stop) {
    case Stop::Undefined:
      return 1U << 16;
    case Stop::InvalidState:
      return 1U << 17;
    case Stop::NoCoprocessor:
      return 1U << 19;
    case Stop::Unaligned:
      return 1U << 24;
    case Stop::DivideByZero:
      return 1U << 25;
    default:
      return 0;
  }
}

// Whether the execution priority the program left holds back an exception of priority 0
// (SVC, UsageFault, SysTick at reset): PRIMASK, or BASEPRI whose group priority is 0 (with
// PRIGROUP 0 its bits 7:1; QEMU keeps all eight). An SVC or a fault then escalates to
// HardFault; the interrupt waits.
bool holds_back_priority_0(const CpuState &s) {
  return s.primask || (s.basepri != 0 && (s.basepri & 0xFEU) == 0);
}

// QEMU's outcome (the dump and the SRAM) against ours; "" when they agree.
std::string compare_with_qemu(const std::vector<uint8_t> &file, const Ours &ours) {
  if (file.size() != kDumpWords * 4 + kRamSize) return "QEMU wrote no outcome";
  uint32_t d[kDumpWords];
  std::memcpy(d, file.data(), sizeof d);
  const uint32_t exc_return = d[8], msp = d[9], psp = d[10], ipsr = d[11], primask = d[12],
                 basepri = d[13], control = d[15], cfsr = d[16];
  const uint32_t *frame = d + 18;
  const uint32_t frame_at = d[26], xpsr = frame[7];
  CpuState q;
  for (unsigned k = 0; k < 4; ++k) q.r[k] = frame[k];
  for (unsigned k = 4; k < 12; ++k) q.r[k] = d[k - 4];
  q.r[12] = frame[4];
  q.r[13] = frame_at + 32 + ((xpsr >> 9) & 1U) * 4;
  q.r[14] = frame[5];
  q.r[15] = frame[6];
  q.set_apsr(xpsr);
  q.itstate = static_cast<uint8_t>(((xpsr >> 25) & 3U) | (((xpsr >> 10) & 0x3FU) << 2));
  q.thumb = ((xpsr >> 24) & 1U) != 0;
  const bool on_psp = (exc_return & 4U) != 0;
  q.other_sp = on_psp ? msp : psp;
  q.primask = primask != 0;
  q.basepri = static_cast<uint8_t>(basepri);
  q.control = static_cast<uint8_t>((control & 1U) | (on_psp ? 2U : 0U));
  q.exclusive = ours.state.exclusive;  // not visible from outside
  std::string diff = test::state_difference(q, ours.state);
  if (!diff.empty()) {
    char regs[32];
    std::snprintf(regs, sizeof regs, " (QEMU xPSR %08x)", xpsr);
    diff += regs;
  }
  const uint32_t want = ours.interrupted ? 0 : cfsr_bit(ours.last.stop);
  const uint32_t exception = ours.interrupted ? 15U : want != 0 ? 6U : 11U;
  if ((cfsr & 0xFFFF0000U) != want || (cfsr & 0xFFFFU) != 0) {
    diff += " CFSR " + std::to_string(cfsr);
  }
  if (ipsr != exception && !(ipsr == 3 && holds_back_priority_0(ours.state))) {
    diff += " exception " + std::to_string(ipsr);
  }
  // The SRAM outside the frame QEMU stacked.
  std::vector<uint8_t> ram(file.begin() + static_cast<std::ptrdiff_t>(kDumpWords * 4), file.end());
  const uint32_t from = frame_at - kRamBase, to = q.r[13] - kRamBase;
  for (uint32_t k = 0; k < kRamSize; ++k) {
    if (k >= from && k < to) continue;
    if (ram[k] != ours.ram[k]) {
      diff += " SRAM at " + std::to_string(kRamBase + k);
      break;
    }
  }
  return diff;
}

std::string describe(const Program &p) {
  std::string out = "halfwords";
  char buf[16];
  for (uint16_t h : p.stream.halfwords) {
    std::snprintf(buf, sizeof buf, " %04x", h);
    out += buf;
  }
  out += "; r0-r14";
  for (unsigned k = 0; k < 15; ++k) {
    std::snprintf(buf, sizeof buf, " %x", p.start.r[k]);
    out += buf;
  }
  std::snprintf(buf, sizeof buf, "; APSR %x", p.start.apsr());
  return out + buf;
}

// QEMU as `make bench` runs it (-icount shift=0), single-stepped, on the image and SRAM.
std::vector<std::string> qemu_command(const std::string &image, const std::string &ram) {
  return {"qemu-system-arm",
          "-M",
          "lm3s6965evb",
          "-nographic",
          "-semihosting-config",
          "enable=on,target=native",
          "-icount",
          "shift=0",
          "-singlestep",
          "-kernel",
          image,
          "-device",
          "loader,file=" + ram + ",addr=0x20000000"};
}

// One program on both sides; `interrupted` says whether SysTick's interrupt came on ours.
Outcome run_one(const Harness &h, const Program &program, const std::string &dir, std::string &why,
                bool &interrupted) {
  Program p = program;
  if (h.landing == kNoInterrupt || p.interrupt_at > h.landing) p.interrupt_at = kNoInterrupt;
  const std::string out = dir + "/outcome.bin";
  const std::vector<uint8_t> flash = image_of(h, p, out);
  Ours ours;
  why = run_ours(flash, p, h.program, ours);
  interrupted = ours.interrupted;
  if (!why.empty()) return Outcome::Differ;
  if (unaligned_strex_with_monitor_closed(flash, ours)) return Outcome::QemuStrex;
  const CpuState &s = ours.state;
  const bool compared_stop =
      ours.interrupted || ours.last.stop == Stop::Svc || cfsr_bit(ours.last.stop) != 0;
  // Room for the frame (8 words, and the alignment word) in the SRAM.
  const bool stack_ok =
      (s.r[13] & 3U) == 0 && s.r[13] >= kRamBase + 64 && s.r[13] <= kRamBase + kRamSize;
  // An interrupt held back where it comes is taken later (on QEMU).
  if (!compared_stop || !stack_ok || s.faultmask || (ours.interrupted && holds_back_priority_0(s)))
    return Outcome::NotOnQemu;

  const std::string image = dir + "/program.bin", ram = dir + "/sram.bin";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char *>(flash.data()),
             static_cast<std::streamsize>(flash.size()));
  std::ofstream(ram, std::ios::binary)
      .write(reinterpret_cast<const char *>(p.ram.data()),
             static_cast<std::streamsize>(p.ram.size()));
  std::remove(out.c_str());
  const auto run = bench::run_process(qemu_command(image, ram), kQemuTimeLimit);
  if (!run || run->timed_out || run->exit_code != 0) {
    why = "QEMU did not exit" + std::string(run ? ": " + run->output : "");
    return Outcome::Differ;
  }
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  why = compare_with_qemu(file, ours);
  return why.empty() ? Outcome::Agree : Outcome::Differ;
}

// The program instruction (of NOPs) before which SysTick's interrupt lands with `reload` and
// all but `skipped_nops` of the sled run; kNoInterrupt when QEMU takes it before the program.
uint32_t landing_of(Harness &h, uint32_t reload, uint32_t skipped_nops, const std::string &dir) {
  Program p;
  p.stream.halfwords.assign(1024, 0xBF00U);
  p.stream.instructions = 1024;
  p.start.r[13] = kRamBase + 0x2000U;
  p.ram.assign(kRamSize, 0);
  h.reload = reload;
  h.landing = kSledLength - skipped_nops;  // with interrupt_at 0: the NOPs that run
  p.interrupt_at = 0;
  const std::string out = dir + "/outcome.bin", image = dir + "/program.bin",
                    ram = dir + "/sram.bin";
  const std::vector<uint8_t> flash = image_of(h, p, out);
  h.landing = kNoInterrupt;
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char *>(flash.data()),
             static_cast<std::streamsize>(flash.size()));
  std::ofstream(ram, std::ios::binary)
      .write(reinterpret_cast<const char *>(p.ram.data()),
             static_cast<std::streamsize>(p.ram.size()));
  std::remove(out.c_str());
  const auto run = bench::run_process(qemu_command(image, ram), kQemuTimeLimit);
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (!run || run->exit_code != 0 || file.size() < kDumpWords * 4) return kNoInterrupt;
  uint32_t d[kDumpWords];
  std::memcpy(d, file.data(), sizeof d);
  if (d[11] != 15 || d[24] < h.program) return kNoInterrupt;
  return (d[24] - h.program) / 2;
}

// Finds a reload value whose interrupt lands where the sled can move it to any of the
// programs' first 64 instructions, and checks that each NOP of the sled run makes it land one
// instruction earlier (QEMU with -icount takes it at an exact instruction). False when none
// does.
bool calibrate(Harness &h, const std::string &dir) {
  for (uint32_t reload = 1; reload < 64; ++reload) {
    const uint32_t landing = landing_of(h, reload, kSledLength, dir);
    if (landing == kNoInterrupt || landing < 64) continue;
    if (landing > kSledLength) break;
    for (uint32_t nops : {1U, 37U, 63U}) {
      if (landing_of(h, reload, kSledLength - nops, dir) != landing - nops) return false;
    }
    h.reload = reload;
    h.landing = landing;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine-qemu-diff HARNESS_ELF [PROGRAMS [SEED [JOBS]]]\n");
    return 2;
  }
  Harness harness;
  if (!load_harness(argv[1], harness)) {
    std::fprintf(stderr, "engine-qemu-diff: %s is not the harness image\n", argv[1]);
    return 2;
  }
  {
    char dir[] = "/tmp/engine-qemu-diff-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 2;
    if (!calibrate(harness, dir))
      std::printf(
          "engine-qemu-diff: QEMU takes SysTick's interrupt at no exact instruction; "
          "the programs run without it\n");
    for (const char *f : {"/program.bin", "/sram.bin", "/outcome.bin"})
      std::remove((std::string(dir) + f).c_str());
    rmdir(dir);
  }
  // ENGINE_QEMU_DIFF_PROGRAM=N: that program alone, its files kept (to replay a finding
  // with QEMU's -d options).
  if (const char *only = std::getenv("ENGINE_QEMU_DIFF_PROGRAM")) {
    const auto seed = static_cast<uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1);
    const Program p = make_program(seed, std::strtoull(only, nullptr, 10));
    char dir[] = "/tmp/engine-qemu-diff-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 2;
    std::string why;
    bool interrupted = false;
    const Outcome o = run_one(harness, p, dir, why, interrupted);
    std::printf("%s: %s\n  %s\n  files in %s\n",
                o == Outcome::Agree    ? "agrees"
                : o == Outcome::Differ ? "differs"
                                       : "not run on QEMU",
                why.c_str(), describe(p).c_str(), dir);
    return o == Outcome::Differ ? 1 : 0;
  }
  const uint64_t wanted = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10000;
  const auto seed = static_cast<uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1);
  const unsigned jobs = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 4;
  char dir_template[] = "/tmp/engine-qemu-diff-XXXXXX";
  const char *top = mkdtemp(dir_template);
  if (top == nullptr) return 2;

  std::atomic<uint64_t> next{0}, agreed{0}, agreed_interrupted{0}, not_on_qemu{0}, differed{0},
      strex{0};
  std::mutex print;
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(1U, jobs); ++w) {
    workers.emplace_back([&, w] {
      const std::string dir = std::string(top) + "/" + std::to_string(w);
      mkdir(dir.c_str(), 0700);
      while (agreed + differed < wanted) {
        const uint64_t n = next++;
        const Program p = make_program(seed, n);
        std::string why;
        bool interrupted = false;
        switch (run_one(harness, p, dir, why, interrupted)) {
          case Outcome::Agree:
            ++agreed;
            if (interrupted) ++agreed_interrupted;
            break;
          case Outcome::NotOnQemu:
            ++not_on_qemu;
            break;
          case Outcome::QemuStrex:
            ++strex;
            break;
          case Outcome::Differ: {
            ++differed;
            const std::lock_guard<std::mutex> lock(print);
            std::printf("program %llu differs: %s\n  %s\n", static_cast<unsigned long long>(n),
                        why.c_str(), describe(p).c_str());
            break;
          }
        }
      }
      for (const char *f : {"/program.bin", "/sram.bin", "/outcome.bin"})
        std::remove((dir + f).c_str());
      rmdir(dir.c_str());
    });
  }
  for (auto &t : workers) t.join();
  rmdir(top);
  using ull = unsigned long long;
  const ull total = agreed.load() + differed.load();
  std::printf(
      "engine-qemu-diff: %llu programs run on QEMU, the interpreter and the translator (seed "
      "%u): %llu agree (%llu of them at SysTick's interrupt inside the program), %llu differ; "
      "not run on QEMU: %llu that left the map or the stack on our side (or masked the "
      "interrupt), %llu that stopped on an unaligned STREX with the monitor closed\n",
      total, seed, static_cast<ull>(agreed.load()), static_cast<ull>(agreed_interrupted.load()),
      static_cast<ull>(differed.load()), static_cast<ull>(not_on_qemu.load()),
      static_cast<ull>(strex.load()));
  if (harness.landing == kNoInterrupt) {
    std::printf(
        "engine-qemu-diff: QEMU took SysTick's interrupt at no exact instruction: "
        "the programs ran without it\n");
  }
  return differed == 0 ? 0 : 1;
}
