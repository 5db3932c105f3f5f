# The start of every .COM built here. DOS loads the image at offset 100h
# with every segment register on the program's segment and the stack at the
# top of the segment; it does not zero the uninitialised data. PROGRAM is the
# program's name, for the refusal on a processor older than the 386.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        # The processor first, with 8086 instructions only: the 8086 and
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

        # Apart from the start, so that a resident program does not keep it.
        .section .text.too_old,"ax",@progbits
too_old:
        popfw
        movw    $refusal, %dx       # the line to standard output
        movw    $refusal_end - refusal, %cx
        movw    $1, %bx
        movb    $0x40, %ah
        int     $0x21
        movw    $0x4c01, %ax
        int     $0x21

refusal:
        .ascii  PROGRAM, " needs an 80386 or later processor.\r\n"
refusal_end:

        .section .note.GNU-stack,"",@progbits
