/* The STM32F103C8's map (the virtual board): 64 KB flash, 20 KB SRAM. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 64K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 20K
}

INCLUDE sections.ld
