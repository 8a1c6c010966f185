/* Calls of every kind for the profile, with costs known by count: recursion (recurse(3)
 * through BL, returning by POP {PC}), a tail call (via_tail branches to tail_target), a
 * chain outer -> middle -> inner (middle returns by LDR PC) in which inner pends PendSV,
 * whose handler calls handler_helper, a call through BLX to leaf, then main returns to the
 * reset handler, which spins. The instructions each function runs itself are in brackets. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global finished
finished: .space 4

  .text
  .global main
  .type main, %function
main:                     /* [11] */
  push {r4, lr}
  movs r0, #3
  bl recurse
  bl via_tail
  bl outer
  ldr r3, =leaf
  blx r3
  ldr r1, =finished
  movs r0, #1
  str r0, [r1]
  pop {r4, pc}
  .size main, . - main

  .type recurse, %function
recurse:                  /* [6] while n > 1, [4] at n == 1 */
  push {r4, lr}
  subs r4, r0, #1
  beq 1f
  mov r0, r4
  bl recurse
1:
  pop {r4, pc}
  .size recurse, . - recurse

  .type via_tail, %function
via_tail:                 /* [2] */
  movs r0, #5
  b tail_target
  .size via_tail, . - via_tail

  .type tail_target, %function
tail_target:              /* [2] */
  adds r0, r0, #1
  bx lr
  .size tail_target, . - tail_target

  .type outer, %function
outer:                    /* [3] */
  push {lr}
  bl middle
  pop {pc}
  .size outer, . - outer

  .type middle, %function
middle:                   /* [3] */
  push {lr}
  bl inner
  ldr pc, [sp], #4
  .size middle, . - middle

  .type inner, %function
inner:                    /* [6]: sets ICSR.PENDSVSET */
  ldr r1, =0xE000ED04
  ldr r2, =0x10000000
  str r2, [r1]
  dsb
  isb
  bx lr
  .size inner, . - inner

  .type leaf, %function
leaf:                     /* [2] */
  adds r0, r0, #1
  bx lr
  .size leaf, . - leaf

  .global PendSV_Handler
  .type PendSV_Handler, %function
PendSV_Handler:           /* [3] */
  push {lr}
  bl handler_helper
  pop {pc}
  .size PendSV_Handler, . - PendSV_Handler

  .type handler_helper, %function
handler_helper:           /* [2] */
  movs r0, #1
  bx lr
  .size handler_helper, . - handler_helper

  .ltorg
