/* A DOS .COM: one segment, loaded at offset 100h. Sections in the order the
   start-up code and the resident programs rely on: the start, then the part
   a resident program keeps, then the rest. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    KEEP(*(.text.resident))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  __image_end = .;
  /DISCARD/ : { *(.eh_frame .eh_frame_hdr .comment .note .note.*) }
}

/* No code runs static constructors: every global must be constant-initialised. */
ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported")
INCLUDE platform/dos/memory.ld
