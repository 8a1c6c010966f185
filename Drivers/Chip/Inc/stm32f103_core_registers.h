// Cortex-M3 core peripherals of the system control space (ARMv7-M): SysTick, NVIC, SCB.
// Layouts, register-name lists and bit names. No hardware pointers here: those are in
// stm32f103_peripherals.h, for the firmware only.
#ifndef STM32F103_CORE_REGISTERS_H
#define STM32F103_CORE_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

// ---- SysTick: 24-bit down counter, 0xE000E010 ----
struct SysTick_Type {
  volatile uint32_t CTRL;   // 0x00 control and status
  volatile uint32_t LOAD;   // 0x04 reload value
  volatile uint32_t VAL;    // 0x08 current value
  volatile uint32_t CALIB;  // 0x0C calibration
};
static_assert(offsetof(SysTick_Type, LOAD) == 0x04U && offsetof(SysTick_Type, VAL) == 0x08U &&
                  offsetof(SysTick_Type, CALIB) == 0x0CU,
              "SysTick layout");

// clang-format off
#define CHIP_SYSTICK_REGISTERS(X) \
  X(CTRL, 1) \
  X(LOAD, 1) \
  X(VAL, 1) \
  X(CALIB, 1)
// clang-format on

CHIP_BIT(SysTick_CTRL_ENABLE, 0);
CHIP_BIT(SysTick_CTRL_TICKINT, 1);
CHIP_BIT(SysTick_CTRL_CLKSOURCE, 2);  // 1: processor clock, 0: HCLK / 8
CHIP_BIT(SysTick_CTRL_COUNTFLAG, 16);
CHIP_FIELD(SysTick_LOAD_RELOAD, 0, 24);
CHIP_FIELD(SysTick_VAL_CURRENT, 0, 24);
CHIP_FIELD(SysTick_CALIB_TENMS, 0, 24);
CHIP_BIT(SysTick_CALIB_SKEW, 30);
CHIP_BIT(SysTick_CALIB_NOREF, 31);

// ---- NVIC: interrupt controller, 0xE000E100 ----
struct NVIC_Type {
  volatile uint32_t ISER[8];  // 0x000 set-enable
  uint32_t RESERVED0[24];
  volatile uint32_t ICER[8];  // 0x080 clear-enable
  uint32_t RESERVED1[24];
  volatile uint32_t ISPR[8];  // 0x100 set-pending
  uint32_t RESERVED2[24];
  volatile uint32_t ICPR[8];  // 0x180 clear-pending
  uint32_t RESERVED3[24];
  volatile uint32_t IABR[8];  // 0x200 active bits (read-only)
  uint32_t RESERVED4[56];
  volatile uint8_t IP[240];  // 0x300 priority bytes, upper __NVIC_PRIO_BITS bits used
  uint32_t RESERVED5[644];
  volatile uint32_t STIR;  // 0xE00 software trigger
};
static_assert(offsetof(NVIC_Type, ICER) == 0x080U && offsetof(NVIC_Type, ISPR) == 0x100U &&
                  offsetof(NVIC_Type, ICPR) == 0x180U && offsetof(NVIC_Type, IABR) == 0x200U &&
                  offsetof(NVIC_Type, IP) == 0x300U && offsetof(NVIC_Type, STIR) == 0xE00U,
              "NVIC layout");

// clang-format off
#define CHIP_NVIC_REGISTERS(X) \
  X(ISER, 8) \
  X(ICER, 8) \
  X(ISPR, 8) \
  X(ICPR, 8) \
  X(IABR, 8) \
  X(IP, 240) \
  X(STIR, 1)
// clang-format on

CHIP_FIELD(NVIC_STIR_INTID, 0, 9);

// ---- SCB: system control block, 0xE000ED00 ----
struct SCB_Type {
  volatile uint32_t CPUID;    // 0x00 CPU id (read-only)
  volatile uint32_t ICSR;     // 0x04 interrupt control and state
  volatile uint32_t VTOR;     // 0x08 vector table offset
  volatile uint32_t AIRCR;    // 0x0C application interrupt and reset control
  volatile uint32_t SCR;      // 0x10 system control
  volatile uint32_t CCR;      // 0x14 configuration and control
  volatile uint8_t SHP[12];   // 0x18 system handler priorities, exceptions 4..15
  volatile uint32_t SHCSR;    // 0x24 system handler control and state
  volatile uint32_t CFSR;     // 0x28 configurable fault status (MMFSR, BFSR, UFSR)
  volatile uint32_t HFSR;     // 0x2C hard fault status
  volatile uint32_t DFSR;     // 0x30 debug fault status
  volatile uint32_t MMFAR;    // 0x34 memory-management fault address
  volatile uint32_t BFAR;     // 0x38 bus fault address
  volatile uint32_t AFSR;     // 0x3C auxiliary fault status
  volatile uint32_t PFR[2];   // 0x40 processor features (read-only)
  volatile uint32_t DFR;      // 0x48 debug features
  volatile uint32_t ADR;      // 0x4C auxiliary features
  volatile uint32_t MMFR[4];  // 0x50 memory model features
  volatile uint32_t ISAR[5];  // 0x60 instruction set attributes
  uint32_t RESERVED0[5];
  volatile uint32_t CPACR;  // 0x88 coprocessor access control
};
static_assert(offsetof(SCB_Type, ICSR) == 0x04U && offsetof(SCB_Type, VTOR) == 0x08U &&
                  offsetof(SCB_Type, AIRCR) == 0x0CU && offsetof(SCB_Type, SCR) == 0x10U &&
                  offsetof(SCB_Type, CCR) == 0x14U && offsetof(SCB_Type, SHP) == 0x18U &&
                  offsetof(SCB_Type, SHCSR) == 0x24U && offsetof(SCB_Type, CFSR) == 0x28U &&
                  offsetof(SCB_Type, HFSR) == 0x2CU && offsetof(SCB_Type, DFSR) == 0x30U &&
                  offsetof(SCB_Type, MMFAR) == 0x34U && offsetof(SCB_Type, BFAR) == 0x38U &&
                  offsetof(SCB_Type, AFSR) == 0x3CU && offsetof(SCB_Type, PFR) == 0x40U &&
                  offsetof(SCB_Type, MMFR) == 0x50U && offsetof(SCB_Type, ISAR) == 0x60U &&
                  offsetof(SCB_Type, CPACR) == 0x88U,
              "SCB layout");

// clang-format off
#define CHIP_SCB_REGISTERS(X) \
  X(CPUID, 1) \
  X(ICSR, 1) \
  X(VTOR, 1) \
  X(AIRCR, 1) \
  X(SCR, 1) \
  X(CCR, 1) \
  X(SHP, 12) \
  X(SHCSR, 1) \
  X(CFSR, 1) \
  X(HFSR, 1) \
  X(DFSR, 1) \
  X(MMFAR, 1) \
  X(BFAR, 1) \
  X(AFSR, 1) \
  X(PFR, 2) \
  X(DFR, 1) \
  X(ADR, 1) \
  X(MMFR, 4) \
  X(ISAR, 5) \
  X(CPACR, 1)
// clang-format on

// CPUID
CHIP_FIELD(SCB_CPUID_REVISION, 0, 4);
CHIP_FIELD(SCB_CPUID_PARTNO, 4, 12);
CHIP_FIELD(SCB_CPUID_ARCHITECTURE, 16, 4);
CHIP_FIELD(SCB_CPUID_VARIANT, 20, 4);
CHIP_FIELD(SCB_CPUID_IMPLEMENTER, 24, 8);
// ICSR
CHIP_FIELD(SCB_ICSR_VECTACTIVE, 0, 9);
CHIP_BIT(SCB_ICSR_RETTOBASE, 11);
CHIP_FIELD(SCB_ICSR_VECTPENDING, 12, 9);
CHIP_BIT(SCB_ICSR_ISRPENDING, 22);
CHIP_BIT(SCB_ICSR_ISRPREEMPT, 23);
CHIP_BIT(SCB_ICSR_PENDSTCLR, 25);
CHIP_BIT(SCB_ICSR_PENDSTSET, 26);
CHIP_BIT(SCB_ICSR_PENDSVCLR, 27);
CHIP_BIT(SCB_ICSR_PENDSVSET, 28);
CHIP_BIT(SCB_ICSR_NMIPENDSET, 31);
// VTOR: table offset, 128-byte aligned at least
CHIP_FIELD(SCB_VTOR_TBLOFF, 7, 25);
// AIRCR: writes need VECTKEY 0x05FA in the upper half
CHIP_BIT(SCB_AIRCR_VECTRESET, 0);
CHIP_BIT(SCB_AIRCR_VECTCLRACTIVE, 1);
CHIP_BIT(SCB_AIRCR_SYSRESETREQ, 2);
CHIP_FIELD(SCB_AIRCR_PRIGROUP, 8, 3);
CHIP_BIT(SCB_AIRCR_ENDIANESS, 15);
CHIP_FIELD(SCB_AIRCR_VECTKEYSTAT, 16, 16);
CHIP_FIELD(SCB_AIRCR_VECTKEY, 16, 16);
constexpr uint32_t SCB_AIRCR_VECTKEY_VALUE = 0x05FAU;
// SCR
CHIP_BIT(SCB_SCR_SLEEPONEXIT, 1);
CHIP_BIT(SCB_SCR_SLEEPDEEP, 2);
CHIP_BIT(SCB_SCR_SEVONPEND, 4);
// CCR
CHIP_BIT(SCB_CCR_NONBASETHRDENA, 0);
CHIP_BIT(SCB_CCR_USERSETMPEND, 1);
CHIP_BIT(SCB_CCR_UNALIGN_TRP, 3);
CHIP_BIT(SCB_CCR_DIV_0_TRP, 4);
CHIP_BIT(SCB_CCR_BFHFNMIGN, 8);
CHIP_BIT(SCB_CCR_STKALIGN, 9);
// SHCSR
CHIP_BIT(SCB_SHCSR_MEMFAULTACT, 0);
CHIP_BIT(SCB_SHCSR_BUSFAULTACT, 1);
CHIP_BIT(SCB_SHCSR_USGFAULTACT, 3);
CHIP_BIT(SCB_SHCSR_SVCALLACT, 7);
CHIP_BIT(SCB_SHCSR_MONITORACT, 8);
CHIP_BIT(SCB_SHCSR_PENDSVACT, 10);
CHIP_BIT(SCB_SHCSR_SYSTICKACT, 11);
CHIP_BIT(SCB_SHCSR_USGFAULTPENDED, 12);
CHIP_BIT(SCB_SHCSR_MEMFAULTPENDED, 13);
CHIP_BIT(SCB_SHCSR_BUSFAULTPENDED, 14);
CHIP_BIT(SCB_SHCSR_SVCALLPENDED, 15);
CHIP_BIT(SCB_SHCSR_MEMFAULTENA, 16);
CHIP_BIT(SCB_SHCSR_BUSFAULTENA, 17);
CHIP_BIT(SCB_SHCSR_USGFAULTENA, 18);
// CFSR: memory-management (bits 7:0), bus (15:8) and usage (31:16) fault status
CHIP_FIELD(SCB_CFSR_MEMFAULTSR, 0, 8);
CHIP_FIELD(SCB_CFSR_BUSFAULTSR, 8, 8);
CHIP_FIELD(SCB_CFSR_USGFAULTSR, 16, 16);
CHIP_BIT(SCB_CFSR_IACCVIOL, 0);
CHIP_BIT(SCB_CFSR_DACCVIOL, 1);
CHIP_BIT(SCB_CFSR_MUNSTKERR, 3);
CHIP_BIT(SCB_CFSR_MSTKERR, 4);
CHIP_BIT(SCB_CFSR_MMARVALID, 7);
CHIP_BIT(SCB_CFSR_IBUSERR, 8);
CHIP_BIT(SCB_CFSR_PRECISERR, 9);
CHIP_BIT(SCB_CFSR_IMPRECISERR, 10);
CHIP_BIT(SCB_CFSR_UNSTKERR, 11);
CHIP_BIT(SCB_CFSR_STKERR, 12);
CHIP_BIT(SCB_CFSR_BFARVALID, 15);
CHIP_BIT(SCB_CFSR_UNDEFINSTR, 16);
CHIP_BIT(SCB_CFSR_INVSTATE, 17);
CHIP_BIT(SCB_CFSR_INVPC, 18);
CHIP_BIT(SCB_CFSR_NOCP, 19);
CHIP_BIT(SCB_CFSR_UNALIGNED, 24);
CHIP_BIT(SCB_CFSR_DIVBYZERO, 25);
// HFSR
CHIP_BIT(SCB_HFSR_VECTTBL, 1);
CHIP_BIT(SCB_HFSR_FORCED, 30);
CHIP_BIT(SCB_HFSR_DEBUGEVT, 31);
// DFSR
CHIP_BIT(SCB_DFSR_HALTED, 0);
CHIP_BIT(SCB_DFSR_BKPT, 1);
CHIP_BIT(SCB_DFSR_DWTTRAP, 2);
CHIP_BIT(SCB_DFSR_VCATCH, 3);
CHIP_BIT(SCB_DFSR_EXTERNAL, 4);

// ---- Debug components on the private peripheral bus (Cortex-M3 TRM, RM0008 "Debug
// support"): what a debugger probes when it connects ----

// DWT: data watchpoint and trace unit, 0xE0001000, four comparators.
struct DWT_Comparator {
  volatile uint32_t COMP;      // 0x00
  volatile uint32_t MASK;      // 0x04
  volatile uint32_t FUNCTION;  // 0x08
  uint32_t RESERVED;
};
struct DWT_Type {
  volatile uint32_t CTRL;        // 0x00 control (NUMCOMP in 31:28)
  volatile uint32_t CYCCNT;      // 0x04 cycle count
  volatile uint32_t CPICNT;      // 0x08
  volatile uint32_t EXCCNT;      // 0x0C
  volatile uint32_t SLEEPCNT;    // 0x10
  volatile uint32_t LSUCNT;      // 0x14
  volatile uint32_t FOLDCNT;     // 0x18
  volatile uint32_t PCSR;        // 0x1C program counter sample
  DWT_Comparator COMPARATOR[4];  // 0x20 + 16 n
};
static_assert(offsetof(DWT_Type, PCSR) == 0x1CU && offsetof(DWT_Type, COMPARATOR) == 0x20U &&
                  sizeof(DWT_Type) == 0x60U,
              "DWT layout");
CHIP_BIT(DWT_CTRL_CYCCNTENA, 0);  // CYCCNT counts core cycles (with DEMCR.TRCENA)
CHIP_FIELD(DWT_CTRL_NUMCOMP, 28, 4);
CHIP_VALUE(DWT_CTRL_RESET, DWT_CTRL_NUMCOMP, 4);  // four comparators, everything off

// The core's debug registers in the SCS, 0xE000EDF0: halting control, the register transfer
// of a debugger, and DEMCR (vector catch, the debug monitor, and TRCENA, which powers the
// DWT and the ITM).
struct CoreDebug_Type {
  volatile uint32_t DHCSR;  // 0x00 halting control and status
  volatile uint32_t DCRSR;  // 0x04 core register selector
  volatile uint32_t DCRDR;  // 0x08 core register data
  volatile uint32_t DEMCR;  // 0x0C exception and monitor control
};
static_assert(offsetof(CoreDebug_Type, DEMCR) == 0x0CU, "CoreDebug layout");
CHIP_BIT(CoreDebug_DEMCR_VC_CORERESET, 0);
CHIP_BIT(CoreDebug_DEMCR_VC_MMERR, 4);
CHIP_BIT(CoreDebug_DEMCR_VC_NOCPERR, 5);
CHIP_BIT(CoreDebug_DEMCR_VC_CHKERR, 6);
CHIP_BIT(CoreDebug_DEMCR_VC_STATERR, 7);
CHIP_BIT(CoreDebug_DEMCR_VC_BUSERR, 8);
CHIP_BIT(CoreDebug_DEMCR_VC_INTERR, 9);
CHIP_BIT(CoreDebug_DEMCR_VC_HARDERR, 10);
CHIP_BIT(CoreDebug_DEMCR_MON_EN, 16);
CHIP_BIT(CoreDebug_DEMCR_MON_PEND, 17);
CHIP_BIT(CoreDebug_DEMCR_MON_STEP, 18);
CHIP_BIT(CoreDebug_DEMCR_MON_REQ, 19);
CHIP_BIT(CoreDebug_DEMCR_TRCENA, 24);
// The bits of DEMCR that hold what is written (the others read as zero).
constexpr uint32_t CoreDebug_DEMCR_WRITABLE =
    CoreDebug_DEMCR_VC_CORERESET | CoreDebug_DEMCR_VC_MMERR | CoreDebug_DEMCR_VC_NOCPERR |
    CoreDebug_DEMCR_VC_CHKERR | CoreDebug_DEMCR_VC_STATERR | CoreDebug_DEMCR_VC_BUSERR |
    CoreDebug_DEMCR_VC_INTERR | CoreDebug_DEMCR_VC_HARDERR | CoreDebug_DEMCR_MON_EN |
    CoreDebug_DEMCR_MON_PEND | CoreDebug_DEMCR_MON_STEP | CoreDebug_DEMCR_MON_REQ |
    CoreDebug_DEMCR_TRCENA;

// ITM: instrumentation trace macrocell, 0xE0000000: 32 stimulus ports, their enables and
// privilege, the control register, the CoreSight lock and identification registers.
struct ITM_Type {
  volatile uint32_t PORT[32];  // 0x000 stimulus ports (a read: bit 0, the FIFO is ready)
  uint32_t RESERVED0[864];
  volatile uint32_t TER;  // 0xE00 trace enable
  uint32_t RESERVED1[15];
  volatile uint32_t TPR;  // 0xE40 trace privilege
  uint32_t RESERVED2[15];
  volatile uint32_t TCR;  // 0xE80 trace control
  uint32_t RESERVED3[75];
  volatile uint32_t LAR;  // 0xFB0 lock access (write 0xC5ACCE55 to unlock)
  volatile uint32_t LSR;  // 0xFB4 lock status
};
static_assert(offsetof(ITM_Type, TER) == 0xE00U && offsetof(ITM_Type, TPR) == 0xE40U &&
                  offsetof(ITM_Type, TCR) == 0xE80U && offsetof(ITM_Type, LAR) == 0xFB0U,
              "ITM layout");
CHIP_BIT(ITM_TCR_ITMENA, 0);
CHIP_FIELD(ITM_TPR_PRIVMASK, 0, 4);
CHIP_FIELD(ITM_TCR_WRITABLE, 0, 23);  // ITMENA .. TraceBusID; BUSY (23) reads as zero
constexpr uint32_t ITM_LAR_KEY = 0xC5ACCE55U;
CHIP_BIT(ITM_LSR_PRESENT, 0);  // the lock is implemented
CHIP_BIT(ITM_LSR_ACCESS, 1);   // locked: writes are ignored

// FPB: flash patch and breakpoint unit, 0xE0002000, six code and two literal comparators.
struct FPB_Type {
  volatile uint32_t CTRL;     // 0x00 (NUM_CODE in 7:4, NUM_LIT in 11:8, ENABLE)
  volatile uint32_t REMAP;    // 0x04
  volatile uint32_t COMP[8];  // 0x08 + 4 n
};
static_assert(offsetof(FPB_Type, COMP) == 0x08U && sizeof(FPB_Type) == 0x28U, "FPB layout");
CHIP_BIT(FPB_CTRL_ENABLE, 0);
CHIP_BIT(FPB_CTRL_KEY, 1);
CHIP_FIELD(FPB_CTRL_NUM_CODE, 4, 4);
CHIP_FIELD(FPB_CTRL_NUM_LIT, 8, 4);
constexpr uint32_t FPB_CTRL_RESET = (6U << FPB_CTRL_NUM_CODE_Pos) | (2U << FPB_CTRL_NUM_LIT_Pos);

// DBGMCU: the MCU's debug support, 0xE0042000.
struct DBGMCU_Type {
  volatile uint32_t IDCODE;  // 0x00 device and revision identifier (read only)
  volatile uint32_t CR;      // 0x04 debug behaviour in low-power modes, freezes
};
static_assert(offsetof(DBGMCU_Type, CR) == 0x04U, "DBGMCU layout");
CHIP_FIELD(DBGMCU_IDCODE_DEV_ID, 0, 12);
CHIP_FIELD(DBGMCU_IDCODE_REV_ID, 16, 16);
// A medium-density device (DEV_ID 0x410) of revision X (REV_ID 0x2003), the STM32F103C8's.
constexpr uint32_t DBGMCU_IDCODE_MEDIUM_DENSITY = (0x2003U << DBGMCU_IDCODE_REV_ID_Pos) | 0x410U;

// ROM table, 0xE00FF000: where the debug components are (offsets from the table's base,
// bit 0: present), MEMTYPE, and the CoreSight identification registers.
struct ROM_Table_Type {
  volatile uint32_t ENTRY[6];  // SCS, DWT, FPB, ITM, TPIU, ETM; 0: end of the table
  uint32_t RESERVED0[1005];
  volatile uint32_t MEMTYPE;  // 0xFCC: bit 0, system memory on the bus
  volatile uint32_t PID[8];   // 0xFD0 PID4..PID7, 0xFE0 PID0..PID3
  volatile uint32_t CID[4];   // 0xFF0
};
static_assert(offsetof(ROM_Table_Type, MEMTYPE) == 0xFCCU &&
                  offsetof(ROM_Table_Type, PID) == 0xFD0U &&
                  offsetof(ROM_Table_Type, CID) == 0xFF0U && sizeof(ROM_Table_Type) == 0x1000U,
              "ROM table layout");
// The Cortex-M3's table: the five components present, the ETM absent (bit 0 clear).
inline constexpr uint32_t ROM_TABLE_ENTRIES[6] = {0xFFF0F003U, 0xFFF02003U, 0xFFF03003U,
                                                  0xFFF01003U, 0xFFF41003U, 0xFFF42002U};
constexpr uint32_t ROM_TABLE_MEMTYPE = 1U;
inline constexpr uint32_t ROM_TABLE_PID[8] = {0x04U, 0, 0, 0, 0xC3U, 0xB4U, 0x0BU, 0x00U};
inline constexpr uint32_t ROM_TABLE_CID[4] = {0x0DU, 0x10U, 0x05U, 0xB1U};  // a ROM table

#endif  // STM32F103_CORE_REGISTERS_H
