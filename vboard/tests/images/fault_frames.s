/* The stacked PC of every kind of fault the board raises, and of SVC. Each case stores the
 * address to resume at, then runs one faulting instruction at a global label fault_NAME.
 * No configurable fault is enabled, so each escalates to HardFault; the handler records
 * the stacked PC, xPSR, CFSR and HFSR of the case, clears the status bits, and returns to
 * the resume address in Thumb state. SVC's handler records its stacked PC the same way.
 * Last, a fault that cannot be taken locks the core up. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global stacked_pc, stacked_xpsr, cfsr, hfsr, faults, done
stacked_pc:   .space 4 * 16
stacked_xpsr: .space 4 * 16
cfsr:         .space 4 * 16
hfsr:         .space 4 * 16
faults:       .space 4
resume_at:    .space 4
done:         .space 4

  /* Sets the resume address of the next case. */
  .macro resume_after label
  ldr r0, =\label
  orr r0, r0, #1
  ldr r1, =resume_at
  str r0, [r1]
  .endm

  .text
  .global main
  .type main, %function
main:
  /* 0: a permanently undefined 16-bit instruction. */
  resume_after 1f
  .global fault_udf
fault_udf:
  udf #0
1:
  /* 1: a permanently undefined 32-bit instruction. */
  resume_after 1f
  .global fault_udf_w
fault_udf_w:
  udf.w #0
1:
  /* 2: a load from an address where the chip has nothing: precise bus fault. */
  resume_after 1f
  ldr r2, =0x40000C00
  .global fault_load
fault_load:
  ldr r3, [r2]
1:
  /* 3: a store there. */
  resume_after 1f
  ldr r2, =0x40000C00
  .global fault_store
fault_store:
  str r3, [r2, #4]
1:
  /* 4: a branch to an address where the chip has nothing: the fetch faults, and the
   * stacked PC is the address it could not fetch. */
  resume_after 1f
  ldr r2, =0x30000001
  blx r2
1:
  /* 5: a branch into the peripheral region, which never executes (XN): the fetch faults
   * without reaching the bus (MemManage), and the stacked PC is the target. */
  resume_after 1f
  ldr r2, =0x40010801
  blx r2
1:
  /* 6: a branch to an even address: the core leaves Thumb state and faults on the next
   * instruction, whose address is stacked (with the Thumb bit clear in the stacked xPSR). */
  resume_after 1f
  ldr r2, =fault_arm_state
  bic r2, r2, #1
  bx r2
  .global fault_arm_state
fault_arm_state:
  nop
1:
  /* 7: LDREX from an address that is not word-aligned: an unaligned usage fault. */
  resume_after 1f
  ldr r2, =unaligned_data + 2
  .global fault_unaligned
fault_unaligned:
  ldrex r0, [r2]
1:
  /* 8: a coprocessor instruction (MRC p15): the Cortex-M3 has no coprocessor. */
  resume_after 1f
  .global fault_coprocessor
fault_coprocessor:
  mrc p15, 0, r0, c0, c0, 0
1:
  /* 9: BKPT without a debugger. */
  resume_after 1f
  .global fault_bkpt
fault_bkpt:
  bkpt #1
1:
  /* 10: SVC is not a fault: its stacked PC is the instruction after it. */
  svc #5
  .global after_svc
after_svc:
  nop
  ldr r0, =done
  movs r1, #1
  str r1, [r0]
  /* Last: with FAULTMASK set the core runs above HardFault's priority, so a fault cannot
   * be taken: the core locks up in Thread mode. */
  cpsid f
  .global fault_in_thread_mode
fault_in_thread_mode:
  udf #1

  .align 3
unaligned_data:
  .word 0x11111111, 0x22222222, 0x33333333

  .global HardFault_Handler
  .type HardFault_Handler, %function
HardFault_Handler:
  mov r11, lr
  bl record_frame
  ldr r1, =0xE000ED28      /* SCB->CFSR */
  ldr r2, [r1]
  ldr r3, =cfsr
  str r2, [r3, r12, lsl #2]
  str r2, [r1]             /* write-one-to-clear */
  ldr r1, =0xE000ED2C      /* SCB->HFSR */
  ldr r2, [r1]
  ldr r3, =hfsr
  str r2, [r3, r12, lsl #2]
  str r2, [r1]
  ldr r1, =resume_at
  ldr r1, [r1]
  str r1, [r0, #24]        /* return to the next case */
  ldr r1, [r0, #28]
  orr r1, r1, #0x01000000  /* in Thumb state */
  str r1, [r0, #28]
  bx r11

  .global SVC_Handler
  .type SVC_Handler, %function
SVC_Handler:
  mov r11, lr
  bl record_frame
  bx r11

/* Copies the stacked PC and xPSR of the frame on the main stack to entry `faults` of the
 * arrays and counts it. Returns the frame in r0 and the entry's index in r12. */
record_frame:
  mrs r0, msp
  ldr r1, =faults
  ldr r12, [r1]
  add r2, r12, #1
  str r2, [r1]
  ldr r2, [r0, #24]
  ldr r3, =stacked_pc
  str r2, [r3, r12, lsl #2]
  ldr r2, [r0, #28]
  ldr r3, =stacked_xpsr
  str r2, [r3, r12, lsl #2]
  bx lr
