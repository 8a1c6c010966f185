/*
 * Memory image of the STM32F103C8: 64 KB flash at 0x08000000, 20 KB RAM at 0x20000000.
 *
 * Flash: vector table, code, constants, the start-up tables, then the load image of .data.
 * RAM:   .data, .bss, then a 0x600-byte reserve for heap and stack that holds nothing; it only
 *        makes the link fail when the static data leaves less than that free. The main stack
 *        grows down from the top of RAM.
 */
ENTRY(Reset_Handler)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 64K
  RAM   (xrw) : ORIGIN = 0x20000000, LENGTH = 20K
}

/* Word 0 of the vector table: the last byte of RAM. The core clears bits 1:0 on load, so the
   stack starts at 0x20004FFC. */
_estack = ORIGIN(RAM) + LENGTH(RAM) - 1;

_Min_Heap_Size = 0x200;
_Min_Stack_Size = 0x400;

SECTIONS
{
  .isr_vector :
  {
    . = ALIGN(4);
    KEEP(*(.isr_vector))
    . = ALIGN(4);
  } >FLASH

  .text : ALIGN(8)
  {
    *(.text)
    *(.text*)
    *(.glue_7)
    *(.glue_7t)
    *(.eh_frame)
    KEEP(*(.init))
    KEEP(*(.fini))
    . = ALIGN(4);
    _etext = .;
  } >FLASH

  .rodata : ALIGN(4)
  {
    KEEP(*(EXCLUDE_FILE(*.a:) .rodata.*))
    *(.rodata)
    *(.rodata*)
    . = ALIGN(4);
  } >FLASH

  .ARM.extab :
  {
    *(.ARM.extab* .gnu.linkonce.armextab.*)
  } >FLASH

  .ARM :
  {
    __exidx_start = .;
    *(.ARM.exidx*)
    __exidx_end = .;
  } >FLASH

  .preinit_array :
  {
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array*))
    PROVIDE_HIDDEN(__preinit_array_end = .);
  } >FLASH

  .init_array :
  {
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array*))
    PROVIDE_HIDDEN(__init_array_end = .);
  } >FLASH

  .fini_array :
  {
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array*))
    PROVIDE_HIDDEN(__fini_array_end = .);
  } >FLASH

  /* Flash address of the .data image, copied to RAM by Reset_Handler. */
  _sidata = LOADADDR(.data);

  .data : ALIGN(4)
  {
    _sdata = .;
    KEEP(*(EXCLUDE_FILE(*.a:) .data.*))  /* every variable of the firmware's own objects */
    *(.data)
    *(.data*)
    . = ALIGN(4);
    _edata = .;
  } >RAM AT> FLASH

  .bss : ALIGN(4)
  {
    _sbss = .;
    __bss_start__ = _sbss;
    KEEP(*(EXCLUDE_FILE(*.a:) .bss.*))
    *(.bss)
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
    __bss_end__ = _ebss;
  } >RAM

  /* Heap and stack reserve, from _ebss. Nothing is placed here at run time. */
  ._user_heap_stack (NOLOAD) :
  {
    end = .;
    . = . + _Min_Heap_Size;
    . = . + _Min_Stack_Size;
  } >RAM

  .ARM.attributes 0 : { *(.ARM.attributes) }
}
