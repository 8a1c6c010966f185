/* Code in SRAM that rewrites instructions of its own block without a barrier. Without an
 * ISB the architecture leaves open whether the old or the new instruction runs; the board
 * runs the new one on every engine (a store takes effect for every instruction fetched
 * after it). patch_and_run (in .data, so the start-up code copies it to SRAM) stores the
 * halfword in r0 over the instruction right after the store and the halfword in r1 over an
 * instruction three further on, then returns what those two left in r2 and r3. main calls
 * it twice with different patches and keeps each call's r2 and r3 in `results`. */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .bss
  .align 2
  .global results, done
results: .space 4 * 4
done:    .space 4

  .section .data.patch_and_run, "awx", %progbits
  .align 2
  .global patch_and_run
  .type patch_and_run, %function
  .thumb_func
patch_and_run:
  ldr r12, =next_insn
  strh r0, [r12]
  .global next_insn
next_insn:
  movs r2, #1
  nop
  strh r1, [r12, #later_insn - next_insn]
  nop
  nop
  .global later_insn
later_insn:
  movs r3, #1
  bx lr
  .ltorg

  .text
  .global main
  .type main, %function
  .thumb_func
main:
  push {r4, lr}
  ldr r4, =results
  movw r0, #0x2202         /* movs r2, #2 */
  movw r1, #0x2303         /* movs r3, #3 */
  ldr r3, =patch_and_run   /* out of BL's reach */
  blx r3
  stmia r4!, {r2, r3}
  movw r0, #0x2204         /* movs r2, #4 */
  movw r1, #0x2305         /* movs r3, #5 */
  ldr r3, =patch_and_run   /* out of BL's reach */
  blx r3
  stmia r4!, {r2, r3}
  ldr r0, =done
  movs r1, #1
  str r1, [r0]
1:
  b 1b
