# The start of every .COM built here. DOS loads the image at offset 100h
# with every segment register on the program's segment; it does not zero the
# uninitialised data, and the stack it gives may lie past the end of the
# program's memory block (DOSBox sets SP to FFFEh whatever the block's
# size). PROGRAM is the program's name, for the refusals below.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        # The memory block first, before anything is pushed: PSP:0002 is the
        # segment just past it. Enough for the image, its data and the
        # stack (memory.ld): the stack goes to the block's top, or stays at
        # FFFEh in a block of 64 KiB or more.
        movw    0x02, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $__memory_paragraphs, %ax
        jb      2f
        cmpw    $0x1000, %ax
        jae     3f
        movb    $4, %cl
        shlw    %cl, %ax
        movw    %ax, %sp
3:
        # The processor next, with 8086 instructions only: the 8086 and
        # 80186 keep FLAGS bits 12 to 15 set, the 286 in real mode keeps
        # them clear; a 386 or later lets them change.
        pushfw
        xorw    %ax, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      1f
        movw    $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        testw   $0xF000, %ax
        jz      1f
        popfw
        movzwl  %sp, %esp           # the compiler's code uses all of ESP
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dos_main
        movb    $0x4c, %ah          # exit with dos_main's result
        int     $0x21
1:      jmp     too_old             # E9: a near Jcc would be a 386 instruction
2:      jmp     short_of_memory

        # Apart from the start, so that a resident program does not keep it.
        .section .text.too_old,"ax",@progbits
too_old:
        popfw
        movw    $refusal, %dx
        movw    $refusal_end - refusal, %cx
        # The line at DX, CX bytes long, to standard output; errorlevel 1.
refuse:
        movw    $1, %bx
        movb    $0x40, %ah
        int     $0x21
        movw    $0x4c01, %ax
        int     $0x21

        # The stack in the segment prefix's command tail, which is the
        # block's and is not read here; the kilobytes in two digits.
short_of_memory:
        movw    $0x100, %sp
        movw    $__memory_kb, %ax
        movb    $10, %cl
        divb    %cl
        addw    $0x3030, %ax
        movw    %ax, kilobytes
        movw    $shortage, %dx
        movw    $shortage_end - shortage, %cx
        jmp     refuse

refusal:
        .ascii  PROGRAM, " needs an 80386 or later processor.\r\n"
refusal_end:
shortage:
        .ascii  PROGRAM, " needs "
kilobytes:
        .ascii  "00 KB of free memory.\r\n"
shortage_end:

        .section .note.GNU-stack,"",@progbits
