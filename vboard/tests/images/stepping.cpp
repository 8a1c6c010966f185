// Work for the debugger's single steps: a loop that calls a function of its own (for step,
// next and finish), then pends PendSV by a store to the ICSR, calls SVC, pends TIM2's
// interrupt by a store to the NVIC and runs an IT block. The three handlers return in the
// three ways an exception returns: BX LR, POP {..., pc} and LDR pc, each with EXC_RETURN.
// Global labels name the instructions that a test steps from or to.
#include "test_image.h"

REPORT uint32_t total;  // the sum of add_twice's results
REPORT uint32_t pendsv_runs;
REPORT uint32_t svc_runs;
REPORT uint32_t tim2_runs;

extern "C" {
[[gnu::noinline]] uint32_t add_twice(uint32_t x) {
  const uint32_t twice = x + x;
  return twice + 1;
}

// Returns by BX LR.
[[gnu::naked]] void PendSV_Handler() {
  __asm volatile(
      "movw r0, #:lower16:pendsv_runs\n movt r0, #:upper16:pendsv_runs\n"
      "ldr r1, [r0]\n adds r1, #1\n str r1, [r0]\n"
      ".global pendsv_return\n pendsv_return: bx lr\n");
}

// Returns by POP {r4, pc}.
[[gnu::naked]] void SVC_Handler() {
  __asm volatile(
      "push {r4, lr}\n"
      "movw r4, #:lower16:svc_runs\n movt r4, #:upper16:svc_runs\n"
      "ldr r0, [r4]\n adds r0, #1\n str r0, [r4]\n"
      ".global svc_return\n svc_return: pop {r4, pc}\n");
}

// Returns by LDR pc, [sp], #8.
[[gnu::naked]] void TIM2_IRQHandler() {
  __asm volatile(
      "str lr, [sp, #-8]!\n"
      "movw r0, #:lower16:tim2_runs\n movt r0, #:upper16:tim2_runs\n"
      "ldr r1, [r0]\n adds r1, #1\n str r1, [r0]\n"
      ".global tim2_return\n tim2_return: ldr pc, [sp], #8\n");
}

int main() {
  enable_irq(TIM2_IRQn);
  for (uint32_t i = 0;; ++i) {
    total = total + add_twice(i);
    __asm volatile(
        "movw r0, #0xED04\n movt r0, #0xE000\n"  // SCB->ICSR
        "mov r1, #0x10000000\n"                  // PENDSVSET
        ".global pend_store\n pend_store: str r1, [r0]\n"
        ".global after_pend\n after_pend: nop\n"
        ".global svc_call\n svc_call: svc #0\n"
        ".global after_svc\n after_svc: nop\n"
        "movw r0, #0xE200\n movt r0, #0xE000\n"  // NVIC->ISPR[0]
        "mov r1, #0x10000000\n"                  // TIM2, interrupt 28
        ".global irq_store\n irq_store: str r1, [r0]\n"
        ".global after_irq\n after_irq: nop\n"
        "cmp r1, #0\n"
        ".global it_start\n it_start: ite ne\n movne r1, #2\n moveq r1, #3\n"
        ".global after_it\n after_it: nop\n" ::
            : "r0", "r1", "cc", "memory");
  }
}
}
