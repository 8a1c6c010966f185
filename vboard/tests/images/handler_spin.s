/* A branch to itself in Handler mode that an enabled interrupt preempts: PendSV (priority
 * 0xF0) spins, SysTick (priority 0, every 1 ms at 8 MHz) counts and asks for a system reset
 * at its 20th tick. `boots` survives the reset: the second boot spins in Thread mode. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .section .noinit, "aw", %nobits
  .align 2
  .global boots
boots: .space 4
booted: .space 4           /* 0xB007B007 once boots counts */

  .bss
  .align 2
  .global ticks
ticks: .space 4

  .text
  .global main
  .type main, %function
main:
  ldr r0, =boots
  ldr r1, [r0, #4]
  ldr r2, =0xB007B007
  cmp r1, r2
  beq 1f
  str r2, [r0, #4]         /* power-on: RAM holds anything */
  movs r1, #0
  str r1, [r0]
1:
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  cmp r1, #2
  bge 2f
  ldr r0, =0xE000ED20      /* SCB->SHPR3: PendSV 0xF0, SysTick 0 */
  ldr r1, =0x00F00000
  str r1, [r0]
  ldr r0, =0xE000E010      /* SysTick */
  ldr r1, =7999
  str r1, [r0, #4]
  movs r1, #0
  str r1, [r0, #8]
  movs r1, #7
  str r1, [r0]
  ldr r0, =0xE000ED04      /* SCB->ICSR */
  ldr r1, =0x10000000      /* PENDSVSET */
  str r1, [r0]
  dsb
  isb
2:
  b 2b
  .size main, . - main

  .global PendSV_Handler
  .type PendSV_Handler, %function
PendSV_Handler:
  b PendSV_Handler
  .size PendSV_Handler, . - PendSV_Handler

  .global SysTick_Handler
  .type SysTick_Handler, %function
SysTick_Handler:
  ldr r0, =ticks
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  cmp r1, #20
  bne 1f
  ldr r0, =0xE000ED0C      /* SCB->AIRCR */
  ldr r1, =0x05FA0004      /* VECTKEY | SYSRESETREQ */
  str r1, [r0]
  dsb
1:
  bx lr
  .size SysTick_Handler, . - SysTick_Handler
