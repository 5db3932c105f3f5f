# LEAVE.COM hhhh: stays resident so that the largest free memory block has
# exactly hhhh (hex) paragraphs, at the top of conventional memory. Below it
# a hole of 100h paragraphs stays free for the environments of the programs
# that follow, so that the next program's block is the one of hhhh
# paragraphs. Errorlevel 1 when there is not that much. 8086 instructions.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        movw    $0x81, %si          # the hex digits of the command tail
        xorw    %bx, %bx
        movb    $4, %cl
1:      lodsb
        cmpb    $' ', %al
        je      1b
2:      subb    $'0', %al
        cmpb    $9, %al
        jbe     3f
        andb    $0xDF, %al          # a letter in either case
        subb    $'A' - '0' - 10, %al
        cmpb    $10, %al
        jb      4f
        cmpb    $15, %al
        ja      4f
3:      shlw    %cl, %bx
        orb     %al, %bl
        lodsb
        jmp     2b
4:      movw    %bx, wanted
        movb    $0x4A, %ah          # this program down to 20h paragraphs
        movw    $0x20, %bx
        int     $0x21
        movb    $0x48, %ah          # the hole
        movw    $0x100, %bx
        int     $0x21
        jc      5f
        movw    %ax, hole
        movb    $0x48, %ah          # more than there is: BX = the largest block
        movw    $0xFFFF, %bx
        int     $0x21
        subw    wanted, %bx         # all of it but the wanted and a control block
        jbe     5f
        decw    %bx
        movb    $0x48, %ah
        int     $0x21
        jc      5f
        movw    hole, %es
        movb    $0x49, %ah
        int     $0x21
        movw    $0x3100, %ax
        movw    $0x20, %dx
        int     $0x21
5:      movw    $0x4c01, %ax
        int     $0x21

wanted: .word   0
hole:   .word   0

        .section .note.GNU-stack,"",@progbits
