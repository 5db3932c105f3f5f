# DOSSTATE.COM: one line on standard output, "SSSS:OOOO FFFF", the INT 16h
# vector and the largest free memory block in paragraphs: what a program
# that went resident or hooked the keyboard leaves changed. 8086
# instructions only, so that it runs on any processor.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        movw    $line, %di
        movw    $0x3516, %ax        # ES:BX = the INT 16h vector
        int     $0x21
        movw    %es, %ax
        pushw   %ds
        popw    %es
        call    hex
        movw    %bx, %ax
        incw    %di                 # over the colon
        call    hex
        movb    $0x4a, %ah          # our own block down to 64 KiB
        movw    $0x1000, %bx
        int     $0x21
        movb    $0x48, %ah          # more than there is: BX = the largest block
        movw    $0xFFFF, %bx
        int     $0x21
        movw    %bx, %ax
        incw    %di                 # over the space
        call    hex
        # The whole line at once: the character functions would also look for
        # Ctrl+Break.
        movw    $line, %dx
        movw    $line_end - line, %cx
        movw    $1, %bx
        movb    $0x40, %ah
        int     $0x21
        movw    $0x4c00, %ax
        int     $0x21

# AX as four hex digits at DI, DI after them.
hex:    movw    $4, %si
1:      movb    $4, %cl
        rolw    %cl, %ax
        pushw   %ax
        andb    $0x0F, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     2f
        addb    $7, %al
2:      stosb
        popw    %ax
        decw    %si
        jnz     1b
        ret

line:   .ascii  "0000:0000 0000\r\n"
line_end:

        .section .note.GNU-stack,"",@progbits
