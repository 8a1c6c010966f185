// The engine's differential fuzzer: the input is a Thumb-2 instruction stream, run on Unicorn
// (the reference, Cortex-M3 model), the reference interpreter and the translator from the
// same start; registers, flags, the special registers, RAM, the instruction count, the stop
// and the fault kind must agree.
//
// Input: byte 0 chooses the traps (bit 0 DIV_0_TRP, bit 1 UNALIGN_TRP) and the flags (bits
// 3-7 NZCVQ); bytes 1-4 seed the start registers and RAM (as the differential test makes
// them); the rest is the stream, little-endian halfwords. The code region after the stream
// holds BKPT, so every way out of the stream ends at a BKPT (or a fault).
//
// Where Unicorn is not the Cortex-M3 (unicorn_reference.h lists it), the instruction where
// it would differ is replaced by a BKPT for all three engines before the run, and where ours
// stops on a trap or an alignment fault Unicorn runs to that instruction (a BKPT there).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder.h"
#include "flat_bus.h"
#include "fuzz_checks.h"
#include "interpreter.h"
#include "state_difference.h"
#include "translator.h"
#include "unicorn_reference.h"

namespace vboard::engine {
namespace {

using test::FlatBus;
using test::HostFlatBus;
using test::Start;
using test::UnicornReference;

constexpr uint16_t kBkpt = 0xBE00U;
constexpr uint32_t kNoEnd = 0xFFFFFFFFU;  // an end address no run reaches
constexpr size_t kMaxHalfwords = 256;
constexpr uint64_t kBudget = 512;  // instructions; a stream that loops longer is not compared

// A bus that fetches from the code region only (RAM holds data, as Unicorn maps it).
template <typename Base>
class DataRamBus : public Base {
 public:
  bool fetch(uint32_t address, uint16_t &halfword) override {
    if (address - FlatBus::kCodeBase > FlatBus::kCodeSize - 2) return false;
    return Base::fetch(address, halfword);
  }
};

struct Input {
  Traps traps;
  Start start;
  std::vector<uint16_t> code;  // the whole code region: the stream, then BKPT
};

Input parse(const uint8_t *data, size_t size) {
  Input in;
  const uint8_t choice = size > 0 ? data[0] : 0;
  in.traps.divide_by_zero = (choice & 1U) != 0;
  in.traps.unaligned = (choice & 2U) != 0;
  uint32_t seed = 0;
  if (size >= 5) std::memcpy(&seed, data + 1, 4);
  std::mt19937 rng(seed);
  in.start = test::random_start(rng);
  in.start.apsr = static_cast<uint32_t>(choice & 0xF8U) << 24;
  in.code.assign(FlatBus::kCodeSize / 2, kBkpt);
  const size_t stream_bytes = size > 5 ? size - 5 : 0;
  const size_t halfwords = std::min(stream_bytes / 2, kMaxHalfwords);
  std::memcpy(in.code.data(), data + 5, halfwords * 2);
  return in;
}

// One engine's run: its end state, RAM, count and stop.
struct Outcome {
  CpuState state;
  std::vector<uint8_t> ram;
  uint64_t ran = 0;
  Step last;
  uint64_t unicorn_counted = 0;  // of those (and the stopping one), what Unicorn's hook sees
  bool last_counted = false;     // whether it sees the stopping one
  std::vector<bool> visited;     // per halfword of the code: an instruction ran from there
};

std::string stop_name(Stop stop) {
  return std::to_string(static_cast<int>(stop));
}

// The PC and the instruction there, and the registers, for a failure message.
std::string where(const std::vector<uint16_t> &code, const CpuState &s) {
  char buf[48];
  const size_t at = (s.r[15] - FlatBus::kCodeBase) / 2;
  std::snprintf(buf, sizeof buf, "%x (%04x %04x)", s.r[15], at < code.size() ? code[at] : 0,
                at + 1 < code.size() ? code[at + 1] : 0);
  std::string out = buf;
  for (unsigned k = 0; k < 15; ++k) {
    std::snprintf(buf, sizeof buf, " r%u=%x", k, s.r[k]);
    out += buf;
  }
  return out;
}

// ENGINE_FUZZ_TRACE=1 prints every instruction the interpreter runs (to replay a finding).
const bool trace = std::getenv("ENGINE_FUZZ_TRACE") != nullptr;

// The interpreter step by step, up to the budget or a stop. When `cut` is set, an instruction
// Unicorn runs unlike the Cortex-M3 is replaced by a BKPT in `code` and the run starts over.
Outcome interpret(std::vector<uint16_t> &code, const Input &in, Traps traps, bool cut) {
  for (;;) {
    DataRamBus<FlatBus> bus;
    bus.load_code(code);
    bus.ram() = in.start.ram;
    Outcome out;
    out.state = test::state_from(in.start);
    Interpreter interpreter(out.state, bus);
    interpreter.set_traps(traps);
    test::LastLdrex ldrex;
    bool restart = false;
    out.visited.assign(code.size(), false);
    while (out.ran < kBudget) {
      const CpuState &s = out.state;
      const uint32_t pc = s.r[15];
      Insn insn;
      if (s.thumb && pc - FlatBus::kCodeBase <= FlatBus::kCodeSize - 2) {
        const size_t at = (pc - FlatBus::kCodeBase) / 2;
        const uint16_t hw2 = at + 1 < code.size() ? code[at + 1] : 0;
        insn = decode(code[at], hw2);
        if (cut && test::unicorn_unlike_cortex_m3(insn, code[at], hw2, s, ldrex)) {
          code[at] = kBkpt;
          restart = true;
          break;
        }
        if (insn.op == Op::Ldrex) ldrex = {s.r[insn.rn] + insn.imm, pc + insn.size};
      }
      const bool counted = test::unicorn_counts(s, insn);
      if (trace) std::fprintf(stderr, "%s\n", where(code, s).c_str());
      out.last = interpreter.step();
      if (out.last.stop == Stop::None && pc - FlatBus::kCodeBase <= FlatBus::kCodeSize - 2)
        out.visited[(pc - FlatBus::kCodeBase) / 2] = true;
      if (counted) ++out.unicorn_counted;
      out.last_counted = counted;
      if (out.last.stop != Stop::None) break;
      ++out.ran;
    }
    if (restart) continue;
    switch (out.last.stop) {
      case Stop::Svc:
      case Stop::Wfi:
      case Stop::Wfe:
      case Stop::ExceptionReturn:
        ++out.ran;  // these complete
        break;
      default:
        break;
    }
    out.ram = bus.ram();
    return out;
  }
}

// The translator asked for the interpreter's count (and the stopping instruction).
void check_translator(const std::vector<uint16_t> &code, const Input &in, const Outcome &ref) {
  DataRamBus<HostFlatBus> bus;
  bus.load_code(code);
  bus.ram() = in.start.ram;
  CpuState state = test::state_from(in.start);
  Translator translator(state, bus);
  translator.set_traps(in.traps);
  const bool stopped = ref.last.stop != Stop::None;
  const bool completes = ref.last.stop == Stop::Svc || ref.last.stop == Stop::Wfi ||
                         ref.last.stop == Stop::Wfe || ref.last.stop == Stop::ExceptionReturn;
  const uint64_t budget = ref.ran + (stopped && !completes ? 1 : 0);
  Step last;
  const uint64_t ran = translator.run(budget, last);
  const std::string diff = test::state_difference(state, ref.state);
  fuzz::check(diff.empty(), "translator vs interpreter: " + diff + " (translator ran " +
                                std::to_string(ran) + " to " + stop_name(last.stop) +
                                ", the interpreter " + std::to_string(ref.ran) + " to " +
                                stop_name(ref.last.stop) + ")");
  fuzz::check(ran == ref.ran, "translator ran " + std::to_string(ran) + " instructions, the " +
                                  "interpreter " + std::to_string(ref.ran));
  fuzz::check(last.stop == ref.last.stop && last.address == ref.last.address,
              "translator stopped with " + stop_name(last.stop) + ", the interpreter with " +
                  stop_name(ref.last.stop));
  fuzz::check(bus.ram() == ref.ram, "translator vs interpreter: RAM");
}

// Unicorn on the code from the start; our outcome `ref`, run with `traps`, must match it.
// Where ours stopped on what Unicorn does not raise (unicorn_reference.h), Unicorn runs to
// that instruction only: to its address, or to a BKPT put in its place when the run starts
// there.
void check_unicorn(UnicornReference &uc, std::vector<uint16_t> code, const Input &in,
                   const Outcome &ref, Traps traps) {
  const uint32_t pc = ref.state.r[15];
  const size_t at = (pc - FlatBus::kCodeBase) / 2;
  const bool in_code = pc - FlatBus::kCodeBase <= FlatBus::kCodeSize - 2;
  const bool cut = in_code && test::unicorn_stops_elsewhere(ref.last.stop, code[at],
                                                            at + 1 < code.size() ? code[at + 1] : 0,
                                                            ref.state, traps);
  if (ref.last.stop == Stop::DataBusFault) {
    // Only the fact: Unicorn's state after a bus fault is not the chip's (unicorn_reference.h).
    const test::UnicornRun run = uc.run(code, in.start, kNoEnd);
    fuzz::check(run.error != UC_ERR_OK || run.exception >= 0, "Unicorn ran through a bus fault");
  }
  // Both ways stop at the first arrival there: a run that came by before is not compared.
  if (cut && ref.visited[at]) return;
  const bool to_address = cut && pc != FlatBus::kCodeBase;
  if (cut && !to_address) code[at] = kBkpt;
  const test::UnicornRun run = uc.run(code, in.start, to_address ? pc : kNoEnd);
  const bool reached = run.error == UC_ERR_OK && run.exception < 0;
  const std::optional<Stop> theirs =
      to_address ? (reached ? std::optional<Stop>(Stop::None) : test::unicorn_stop(run))
                 : test::unicorn_stop(run);
  const Stop expected = to_address ? Stop::None
                        : cut      ? Stop::Breakpoint
                                   : test::unicorn_reports(ref.last.stop, pc);
  const bool returned =
      theirs == Stop::ExceptionReturn && !cut && test::unicorn_may_return_from(ref.last.stop, pc);
  fuzz::check((theirs.has_value() && *theirs == expected) || returned,
              "Unicorn stopped with " + (theirs ? stop_name(*theirs) : std::string("error ")) +
                  " (exception " + std::to_string(run.exception) + ", error " +
                  std::to_string(static_cast<int>(run.error)) + "), the interpreter with " +
                  stop_name(ref.last.stop) + " at " + where(code, ref.state));
  const std::string diff = test::unicorn_differences(uc, ref.state, ref.ram);
  fuzz::check(diff.empty(), "interpreter vs Unicorn: " + diff);
  if (returned) return;  // its PC and count are those of an exception return
  // Unicorn's PC after a data access fault is the start of its block.
  if (expected != Stop::Unaligned) {
    const uint32_t their_pc = uc.reg(UC_ARM_REG_PC) & ~1U;
    fuzz::check(their_pc == pc, "interpreter vs Unicorn: PC " + std::to_string(pc) + " vs " +
                                    std::to_string(their_pc));
  }
  // The hook sees the stopping instruction too unless its fetch faulted, it has EPSR.T clear
  // or the run ended at its address.
  const uint64_t expected_count =
      ref.unicorn_counted - ((ref.last.stop == Stop::FetchFault || expected == Stop::None ||
                              ref.last.stop == Stop::InvalidState) &&
                                     ref.last_counted
                                 ? 1
                                 : 0);
  // Its hook misses a BKPT it stops on at the start of a block (after a branch).
  const bool missed_bkpt =
      expected == Stop::Breakpoint && ref.last_counted && run.counted + 1 == expected_count;
  fuzz::check(run.counted == expected_count || missed_bkpt,
              "instruction count: Unicorn " + std::to_string(run.counted) + ", interpreter " +
                  std::to_string(expected_count));
}

}  // namespace
}  // namespace vboard::engine

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace vboard::engine;
  static UnicornReference uc;
  Input in = parse(data, size);
  const Outcome ref = interpret(in.code, in, in.traps, true);
  check_translator(in.code, in, ref);
  if (ref.ran >= kBudget) return 0;  // looped: Unicorn cannot be stopped at an exact count
  check_unicorn(uc, in.code, in, ref, in.traps);
  // With a trap on, the same code with the traps off must agree with Unicorn all the way.
  if (in.traps.divide_by_zero || in.traps.unaligned) {
    std::vector<uint16_t> code = in.code;
    const Outcome untrapped = interpret(code, in, Traps{}, true);
    if (untrapped.ran < kBudget) check_unicorn(uc, code, in, untrapped, Traps{});
  }
  return 0;
}
