/* Faults while stacking on exception entry and unstacking on return. Each case runs with
 * the main stack where the frame cannot go (SP 16 bytes above the bottom of SRAM: half the
 * frame would lie below it) or returns from a handler whose SP leaves the frame past the end of SRAM. Every
 * handler logs (IPSR, CFSR, HFSR, LR), clears the status and resumes Thread mode at the
 * next case on a good stack through a frame it builds there. Cases: 0 a BusFault entry;
 * 1 a UsageFault entry, BusFault at the same priority; 2 the same with BusFault above
 * UsageFault; 3 with BusFault disabled; 4 a HardFault entry (every configurable fault
 * disabled); 5 an unstacking fault with BusFault enabled; 6 with it disabled. Last, the
 * HardFault handler pends NMI with the stack where the frame cannot go: at priority -1 the
 * derived fault cannot be taken, and the core locks up. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 3
  .global log, entries, done
bad_frame_top: .space 16   /* the part of a frame stacked from the bottom of SRAM that fits */
log:        .space 16 * 16
entries:    .space 4
resume_at:  .space 4
done:       .space 4
lock_up:    .space 4
good_stack: .space 256
good_stack_end:

  .macro next_case label
  ldr r0, =\label
  orr r0, r0, #1
  ldr r1, =resume_at
  str r0, [r1]
  .endm

  .macro bad_stack
  ldr r0, =0x20000010
  mov sp, r0
  .endm

  .macro set_shcsr value
  ldr r0, =0xE000ED24      /* SCB->SHCSR */
  ldr r1, =\value
  str r1, [r0]
  .endm

  .macro set_shpr1 value
  ldr r0, =0xE000ED18      /* SCB->SHPR1: MemManage, BusFault, UsageFault */
  ldr r1, =\value
  str r1, [r0]
  .endm

  .text
  .global main
  .type main, %function
main:
  set_shcsr 0x60000        /* BUSFAULTENA | USGFAULTENA */
  next_case 1f
  bad_stack
  ldr r1, =0x40000C00      /* nothing there */
  ldr r2, [r1]
1:
  next_case 1f
  bad_stack
  udf #1
1:
  set_shpr1 0x00400000     /* UsageFault 0x40, BusFault 0 */
  next_case 1f
  bad_stack
  udf #2
1:
  set_shcsr 0x40000        /* USGFAULTENA */
  next_case 1f
  bad_stack
  udf #3
1:
  set_shcsr 0
  next_case 1f
  bad_stack
  udf #4
1:
  set_shcsr 0x20000        /* BUSFAULTENA */
  next_case 1f
  ldr r0, =0xE000ED04      /* SCB->ICSR */
  ldr r1, =0x10000000      /* PENDSVSET */
  str r1, [r0]
  dsb
  isb
1:
  set_shcsr 0
  next_case 1f
  ldr r0, =0xE000ED04
  ldr r1, =0x10000000
  str r1, [r0]
  dsb
  isb
1:
  ldr r0, =done
  movs r1, #1
  str r1, [r0]
  ldr r0, =lock_up
  str r1, [r0]
  udf #5
2:
  b 2b
  .size main, . - main

  /* Returns with the frame past the end of SRAM. */
  .global PendSV_Handler
  .type PendSV_Handler, %function
PendSV_Handler:
  ldr r0, =0x20004FF0
  mov sp, r0
  bx lr
  .size PendSV_Handler, . - PendSV_Handler

  .global HardFault_Handler, BusFault_Handler, UsageFault_Handler
  .type log_and_resume, %function
HardFault_Handler:
  ldr r0, =lock_up
  ldr r0, [r0]
  cbz r0, log_and_resume
  bad_stack
  ldr r0, =0xE000ED04      /* SCB->ICSR */
  ldr r1, =0x80000000      /* NMIPENDSET */
  str r1, [r0]
  dsb
  isb
3:
  b 3b
BusFault_Handler:
UsageFault_Handler:
log_and_resume:
  ldr r1, =entries
  ldr r2, [r1]
  adds r3, r2, #1
  str r3, [r1]
  ldr r1, =log
  add r1, r1, r2, lsl #4
  mrs r0, ipsr
  str r0, [r1]
  ldr r3, =0xE000ED28      /* SCB->CFSR, write-one-to-clear */
  ldr r0, [r3]
  str r0, [r3]
  str r0, [r1, #4]
  ldr r3, =0xE000ED2C      /* SCB->HFSR, write-one-to-clear */
  ldr r0, [r3]
  str r0, [r3]
  str r0, [r1, #8]
  str lr, [r1, #12]
  ldr r0, =good_stack_end - 32
  mov sp, r0
  ldr r1, =resume_at
  ldr r1, [r1]
  str r1, [r0, #24]
  ldr r1, =0x01000000      /* xPSR: Thumb */
  str r1, [r0, #28]
  ldr lr, =0xFFFFFFF9
  bx lr
  .size log_and_resume, . - log_and_resume
