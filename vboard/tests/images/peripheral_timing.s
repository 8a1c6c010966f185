/* Accesses to the TIM2 window with a known number of instructions between them, for a test
 * model that records the virtual time of each access; then waits for TIM2's interrupt, whose
 * handler counts. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global irq_count
irq_count: .space 4

  .text
  .global main
  .type main, %function
main:
  ldr r0, =0x40000000      /* TIM2 window */
  movs r1, #1
  str r1, [r0]             /* access 1 */
  nop
  nop
  nop
  nop
  nop
  str r1, [r0, #4]         /* access 2: six instructions after access 1 */
  ldr r2, [r0, #8]         /* access 3: the next instruction */
  ldr r0, =0xE000E100      /* NVIC->ISER[0]: enable TIM2 (interrupt 28) */
  ldr r1, =0x10000000
  str r1, [r0]
1:
  b 1b

  .global TIM2_IRQHandler
  .type TIM2_IRQHandler, %function
TIM2_IRQHandler:
  ldr r0, =irq_count
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  bx lr
