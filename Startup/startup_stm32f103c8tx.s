/*
 * Start-up of the STM32F103C8 (Cortex-M3): the exception vector table, the reset entry and
 * the catch-all handler for interrupts without a handler of their own.
 *
 * Every handler slot of the table names its handler, and every such name is a weak alias of
 * Default_Handler: a handler defined anywhere in the firmware takes its slot at link time,
 * every other slot ends in Default_Handler.
 */
  .syntax unified
  .cpu cortex-m3
  .fpu softvfp
  .thumb

  .global g_pfnVectors
  .global Default_Handler
  .global Reset_Handler

/* Thumb-2 LDR.W PC, [PC, #-0x108]: in a copy of the table at the start of RAM (boot from
   RAM), jumps through word 1 of that copy. Never executed when booting from flash. */
  .equ BootRAM, 0xF108F85F

/*
 * Reset_Handler: copy the initialised data from flash to RAM, clear the zeroed data, then
 * SystemInit, the runtime's initialisation arrays and main. The stack pointer is the one the
 * processor loaded from word 0; it is not reloaded here.
 */
  .section .text.Reset_Handler,"ax",%progbits
  .type Reset_Handler, %function
Reset_Handler:
  ldr r0, =_sdata
  ldr r1, =_edata
  ldr r2, =_sidata
  movs r3, #0                 /* offset into .data */
  b data_copy_check
data_copy_word:
  ldr r4, [r2, r3]
  str r4, [r0, r3]
  adds r3, r3, #4
data_copy_check:              /* the comparison comes first: an empty .data copies nothing */
  adds r4, r0, r3
  cmp r4, r1
  bcc data_copy_word

  ldr r2, =_sbss
  ldr r4, =_ebss
  movs r3, #0
  b bss_clear_check
bss_clear_word:
  str r3, [r2]
  adds r2, r2, #4
bss_clear_check:
  cmp r2, r4
  bcc bss_clear_word

  bl SystemInit
  bl __libc_init_array
  bl main
main_returned:                /* main never returns; should it, stay here */
  b main_returned
  .size Reset_Handler, .-Reset_Handler

/* Default_Handler: an interrupt without a handler of its own stops the firmware here, at
   that interrupt's priority, for a debugger to find. */
  .section .text.Default_Handler,"ax",%progbits
  .type Default_Handler, %function
Default_Handler:
Infinite_Loop:
  b Infinite_Loop
  .size Default_Handler, .-Default_Handler

/* One table word naming a handler, and the handler's weak alias of Default_Handler. */
  .macro handler name
  .word \name
  .weak \name
  .thumb_set \name, Default_Handler
  .endm

/* Vector table: 67 words at the start of flash. */
  .section .isr_vector,"a",%progbits
  .type g_pfnVectors, %object
g_pfnVectors:
  .word _estack               /* 0: initial main stack pointer */
  .word Reset_Handler         /* 1 */
  handler NMI_Handler         /* 2 */
  handler HardFault_Handler   /* 3 */
  handler MemManage_Handler   /* 4 */
  handler BusFault_Handler    /* 5 */
  handler UsageFault_Handler  /* 6 */
  .word 0                     /* 7 to 10: reserved */
  .word 0
  .word 0
  .word 0
  handler SVC_Handler         /* 11 */
  handler DebugMon_Handler    /* 12 */
  .word 0                     /* 13: reserved */
  handler PendSV_Handler      /* 14 */
  handler SysTick_Handler     /* 15 */
  /* 16 + n: peripheral interrupt n */
  handler WWDG_IRQHandler               /* 0 */
  handler PVD_IRQHandler                /* 1 */
  handler TAMPER_IRQHandler             /* 2 */
  handler RTC_IRQHandler                /* 3 */
  handler FLASH_IRQHandler              /* 4 */
  handler RCC_IRQHandler                /* 5 */
  handler EXTI0_IRQHandler              /* 6 */
  handler EXTI1_IRQHandler              /* 7 */
  handler EXTI2_IRQHandler              /* 8 */
  handler EXTI3_IRQHandler              /* 9 */
  handler EXTI4_IRQHandler              /* 10 */
  handler DMA1_Channel1_IRQHandler      /* 11 */
  handler DMA1_Channel2_IRQHandler      /* 12 */
  handler DMA1_Channel3_IRQHandler      /* 13 */
  handler DMA1_Channel4_IRQHandler      /* 14 */
  handler DMA1_Channel5_IRQHandler      /* 15 */
  handler DMA1_Channel6_IRQHandler      /* 16 */
  handler DMA1_Channel7_IRQHandler      /* 17 */
  handler ADC1_2_IRQHandler             /* 18 */
  handler USB_HP_CAN1_TX_IRQHandler     /* 19 */
  handler USB_LP_CAN1_RX0_IRQHandler    /* 20 */
  handler CAN1_RX1_IRQHandler           /* 21 */
  handler CAN1_SCE_IRQHandler           /* 22 */
  handler EXTI9_5_IRQHandler            /* 23 */
  handler TIM1_BRK_IRQHandler           /* 24 */
  handler TIM1_UP_IRQHandler            /* 25 */
  handler TIM1_TRG_COM_IRQHandler       /* 26 */
  handler TIM1_CC_IRQHandler            /* 27 */
  handler TIM2_IRQHandler               /* 28 */
  handler TIM3_IRQHandler               /* 29 */
  handler TIM4_IRQHandler               /* 30 */
  handler I2C1_EV_IRQHandler            /* 31 */
  handler I2C1_ER_IRQHandler            /* 32 */
  handler I2C2_EV_IRQHandler            /* 33 */
  handler I2C2_ER_IRQHandler            /* 34 */
  handler SPI1_IRQHandler               /* 35 */
  handler SPI2_IRQHandler               /* 36 */
  handler USART1_IRQHandler             /* 37 */
  handler USART2_IRQHandler             /* 38 */
  handler USART3_IRQHandler             /* 39 */
  handler EXTI15_10_IRQHandler          /* 40 */
  handler RTC_Alarm_IRQHandler          /* 41 */
  handler USBWakeUp_IRQHandler          /* 42 */
  .word 0                     /* 59 to 65: reserved */
  .word 0
  .word 0
  .word 0
  .word 0
  .word 0
  .word 0
  .word BootRAM               /* 66 */
  .size g_pfnVectors, .-g_pfnVectors
