/* An exception taken from and returning to Thread mode on the process stack: Thread mode
 * moves to PSP (CONTROL.SPSEL = 1) with a stack of its own, loads R0-R3, R12 and LR with
 * marker values and pends PendSV. The handler saves its LR (EXC_RETURN), MSP, PSP and CONTROL
 * and clobbers the caller-saved registers; after the return Thread mode saves its registers,
 * SP, MSP, PSP and CONTROL. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 3
process_stack: .space 256
process_top:
  .global handler_lr, handler_msp, handler_psp, handler_control, thread_msp, thread_psp
  .global after, after_sp, after_msp, after_psp, after_control, done
handler_lr:      .space 4
handler_msp:     .space 4
handler_psp:     .space 4
handler_control: .space 4
thread_msp:      .space 4   /* MSP and PSP just before the exception */
thread_psp:      .space 4
after:           .space 24  /* r0-r3, r12, lr after the return */
after_sp:        .space 4
after_msp:       .space 4
after_psp:       .space 4
after_control:   .space 4
done:            .space 4

  .text
  .global main
  .type main, %function
main:
  ldr r0, =process_top
  msr psp, r0
  movs r0, #2              /* SPSEL: Thread mode on the process stack */
  msr control, r0
  isb
  ldr r4, =thread_msp
  mrs r5, msp
  str r5, [r4]
  ldr r4, =thread_psp
  mrs r5, psp
  str r5, [r4]
  ldr r0, =0x10101010
  ldr r1, =0x11111111
  ldr r2, =0x12121212
  ldr r3, =0x13131313
  ldr r4, =0xE000ED04      /* SCB->ICSR */
  ldr r5, =0x10000000      /* PENDSVSET */
  ldr r12, =0x1C1C1C1C
  ldr lr, =0x0E0E0E0F
  str r5, [r4]
  dsb
  isb
  nop
  ldr r4, =after
  stmia r4!, {r0-r3}
  str r12, [r4], #4
  str lr, [r4]
  ldr r4, =after_sp
  mov r5, sp
  str r5, [r4]
  ldr r4, =after_msp
  mrs r5, msp
  str r5, [r4]
  ldr r4, =after_psp
  mrs r5, psp
  str r5, [r4]
  ldr r4, =after_control
  mrs r5, control
  str r5, [r4]
  ldr r4, =done
  movs r5, #1
  str r5, [r4]
spin:
  b spin

  .global PendSV_Handler
  .type PendSV_Handler, %function
PendSV_Handler:
  ldr r0, =handler_lr
  str lr, [r0]
  ldr r0, =handler_msp
  mrs r1, msp
  str r1, [r0]
  ldr r0, =handler_psp
  mrs r1, psp
  str r1, [r0]
  ldr r0, =handler_control
  mrs r1, control
  str r1, [r0]
  movs r0, #0
  movs r1, #0
  movs r2, #0
  movs r3, #0
  mov r12, r0
  bx lr
