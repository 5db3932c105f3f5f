# The start of every .COM built here. DOS loads the image at offset 100h
# with every segment register on the program's segment and the stack at the
# top of the segment; it does not zero the uninitialised data.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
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

        .section .note.GNU-stack,"",@progbits
