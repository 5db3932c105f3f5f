/* VARKERES.COM: the part that stays resident first, right after a jump over
   it to the start-up code, then the install code and data, which DOS takes
   back when the program stays resident. The resident part keeps what its
   handler needs and nothing else; check_resident.sh checks that nothing in it
   refers to the part that goes. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .entry : { KEEP(*(.text.varkeres_entry)) }
  .resident : {
    resident_start = .;
    KEEP(*varkeres_resident.o(.resident_entry))
    KEEP(*varkeres_resident.o(.text.resident))
    *varkeres_resident.o(.text .text.* .rodata .rodata.* .data .data.*)
    *resident_portion.o(.text .text.* .rodata .rodata.* .data .data.*)
    *preview.o(.text .text.* .rodata .rodata.* .data .data.*)
    *video.o(.text .text.* .rodata .rodata.* .data .data.*)
    *settings.o(.text._Z20appearance_of_record* .text._Z11record_code* .rodata .rodata.*)
    *bios.o(.text._Z10sound_tone* .text._Z10error_tone* .text._Z15init_tone_timer*)
    *pc.o(.text._ZN2pc4peek* .text._ZN2pc4poke* .text._ZN2pc9peek_word* .text._ZN2pc9poke_word*
          .text._ZN2pc7port_in* .text._ZN2pc8port_out* .text._ZN2pc18interrupts_* .text._ZN2pc17interrupts_*
          .text._ZN2pc10video_mode* .text._ZN2pc12_GLOBAL__N_14bios*)
    *runtime.o(.text.memcpy .text.memset .text.memmove)
    /* Its variables, the saved screen and its stack: zeros in the file. */
    *varkeres_resident.o(.bss .bss.* COMMON)
    *resident_portion.o(.bss .bss.* COMMON)
    *preview.o(.bss .bss.* COMMON)
    *video.o(.bss .bss.* COMMON)
    . = ALIGN(16);
    resident_end = .;
  }
  .text : {
    KEEP(*(.text.start))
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

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported")
INCLUDE platform/dos/memory.ld
