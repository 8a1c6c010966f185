/* The LM3S6965's map (QEMU's lm3s6965evb): 256 KB flash at 0, 64 KB SRAM. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}

INCLUDE sections.ld
