# DOSSTATE.COM: one line on standard output, "SSSS:OOOO FFFF", the INT 16h
# vector and the largest free memory block in paragraphs, then DOS's memory
# chain, a line "SSSS T OOOO LLLL" for each block (its control block's
# segment, type M or Z, owner and paragraphs; a type of any other byte is
# "?" and ends the walk), the upper memory's too: what a program that went resident, hooked the
# keyboard or wrote past its memory leaves changed. 8086 instructions only,
# so that it runs on any processor.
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
        # The chain from the first control block (list of lists - 2) on.
        movb    $0x52, %ah
        int     $0x21
        movw    %es:-2(%bx), %ax
        pushw   %ds
        popw    %es
        movw    $200, blocks_left   # a chain run round in a circle ends too
block:  movw    %ax, segment
        movw    $block_line, %di
        call    hex
        pushw   %ds
        movw    segment, %ds
        movb    0, %dl
        movw    1, %cx
        movw    3, %bx
        popw    %ds
        movw    %bx, paragraphs
        movb    %dl, %al
        cmpb    $'M', %dl
        je      1f
        cmpb    $'Z', %dl
        je      1f
        movb    $'?', %al
1:      incw    %di
        stosb
        incw    %di
        movw    %cx, %ax
        call    hex
        incw    %di
        movw    paragraphs, %ax
        call    hex
        movw    %di, %cx
        addw    $2, %cx
        movw    $block_line, %dx
        subw    %dx, %cx
        movw    $1, %bx
        movb    $0x40, %ah
        int     $0x21
        movw    segment, %ax
        addw    paragraphs, %ax
        incw    %ax
        decw    blocks_left
        jz      2f
        cmpb    $'M', block_line+5
        je      block
        cmpb    $'Z', block_line+5
        jne     2f
        # After the last block below 640 KiB: the upper memory's chain, when
        # DOS links it through a control block in the last paragraph.
        pushw   %ax
        int     $0x12               # the kilobytes below the video memory
        movb    $6, %cl
        shlw    %cl, %ax
        decw    %ax
        popw    %bx
        cmpw    %ax, %bx
        jne     2f
        pushw   %ds
        movw    %ax, %ds
        cmpb    $'M', 0
        popw    %ds
        jne     2f
        movw    %bx, %ax
        jmp     block
2:      movw    $0x4c00, %ax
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
block_line:
        .ascii  "0000 M 0000 0000\r\n"
segment:
        .word   0
paragraphs:
        .word   0
blocks_left:
        .word   0

        .section .note.GNU-stack,"",@progbits
