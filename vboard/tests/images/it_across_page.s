/* An IT block that runs across a 1 KB boundary of flash, where Unicorn ends its translated
 * blocks: the block after the boundary starts inside the IT block. A loop runs it with both
 * outcomes of its condition and counts each instruction's runs in `counts`. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global counts
counts: .space 4 * 3

  .text
  .global main
  .type main, %function
  .thumb_func
main:
  movs r4, #0
  movs r5, #0
  movs r6, #0
  movs r7, #0
  ldr r3, =counts
loop:
  adds r4, r4, #1
  tst r4, #1
  b.w it_block
after_it_block:
  stm r3, {r5-r7}
  b loop
  .ltorg

  /* The IT instruction and its first instruction end one 1 KB page, the other two start the
   * next. */
  .balign 1024
  .space 1024 - 4
  .global it_block
it_block:
  itete eq
  addeq r5, r5, #1
  addne r6, r6, #1
  addeq r7, r7, #1
  addne r5, r5, #2
  b after_it_block
