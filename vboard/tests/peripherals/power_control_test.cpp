// Power control through its registers: reset values, access kinds, and DBP.
#include "power_control.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "model_context.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kCr = offsetof(PWR_TypeDef, CR);
constexpr uint32_t kCsr = offsetof(PWR_TypeDef, CSR);

TEST(PowerControl, RegistersAndBackupWriteAccess) {
  ModelContext ctx;
  PowerControl pwr;
  ctx.add(pwr);
  pwr.set_clock_enabled(true);
  EXPECT_EQ(ctx.read(pwr, kCr), 0U);
  EXPECT_EQ(ctx.read(pwr, kCsr), 0U);
  EXPECT_FALSE(pwr.backup_writes_enabled());

  // CR: LPDS, PDDS, PVDE, PLS and DBP stored; CWUF and CSBF read 0. CSR: EWUP only.
  ctx.write(pwr, kCr, 0xFFFFFFFFU);
  EXPECT_EQ(ctx.read(pwr, kCr), 0x000001F3U);
  ctx.write(pwr, kCsr, 0xFFFFFFFFU);
  EXPECT_EQ(ctx.read(pwr, kCsr), PWR_CSR_EWUP) << "WUF, SBF, PVDO are read-only and 0";
  EXPECT_TRUE(pwr.backup_writes_enabled());

  // DBP keeps its value while the PWR clock is off; a system reset clears it.
  ctx.write(pwr, kCr, PWR_CR_DBP);
  pwr.set_clock_enabled(false);
  ctx.write(pwr, kCr, 0);
  EXPECT_TRUE(pwr.backup_writes_enabled());
  pwr.set_clock_enabled(true);
  ctx.write(pwr, kCr, PWR_CR_PLS);
  EXPECT_FALSE(pwr.backup_writes_enabled());
  ctx.write(pwr, kCr, PWR_CR_DBP);
  ctx.reset_all(ResetKind::System);
  EXPECT_FALSE(pwr.backup_writes_enabled());
  EXPECT_EQ(ctx.read(pwr, kCsr), 0U);
}

}  // namespace
}  // namespace vboard
