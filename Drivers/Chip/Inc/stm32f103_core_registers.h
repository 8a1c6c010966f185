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

// clang-format off
#define CHIP_SYSTICK_CTRL_FIELDS(X) \
  X(SysTick_CTRL, ENABLE, 0, 1) \
  X(SysTick_CTRL, TICKINT, 1, 1) \
  X(SysTick_CTRL, CLKSOURCE, 2, 1) /* 1: processor clock, 0: HCLK / 8 */ \
  X(SysTick_CTRL, COUNTFLAG, 16, 1)
// clang-format on
CHIP_SYSTICK_CTRL_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_SYSTICK_LOAD_FIELDS(X) \
  X(SysTick_LOAD, RELOAD, 0, 24)
// clang-format on
CHIP_SYSTICK_LOAD_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_SYSTICK_VAL_FIELDS(X) \
  X(SysTick_VAL, CURRENT, 0, 24)
// clang-format on
CHIP_SYSTICK_VAL_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_SYSTICK_CALIB_FIELDS(X) \
  X(SysTick_CALIB, TENMS, 0, 24) \
  X(SysTick_CALIB, SKEW, 30, 1) \
  X(SysTick_CALIB, NOREF, 31, 1)
// clang-format on
CHIP_SYSTICK_CALIB_FIELDS(CHIP_DEFINE_FIELD)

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

// clang-format off
#define CHIP_NVIC_STIR_FIELDS(X) \
  X(NVIC_STIR, INTID, 0, 9)
// clang-format on
CHIP_NVIC_STIR_FIELDS(CHIP_DEFINE_FIELD)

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
// clang-format off
#define CHIP_SCB_CPUID_FIELDS(X) \
  X(SCB_CPUID, REVISION, 0, 4) \
  X(SCB_CPUID, PARTNO, 4, 12) \
  X(SCB_CPUID, ARCHITECTURE, 16, 4) \
  X(SCB_CPUID, VARIANT, 20, 4) \
  X(SCB_CPUID, IMPLEMENTER, 24, 8)
// clang-format on
CHIP_SCB_CPUID_FIELDS(CHIP_DEFINE_FIELD)
// ICSR
// clang-format off
#define CHIP_SCB_ICSR_FIELDS(X) \
  X(SCB_ICSR, VECTACTIVE, 0, 9) \
  X(SCB_ICSR, RETTOBASE, 11, 1) \
  X(SCB_ICSR, VECTPENDING, 12, 9) \
  X(SCB_ICSR, ISRPENDING, 22, 1) \
  X(SCB_ICSR, ISRPREEMPT, 23, 1) \
  X(SCB_ICSR, PENDSTCLR, 25, 1) \
  X(SCB_ICSR, PENDSTSET, 26, 1) \
  X(SCB_ICSR, PENDSVCLR, 27, 1) \
  X(SCB_ICSR, PENDSVSET, 28, 1) \
  X(SCB_ICSR, NMIPENDSET, 31, 1)
// clang-format on
CHIP_SCB_ICSR_FIELDS(CHIP_DEFINE_FIELD)
// VTOR: table offset, 128-byte aligned at least
// clang-format off
#define CHIP_SCB_VTOR_FIELDS(X) \
  X(SCB_VTOR, TBLOFF, 7, 25)
// clang-format on
CHIP_SCB_VTOR_FIELDS(CHIP_DEFINE_FIELD)
// AIRCR: writes need VECTKEY 0x05FA in the upper half
// clang-format off
#define CHIP_SCB_AIRCR_FIELDS(X) \
  X(SCB_AIRCR, VECTRESET, 0, 1) \
  X(SCB_AIRCR, VECTCLRACTIVE, 1, 1) \
  X(SCB_AIRCR, SYSRESETREQ, 2, 1) \
  X(SCB_AIRCR, PRIGROUP, 8, 3) \
  X(SCB_AIRCR, ENDIANESS, 15, 1) \
  X(SCB_AIRCR, VECTKEYSTAT, 16, 16)
// clang-format on
CHIP_SCB_AIRCR_FIELDS(CHIP_DEFINE_FIELD)
// VECTKEY: the name of VECTKEYSTAT's bits when written (outside the field table)
CHIP_FIELD(SCB_AIRCR_VECTKEY, 16, 16);
constexpr uint32_t SCB_AIRCR_VECTKEY_VALUE = 0x05FAU;
// SCR
// clang-format off
#define CHIP_SCB_SCR_FIELDS(X) \
  X(SCB_SCR, SLEEPONEXIT, 1, 1) \
  X(SCB_SCR, SLEEPDEEP, 2, 1) \
  X(SCB_SCR, SEVONPEND, 4, 1)
// clang-format on
CHIP_SCB_SCR_FIELDS(CHIP_DEFINE_FIELD)
// CCR
// clang-format off
#define CHIP_SCB_CCR_FIELDS(X) \
  X(SCB_CCR, NONBASETHRDENA, 0, 1) \
  X(SCB_CCR, USERSETMPEND, 1, 1) \
  X(SCB_CCR, UNALIGN_TRP, 3, 1) \
  X(SCB_CCR, DIV_0_TRP, 4, 1) \
  X(SCB_CCR, BFHFNMIGN, 8, 1) \
  X(SCB_CCR, STKALIGN, 9, 1)
// clang-format on
CHIP_SCB_CCR_FIELDS(CHIP_DEFINE_FIELD)
// SHCSR
// clang-format off
#define CHIP_SCB_SHCSR_FIELDS(X) \
  X(SCB_SHCSR, MEMFAULTACT, 0, 1) \
  X(SCB_SHCSR, BUSFAULTACT, 1, 1) \
  X(SCB_SHCSR, USGFAULTACT, 3, 1) \
  X(SCB_SHCSR, SVCALLACT, 7, 1) \
  X(SCB_SHCSR, MONITORACT, 8, 1) \
  X(SCB_SHCSR, PENDSVACT, 10, 1) \
  X(SCB_SHCSR, SYSTICKACT, 11, 1) \
  X(SCB_SHCSR, USGFAULTPENDED, 12, 1) \
  X(SCB_SHCSR, MEMFAULTPENDED, 13, 1) \
  X(SCB_SHCSR, BUSFAULTPENDED, 14, 1) \
  X(SCB_SHCSR, SVCALLPENDED, 15, 1) \
  X(SCB_SHCSR, MEMFAULTENA, 16, 1) \
  X(SCB_SHCSR, BUSFAULTENA, 17, 1) \
  X(SCB_SHCSR, USGFAULTENA, 18, 1)
// clang-format on
CHIP_SCB_SHCSR_FIELDS(CHIP_DEFINE_FIELD)
// CFSR: memory-management (bits 7:0), bus (15:8) and usage (31:16) fault status
// clang-format off
#define CHIP_SCB_CFSR_FIELDS(X) \
  X(SCB_CFSR, IACCVIOL, 0, 1) \
  X(SCB_CFSR, DACCVIOL, 1, 1) \
  X(SCB_CFSR, MUNSTKERR, 3, 1) \
  X(SCB_CFSR, MSTKERR, 4, 1) \
  X(SCB_CFSR, MMARVALID, 7, 1) \
  X(SCB_CFSR, IBUSERR, 8, 1) \
  X(SCB_CFSR, PRECISERR, 9, 1) \
  X(SCB_CFSR, IMPRECISERR, 10, 1) \
  X(SCB_CFSR, UNSTKERR, 11, 1) \
  X(SCB_CFSR, STKERR, 12, 1) \
  X(SCB_CFSR, BFARVALID, 15, 1) \
  X(SCB_CFSR, UNDEFINSTR, 16, 1) \
  X(SCB_CFSR, INVSTATE, 17, 1) \
  X(SCB_CFSR, INVPC, 18, 1) \
  X(SCB_CFSR, NOCP, 19, 1) \
  X(SCB_CFSR, UNALIGNED, 24, 1) \
  X(SCB_CFSR, DIVBYZERO, 25, 1)
// clang-format on
CHIP_SCB_CFSR_FIELDS(CHIP_DEFINE_FIELD)
// The three status parts of CFSR as wholes (outside the field table)
CHIP_FIELD(SCB_CFSR_MEMFAULTSR, 0, 8);
CHIP_FIELD(SCB_CFSR_BUSFAULTSR, 8, 8);
CHIP_FIELD(SCB_CFSR_USGFAULTSR, 16, 16);
// HFSR
// clang-format off
#define CHIP_SCB_HFSR_FIELDS(X) \
  X(SCB_HFSR, VECTTBL, 1, 1) \
  X(SCB_HFSR, FORCED, 30, 1) \
  X(SCB_HFSR, DEBUGEVT, 31, 1)
// clang-format on
CHIP_SCB_HFSR_FIELDS(CHIP_DEFINE_FIELD)
// DFSR
// clang-format off
#define CHIP_SCB_DFSR_FIELDS(X) \
  X(SCB_DFSR, HALTED, 0, 1) \
  X(SCB_DFSR, BKPT, 1, 1) \
  X(SCB_DFSR, DWTTRAP, 2, 1) \
  X(SCB_DFSR, VCATCH, 3, 1) \
  X(SCB_DFSR, EXTERNAL, 4, 1)
// clang-format on
CHIP_SCB_DFSR_FIELDS(CHIP_DEFINE_FIELD)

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
