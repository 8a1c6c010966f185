@ The frame around the random programs of engine-qemu-diff on QEMU's lm3s6965evb: reset
@ turns on the UsageFault, BusFault and MemManage exceptions and both traps (DIV_0_TRP,
@ UNALIGN_TRP), starts SysTick when diff_systick asks for it, runs the part of a NOP sled
@ diff_delay leaves (so that the interrupt lands at the instruction the runner chose),
@ loads the start state the runner wrote into diff_start and branches to diff_program,
@ where the runner puts the program, ended by an SVC. Every exception goes to
@ one handler, which writes the outcome (dump layout below) and the first 16 KB of SRAM to
@ the file named in diff_out_name through semihosting and exits QEMU.
@
@ The dump, 27 words: r4-r11, EXC_RETURN, MSP, PSP, IPSR, PRIMASK, BASEPRI, FAULTMASK,
@ CONTROL, CFSR, HFSR, the stacked frame (r0-r3, r12, lr, return address, xPSR) and the
@ frame's address.
        .syntax unified
        .thumb
        .cpu cortex-m3

        .equ dump, 0x2000F000           @ beyond the 16 KB the programs use
        .equ params, 0x2000F100         @ semihosting parameter blocks

        .section .text, "ax"
        .global vectors
vectors:
        .word 0x20010000
        .word reset + 1
        .rept 30                        @ NMI to SysTick, and the first 16 interrupts
        .word handler + 1
        .endr

        .org 0x100
        .global diff_start
diff_start:                             @ r0-r12, SP, LR, APSR
        .space 64
        .global diff_systick
diff_systick:                           @ SysTick's reload value (0: SysTick stays off)
        .word 0
        .global diff_delay
diff_delay:                             @ bytes of the NOP sled to skip
        .word 0
        .global diff_out_length
diff_out_length:
        .word 0
        .global diff_out_name
diff_out_name:
        .space 256

        .org 0x400
        .thumb_func
reset:
        ldr r0, =0xE000ED24             @ SHCSR: MEMFAULTENA, BUSFAULTENA, USGFAULTENA
        ldr r1, [r0]
        orr r1, r1, #0x70000
        str r1, [r0]
        ldr r0, =0xE000ED14             @ CCR: DIV_0_TRP, UNALIGN_TRP
        ldr r1, [r0]
        orr r1, r1, #0x18
        str r1, [r0]
        ldr r0, =diff_systick           @ SysTick on the processor clock, its interrupt on
        ldr r1, [r0]
        cbz r1, 1f
        ldr r2, =0xE000E010
        str r1, [r2, #4]
        movs r3, #0
        str r3, [r2, #8]
        movs r3, #7
        str r3, [r2]
1:      ldr r1, [r0, #4]                @ into the sled: the interrupt lands that much later
        add pc, r1
        nop
sled:
        .rept 256
        nop
        .endr
        ldr r0, =diff_start
        ldr r1, [r0, #60]
        msr apsr_nzcvq, r1
        ldr r1, [r0, #52]
        mov sp, r1
        ldr lr, [r0, #56]
        ldm r0, {r0-r12}
        b.w diff_program
        .ltorg

        .thumb_func
handler:
        ldr r0, =dump
        stm r0!, {r4-r11}
        str lr, [r0], #4
        mrs r1, msp
        str r1, [r0], #4
        mrs r1, psp
        str r1, [r0], #4
        mrs r1, ipsr
        str r1, [r0], #4
        mrs r1, primask
        str r1, [r0], #4
        mrs r1, basepri
        str r1, [r0], #4
        mrs r1, faultmask
        str r1, [r0], #4
        mrs r1, control
        str r1, [r0], #4
        ldr r2, =0xE000ED28             @ CFSR, HFSR
        ldr r1, [r2]
        str r1, [r0], #4
        ldr r1, [r2, #4]
        str r1, [r0], #4
        tst lr, #4
        ite eq
        mrseq r2, msp
        mrsne r2, psp
        ldm r2, {r4-r11}
        stm r0!, {r4-r11}
        str r2, [r0], #4
        ldr r4, =params
        ldr r5, =diff_out_name          @ SYS_OPEN name, "wb", length
        str r5, [r4]
        movs r5, #5
        str r5, [r4, #4]
        ldr r5, =diff_out_length
        ldr r5, [r5]
        str r5, [r4, #8]
        movs r0, #1
        mov r1, r4
        bkpt 0xAB
        mov r6, r0
        str r6, [r4]                    @ SYS_WRITE the dump
        ldr r5, =dump
        str r5, [r4, #4]
        movs r5, #108
        str r5, [r4, #8]
        movs r0, #5
        mov r1, r4
        bkpt 0xAB
        str r6, [r4]                    @ SYS_WRITE the SRAM the programs use
        mov r5, #0x20000000
        str r5, [r4, #4]
        mov r5, #0x4000
        str r5, [r4, #8]
        movs r0, #5
        mov r1, r4
        bkpt 0xAB
        str r6, [r4]                    @ SYS_CLOSE
        movs r0, #2
        mov r1, r4
        bkpt 0xAB
        movs r0, #0x18                  @ SYS_EXIT, ADP_Stopped_ApplicationExit
        ldr r1, =0x20026
        bkpt 0xAB
1:      b 1b
        .ltorg

        .org 0x1000
        .global diff_program
diff_program:
        svc #0
