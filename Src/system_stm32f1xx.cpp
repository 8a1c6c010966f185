// System start of the STM32F103C8: SystemInit, run by Reset_Handler before anything else,
// and the clock frequency and prescaler tables that the platform layer reads.
#include "system_stm32f1xx.h"

#include <cstdint>

#include "stm32f103_peripherals.h"

namespace {

// Vector table offset from the start of flash.
constexpr uint32_t VECT_TAB_OFFSET = 0x00000000U;

// Masks of SystemInit: each keeps the bits of the register that the step leaves alone.
// CFGR: clears SW, SWS, HPRE, PPRE1, PPRE2, ADCPRE and MCO.
constexpr uint32_t kCfgrKeepPll = 0xF8FF0000U;
// CR: clears HSEON, CSSON and PLLON.
constexpr uint32_t kCrHseCssPllOff = 0xFEF6FFFFU;
// CR: clears HSEBYP, allowed only once HSE is off.
constexpr uint32_t kCrHseBypassOff = 0xFFFBFFFFU;
// CFGR: clears PLLSRC, PLLXTPRE, PLLMULL and USBPRE.
constexpr uint32_t kCfgrPllReset = 0xFF80FFFFU;
// CIR: every clock interrupt disabled, every ready flag and the security flag cleared.
constexpr uint32_t kCirAllCleared = 0x009F0000U;

static_assert((kCfgrKeepPll & (RCC_CFGR_SW | RCC_CFGR_HPRE | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2 |
                               RCC_CFGR_ADCPRE | RCC_CFGR_MCO)) == 0U);
static_assert(~kCrHseCssPllOff == (RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLLON));
static_assert(~kCrHseBypassOff == RCC_CR_HSEBYP);
static_assert(~kCfgrPllReset ==
              (RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL | RCC_CFGR_USBPRE));
static_assert(kCirAllCleared == (RCC_CIR_LSIRDYC | RCC_CIR_LSERDYC | RCC_CIR_HSIRDYC |
                                 RCC_CIR_HSERDYC | RCC_CIR_PLLRDYC | RCC_CIR_CSSC));

}  // namespace

// HCLK in Hz as the platform believes it. SystemInit leaves it alone although the chip then
// runs at 8 MHz; the clock set-up makes it true.
uint32_t SystemCoreClock = 72000000U;

// Shift of the AHB and APB dividers by their register field value.
const uint8_t AHBPrescTable[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
const uint8_t APBPrescTable[8] = {0, 0, 0, 0, 1, 2, 3, 4};

// Puts the clock controller back into its reset configuration (HSI, every divider 1, HSE,
// PLL and clock security off, clock interrupts off) and the vector table at the start of flash.
void SystemInit(void) {
  RCC->CR |= RCC_CR_HSION;
  RCC->CFGR &= kCfgrKeepPll;
  RCC->CR &= kCrHseCssPllOff;
  RCC->CR &= kCrHseBypassOff;
  RCC->CFGR &= kCfgrPllReset;
  RCC->CIR = kCirAllCleared;
  // cppcheck-suppress badBitmaskCheck ; the offset is zero in this build
  SCB->VTOR = FLASH_BASE | VECT_TAB_OFFSET;
}
