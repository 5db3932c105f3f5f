// VARKETST.COM: runs one test scenario of VARKECFG on DOS and writes what the
// tests compare with the Linux home. It reads VARKETST.DAT from the current
// directory:
//   byte 0    flags: 1 hand out the keys below through INT 16h, 2 load
//             VARKERES.COM first, 4 hook another handler over it (and, with
//             2, check that a second VARKERES.COM refuses then), 8 leave
//             standard output on the console, 16 move the resident's handler
//             and block to offset FFF0h of a segment of their own, so that
//             the block wraps within it, 32 read keys at a prompt of its own
//             before and after the run (below), 64 record the screen at
//             every keyboard read and run a DOS shell instead of VARKECFG,
//             128 write TICKS.BIN: the BIOS's tick count (4 bytes) when each
//             key was asked for, pauses not counted. Without 1 or 64 the keys
//             come from the keyboard, and each key VARKECFG asks for (INT 16h
//             AH=00h) makes ASKED.BIN one byte longer: what a run typing into
//             DOSBox's window waits on.
//   byte 1    the number of keys, n
//   n x 3     scan code, character code, shift-state byte of each key, taken
//             by INT 16h AH=00h in order; AH=02h reports the shift state of
//             the key last taken. FF FF FF is no key: when the program asks
//             for the next key, the screen goes to SCREENn.BIN first (n
//             counting from 0). FF FF FE is none either: NOTEn.BIN gets the
//             BIOS's data area (256 bytes from 0040:0000), 16 KiB of video
//             memory and the CRTC's registers 0Ah and 0Bh.
//   Two more that are no key either: F2 a s, a critical error (below) from
//   the next file call of VARKECFG on, which the shell's question answers
//   with a (0 Ignore, 1 Retry, 2 Abort, 3 Fail); s is the error code in its
//   low nibble and, in its high nibble, how many file calls pass first.
//   Each F2 adds an answer; the error stays while answers are left. And
//   F1: Ctrl+Break, as the BIOS's keyboard handler takes it: INT 1Bh, then
//   the key 0000h.
// The handing out sits below the resident, which therefore sees the keys.
// A script with F2, F1 or a Ctrl+C (character 03h) also stands in for DOS
// and the shell around VARKECFG, with BREAK on: a Ctrl+Break that reached
// INT 1Bh, or a Ctrl+C that is the next key, ends VARKECFG at its next call
// that looks for it (every call with BREAK on; else a read or write of a
// device in cooked mode) as DOS does: "^C" to standard output, INT 23h with
// the call's registers, and the shell's INT 23h asks for the end. A file
// call that meets the critical error calls INT 24h with the registers DOS
// gives (a data area of drive C:, on a stack of its own), and acts on the
// answer: Ignore passes a read or write as done, Retry tries again, Abort
// ends VARKECFG, Fail fails the call with error 53h. A file call is one on
// a name (3Ch, 3Dh, 41h, 5Bh) or on a handle past the standard ones.
// With the prompt, VARKETST itself reads keys through INT 16h before running
// VARKECFG until it reads the key FE FE 00, and again after the run (when
// keys are left) until the next FE FE 00: what the resident does with keys
// at the DOS prompt. There the key FD m 00 sets the video mode m (bit 7: the
// screen kept), the cursor staying where it was. And the screen as programs
// set it: FC r v the CRTC's register r to v; FB v port 3D8h to v; FA c a
// every cell of the text page to character c (the next one each row) in
// attribute a; F9 n 80 x n text (25, 43 or 50 rows, mode 3); F7 p the
// active display page p; F6 s c the key s c into the BIOS's keyboard buffer
// (INT 16h AH=05h); F5 n the BIOS's rows count to n rows. F8 is a key from
// the real keyboard, read with the feed off, ASKED.BIN one byte longer
// before it. With 128, timer channel 0 runs in mode 2 (the same rate, a
// count that falls evenly), and PIT.BIN gets for each tick count that
// TICKS.BIN notes the latched count of channel 0 at that moment (2 bytes)
// and 1 when its interrupt was pending then, not yet counted (1 byte, and
// one spare). F4 00 00 loads the 8x8 font (43 or 50 rows). F3 n 00 types
// the next n keys through the keyboard interrupt (below), and F0 1 00 has
// the prompt read by polling from then on, F0 0 00 at once again.
// Recording (for the real keyboard) keeps the screen and
// the cursor (4004 bytes: the screen, the BIOS's cursor place and shape of
// page 0) when a read (AH=00h or 10h) is asked for, for the first ten, and
// writes them to RECORDn.BIN when the shell has ended.
// Then it writes END.BIN (the 4000 bytes of the screen when VARKECFG ended),
// BLOCK.BIN (the resident's 90-byte block, when loaded) and STATUS.BIN:
// VARKECFG's exit status, the BIOS's video mode, 1 when INT 16h and INT 09h
// are at the end the handlers VARKERES replaced, 1 when the error tone's
// divisor reached the timer during a prompt, 1 when the resident's memory is
// free, the cursor's row and column, the largest free memory block in
// paragraphs before VARKERES was loaded and at the end (two words), 1 when
// every read at a prompt kept every register but AX, all 32 bits of each,
// the high half of EAX, DS, ES, FS, GS and the interrupt and direction
// flags, 1 when the handler below was always entered with interrupts
// disabled, as INT enters a handler, and 1 when every read at a polling
// prompt gave the key that its status call had found waiting.
// KEPT.BIN holds what VARKECFG's run must give back: the interrupt
// vector table before and after it (1024 bytes each), DOS's BREAK setting
// before and after, standard output's device information (IOCTL 4400h)
// before and after (two words), then the number of questions the shell's
// INT 24h answered and the BIOS's last row (0040:0084) at the end, the
// BIOS's video mode and last row when the last key was handed out, and how
// many of those questions came with the registers DOS raised the error with
// (AX, DI and BP:SI, the device's header).
// Polling: INT 16h AH=01h until a key waits, then AH=00h, as editors and
// games read. The handing out answers AH=01h with the next key (its pauses
// taken first), which AH=02h then reports the shift state of.
// Typing: each key goes to the BIOS's own keyboard interrupt as scan codes,
// its modifiers pressed around it, as if struck on the keyboard: the
// keyboard controller is told to raise IRQ 1 (command D0h), and an INT 15h
// AH=4Fh handler puts the scan code in place of the byte it sent. A typed
// key with scan code 00h only presses the modifiers of its shift state and
// leaves them held (00h: none). The reads after it take the keys from the
// BIOS, the shift state too, until its buffer is empty.
// It stays resident, since the handlers chain through it. A run that asks
// for a key after the last one ends with exit status 101.
// Exit status: VARKECFG's, or 250 when the scenario cannot be run.
#include <stdint.h>

#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "resident/resident_block.h"

namespace {

constexpr uint8_t kFeedKeys = 1, kLoadResident = 2, kHookOver = 4, kConsole = 8, kWrapResident = 16, kPrompt = 32,
                  kRecordShell = 64, kTicks = 128;
constexpr uint8_t kPromptEnd = 0xFE;  // the scan code that ends a prompt
constexpr uint8_t kSetMode = 0xFD;    // at a prompt: its character is a video mode to set
// At a prompt as well: the screen as programs set it.
constexpr uint8_t kSetCrtc = 0xFC, kSetModeRegister = 0xFB, kFillPage = 0xFA, kTextRows = 0xF9, kRealKey = 0xF8,
                  kSetPage = 0xF7, kStoreKey = 0xF6, kBiosRows = 0xF5;
constexpr uint8_t kEightByEight = 0xF4;  // at a prompt: the 8x8 font
constexpr uint8_t kCritical = 0xF2, kCtrlBreak = 0xF1;
constexpr uint8_t kType = 0xF3;     // at a prompt: its character is the number of keys to type
constexpr uint8_t kPolling = 0xF0;  // at a prompt: its character 1 reads by polling from then on
constexpr uint16_t kRecords = 10, kRecordBytes = 4004;
constexpr uint16_t kWrappedOffset = 0xFFF0;
constexpr uint16_t kHandlerBytes = ResidentBlock::kEntrySize;  // the block and the far jump after it
constexpr uint16_t kMaxKeys = 250;
constexpr uint8_t kCannotRun = 250;
constexpr uint16_t kScreenBytes = 4000;
constexpr uint16_t kBlockBytes = ResidentBlock::kEnd;

struct Script {
  uint8_t flags;
  uint8_t count;
  uint8_t keys[kMaxKeys * 3];
};

}  // namespace

// Shared with the handlers below, which reach them through CS.
extern "C" {
Script script;
uint16_t feed_next, feed_end;
uint8_t feed_active, feed_shift;
uint16_t exec_sp, exec_ss;
uint16_t screen_segment;  // B000h in the monochrome mode 7, else B800h
uint8_t exec_failed;
uint16_t record_count;
uint32_t ticks[kMaxKeys];   // of the keys handed out, pauses not counted
uint8_t pit[kMaxKeys * 4];  // the same moments by timer channel 0
uint16_t tick_at;
uint8_t records[kRecords * kRecordBytes];
uint32_t checked_read();
bool registers_changed;
uint8_t entered_with_interrupts;
extern uint8_t feed_handler[], feed_chain[], foreign_handler[], foreign_chain[], ask_handler[], ask_chain[];
extern uint8_t dos_handler[], dos_chain[], dos_break[], shell_break[], shell_critical[];
uint8_t standing_in, questions, questions_as_raised, device_raw, run_mode, run_last_row;
uint8_t feed_typed;  // the BIOS hands out the keys while its buffer holds any
uint8_t typed_scan;
volatile uint8_t typed_pending;  // until the keyboard interrupt has taken typed_scan
extern uint8_t scan_handler[], scan_chain[];
}

// INT 16h while VARKECFG runs: AH=00h takes the next scripted key, AH=02h
// reports its shift state; everything else, and everything while no scenario
// runs, goes on to the handler before. The second handler stands for another
// program hooked over the resident: a far jump and nothing else. The third
// counts the keys VARKECFG asks for, and leaves the asking to the BIOS.
asm(R"(
        .pushsection .text.resident,"ax",@progbits
        .code16
        .globl  feed_handler, feed_chain, foreign_handler, foreign_chain, ask_handler, ask_chain
        .globl  scan_handler, scan_chain
feed_handler:
        cmpb    $0, %cs:feed_active
        je      1f
        pushfw
        popw    %cs:flags_at_entry
        testw   $0x0200, %cs:flags_at_entry
        jz      0f
        movb    $1, %cs:entered_with_interrupts
0:
        cmpb    $2, %cs:feed_active
        je      8f
        cmpb    $0, %cs:feed_typed  # typed keys: the BIOS's while its buffer holds one
        je      12f
        cmpb    $0x02, %ah
        je      1f
        call    typed_waiting
        jne     1f
        movb    $0, %cs:feed_typed
12:     cmpb    $0x00, %ah
        je      2f
        cmpb    $0x01, %ah
        je      13f
        cmpb    $0x02, %ah
        je      3f
1:      .byte   0xEA
feed_chain:
        .word   0, 0
3:      movb    %cs:feed_shift, %al
        iret
13:     pushw   %si                 # the next key, left waiting
        call    next_key
        popw    %si
        pushw   %bp
        movw    %sp, %bp
        andw    $0xFFBF, 6(%bp)     # ZF clear: a key waits
        popw    %bp
        iret
2:      pushw   %si
        call    next_key
        addw    $3, %cs:feed_next
        pushw   %di                 # the tick count when the key was asked for
        pushw   %ax
        pushw   %ds
        movw    %cs:tick_at, %di
        addw    $4, %cs:tick_at
        movw    $0x40, %ax
        movw    %ax, %ds
        movb    0x49, %al           # the video mode and last row meanwhile
        movb    %al, %cs:run_mode
        movb    0x84, %al
        movb    %al, %cs:run_last_row
        movw    0x6C, %ax
        movw    %ax, %cs:ticks(%di)
        movw    0x6E, %ax
        movw    %ax, %cs:ticks+2(%di)
        movb    $0x00, %al          # and channel 0 at the same tick: interrupts are disabled
        outb    %al, $0x43          # latch counter 0
        inb     $0x40, %al
        movb    %al, %cs:pit(%di)
        inb     $0x40, %al
        movb    %al, %cs:pit+1(%di)
        movb    $0x0A, %al          # the PIC's request register
        outb    %al, $0x20
        inb     $0x20, %al
        andb    $1, %al
        movb    %al, %cs:pit+2(%di)
        popw    %ds
        popw    %ax
        popw    %di
        popw    %si
        iret

# AX and SI: the next key and its place, its pauses taken first (each
# pause's screen to a file); its shift state the one AH=02h reports.
next_key:
        movw    %cs:feed_next, %si
        cmpw    %cs:feed_end, %si
        jae     6f
        cmpw    $0xFFFF, %cs:(%si)
        jne     7f
        cmpb    $0xFF, %cs:2(%si)
        jne     12f
        addw    $3, %cs:feed_next
        call    screen_to_file
        jmp     next_key
12:     cmpb    $0xFE, %cs:2(%si)
        jne     5f
        addw    $3, %cs:feed_next
        call    note_to_file
        jmp     next_key
7:      cmpb    $0xF2, %cs:(%si)    # a critical error for a later file call
        jne     11f
        addw    $3, %cs:feed_next
        call    queue_critical
        jmp     next_key
11:     cmpb    $0xF1, %cs:(%si)    # Ctrl+Break: INT 1Bh, then the key 0000h
        jne     5f
        movw    $0, %cs:(%si)
        int     $0x1b
5:      movb    %cs:2(%si), %al
        movb    %al, %cs:feed_shift
        movb    %cs:(%si), %ah
        movb    %cs:1(%si), %al
        ret
6:      movw    $0x4C65, %ax        # no keys left: the run ends with 101
        int     $0x21

# ZF clear when the BIOS's keyboard buffer holds a key.
typed_waiting:
        pushw   %ds
        pushw   %bx
        pushw   $0x40
        popw    %ds
        movw    0x1A, %bx
        cmpw    0x1C, %bx
        popw    %bx
        popw    %ds
        ret


# Recording: the screen and the cursor into the next record, then on.
8:      cmpb    $0x00, %ah
        je      9f
        cmpb    $0x10, %ah
        jne     1b
9:      cmpw    $10, %cs:record_count
        jae     1b
        pushaw
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %es
        movw    %cs:record_count, %ax
        movw    $4004, %cx
        mulw    %cx
        addw    $records, %ax
        movw    %ax, %di
        movw    %cs:screen_segment, %ds
        xorw    %si, %si
        movw    $2000, %cx
        cld
        rep movsw
        movw    $0x40, %ax
        movw    %ax, %ds
        movw    $0x50, %si          # column and row of page 0
        movsw
        movw    $0x60, %si          # the shape: end line and start line
        movsw
        incw    %cs:record_count
        popw    %es
        popw    %ds
        popaw
        jmp     1b

# SCREENn.BIN: the 4000 bytes of the screen.
screen_to_file:
        pushaw
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $screen_name, %dx
        int     $0x21
        jc      7f
        movw    %ax, %bx
        movw    %cs:screen_segment, %ax
        movw    %ax, %ds
        movb    $0x40, %ah
        movw    $4000, %cx
        xorw    %dx, %dx
        int     $0x21
        movb    $0x3E, %ah
        int     $0x21
        incb    %cs:screen_digit
7:      popw    %ds
        popaw
        ret
screen_name:
        .ascii  "SCREEN"
screen_digit:
        .asciz  "0.BIN"

# NOTEn.BIN: the BIOS's data area, 16 KiB of video memory, CRTC 0Ah and 0Bh.
note_to_file:
        pushaw
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movw    0x63, %dx           # the CRTC's index port
        movb    $0x0A, %al
        outb    %al, %dx
        incw    %dx
        inb     %dx, %al
        movb    %al, %cs:note_crtc
        decw    %dx
        movb    $0x0B, %al
        outb    %al, %dx
        incw    %dx
        inb     %dx, %al
        movb    %al, %cs:note_crtc+1
        pushw   %cs
        popw    %ds
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $note_name, %dx
        int     $0x21
        jc      7f
        movw    %ax, %bx
        movw    $0x40, %ax
        movw    %ax, %ds
        movb    $0x40, %ah
        movw    $256, %cx
        xorw    %dx, %dx
        int     $0x21
        movw    %cs:screen_segment, %ax
        movw    %ax, %ds
        movb    $0x40, %ah
        movw    $16384, %cx
        xorw    %dx, %dx
        int     $0x21
        pushw   %cs
        popw    %ds
        movb    $0x40, %ah
        movw    $2, %cx
        movw    $note_crtc, %dx
        int     $0x21
        movb    $0x3E, %ah
        int     $0x21
        incb    %cs:note_digit
7:      popw    %ds
        popaw
        ret
note_name:
        .ascii  "NOTE"
note_digit:
        .asciz  "0.BIN"
note_crtc:
        .byte   0, 0

# INT 16h AH=00h with known values in every other register; gives the key in
# AX, and bit 16 set when a register (the high half of EAX included), DS, ES,
# FS, GS, the interrupt flag or the direction flag came back changed.
        .globl  checked_read
checked_read:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %fs
        pushw   %gs
        movw    $0x1234, %bx
        movw    %bx, %fs
        movw    $0x5678, %bx
        movw    %bx, %gs
        pushfw
        movl    $0xDDDD0000, %eax
        movl    $0x11112222, %ebx
        movl    $0x33334444, %ecx
        movl    $0x55556666, %edx
        movl    $0x77778888, %esi
        movl    $0x9999AAAA, %edi
        movl    $0xBBBBCCCC, %ebp
        int     $0x16
        pushfw
        popw    %cs:flags_after
        popw    %cs:flags_before
        movl    %eax, %cs:eax_after
        cmpw    $0xDDDD, %cs:eax_after+2
        jne     10f
        cmpl    $0x11112222, %ebx
        jne     10f
        cmpl    $0x33334444, %ecx
        jne     10f
        cmpl    $0x55556666, %edx
        jne     10f
        cmpl    $0x77778888, %esi
        jne     10f
        cmpl    $0x9999AAAA, %edi
        jne     10f
        cmpl    $0xBBBBCCCC, %ebp
        jne     10f
        movw    %ds, %bx
        movw    %cs, %cx
        cmpw    %bx, %cx
        jne     10f
        movw    %es, %bx
        cmpw    %bx, %cx
        jne     10f
        movw    %fs, %bx
        cmpw    $0x1234, %bx
        jne     10f
        movw    %gs, %bx
        cmpw    $0x5678, %bx
        jne     10f
        movw    %cs:flags_after, %bx
        xorw    %cs:flags_before, %bx
        testw   $0x0600, %bx        # IF and DF
        jne     10f
        movzwl  %ax, %eax
        jmp     11f
10:     movzwl  %ax, %eax
        orl     $0x10000, %eax
11:     popw    %gs
        popw    %fs
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl
flags_before:
        .word   0
flags_after:
        .word   0
flags_at_entry:
        .word   0
eax_after:
        .long   0

# The stand-ins for DOS and the shell. FB: one more answer, and for the
# first one its error code and the calls to pass.
queue_critical:
        pushw   %bx
        movw    %cs:answers_queued, %bx
        cmpw    $8, %bx
        jae     1f
        movb    %cs:1(%si), %al
        movb    %al, %cs:answers(%bx)
        incw    %cs:answers_queued
        testw   %bx, %bx
        jnz     1f
        movb    %cs:2(%si), %al
        movb    %al, %ah
        andb    $0x0F, %al
        movb    %al, %cs:critical_code
        shrb    $4, %ah
        movb    %ah, %cs:critical_pass
1:      popw    %bx
        ret

        .globl  dos_handler, dos_chain, dos_break, shell_break, shell_critical
dos_break:                          # DOS's INT 1Bh notes the break
        movb    $1, %cs:break_pending
        iret
shell_break:                        # the shell's INT 23h: the program ends
        stc
        lret
shell_critical:                     # the shell's question, answered as the script says
        pushw   %bx
        cmpw    %cs:raised_ax, %ax  # with the registers DOS gave, which it reads
        jne     1f
        cmpw    %cs:raised_di, %di
        jne     1f
        cmpw    $device_header, %si
        jne     1f
        movw    %cs, %bx
        cmpw    %bx, %bp
        jne     1f
        incb    %cs:questions_as_raised
1:      movw    %cs:answers_taken, %bx
        movb    %cs:answers(%bx), %al
        incw    %cs:answers_taken
        incb    %cs:questions
        popw    %bx
        iret

# INT 21h: VARKETST's own calls go straight on.
dos_handler:
        cmpb    $0, %cs:standing_in
        je      dos_on
        pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        movw    %cs, %ax
        cmpw    %ax, 4(%bp)
        popw    %ax
        popw    %bp
        je      dos_on
        cmpw    $0x4400, %ax
        je      dos_get_information
        cmpw    $0x4401, %ax
        je      dos_set_information
        call    looks_for_break
        jnc     1f
        cmpb    $0, %cs:break_pending
        jne     dos_ctrl_break
        call    ctrl_c_next
        jc      dos_ctrl_break
1:      call    meets_critical
        jc      dos_critical
dos_on: .byte   0xEA
dos_chain:
        .word   0, 0

# DOS itself, for the stand-in's own calls.
dos_itself:
        pushfw
        lcall   *%cs:dos_chain
        ret

# A device's raw mode as DOS keeps it (DOSBox's IOCTL ignores it): one bit
# for every device.
dos_set_information:
        pushw   %dx
        andb    $0x20, %dl
        movb    %dl, %cs:device_raw
        popw    %dx
        jmp     dos_on
dos_get_information:
        call    device_information
        pushw   %bp
        movw    %sp, %bp
        jc      1f
        andb    $0xFE, 6(%bp)
        popw    %bp
        iret
1:      orb     $0x01, 6(%bp)
        popw    %bp
        iret

# IOCTL 4400h on handle BX, with that bit.
device_information:
        movw    $0x4400, %ax
        call    dos_itself
        jc      1f
        testb   $0x80, %dl
        jz      1f
        andb    $0xDF, %dl
        orb     %cs:device_raw, %dl
1:      ret

# CF set when this call looks for Ctrl+C; every register kept.
looks_for_break:
        pushaw
        movb    %ah, %cl
        cmpb    $0x33, %ah
        je      3f
        cmpb    $0x4C, %ah
        je      3f
        movw    $0x3300, %ax
        call    dos_itself
        testb   %dl, %dl
        jnz     2f                  # BREAK on: every call
        cmpb    $0x3F, %cl
        je      1f
        cmpb    $0x40, %cl
        jne     3f
1:      call    device_information
        jc      3f
        testb   $0x80, %dl          # a device
        jz      3f
        testb   $0x20, %dl          # in raw mode
        jnz     3f
2:      popaw
        stc
        ret
3:      popaw
        clc
        ret

# CF set, and the key taken, when the next key is a Ctrl+C.
ctrl_c_next:
        pushw   %si
        movw    %cs:feed_next, %si
        cmpw    %cs:feed_end, %si
        jae     1f
        cmpb    $0xF0, %cs:(%si)
        jae     1f
        cmpb    $0x03, %cs:1(%si)
        jne     1f
        addw    $3, %cs:feed_next
        popw    %si
        stc
        ret
1:      popw    %si
        clc
        ret

# What DOS does with a break: "^C", then INT 23h with the call's registers;
# an IRET means the call again, a RETF with CF set the end.
dos_ctrl_break:
        movb    $0, %cs:break_pending
        pushaw
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $0x4000, %ax
        movw    $1, %bx
        movw    $4, %cx
        movw    $caret_c, %dx
        call    dos_itself
        popw    %ds
        popaw
        movw    %sp, %cs:break_sp
        int     $0x23
        pushfw
        popw    %cs:break_flags
        cmpw    %sp, %cs:break_sp
        je      dos_handler
        popw    %cs:break_flags+2
        testb   $1, %cs:break_flags
        jz      dos_handler
dos_abort:
        movw    $0x4C00, %ax
        jmp     dos_on

# CF set when this call meets the critical error; every register kept.
meets_critical:
        pushw   %ax
        movw    %cs:answers_taken, %ax
        cmpw    %cs:answers_queued, %ax
        popw    %ax
        jae     3f
        cmpb    $0x3C, %ah
        je      1f
        cmpb    $0x3D, %ah
        je      1f
        cmpb    $0x41, %ah
        je      1f
        cmpb    $0x5B, %ah
        je      1f
        cmpb    $0x3E, %ah
        jb      3f
        cmpb    $0x40, %ah
        ja      3f
        cmpw    $5, %bx
        jb      3f
1:      cmpb    $0, %cs:critical_pass
        je      2f
        decb    %cs:critical_pass
        jmp     3f
2:      stc
        ret
3:      clc
        ret

# INT 24h as DOS calls it: on a stack of its own that holds the call's
# registers and its return; AH what failed and the answers allowed, AL the
# drive, DI the error code, BP:SI the device's header, DS DOS's.
dos_critical:
        movw    %ax, %cs:caller_ax
        pushw   %bp
        movw    %sp, %bp
        movw    2(%bp), %ax
        movw    %ax, %cs:caller_return
        movw    4(%bp), %ax
        movw    %ax, %cs:caller_return+2
        movw    6(%bp), %ax
        movw    %ax, %cs:caller_return+4
        popw    %bp
        movw    %ss, %cs:caller_ss
        movw    %sp, %cs:caller_sp
        cli
        movw    %cs, %ax
        movw    %ax, %ss
        movw    $critical_stack_top, %sp
        sti
        pushw   %cs:caller_return+4
        pushw   %cs:caller_return+2
        pushw   %cs:caller_return
        pushw   %es
        pushw   %ds
        pushw   %bp
        pushw   %di
        pushw   %si
        pushw   %dx
        pushw   %cx
        pushw   %bx
        pushw   %cs:caller_ax
        movw    %cs:caller_ax, %ax
        movb    $0x3F, %al          # Ignore, Retry and Fail; the data area; a write
        cmpb    $0x3D, %ah
        je      1f
        cmpb    $0x3F, %ah
        jne     2f
1:      decb    %al                 # a read
2:      movb    %al, %ah
        movb    $2, %al             # drive C:
        movb    %cs:critical_code, %bl
        xorb    %bh, %bh
        movw    %bx, %di
        movw    %cs, %bx
        movw    %bx, %bp
        movw    %bx, %ds
        movw    $device_header, %si
        movw    %ax, %cs:raised_ax
        movw    %di, %cs:raised_di
        int     $0x24
        movb    %al, %cs:critical_answer
        popw    %ax
        popw    %bx
        popw    %cx
        popw    %dx
        popw    %si
        popw    %di
        popw    %bp
        popw    %ds
        popw    %es
        cli
        movw    %cs:caller_ss, %ss
        movw    %cs:caller_sp, %sp
        sti
        movw    %cs:caller_ax, %ax
        cmpb    $1, %cs:critical_answer
        je      dos_handler         # Retry: the call again
        cmpb    $2, %cs:critical_answer
        je      dos_abort
        pushw   %bp
        movw    %sp, %bp
        cmpb    $3, %cs:critical_answer
        je      3f
        cmpb    $0x3F, %ah          # Ignore: a read or write as if done
        je      4f
        cmpb    $0x40, %ah
        je      4f
        popw    %bp
        jmp     dos_on
4:      movw    %cx, %ax
        andb    $0xFE, 6(%bp)
        popw    %bp
        iret
3:      movw    $0x53, %ax          # Fail
        orb     $0x01, 6(%bp)
        popw    %bp
        iret

caret_c:
        .ascii  "^C\r\n"
break_pending:
        .byte   0
break_sp:
        .word   0
break_flags:
        .word   0, 0
answers:
        .fill   8, 1, 0
answers_queued:
        .word   0
answers_taken:
        .word   0
critical_code:
        .byte   0
critical_pass:
        .byte   0
critical_answer:
        .byte   0
raised_ax:
        .word   0
raised_di:
        .word   0
caller_ax:
        .word   0
caller_ss:
        .word   0
caller_sp:
        .word   0
caller_return:
        .word   0, 0, 0
device_header:                      # a block device's
        .word   0xFFFF, 0xFFFF, 0x0000, 0, 0
        .byte   1
        .fill   7, 1, 0
        .fill   256, 1, 0
critical_stack_top:

foreign_handler:
        .byte   0xEA
foreign_chain:
        .word   0, 0

ask_handler:
        cmpb    $0, %cs:feed_active
        je      8f
        cmpb    $0x00, %ah
        jne     8f
        call    count_ask
8:      .byte   0xEA
ask_chain:
        .word   0, 0

# ASKED.BIN, one byte longer at each ask (its bytes are any: the PSP's).
count_ask:
        pushaw
        pushw   %ds
        pushw   %cs
        popw    %ds
        incw    %cs:asks
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $asked_name, %dx
        int     $0x21
        jc      9f
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    %cs:asks, %cx
        xorw    %dx, %dx
        int     $0x21
        movb    $0x3E, %ah
        int     $0x21
9:      popw    %ds
        popaw
        ret
asked_name:
        .asciz  "ASKED.BIN"
asks:
        .word   0

# INT 15h: AH=4Fh, the keyboard interrupt's scan code, gives the one typed
# instead (CF set: the BIOS takes it).
scan_handler:
        cmpb    $0x4F, %ah
        jne     1f
        cmpb    $0, %cs:typed_pending
        je      1f
        movb    %cs:typed_scan, %al
        movb    $0, %cs:typed_pending
        stc
        lret    $2
1:      .byte   0xEA
scan_chain:
        .word   0, 0
        .code16gcc
        .popsection
)");

namespace {

using dos::print;

void put_word(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Points the vector at `handler`, whose far jump at `chain` (if any) goes
// on to the handler before.
void hook(uint8_t vector, uint8_t* handler, uint8_t* chain = nullptr) {
  if (chain) {
    put_word(chain, pc::peek_word(0, static_cast<uint16_t>(vector * 4)));
    put_word(chain + 2, pc::peek_word(0, static_cast<uint16_t>(vector * 4 + 2)));
  }
  dos::dos_call(static_cast<uint16_t>(0x2500 | vector), 0, 0, dos::offset_of(handler));
}

void hook_int16(uint8_t* handler, uint8_t* chain) { hook(0x16, handler, chain); }

struct ExecBlock {
  uint16_t environment;  // 0: a copy of ours
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
};

const uint8_t kEmptyTail[2] = {0, 0x0D};
uint8_t empty_fcb[16];
ExecBlock exec_block;

// Runs a program and waits for it. DOS keeps no register but CS:IP across
// the call, so the stack is put back from CS.
bool run(const char* name) {
  const uint16_t segment = dos::code_segment();
  exec_block = {0,       dos::offset_of(kEmptyTail), segment, dos::offset_of(empty_fcb),
                segment, dos::offset_of(empty_fcb),  segment};
  uint16_t ax = 0x4B00, bx = dos::offset_of(&exec_block), dx = dos::offset_of(name);
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movw %%sp, %%cs:exec_sp\n\t"
      "movw %%ss, %%cs:exec_ss\n\t"
      "int $0x21\n\t"
      "setc %%cs:exec_failed\n\t"
      "cli\n\t"
      "movw %%cs:exec_ss, %%ss\n\t"
      "movw %%cs:exec_sp, %%sp\n\t"
      "sti\n\t"
      "movzwl %%sp, %%esp\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "+a"(ax), "+b"(bx), "+d"(dx)
      :
      : "ecx", "esi", "edi", "memory", "cc");
  return exec_failed == 0;
}

bool write_file(const char* name, uint16_t segment, uint16_t offset, uint16_t length) {
  bool failed = false;
  uint16_t handle = dos::dos_call(0x3C00, 0, 0, dos::offset_of(name), &failed);
  if (failed) return false;
  uint16_t ax = 0x4000, bx = handle, cx = length, dx = offset, si = segment;
  asm volatile("pushw %%ds\n\tmovw %%si, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si)
               :
               : "memory", "cc");
  bool complete = ax == length;
  dos::dos_call(0x3E00, handle, 0, 0, &failed);
  return complete && !failed;
}

uint8_t cannot_run(const char* why) {
  print("VARKETST: ");
  print(why);
  print("\r\n");
  return kCannotRun;
}

// The largest block DOS could give now, in paragraphs.
uint16_t largest_free_block() {
  dos::Registers r = {0x4800, 0xFFFF, 0, 0, 0, 0, 0};
  dos::interrupt<0x21>(r);
  return r.bx;
}

void video_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  dos::Registers r = {ax, bx, cx, 0, 0, 0, 0};
  dos::interrupt<0x10>(r);
}

uint16_t real_keys_asked;

// A key from the real keyboard, the feed off meanwhile; ASKED.BIN says when
// it is asked for.
void read_real_key() {
  ++real_keys_asked;
  write_file("ASKED.BIN", dos::code_segment(), 0, real_keys_asked);
  feed_active = 0;
  checked_read();
  feed_active = 1;
}

// The screen as a program sets it, for the prompt's keys FC to F5; false
// for any other key.
bool set_screen(uint8_t scan, uint8_t character) {
  const uint8_t shift = pc::keyboard_shift_state();  // the key's third byte
  const uint16_t crtc = pc::peek_word(0x40, 0x63);
  switch (scan) {
    case kSetCrtc:
      pc::port_out(crtc, character);
      pc::port_out(static_cast<uint16_t>(crtc + 1), shift);
      return true;
    case kSetModeRegister:
      pc::port_out(0x3D8, character);
      return true;
    case kFillPage: {
      const uint8_t rows = static_cast<uint8_t>(pc::peek(0x40, 0x84) + 1);
      for (uint16_t cell = 0; cell < rows * 80u; ++cell) {
        pc::poke_word(screen_segment, static_cast<uint16_t>(cell * 2),
                      static_cast<uint16_t>(shift << 8 | static_cast<uint8_t>(character + cell / 80)));
      }
      return true;
    }
    case kTextRows:  // 400 scan lines, or 350 for 43 rows; the 8 x 8 font for more than 25
      video_call(character == 43 ? 0x1201 : 0x1202, 0x30);
      video_call(0x0003);
      if (character != 25) video_call(0x1112);
      return true;
    case kRealKey:
      read_real_key();
      return true;
    case kSetPage:
      video_call(static_cast<uint16_t>(0x0500 | character));
      return true;
    case kStoreKey: {
      dos::Registers r = {0x0500, 0, static_cast<uint16_t>(character << 8 | shift), 0, 0, 0, 0};
      dos::interrupt<0x16>(r);
      return true;
    }
    case kBiosRows:
      pc::poke(0x40, 0x84, static_cast<uint8_t>(character - 1));
      return true;
  }
  return false;
}

// One scan code into the BIOS's keyboard interrupt, within about a second.
void type_scan(uint8_t scan) {
  typed_scan = scan;
  typed_pending = 1;
  pc::port_out(0x64, 0xD0);  // the controller sends a byte, raising IRQ 1
  const uint16_t start = pc::peek_word(0x40, 0x6C);
  while (typed_pending && static_cast<uint16_t>(pc::peek_word(0x40, 0x6C) - start) < 18) {
  }
}

// The make codes of right Shift, left Shift, Ctrl and Alt, the shift-state
// bits 0 to 3; the modifiers held between typed keys.
constexpr uint8_t kModifierScans[4] = {0x36, 0x2A, 0x1D, 0x38};
uint8_t modifiers_held;

void hold_modifiers(uint8_t shift) {
  for (uint8_t bit = 0; bit < 4; ++bit) {
    const uint8_t mask = static_cast<uint8_t>(1 << bit);
    if ((modifiers_held ^ shift) & mask) type_scan(static_cast<uint8_t>(kModifierScans[bit] | (shift & mask ? 0 : 0x80)));
  }
  modifiers_held = shift & 0x0F;
}

// The next `count` keys of the script typed, each with the modifiers of its
// shift state held around it.
void type_keys(uint8_t count) {
  for (; count > 0 && feed_next < feed_end; --count, feed_next = static_cast<uint16_t>(feed_next + 3)) {
    const uint8_t* key = script.keys + (feed_next - dos::offset_of(script.keys));
    if (key[0] == 0) {
      hold_modifiers(key[2]);
      continue;
    }
    const uint8_t held = modifiers_held;
    hold_modifiers(key[2]);
    type_scan(key[0]);
    type_scan(static_cast<uint8_t>(key[0] | 0x80));
    hold_modifiers(held);
  }
  feed_typed = 1;
}

bool polls_mismatched;

// INT 16h AH=01h until a key waits, then AH=00h; a read that gives another
// key than the one found waiting is noted.
uint16_t polled_read() {
  uint16_t waiting;
  bool none;
  do {
    waiting = 0x0100;
    asm volatile("pushl %%ebp\n\tint $0x16\n\tpopl %%ebp\n\tsetz %1"
                 : "+a"(waiting), "=qm"(none)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
  } while (none);
  dos::Registers r = {0x0000, 0, 0, 0, 0, 0, 0};
  dos::interrupt<0x16>(r);
  if (r.ax != waiting) polls_mismatched = true;
  return r.ax;
}

// Keys read as a program at the DOS prompt would, until the end of the
// prompt; true when the error tone's divisor reached timer counter 2 meanwhile.
// The counter starts with a count of 4; at the end its gate is opened (the
// speaker stays off), which starts it again from the count last loaded.
bool prompt() {
  pc::port_out(0x43, 0xB6);
  pc::port_out(0x42, 4);
  pc::port_out(0x42, 0);
  bool polling = false;
  for (;;) {
    const uint32_t read = polling ? polled_read() : checked_read();
    if (read & 0x10000) registers_changed = true;
    const uint8_t scan = static_cast<uint8_t>(read >> 8);
    if (scan == kPromptEnd) break;
    if (set_screen(scan, static_cast<uint8_t>(read))) continue;
    if (scan == kType) type_keys(static_cast<uint8_t>(read));
    if (scan == kPolling) polling = static_cast<uint8_t>(read) != 0;
    if (scan == kSetMode || scan == kEightByEight) {
      const uint8_t row = pc::peek(0x40, 0x51), column = pc::peek(0x40, 0x50);
      dos::Registers r = {static_cast<uint16_t>(scan == kSetMode ? read & 0xFF : 0x1112), 0, 0, 0, 0, 0, 0};
      dos::interrupt<0x10>(r);
      pc::video_set_cursor(0, row, column);
    }
  }
  const uint8_t speaker = pc::port_in(0x61);
  pc::port_out(0x61, static_cast<uint8_t>((speaker & ~0x02) | 0x01));
  pc::port_out(0x43, 0x80);  // latch counter 2
  uint16_t count = pc::port_in(0x42);
  count = static_cast<uint16_t>(count | pc::port_in(0x42) << 8);
  pc::port_out(0x61, speaker);
  return count > 0x100;
}

// Stands in for DOS and the shell when the script has what they act on.
bool stands_in() {
  for (uint16_t n = 0; n < script.count; ++n) {
    const uint8_t* key = script.keys + n * 3;
    if (key[0] == kCritical || key[0] == kCtrlBreak || (key[0] < 0xF0 && key[1] == 0x03)) return true;
  }
  return false;
}

// What VARKECFG's run must give back, before and after it.
struct Kept {
  uint8_t vectors[2][1024];
  uint8_t break_setting[2];
  uint8_t stdout_information[2][2];
  uint8_t questions, last_row;
  uint8_t run_mode, run_last_row;  // when the last key was handed out
  uint8_t questions_as_raised;
};
Kept kept;

// DOS's answer in DX, or 0 when it fails.
uint16_t dos_dx(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  uint8_t failed;
  asm volatile("int $0x21\n\tsetc %2" : "+a"(ax), "+d"(dx), "=qm"(failed) : "b"(bx) : "cx", "memory", "cc");
  return failed ? 0 : dx;
}

void keep(uint8_t when) {
  for (uint16_t n = 0; n < 1024; ++n) kept.vectors[when][n] = pc::peek(0, n);
  kept.break_setting[when] = static_cast<uint8_t>(dos_dx(0x3300));
  uint16_t information = dos_dx(0x4400, 1);
  if (information & 0x80) information = static_cast<uint16_t>((information & ~0x20) | device_raw);
  put_word(kept.stdout_information[when], information);
}

bool write_records() {
  char name[] = "RECORD0.BIN";
  bool written = true;
  for (uint16_t n = 0; n < record_count; ++n, ++name[6]) {
    written =
        write_file(name, dos::code_segment(), dos::offset_of(records + n * kRecordBytes), kRecordBytes) && written;
  }
  return written;
}

uint8_t run_scenario() {
  bool failed = false;
  uint16_t handle = dos::dos_call(0x3D00, 0, 0, dos::offset_of("VARKETST.DAT"), &failed);
  if (failed) return cannot_run("no VARKETST.DAT");
  uint16_t got = dos::dos_call(0x3F00, handle, sizeof script, dos::offset_of(&script), &failed);
  dos::dos_call(0x3E00, handle);
  if (failed || got < 2 || script.count > kMaxKeys || got != 2 + script.count * 3) {
    return cannot_run("VARKETST.DAT is not a scenario");
  }
  screen_segment = pc::peek(0x40, 0x49) == 7 ? 0xB000 : 0xB800;  // the BIOS's video mode
  feed_next = dos::offset_of(script.keys);
  feed_end = static_cast<uint16_t>(feed_next + script.count * 3);

  // Keep this segment only, so that the programs run above it.
  dos::dos_call(0x4A00, 0x1000, 0, 0, &failed);
  if (failed) return cannot_run("cannot shrink its memory");
  if (script.flags & (kFeedKeys | kRecordShell)) {
    hook(0x15, scan_handler, scan_chain);
    hook_int16(feed_handler, feed_chain);
  } else {
    hook_int16(ask_handler, ask_chain);
  }
  // INT 09h and INT 16h, which VARKERES hooks.
  const uint16_t vector_before[4] = {pc::peek_word(0, 0x24), pc::peek_word(0, 0x26),
                                     pc::peek_word(0, kInt16VectorOffset), pc::peek_word(0, kInt16VectorSegment)};
  const uint16_t free_before = largest_free_block();
  uint16_t block_segment = 0, block_offset = 0;
  if (script.flags & kLoadResident) {
    if (!run("VARKERES.COM")) return cannot_run("cannot run VARKERES.COM");
    block_offset = pc::peek_word(0, kInt16VectorOffset);
    block_segment = pc::peek_word(0, kInt16VectorSegment);
    if (script.flags & kWrapResident) {
      uint16_t segment = dos::dos_call(0x4800, 0x1000, 0, 0, &failed);  // 64 KiB
      if (failed) return cannot_run("no memory for the wrapped block");
      for (uint16_t n = 0; n < kHandlerBytes; ++n) {
        pc::poke(segment, static_cast<uint16_t>(kWrappedOffset + n),
                 pc::peek(block_segment, static_cast<uint16_t>(block_offset + n)));
      }
      block_segment = segment;
      block_offset = kWrappedOffset;
      pc::interrupts_disable();
      pc::poke_word(0, kInt16VectorOffset, block_offset);
      pc::poke_word(0, kInt16VectorSegment, block_segment);
      pc::interrupts_enable();
    }
  }
  if (script.flags & kHookOver) {
    hook_int16(foreign_handler, foreign_chain);
    // Still in memory under that handler: a second one refuses (errorlevel 1).
    if (script.flags & kLoadResident && (!run("VARKERES.COM") || dos::dos_call(0x4D00) != 1)) {
      return cannot_run("a second VARKERES.COM did not refuse");
    }
  }

  if (!(script.flags & (kConsole | kRecordShell))) {
    // Standard output of VARKECFG into OUT.TXT.
    uint16_t out = dos::dos_call(0x3C00, 0, 0, dos::offset_of("OUT.TXT"), &failed);
    if (failed) return cannot_run("cannot create OUT.TXT");
    dos::dos_call(0x4600, out, 1, 0, &failed);
    dos::dos_call(0x3E00, out);
    if (failed) return cannot_run("cannot redirect standard output");
  }

  if (script.flags & kTicks) {  // channel 0 in mode 2, its count 65536 as the BIOS has it
    pc::port_out(0x43, 0x34);
    pc::port_out(0x40, 0);
    pc::port_out(0x40, 0);
  }
  if (stands_in()) {
    hook(0x21, dos_handler, dos_chain);
    hook(0x1B, dos_break);
    hook(0x23, shell_break);
    hook(0x24, shell_critical);
    dos_dx(0x3301, 0, 1);  // BREAK on
  }
  feed_active = script.flags & kRecordShell ? 2 : 1;
  bool tone = script.flags & kPrompt && prompt();
  const char* program = script.flags & kRecordShell ? "Z:\\COMMAND.COM" : "VARKECFG.COM";
  keep(0);
  standing_in = stands_in();
  const bool ran = run(program);
  standing_in = 0;
  keep(1);
  kept.questions = questions;
  kept.last_row = pc::peek(0x40, 0x84);
  kept.run_mode = run_mode;
  kept.run_last_row = run_last_row;
  kept.questions_as_raised = questions_as_raised;
  if (!ran) return cannot_run("cannot run the program");
  const uint8_t exit_status = static_cast<uint8_t>(dos::dos_call(0x4D00));
  if (script.flags & kPrompt && feed_next < feed_end) tone = prompt() || tone;
  feed_active = 0;
  if (script.flags & kTicks) {  // back to the BIOS's mode 3
    pc::port_out(0x43, 0x36);
    pc::port_out(0x40, 0);
    pc::port_out(0x40, 0);
  }
  const uint16_t free_after = largest_free_block();
  const bool vector_back = pc::peek_word(0, 0x24) == vector_before[0] && pc::peek_word(0, 0x26) == vector_before[1] &&
                           pc::peek_word(0, kInt16VectorOffset) == vector_before[2] &&
                           pc::peek_word(0, kInt16VectorSegment) == vector_before[3];
  // The resident's memory block: its owner is none once it is free.
  const bool freed = block_segment != 0 && pc::peek_word(static_cast<uint16_t>(block_segment - 1), 1) == 0;
  uint8_t status[14] = {exit_status,
                        pc::peek(0x40, 0x49),
                        vector_back,
                        tone,
                        freed,
                        pc::peek(0x40, 0x51),
                        pc::peek(0x40, 0x50),
                        static_cast<uint8_t>(free_before),
                        static_cast<uint8_t>(free_before >> 8),
                        static_cast<uint8_t>(free_after),
                        static_cast<uint8_t>(free_after >> 8),
                        !registers_changed,
                        !entered_with_interrupts,
                        !polls_mismatched};

  bool written = write_file("END.BIN", screen_segment, 0, kScreenBytes);
  if (script.flags & kLoadResident) {
    uint8_t block[kBlockBytes];
    for (uint16_t n = 0; n < kBlockBytes; ++n)
      block[n] = pc::peek(block_segment, static_cast<uint16_t>(block_offset + n));
    written = write_file("BLOCK.BIN", dos::code_segment(), dos::offset_of(block), kBlockBytes) && written;
  }
  written = write_file("STATUS.BIN", dos::code_segment(), dos::offset_of(status), sizeof status) && written;
  written = write_file("KEPT.BIN", dos::code_segment(), dos::offset_of(&kept), sizeof kept) && written;
  written = write_records() && written;
  if (script.flags & kTicks) {
    written = write_file("TICKS.BIN", dos::code_segment(), dos::offset_of(ticks), tick_at) && written;
    written = write_file("PIT.BIN", dos::code_segment(), dos::offset_of(pit), tick_at) && written;
  }
  return written ? status[0] : kCannotRun;
}

}  // namespace

extern "C" int dos_main() {
  uint8_t status = run_scenario();
  // Other handlers may chain through this segment: it stays.
  dos::dos_call(static_cast<uint16_t>(0x3100 | status), 0, 0, 0x1000);
  return status;
}
