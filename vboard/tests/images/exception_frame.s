/* Exception entry and return with a known frame: Thread mode loads R0-R3, R12 and LR with
 * marker values and pends PendSV. The handler saves its SP, LR, IPSR and the eight stacked
 * words; after the return Thread mode saves its registers again. Run twice: with the stack
 * 8-byte aligned and, after CCR.STKALIGN is set, with the stack 4 bytes off. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global handler_sp, handler_lr, handler_ipsr, frame, after, thread_sp, aligned_sp, runs
handler_sp:   .space 8
handler_lr:   .space 8
handler_ipsr: .space 8
frame:        .space 64    /* 2 x 8 words */
after:        .space 48    /* 2 x 6 words: r0-r3, r12, lr after the return */
thread_sp:    .space 8     /* SP before the exception, per run */
runs:         .space 4

  .text
  .global main
  .type main, %function
main:
  ldr r0, =0xE000ED14      /* SCB->CCR */
  movs r1, #0
  str r1, [r0]
  mov r4, sp
  bic r4, r4, #7
  mov sp, r4               /* run 0: SP 8-byte aligned */
  bl one_run
  ldr r0, =0xE000ED14
  ldr r1, =0x200           /* STKALIGN */
  str r1, [r0]
  sub sp, sp, #4           /* run 1: SP 4 bytes off */
  bl one_run
spin:
  b spin

one_run:
  push {r4-r7, lr}         /* 5 words: keeps the parity of the caller's SP offset */
  sub sp, sp, #4
  ldr r6, =runs
  ldr r7, [r6]
  ldr r5, =thread_sp
  mov r4, sp
  str r4, [r5, r7, lsl #2]
  ldr r0, =0x10101010
  ldr r1, =0x11111111
  ldr r2, =0x12121212
  ldr r3, =0x13131313
  ldr r4, =0xE000ED04      /* SCB->ICSR */
  ldr r5, =0x10000000      /* PENDSVSET */
  ldr r12, =0x1C1C1C1C
  ldr lr, =0x0E0E0E0F
  str r5, [r4]
  dsb                      /* ends the block: PendSV is taken right after it */
  .global after_pend
after_pend:
  isb
  nop
  ldr r4, =after
  mov r5, #24
  mul r5, r5, r7
  add r4, r4, r5
  stmia r4!, {r0-r3}
  str r12, [r4], #4
  str lr, [r4]
  add r7, r7, #1
  str r7, [r6]
  add sp, sp, #4
  pop {r4-r7, pc}

  .global PendSV_Handler
  .type PendSV_Handler, %function
PendSV_Handler:
  ldr r0, =runs
  ldr r1, [r0]
  ldr r0, =handler_sp
  mov r2, sp
  str r2, [r0, r1, lsl #2]
  ldr r0, =handler_lr
  str lr, [r0, r1, lsl #2]
  mrs r2, ipsr
  ldr r0, =handler_ipsr
  str r2, [r0, r1, lsl #2]
  ldr r0, =frame
  lsl r3, r1, #5
  add r0, r0, r3
  mov r3, sp
  ldmia r3!, {r1, r2}
  stmia r0!, {r1, r2}
  ldmia r3!, {r1, r2}
  stmia r0!, {r1, r2}
  ldmia r3!, {r1, r2}
  stmia r0!, {r1, r2}
  ldmia r3!, {r1, r2}
  stmia r0!, {r1, r2}
  movs r0, #0              /* clobber the caller-saved registers: the return restores them */
  movs r1, #0
  movs r2, #0
  movs r3, #0
  mov r12, r0
  bx lr
