/* Transfers of several words that fault part-way: each case fills the last four words of
 * SRAM with a pattern, puts markers in r1-r7 and runs one load or store whose words run
 * off the end of SRAM (or of a peripheral window) into memory where the chip has nothing.
 * BusFault is not enabled, so each escalates to HardFault; the handler keeps r0-r7 as the
 * fault left them and the address of the frame (which shows the SP) in `regs`, clears the
 * fault status and returns past the case. The architecture lets a load multiple that is
 * abandoned leave the registers before the faulting word loaded or not, so the board picks
 * one way (see the test); the stores leave the words before the faulting one written. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .equ SRAM_END, 0x20005000
  .equ STACK, 0x20004F00     /* clear of the last words, which the cases reach */
  .equ TIM4_END, 0x40000C00  /* nothing follows TIM4's window */
  .equ REGS_PER_CASE, 9

  .bss
  .align 2
  .global regs, faults, done
regs:      .space 4 * REGS_PER_CASE * 16
faults:    .space 4
resume_at: .space 4
done:      .space 4

  /* A new case that resumes at `label`: the pattern, the markers and the stack. */
  .macro begin_case label
  ldr r0, =STACK
  mov sp, r0
  ldr r0, =\label
  ldr r1, =resume_at
  str r0, [r1]
  ldr r0, =SRAM_END - 16
  ldr r1, =0x5A5A0001
  ldr r2, =0x5A5A0002
  ldr r3, =0x5A5A0003
  ldr r4, =0x5A5A0004
  stm r0, {r1-r4}
  movs r1, #0xA1
  movs r2, #0xA2
  movs r3, #0xA3
  movs r4, #0xA4
  movs r5, #0xA5
  movs r6, #0xA6
  movs r7, #0xA7
  .endm

  .text
  .global main
  .type main, %function
  .thumb_func
main:
  /* 0: LDM with write-back: two words load, the third faults. */
  begin_case 1f
  ldr r0, =SRAM_END - 8
  ldm r0!, {r1-r5}
1:
  /* 1: LDM whose base is its first register: the base loads first, the third word faults. */
  begin_case 1f
  ldr r0, =SRAM_END - 8
  ldm r0, {r0-r3}
1:
  /* 2: POP of four registers from two words before the end. */
  begin_case 1f
  ldr r0, =SRAM_END - 8
  mov sp, r0
  pop {r4-r7}
1:
  /* 3: POP whose last word, the one for the PC, faults. */
  begin_case 1f
  ldr r0, =SRAM_END - 12
  mov sp, r0
  pop {r4-r6, pc}
1:
  /* 4: LDRD whose second word faults. */
  begin_case 1f
  ldr r0, =SRAM_END - 4
  ldrd r1, r2, [r0]
1:
  /* 5: a single LDR, pre-indexed with write-back, whose word faults. */
  begin_case 1f
  ldr r0, =SRAM_END - 4
  ldr r1, [r0, #4]!
1:
  /* 6: LDRD with write-back, pre-indexed. */
  begin_case 1f
  ldr r0, =SRAM_END - 12
  ldrd r1, r2, [r0, #8]!
1:
  /* 7: LDRD into its own base register, whose second word faults. */
  begin_case 1f
  ldr r0, =SRAM_END - 4
  ldrd r0, r1, [r0]
1:
  /* 8: LDM from the end of a peripheral window into nothing. */
  begin_case 1f
  ldr r0, =TIM4_END - 8
  ldm r0!, {r1-r3}
1:
  /* 9: STM with write-back: two words are written, the third faults. */
  begin_case 1f
  ldr r0, =SRAM_END - 8
  stm r0!, {r1-r3}
1:
  /* 10: STRD whose second word faults. */
  begin_case 1f
  ldr r0, =SRAM_END - 4
  strd r1, r2, [r0]
1:
  ldr r0, =STACK
  mov sp, r0
  ldr r0, =done
  movs r1, #1
  str r1, [r0]
2:
  b 2b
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
  movs r3, #4 * REGS_PER_CASE
  muls r2, r3
  ldr r1, =regs
  add r1, r2
  ldr r2, [r0]
  ldr r3, [r0, #4]
  stm r1!, {r2, r3}
  ldr r2, [r0, #8]
  ldr r3, [r0, #12]
  stm r1!, {r2, r3}
  stm r1!, {r4-r7}
  str r0, [r1]
  ldr r1, =0xE000ED28      /* SCB->CFSR, write-one-to-clear */
  ldr r2, [r1]
  str r2, [r1]
  ldr r1, =0xE000ED2C      /* SCB->HFSR */
  ldr r2, [r1]
  str r2, [r1]
  ldr r1, =resume_at
  ldr r1, [r1]
  str r1, [r0, #24]
  bx lr
  .ltorg
