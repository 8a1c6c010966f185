/* Encodings that the Cortex-M3 does not have, and the accesses and divisions that its CCR
 * traps, one case after another. UsageFault is enabled; its handler records CFSR, the
 * stacked PC and the stacked xPSR of the current case, clears CFSR, and returns to the
 * instruction after the faulting one (the stacked PC plus its size, 2 or 4, with the IT
 * state advanced past it). After each case Thread mode records r4 and r5, which every case
 * starts with marker values in: an instruction that faults leaves them as they were.
 *
 * Every case starts with begin_case; the instruction under test is labelled with case_at,
 * which also lists its address in case_table, in the order the cases run. A case's record
 * in `records` is six words: CFSR, stacked PC, stacked xPSR, faults taken, r4, r5.
 * At the end `done` is 1 and the core spins at `finished`.
 *
 * At the start of every case: r0 = 0, r1 = 100, r2 = 7, r3 = 0x1000, r4 = 0x44444444,
 * r5 = 0x55555555, r6 = `data` (word aligned, bytes 0x00, 0x01, ... 0x0F), r7 = `scratch`
 * (two words, zero). */
  .syntax unified
  .cpu cortex-m3
  .thumb

  .equ SCB_CCR, 0xE000ED14
  .equ SCB_SHCSR, 0xE000ED24
  .equ SCB_CFSR, 0xE000ED28
  .equ CCR_UNALIGN_TRP, 1 << 3
  .equ CCR_DIV_0_TRP, 1 << 4
  .equ SHCSR_USGFAULTENA, 1 << 18
  .equ RECORD_SIZE, 24
  .equ MAX_CASES, 64

  .data
  .align 3
  .global data
data:
  .word 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C

  .bss
  .align 3
  .global scratch, records, case_count, done
scratch:    .space 8
records:    .space RECORD_SIZE * MAX_CASES
case_count: .space 4
done:       .space 4

  /* Starts the next case: counts it and puts every register in its start state. */
  .macro begin_case
  ldr r0, =case_count
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  movs r0, #0
  ldr r7, =scratch
  str r0, [r7]
  str r0, [r7, #4]
  ldr r6, =data
  movs r1, #100
  movs r2, #7
  mov r3, #0x1000
  ldr r4, =0x44444444
  ldr r5, =0x55555555
  .endm

  /* Labels the instruction under test and lists it in case_table. */
  .macro case_at name
  .pushsection .text, 1
  .word \name
  .popsection
  .global \name
\name:
  .endm

  /* Records r4 and r5 of the current case. */
  .macro end_case
  ldr r0, =case_count
  ldr r0, [r0]
  subs r0, r0, #1
  add r0, r0, r0, lsl #1
  ldr r1, =records
  add r0, r1, r0, lsl #3
  str r4, [r0, #16]
  str r5, [r0, #20]
  .endm

  /* Sets the CCR trap bits to `traps` (the other bits kept). */
  .macro set_traps traps
  ldr r0, =SCB_CCR
  ldr r1, [r0]
  bic r1, r1, #(CCR_UNALIGN_TRP | CCR_DIV_0_TRP)
  orr r1, r1, #(\traps)
  str r1, [r0]
  dsb
  isb
  .endm

  /* A case of one encoding the assembler does not take for the Cortex-M3. */
  .macro encoding_case name, insn
  begin_case
  case_at \name
  .inst.w \insn
  end_case
  .endm

  /* The table follows the code of .text, in a subsection of its own, so that it is kept
   * with the code. */
  .text 1
  .align 2
  .global case_table
case_table:

  .text
  .global main
  .type main, %function
main:
  ldr r0, =SCB_SHCSR
  ldr r1, [r0]
  orr r1, r1, #SHCSR_USGFAULTENA
  str r1, [r0]
  set_traps 0

  /* BLX (immediate): there is no ARM state. The target is 4-aligned, two halfwords past
   * the return point, so that a core that takes the branch faults in ARM state there and
   * the handler resumes at 1 below. */
  begin_case
  .balign 4
  case_at case_blx_imm
  .inst.w 0xf000e802       /* blx to case_blx_imm + 8 */
  b.n 1f
  nop
  nop
1:
  end_case

  /* LDREXD and STREXD (ARMv7-A only). STREXD finds the monitor open, so a core that
   * runs it stores the markers. */
  encoding_case case_ldrexd, 0xe8d6457f   /* ldrexd r4, r5, [r6] */
  begin_case
  ldrex r0, [r7]
  case_at case_strexd
  .inst.w 0xe8c74570       /* strexd r0, r4, r5, [r7] */
  clrex
  ldr r4, [r7]
  ldr r5, [r7, #4]
  end_case

  /* SSAT16 and USAT16 (the DSP extension's saturate forms: SSAT/USAT with sh and no
   * shift). */
  encoding_case case_ssat16, 0xf3210407   /* ssat16 r4, #8, r1 */
  encoding_case case_usat16, 0xf3a10408   /* usat16 r4, #8, r1 */

  /* The DSP extension's extends: the dual-byte ones and every extend-and-add. */
  encoding_case case_sxtb16, 0xfa2ff481   /* sxtb16 r4, r1 */
  encoding_case case_uxtb16, 0xfa3ff491   /* uxtb16 r4, r1, ror #8 */
  encoding_case case_sxtab16, 0xfa22f481  /* sxtab16 r4, r2, r1 */
  encoding_case case_uxtab16, 0xfa32f481  /* uxtab16 r4, r2, r1 */
  encoding_case case_sxtah, 0xfa02f481    /* sxtah r4, r2, r1 */

  /* Pack halfword (data processing with shifted register, op 0110). */
  encoding_case case_pkhbt, 0xeac12402    /* pkhbt r4, r1, r2, lsl #8 */
  encoding_case case_pkhtb, 0xeac12422    /* pkhtb r4, r1, r2, asr #8 */

  /* The DSP extension's multiplies. */
  encoding_case case_smlad, 0xfb213402    /* smlad r4, r1, r2, r3 */
  encoding_case case_smuad, 0xfb21f402    /* smuad r4, r1, r2 */
  encoding_case case_smlsd, 0xfb413402    /* smlsd r4, r1, r2, r3 */
  encoding_case case_smmul, 0xfb51f402    /* smmul r4, r1, r2 */
  encoding_case case_smulbb, 0xfb11f402   /* smulbb r4, r1, r2 */
  encoding_case case_umaal, 0xfbe14562    /* umaal r4, r5, r1, r2 */

  /* Parallel add and subtract, SEL, saturating add. */
  encoding_case case_sadd16, 0xfa91f402   /* sadd16 r4, r1, r2 */
  encoding_case case_uqadd8, 0xfa81f452   /* uqadd8 r4, r1, r2 */
  encoding_case case_shsub16, 0xfad1f422  /* shsub16 r4, r1, r2 */
  encoding_case case_sel, 0xfaa1f482      /* sel r4, r1, r2 */
  encoding_case case_qadd, 0xfa82f481     /* qadd r4, r1, r2 */

  /* The coprocessor space's op1 values 00000x and 11xxxx are no instruction at all. */
  encoding_case case_coproc_op1_0, 0xec054401  /* mcrr with op1 000000 */
  encoding_case case_coproc_op1_3, 0xef000000  /* op1 110000 */

  /* A conditional branch inside an IT block; after it the block goes on (the handler
   * advances the IT state): the THEN move runs, the ELSE move does not. */
  begin_case
  cmp r0, r0
  .inst.n 0xbf06           /* itte eq */
  case_at case_b_in_it
  .inst.n 0xd0ff           /* beq to the next instruction */
  .inst.n 0x2401           /* (eq) mov r4, #1 */
  .inst.n 0x2501           /* (ne) mov r5, #1 */
  end_case

  /* No coprocessor: floating point (coprocessors 10 and 11) and the generic coprocessor
   * instructions. */
  encoding_case case_vadd, 0xee300a20     /* vadd.f32 s0, s0, s1 */
  encoding_case case_vldr, 0xed960a00     /* vldr s0, [r6] */
  begin_case
  case_at case_mrc
  mrc p15, 0, r4, c0, c0, 0
  end_case
  encoding_case case_cdp, 0xee1323a4      /* cdp p3, 1, c2, c3, c4, 5 */
  encoding_case case_ldc, 0xed961500      /* ldc p5, c1, [r6] */

  /* Division by zero without DIV_0_TRP: the result is 0. */
  begin_case
  case_at case_udiv0
  udiv r4, r1, r0
  end_case
  begin_case
  case_at case_sdiv0
  sdiv r4, r1, r0
  end_case

  /* With DIV_0_TRP: DIVBYZERO; division by anything else, the overflowing one included,
   * does not trap. */
  set_traps CCR_DIV_0_TRP
  begin_case
  case_at case_udiv0_trap
  udiv r4, r1, r0
  end_case
  begin_case
  case_at case_sdiv0_trap
  sdiv r4, r1, r0
  end_case
  begin_case
  case_at case_udiv_trap
  udiv r4, r1, r2
  end_case
  begin_case
  mov r1, #0x80000000
  mov r2, #-1
  case_at case_sdiv_overflow_trap
  sdiv r4, r1, r2
  end_case
  set_traps 0

  /* Without UNALIGN_TRP: single loads and stores at any address, assembled byte by byte. */
  begin_case
  case_at case_ldr_unaligned
  ldr.w r4, [r6, #1]
  end_case
  begin_case
  case_at case_ldrh_unaligned
  ldrh.w r4, [r6, #3]      /* across a word boundary */
  end_case
  begin_case
  ldr r1, =0xA1B2C3D4
  case_at case_str_unaligned
  str.w r1, [r7, #1]
  ldr r4, [r7]
  ldr r5, [r7, #4]
  end_case
  begin_case
  ldr r1, =0xA1B2C3D4
  case_at case_strh_unaligned
  strh.w r1, [r7, #3]
  ldr r4, [r7]
  ldr r5, [r7, #4]
  end_case

  /* LDRD, STRD, LDM and STM fault when not word aligned, whatever UNALIGN_TRP says; a
   * word-aligned LDRD need not be doubleword aligned. */
  begin_case
  adds r0, r6, #2
  case_at case_ldrd_unaligned
  ldrd r4, r5, [r0]
  end_case
  begin_case
  adds r0, r7, #2
  case_at case_strd_unaligned
  strd r4, r5, [r0]
  ldr r4, [r7]
  ldr r5, [r7, #4]
  end_case
  begin_case
  adds r0, r6, #1
  case_at case_ldm_unaligned
  ldm.w r0, {r4, r5}
  end_case
  begin_case
  adds r0, r7, #2
  case_at case_stm_unaligned
  stm.w r0, {r4, r5}
  ldr r4, [r7]
  ldr r5, [r7, #4]
  end_case
  begin_case
  case_at case_ldrd_word_aligned
  ldrd r4, r5, [r6, #4]
  end_case

  /* With UNALIGN_TRP: halfword and word accesses fault when not aligned to their size,
   * 16-bit and 32-bit encodings alike; bytes and aligned accesses do not. */
  set_traps CCR_UNALIGN_TRP
  begin_case
  case_at case_ldr_unaligned_trap
  ldr.w r4, [r6, #1]
  end_case
  begin_case
  movs r0, #2
  case_at case_ldr_reg_unaligned_trap
  ldr r4, [r6, r0]
  end_case
  begin_case
  case_at case_ldrh_unaligned_trap
  ldrh.w r4, [r6, #3]
  end_case
  begin_case
  ldr r1, =0xA1B2C3D4
  case_at case_str_unaligned_trap
  str.w r1, [r7, #1]
  ldr r4, [r7]
  ldr r5, [r7, #4]
  end_case
  begin_case
  ldr r1, =0xA1B2C3D4
  movs r0, #1
  case_at case_strh_reg_unaligned_trap
  strh r1, [r7, r0]
  ldr r4, [r7]
  ldr r5, [r7, #4]
  end_case
  begin_case
  case_at case_ldrb_trap
  ldrb r4, [r6, #3]
  end_case
  begin_case
  case_at case_ldrh_aligned_trap
  ldrh r4, [r6, #2]
  end_case
  begin_case
  case_at case_ldr_aligned_trap
  ldr r4, [r6, #4]
  end_case
  set_traps 0

  ldr r0, =done
  movs r1, #1
  str r1, [r0]
  .global finished
finished:
  b finished
  .ltorg

  .text 1
  .global case_table_end
case_table_end:

  .text
  .global UsageFault_Handler
  .type UsageFault_Handler, %function
UsageFault_Handler:
  mrs r0, msp              /* the frame: Thread mode runs on the main stack */
  ldr r1, =case_count
  ldr r1, [r1]
  subs r1, r1, #1
  add r1, r1, r1, lsl #1
  ldr r2, =records
  add r2, r2, r1, lsl #3   /* this case's record */
  ldr r3, =SCB_CFSR
  ldr r1, [r3]
  str r1, [r2]
  str r1, [r3]             /* write-one-to-clear */
  ldr r12, [r0, #24]
  str r12, [r2, #4]
  ldr r3, [r0, #28]
  str r3, [r2, #8]
  ldr r1, [r2, #12]
  adds r1, r1, #1
  str r1, [r2, #12]
  /* The faulting instruction is 32-bit when its first halfword starts 0b11101, 0b11110 or
   * 0b11111. */
  ldrh r1, [r12]
  lsrs r1, r1, #11
  cmp r1, #0x1D
  ite hs
  addhs r12, r12, #4
  addlo r12, r12, #2
  str r12, [r0, #24]
  /* Advance the IT state past it: IT[1:0] in xPSR bits 26:25, IT[7:2] in bits 15:10. */
  ubfx r1, r3, #25, #2
  ubfx r2, r3, #10, #6
  orr r1, r1, r2, lsl #2
  tst r1, #7
  beq 2f
  and r2, r1, #0xE0
  lsls r1, r1, #1
  and r1, r1, #0x1F
  orr r1, r1, r2
  b 3f
2:
  movs r1, #0
3:
  bfi r3, r1, #25, #2
  lsrs r1, r1, #2
  bfi r3, r1, #10, #6
  orr r3, r3, #0x01000000  /* resume in Thumb state */
  str r3, [r0, #28]
  bx lr
  .size UsageFault_Handler, . - UsageFault_Handler
