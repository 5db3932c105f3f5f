# PULSE.COM: how many cells the shortest loops can store in one vertical
# retrace pulse of the colour adapter, the limit that the pulse sets on
# drawing. Prints a line "ONE n TWO m": the median of five
# pulses for the loop that reads the status port once per cell (disable
# interrupts, read until bit 3 is set, store, enable), and for the loop that
# reads it twice (read with interrupts enabled, disable them, read again,
# store, enable). Each run starts as the bit turns set and ends at the
# first read that finds it clear.
        .code16
        .text
        .globl  _start
_start:
        cld
        movw    %cs, %ax
        addw    $0x1000, %ax        # the cells go to the next 64 KiB
        movw    %ax, %es
        movw    $one_name, %bx
        movw    $one_read, %bp
        call    measure
        movw    $two_name, %bx
        movw    $two_reads, %bp
        call    measure
        movw    $line_end, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

# Runs the loop at BP over five pulses and prints the name at BX and the
# median count.
measure:
        movw    %bx, %dx
        movb    $0x09, %ah
        int     $0x21
        xorw    %bx, %bx
1:      movw    $0x3DA, %dx
        cli
2:      inb     %dx, %al            # out of the pulse first
        testb   $8, %al
        jnz     2b
3:      inb     %dx, %al            # then at its start
        testb   $8, %al
        jz      3b
        sti
        xorw    %si, %si
        xorw    %di, %di
        movw    $1000, %cx
        call    *%bp
        sti
        shrw    $1, %di
        movw    %di, counts(%bx)
        addw    $2, %bx
        cmpw    $10, %bx
        jne     1b
        call    sort
        movw    counts + 4, %ax
        jmp     print

one_read:
        cli
        inb     %dx, %al
        testb   $8, %al
        jz      4f
        movsw
        sti
        loop    one_read
4:      ret

two_reads:
        inb     %dx, %al
        testb   $8, %al
        jz      5f
        cli
        inb     %dx, %al
        testb   $8, %al
        jz      5f
        movsw
        sti
        loop    two_reads
5:      ret

# The five counts in ascending order (a bubble sort).
sort:
        movw    $4, %cx
6:      xorw    %si, %si
7:      movw    counts(%si), %ax
        cmpw    counts + 2(%si), %ax
        jbe     8f
        xchgw   counts + 2(%si), %ax
        movw    %ax, counts(%si)
8:      addw    $2, %si
        cmpw    $8, %si
        jne     7b
        loop    6b
        ret

# AX in decimal, then a space.
print:
        movw    $10, %bx
        xorw    %cx, %cx
9:      xorw    %dx, %dx
        divw    %bx
        pushw   %dx
        incw    %cx
        testw   %ax, %ax
        jnz     9b
10:     popw    %dx
        addb    $'0', %dl
        movb    $0x02, %ah
        int     $0x21
        loop    10b
        movb    $' ', %dl
        int     $0x21
        ret

one_name: .ascii "ONE $"
two_name: .ascii "TWO $"
line_end: .ascii "\r\n$"
counts:   .space 10

        .section .note.GNU-stack,"",@progbits
