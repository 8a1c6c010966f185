/* FAULTMASK on exception return. PendSV's handler sets FAULTMASK and returns: Thread mode
 * reads it back (0: the return cleared it), then faults on UDF, which HardFault's handler
 * takes and steps over. Last, Thread mode sets FAULTMASK itself and pends NMI, which preempts
 * it: the return from NMI leaves FAULTMASK as it was (1). */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global faultmask_after_pendsv, hardfaults, faultmask_after_nmi, nmis, done
faultmask_after_pendsv: .space 4
hardfaults:             .space 4
faultmask_after_nmi:    .space 4
nmis:                   .space 4
done:                   .space 4

  .text
  .global main
  .type main, %function
main:
  ldr r1, =0xE000ED04      /* SCB->ICSR */
  ldr r2, =0x10000000      /* PENDSVSET */
  str r2, [r1]
  dsb
  isb
  mrs r0, faultmask
  ldr r3, =faultmask_after_pendsv
  str r0, [r3]
  udf #1                   /* HardFault takes it unless FAULTMASK is still set */

  cpsid f
  ldr r2, =0x80000000      /* NMIPENDSET */
  str r2, [r1]
  dsb
  isb
  mrs r0, faultmask
  ldr r3, =faultmask_after_nmi
  str r0, [r3]
  cpsie f
  ldr r3, =done
  movs r0, #1
  str r0, [r3]
1:
  b 1b
  .size main, . - main

  .global PendSV_Handler
  .type PendSV_Handler, %function
PendSV_Handler:
  cpsid f
  bx lr
  .size PendSV_Handler, . - PendSV_Handler

  .global NMI_Handler
  .type NMI_Handler, %function
NMI_Handler:
  ldr r0, =nmis
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  bx lr
  .size NMI_Handler, . - NMI_Handler

  /* Counts the fault and resumes after the 16-bit instruction that raised it. */
  .global HardFault_Handler
  .type HardFault_Handler, %function
HardFault_Handler:
  ldr r0, =hardfaults
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  ldr r1, [sp, #24]
  adds r1, r1, #2
  str r1, [sp, #24]
  bx lr
  .size HardFault_Handler, . - HardFault_Handler
