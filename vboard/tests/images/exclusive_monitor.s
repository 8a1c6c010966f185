/* The local exclusive monitor across exception entry and return. Case 0: LDREX, then PendSV
 * is taken and returns, then STREX must fail. Case 1: the SVC handler runs LDREX and returns,
 * then Thread mode's STREX must fail. Last, Thread mode adds 1 to `counter` 20000 times with
 * LDREX/STREX retry loops while SysTick (every 41 cycles: its 9-instruction handler leaves
 * 32 to the 7-instruction loop, so the tick lands at each place in the loop in turn) adds 1
 * with a plain read-modify-write: no increment may be lost. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global strex_after_entry, strex_after_return, counter, ticks, done
strex_after_entry:  .space 4
strex_after_return: .space 4
counter:            .space 4
ticks:              .space 4
done:               .space 4
scratch:            .space 4

  .text
  .global main
  .type main, %function
main:
  /* Case 0: an exception between LDREX and STREX. */
  ldr r4, =scratch
  ldrex r0, [r4]
  ldr r1, =0xE000ED04      /* SCB->ICSR */
  ldr r2, =0x10000000      /* PENDSVSET */
  str r2, [r1]
  dsb
  isb
  adds r0, r0, #1
  strex r3, r0, [r4]
  ldr r1, =strex_after_entry
  str r3, [r1]

  /* Case 1: LDREX inside a handler, STREX after its return. */
  svc #0
  adds r0, r0, #1
  strex r3, r0, [r4]
  ldr r1, =strex_after_return
  str r3, [r1]

  /* The race: SysTick every 41 cycles. */
  ldr r1, =0xE000E010      /* SysTick->CTRL */
  movs r2, #40
  str r2, [r1, #4]         /* LOAD */
  movs r2, #0
  str r2, [r1, #8]         /* VAL */
  movs r2, #7              /* CLKSOURCE | TICKINT | ENABLE */
  str r2, [r1]
  ldr r4, =counter
  ldr r5, =20000
1:
  ldrex r0, [r4]
  adds r0, r0, #1
  strex r3, r0, [r4]
  cmp r3, #0
  bne 1b
  subs r5, r5, #1
  bne 1b
  movs r2, #0
  str r2, [r1]             /* SysTick off */
  ldr r1, =done
  movs r2, #1
  str r2, [r1]
2:
  b 2b
  .size main, . - main

  .global PendSV_Handler
  .type PendSV_Handler, %function
PendSV_Handler:
  bx lr
  .size PendSV_Handler, . - PendSV_Handler

  .global SVC_Handler
  .type SVC_Handler, %function
SVC_Handler:
  ldr r1, =scratch
  ldrex r0, [r1]
  bx lr
  .size SVC_Handler, . - SVC_Handler

  .global SysTick_Handler
  .type SysTick_Handler, %function
SysTick_Handler:
  ldr r0, =counter
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  ldr r0, =ticks
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  bx lr
  .size SysTick_Handler, . - SysTick_Handler
