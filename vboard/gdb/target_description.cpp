/*
 * Holds the register table and the matching XML that a debugger reads to learn the register
 * layout. Both describe the same 23 registers in the same order, and nothing here checks one
 * against the other, so an added or moved register has to change in both, along with the kGdbSp,
 * kGdbLr and kGdbPc indices if those move.
 */
#include "target_description.h"

#include <unicorn/unicorn.h>

namespace vboard::gdb {

// The index is the remote register number: pc sits at 15, xpsr at 16, msp at 17 and control at 22.
// The Unicorn ids follow that library's own numbering, so the order here comes from the protocol
// side.
const std::array<GdbRegister, 23> kGdbRegisters = {{
    {"r0", UC_ARM_REG_R0},           {"r1", UC_ARM_REG_R1},
    {"r2", UC_ARM_REG_R2},           {"r3", UC_ARM_REG_R3},
    {"r4", UC_ARM_REG_R4},           {"r5", UC_ARM_REG_R5},
    {"r6", UC_ARM_REG_R6},           {"r7", UC_ARM_REG_R7},
    {"r8", UC_ARM_REG_R8},           {"r9", UC_ARM_REG_R9},
    {"r10", UC_ARM_REG_R10},         {"r11", UC_ARM_REG_R11},
    {"r12", UC_ARM_REG_R12},         {"sp", UC_ARM_REG_SP},
    {"lr", UC_ARM_REG_LR},           {"pc", UC_ARM_REG_PC},
    {"xpsr", UC_ARM_REG_XPSR},       {"msp", UC_ARM_REG_MSP},
    {"psp", UC_ARM_REG_PSP},         {"primask", UC_ARM_REG_PRIMASK},
    {"basepri", UC_ARM_REG_BASEPRI}, {"faultmask", UC_ARM_REG_FAULTMASK},
    {"control", UC_ARM_REG_CONTROL},
}};

// The literal has static storage, so the view stays valid for the whole run. The text begins right
// after the opening parenthesis because an XML declaration has to be the first thing in a
// document.
std::string_view target_xml() {
  // regnum gives the remote number of each register; the ones that follow count on.
  static constexpr char kXml[] =
      R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>arm</architecture>
  <feature name="org.gnu.gdb.arm.m-profile">
    <reg name="r0" bitsize="32" regnum="0" type="uint32" group="general"/>
    <reg name="r1" bitsize="32" type="uint32" group="general"/>
    <reg name="r2" bitsize="32" type="uint32" group="general"/>
    <reg name="r3" bitsize="32" type="uint32" group="general"/>
    <reg name="r4" bitsize="32" type="uint32" group="general"/>
    <reg name="r5" bitsize="32" type="uint32" group="general"/>
    <reg name="r6" bitsize="32" type="uint32" group="general"/>
    <reg name="r7" bitsize="32" type="uint32" group="general"/>
    <reg name="r8" bitsize="32" type="uint32" group="general"/>
    <reg name="r9" bitsize="32" type="uint32" group="general"/>
    <reg name="r10" bitsize="32" type="uint32" group="general"/>
    <reg name="r11" bitsize="32" type="uint32" group="general"/>
    <reg name="r12" bitsize="32" type="uint32" group="general"/>
    <reg name="sp" bitsize="32" type="data_ptr" group="general"/>
    <reg name="lr" bitsize="32" type="uint32" group="general"/>
    <reg name="pc" bitsize="32" type="code_ptr" group="general"/>
    <reg name="xpsr" bitsize="32" regnum="16" type="uint32" group="general"/>
  </feature>
  <feature name="org.gnu.gdb.arm.m-system">
    <reg name="msp" bitsize="32" regnum="17" type="data_ptr" group="system"/>
    <reg name="psp" bitsize="32" type="data_ptr" group="system"/>
    <reg name="primask" bitsize="32" type="uint32" group="system"/>
    <reg name="basepri" bitsize="32" type="uint32" group="system"/>
    <reg name="faultmask" bitsize="32" type="uint32" group="system"/>
    <reg name="control" bitsize="32" type="uint32" group="system"/>
  </feature>
</target>
)";
  return kXml;
}

}  // namespace vboard::gdb
