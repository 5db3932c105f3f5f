# WAITKEY.COM: ends once a key waits in the BIOS's keyboard buffer, and
# leaves it there for the next program. 8086 instructions.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
1:      movb    $0x01, %ah
        int     $0x16
        jz      1b
        movw    $0x4c00, %ax
        int     $0x21

        .section .note.GNU-stack,"",@progbits
