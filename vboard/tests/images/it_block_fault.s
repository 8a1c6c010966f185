/* A load inside an IT block faults (nothing at 0x40000C00); the handler points the stacked
 * base register at a readable word and returns to the same instruction, which runs again
 * with the rest of its IT block: the IT state is part of the stacked xPSR, so the
 * instructions after it keep their conditions. Each case keeps r4-r7 in `results`, and
 * the handler the stacked PC and xPSR of each fault. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .equ NOTHING_THERE, 0x40000C00

  .data
  .align 2
readable: .word 0x77

  .bss
  .align 2
  .global results, stacked_pc, stacked_xpsr, faults, done
results:      .space 4 * 4 * 2
stacked_pc:   .space 4 * 2
stacked_xpsr: .space 4 * 2
faults:       .space 4
done:         .space 4

  .macro begin_case
  ldr r2, =NOTHING_THERE
  movs r4, #0
  movs r5, #0
  movs r6, #0
  movs r7, #0
  .endm

  .macro keep_case index
  ldr r0, =results + 16 * \index
  stm r0, {r4-r7}
  .endm

  .text
  .global main
  .type main, %function
  .thumb_func
main:
  /* 0: the second of four, all but the last taken. */
  begin_case
  cmp r4, #0
  ittte eq
  addeq r4, r4, #1
  .global fault_in_ittte
fault_in_ittte:
  ldreq r5, [r2]
  addeq r6, r6, #1
  addne r7, r7, #1
  keep_case 0
  /* 1: the middle of three, the only one taken. */
  begin_case
  cmp r4, #0
  itet ne
  addne r4, r4, #1
  .global fault_in_itet
fault_in_itet:
  ldreq r5, [r2]
  addne r6, r6, #1
  keep_case 1
  ldr r0, =done
  movs r1, #1
  str r1, [r0]
1:
  b 1b
  .ltorg

  .global HardFault_Handler
  .type HardFault_Handler, %function
  .thumb_func
HardFault_Handler:
  mrs r0, msp
  ldr r1, =faults
  ldr r2, [r1]
  adds r3, r2, #1
  str r3, [r1]
  ldr r3, [r0, #24]
  ldr r1, =stacked_pc
  str r3, [r1, r2, lsl #2]
  ldr r3, [r0, #28]
  ldr r1, =stacked_xpsr
  str r3, [r1, r2, lsl #2]
  ldr r1, =readable
  str r1, [r0, #8]         /* the stacked r2: the retry reads */
  ldr r1, =0xE000ED28      /* SCB->CFSR, write-one-to-clear */
  ldr r2, [r1]
  str r2, [r1]
  ldr r1, =0xE000ED2C      /* SCB->HFSR */
  ldr r2, [r1]
  str r2, [r1]
  bx lr
  .ltorg
