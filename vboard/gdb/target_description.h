// The registers the board shows a debugger, in the order of the remote protocol's register
// numbers (and of the 'g' packet), and the target description that names them for gdb: an
// M-profile core (feature org.gnu.gdb.arm.m-profile: r0-r12, sp, lr, pc, xpsr) with its
// system registers in org.gnu.gdb.arm.m-system, where gdb 13 looks for msp and psp to unwind
// exception frames (primask, basepri, faultmask and control join them there, as OpenOCD
// puts them).
#pragma once

#include <array>
#include <string_view>

namespace vboard::gdb {

struct GdbRegister {
  const char *name;
  int uc_register;  // Unicorn's UC_ARM_REG_*
};

extern const std::array<GdbRegister, 23> kGdbRegisters;
constexpr int kGdbSp = 13;
constexpr int kGdbLr = 14;
constexpr int kGdbPc = 15;

// The XML of qXfer:features:read:target.xml.
std::string_view target_xml();

}  // namespace vboard::gdb
