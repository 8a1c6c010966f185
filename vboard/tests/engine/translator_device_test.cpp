// Loads and stores of every size to a device window (register space: neither flash nor RAM)
// in translated code: the same accesses, values, registers and stops as the interpreter's,
// the instruction count the device sees during each access, a stop the device asks for
// during an access, and an access the device refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "flat_bus.h"
#include "interpreter.h"
#include "state_difference.h"
#include "translator.h"

namespace vboard::engine {
namespace {

using test::FlatBus;

// The flat bus with a device window at kDeviceBase: reads give a pattern with the top bit
// of every size set (so sign extension shows), writes are logged, a write to kStopRegister
// asks the translator to stop after the instruction, and kRefused refuses every access.
class DeviceBus : public FlatBus {
 public:
  static constexpr uint32_t kDeviceBase = 0x40000000U, kDeviceSize = 0x100U;
  static constexpr uint32_t kStopRegister = kDeviceBase + 0x80U;
  static constexpr uint32_t kRefused = kDeviceBase + 0x40U;

  struct Access {
    uint32_t address;
    unsigned size;
    uint32_t value;
    bool write;
    uint64_t executed;  // the translator's count during the access
    bool operator==(const Access &o) const {
      return address == o.address && size == o.size && value == o.value && write == o.write;
    }
  };

  explicit DeviceBus(bool host_ranges) : host_ranges_(host_ranges) {}

  bool read(uint32_t address, unsigned size, uint32_t &value) override {
    if (!in_device(address)) return FlatBus::read(address, size, value);
    if (address == kRefused) return false;
    value = size == 1   ? 0x80U | (address & 0x7FU)
            : size == 2 ? 0x8000U | (address & 0xFFFU)
                        : 0xC0000000U | address;
    log_.push_back({address, size, value, false, count()});
    return true;
  }
  bool write(uint32_t address, unsigned size, uint32_t value) override {
    if (!in_device(address)) return FlatBus::write(address, size, value);
    if (address == kRefused) return false;
    log_.push_back({address, size, value, true, count()});
    if (address == kStopRegister && translator_ != nullptr) translator_->request_stop(false);
    return true;
  }
  HostRange code_memory() override {
    return host_ranges_ ? HostRange{code().data(), kCodeBase, kCodeSize} : HostRange{};
  }
  HostRange data_memory() override {
    return host_ranges_ ? HostRange{ram().data(), kRamBase, kRamSize} : HostRange{};
  }

  void watch(Translator *translator) { translator_ = translator; }
  const std::vector<Access> &log() const { return log_; }

 private:
  static bool in_device(uint32_t address) { return address - kDeviceBase < kDeviceSize; }
  uint64_t count() const { return translator_ != nullptr ? translator_->executed() : 0; }

  bool host_ranges_;
  Translator *translator_ = nullptr;
  std::vector<Access> log_;
};

struct RunResult {
  CpuState state;
  Step last;
  uint64_t ran = 0;
  std::vector<DeviceBus::Access> log;
};

RunResult on_interpreter(const std::vector<uint16_t> &code, const CpuState &start,
                         uint64_t budget) {
  DeviceBus bus(false);
  bus.load_code(code);
  RunResult r{start, {}, 0, {}};
  Interpreter interpreter(r.state, bus);
  r.ran = interpreter.run(budget, r.last);
  r.log = bus.log();
  return r;
}

RunResult on_translator(const std::vector<uint16_t> &code, const CpuState &start) {
  DeviceBus bus(true);
  bus.load_code(code);
  RunResult r{start, {}, 0, {}};
  Translator translator(r.state, bus);
  bus.watch(&translator);
  r.ran = translator.run(20, r.last);
  r.log = bus.log();
  return r;
}

CpuState start_state() {
  CpuState s;
  s.r[1] = DeviceBus::kDeviceBase;
  s.r[2] = 0x89ABCDEFU;
  s.r[6] = 0x20;
  s.r[13] = FlatBus::kRamBase + 0x2000U;
  return s;
}

TEST(TranslatorDevice, AccessesOfEverySizeAsTheInterpreter) {
  struct Case {
    const char *name;
    std::vector<uint16_t> code;  // ends in BKPT
    Stop stop;
    uint64_t ran;
    uint32_t stop_address;  // of a DataBusFault stop
  };
  const std::vector<Case> cases = {
      {"loads and stores",
       {
           0x600A,  // str r2, [r1]
           0x684B,  // ldr r3, [r1, #4]
           0x720A,  // strb r2, [r1, #8]
           0x7A4C,  // ldrb r4, [r1, #9]
           0x818A,  // strh r2, [r1, #12]
           0x89CD,  // ldrh r5, [r1, #14]
           0x5788,  // ldrsb r0, [r1, r6]
           0x5F8F,  // ldrsh r7, [r1, r6]
           0x3001,  // adds r0, #1
           0xBE00,  // bkpt
       },
       Stop::Breakpoint,
       9,
       0},
      // str r2, [r1, #0x80]: the device asks for a stop during the write.
      {"stop asked during a store",
       {0x684B, 0x2001, 0x2480, 0x510A, 0x3301, 0x3301, 0xBE00},
       Stop::Requested,
       4,
       0},
      // str r2, [r1, #0x40]: refused, a bus fault with the store undone.
      {"refused store",
       {0x684B, 0x2540, 0x514A, 0x3301, 0xBE00},
       Stop::DataBusFault,
       2,
       DeviceBus::kRefused},
      {"refused load",
       {0x684B, 0x2540, 0x594B, 0x3301, 0xBE00},
       Stop::DataBusFault,
       2,
       DeviceBus::kRefused},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The interpreter's bus asks for no stop: it runs just as far instead.
    const bool requested = c.stop == Stop::Requested;
    const RunResult want = on_interpreter(c.code, start_state(), requested ? c.ran : 20);
    const RunResult got = on_translator(c.code, start_state());
    EXPECT_EQ(want.last.stop, requested ? Stop::None : c.stop);
    EXPECT_EQ(want.ran, c.ran);
    if (c.stop == Stop::DataBusFault) {
      EXPECT_EQ(want.last.address, c.stop_address);
    }
    EXPECT_EQ(got.last.stop, c.stop);
    EXPECT_EQ(got.last.address, requested ? want.state.r[15] : want.last.address);
    EXPECT_EQ(got.ran, want.ran);
    EXPECT_EQ(test::state_difference(got.state, want.state), "");
    EXPECT_EQ(got.log, want.log);
  }
}

// During each access the translator counts the instructions before it, as the interpreter
// has run them: the time a device sees is that of the access.
TEST(TranslatorDevice, TheCountDuringAnAccessIsThatOfTheInstructionsBeforeIt) {
  const std::vector<uint16_t> code = {0x600A, 0x3001, 0x684B, 0x3001, 0x3001, 0x720A, 0xBE00};
  const RunResult got = on_translator(code, start_state());
  ASSERT_EQ(got.log.size(), 3U);
  EXPECT_EQ(got.log[0].executed, 0U);
  EXPECT_EQ(got.log[1].executed, 2U);
  EXPECT_EQ(got.log[2].executed, 5U);
}

}  // namespace
}  // namespace vboard::engine
