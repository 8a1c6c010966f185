/* Known branches for the coverage record: a loop of 300 passes holding an `if` whose body
 * runs once, a CBZ that is never taken, and an IT block whose two instructions each run
 * 150 times. The test finds the lines by their markers. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global once, low, high
once: .space 4
low:  .space 4
high: .space 4

  .text
  .global main
  .type main, %function
main:
  movs r4, #0             /* cov:init */
  movs r5, #0
  movs r6, #1
  movs r7, #0
  movs r8, #0
loop:
  cmp r4, #0              /* cov:if */
  bne skip                /* cov:bne */
  adds r5, r5, #1         /* cov:body */
skip:
  cmp r4, #150            /* cov:cmp */
  cbz r6, never           /* cov:cbz */
  ite lt                  /* cov:ite */
  addlt r7, r7, #1        /* cov:addlt */
  addge r8, r8, #1        /* cov:addge */
  add r4, r4, #1
  cmp r4, #300
  blt loop                /* cov:blt */
  ldr r0, =once
  str r5, [r0]
  ldr r0, =low
  str r7, [r0]
  ldr r0, =high
  str r8, [r0]
done:
  b done                  /* cov:done */
never:
  movs r5, #99            /* cov:never */
  b done
  .size main, . - main
