/* LDRT and STRT in privileged Thread mode make their accesses as unprivileged code does: to
 * the System Control Space each raises a precise BusFault that the handler records (CFSR,
 * BFAR) and steps over (each is a 32-bit instruction): LDRT of CPUID (0), STRT to NVIC ISER0
 * (1), LDRBT of CPUID (2). The same code's plain LDR.W of CPUID reads it, and LDRT/STRT/LDRHT
 * of SRAM work as plain accesses. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global cfsr, bfar, faults, cpuid, iser0, sram_word, sram_copy, sram_half, done
cfsr:      .space 4 * 4
bfar:      .space 4 * 4
faults:    .space 4
cpuid:     .space 4
iser0:     .space 4
sram_word: .space 4
sram_copy: .space 4
sram_half: .space 4
done:      .space 4

  .text
  .global main
  .type main, %function
main:
  ldr r1, =0xE000ED24      /* SCB->SHCSR */
  ldr r2, [r1]
  orr r2, r2, #0x20000     /* BUSFAULTENA */
  str r2, [r1]
  isb

  ldr r1, =0xE000ED00      /* SCB->CPUID */
  ldrt r2, [r1]
  ldr r1, =0xE000E100      /* NVIC->ISER[0] */
  movs r2, #1
  strt r2, [r1]
  ldr r1, =0xE000ED00
  ldrbt r2, [r1]

  ldr.w r2, [r1]           /* privileged: reads */
  ldr r3, =cpuid
  str r2, [r3]
  ldr r1, =0xE000E100
  ldr r2, [r1]
  ldr r3, =iser0
  str r2, [r3]

  ldr r1, =sram_word
  ldr r2, =0x12345678
  strt r2, [r1]
  ldrt r3, [r1]
  ldr r0, =sram_copy
  str r3, [r0]
  ldrht r3, [r1, #2]
  ldr r0, =sram_half
  str r3, [r0]

  ldr r3, =done
  movs r0, #1
  str r0, [r3]
1:
  b 1b
  .size main, . - main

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
