/* Unprivileged Thread mode (CONTROL.nPRIV = 1) and the System Control Space. With BusFault
 * enabled, each of these raises a precise BusFault that the handler records (CFSR, BFAR) and
 * steps over (each is a 32-bit instruction): a write to NVIC ISER0 (0), a read of CPUID (1)
 * and a write to STIR while CCR.USERSETMPEND is clear (2). CPSID i and MSR BASEPRI are
 * ignored and MRS PRIMASK reads 0; the SVC handler records the masks and ISER0 as they are,
 * sets USERSETMPEND and enables TIM2: then the unprivileged write to STIR pends TIM2. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global cfsr, bfar, faults, svc_primask, svc_basepri, svc_iser0, stir_taken, done
cfsr:        .space 4 * 4
bfar:        .space 4 * 4
faults:      .space 4
svc_primask: .space 4
svc_basepri: .space 4
svc_iser0:   .space 4
stir_taken:  .space 4
done:        .space 4

  .text
  .global main
  .type main, %function
main:
  ldr r1, =0xE000ED24      /* SCB->SHCSR */
  ldr r2, [r1]
  orr r2, r2, #0x20000     /* BUSFAULTENA */
  str r2, [r1]
  movs r0, #1              /* nPRIV */
  msr control, r0
  isb

  ldr r1, =0xE000E100      /* NVIC->ISER[0] */
  movs r2, #1
  str.w r2, [r1]
  ldr r1, =0xE000ED00      /* SCB->CPUID */
  ldr.w r2, [r1]
  ldr r1, =0xE000EF00      /* NVIC->STIR */
  movs r2, #28
  str.w r2, [r1]

  cpsid i
  movs r0, #0x80
  msr basepri, r0
  svc #0
  ldr r1, =0xE000EF00
  movs r2, #28             /* TIM2 */
  str.w r2, [r1]
  dsb
  isb
  ldr r3, =done
  movs r0, #1
  str r0, [r3]
1:
  b 1b
  .size main, . - main

  .global SVC_Handler
  .type SVC_Handler, %function
SVC_Handler:
  mrs r0, primask
  ldr r1, =svc_primask
  str r0, [r1]
  mrs r0, basepri
  ldr r1, =svc_basepri
  str r0, [r1]
  ldr r2, =0xE000E100      /* NVIC->ISER[0] */
  ldr r0, [r2]
  ldr r1, =svc_iser0
  str r0, [r1]
  ldr r0, =0x10000000      /* TIM2 */
  str r0, [r2]
  ldr r1, =0xE000ED14      /* SCB->CCR */
  ldr r0, [r1]
  orr r0, r0, #2           /* USERSETMPEND */
  str r0, [r1]
  bx lr
  .size SVC_Handler, . - SVC_Handler

  .global TIM2_IRQHandler
  .type TIM2_IRQHandler, %function
TIM2_IRQHandler:
  ldr r1, =stir_taken
  movs r0, #1
  str r0, [r1]
  bx lr
  .size TIM2_IRQHandler, . - TIM2_IRQHandler

  .global BusFault_Handler
  .type BusFault_Handler, %function
BusFault_Handler:
  ldr r0, =faults
  ldr r1, [r0]
  adds r2, r1, #1
  str r2, [r0]
  ldr r2, =0xE000ED28      /* SCB->CFSR */
  ldr r3, [r2]
  str r3, [r2]             /* write-one-to-clear */
  ldr r0, =cfsr
  str r3, [r0, r1, lsl #2]
  ldr r2, =0xE000ED38      /* SCB->BFAR */
  ldr r3, [r2]
  ldr r0, =bfar
  str r3, [r0, r1, lsl #2]
  ldr r1, [sp, #24]
  adds r1, r1, #4
  str r1, [sp, #24]
  bx lr
  .size BusFault_Handler, . - BusFault_Handler
