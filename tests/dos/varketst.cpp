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
//             counting from 0).
// The handing out sits below the resident, which therefore sees the keys.
// With the prompt, VARKETST itself reads keys through INT 16h before running
// VARKECFG until it reads the key FE FE 00, and again after the run (when
// keys are left) until the next FE FE 00: what the resident does with keys
// at the DOS prompt. There the key FD m 00 sets the video mode m (bit 7: the
// screen kept), the cursor staying where it was; FC n 00 types the next n
// keys through the keyboard interrupt (below), and FB 1 00 has the prompt
// read by polling from then on, FB 0 00 at once again.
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

namespace {

constexpr uint8_t kFeedKeys = 1, kLoadResident = 2, kHookOver = 4, kConsole = 8, kWrapResident = 16, kPrompt = 32,
                  kRecordShell = 64, kTicks = 128;
constexpr uint8_t kPromptEnd = 0xFE;  // the scan code that ends a prompt
constexpr uint8_t kSetMode = 0xFD;    // at a prompt: its character is a video mode to set
constexpr uint8_t kType = 0xFC;       // at a prompt: its character is the number of keys to type
constexpr uint8_t kPolling = 0xFB;    // at a prompt: its character 1 reads by polling from then on
constexpr uint16_t kRecords = 10, kRecordBytes = 4004;
constexpr uint16_t kWrappedOffset = 0xFFF0;
constexpr uint16_t kHandlerBytes = 95;  // the block and the far jump after it
constexpr uint16_t kMaxKeys = 250;
constexpr uint8_t kCannotRun = 250;
constexpr uint16_t kScreenBytes = 4000;
constexpr uint16_t kBlockBytes = 90;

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
uint32_t ticks[kMaxKeys];  // of the keys handed out, pauses not counted
uint16_t tick_at;
uint8_t records[kRecords * kRecordBytes];
uint32_t checked_read();
bool registers_changed;
uint8_t entered_with_interrupts;
extern uint8_t feed_handler[], feed_chain[], foreign_handler[], foreign_chain[], ask_handler[], ask_chain[];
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
        movw    0x6C, %ax
        movw    %ax, %cs:ticks(%di)
        movw    0x6E, %ax
        movw    %ax, %cs:ticks+2(%di)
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
        jne     5f
        cmpb    $0xFF, %cs:2(%si)
        jne     5f
        addw    $3, %cs:feed_next
        call    screen_to_file
        jmp     next_key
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

// Points the interrupt at `handler`, whose far jump at `chain` goes on to
// the handler before.
void hook(uint8_t vector, uint8_t* handler, uint8_t* chain) {
  put_word(chain, pc::peek_word(0, vector * 4));
  put_word(chain + 2, pc::peek_word(0, vector * 4 + 2));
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
    if (scan == kType) type_keys(static_cast<uint8_t>(read));
    if (scan == kPolling) polling = static_cast<uint8_t>(read) != 0;
    if (scan == kSetMode) {
      const uint8_t row = pc::peek(0x40, 0x51), column = pc::peek(0x40, 0x50);
      dos::Registers r = {static_cast<uint16_t>(read & 0xFF), 0, 0, 0, 0, 0, 0};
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
  const uint16_t vector_before[4] = {pc::peek_word(0, 0x24), pc::peek_word(0, 0x26), pc::peek_word(0, 0x58),
                                     pc::peek_word(0, 0x5A)};
  const uint16_t free_before = largest_free_block();
  uint16_t block_segment = 0, block_offset = 0;
  if (script.flags & kLoadResident) {
    if (!run("VARKERES.COM")) return cannot_run("cannot run VARKERES.COM");
    block_offset = pc::peek_word(0, 0x58);
    block_segment = pc::peek_word(0, 0x5A);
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
      pc::poke_word(0, 0x58, block_offset);
      pc::poke_word(0, 0x5A, block_segment);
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

  feed_active = script.flags & kRecordShell ? 2 : 1;
  bool tone = script.flags & kPrompt && prompt();
  const char* program = script.flags & kRecordShell ? "Z:\\COMMAND.COM" : "VARKECFG.COM";
  if (!run(program)) return cannot_run("cannot run the program");
  const uint8_t exit_status = static_cast<uint8_t>(dos::dos_call(0x4D00));
  if (script.flags & kPrompt && feed_next < feed_end) tone = prompt() || tone;
  feed_active = 0;
  const uint16_t free_after = largest_free_block();
  const bool vector_back = pc::peek_word(0, 0x24) == vector_before[0] && pc::peek_word(0, 0x26) == vector_before[1] &&
                           pc::peek_word(0, 0x58) == vector_before[2] && pc::peek_word(0, 0x5A) == vector_before[3];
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
  written = write_records() && written;
  if (script.flags & kTicks) {
    written = write_file("TICKS.BIN", dos::code_segment(), dos::offset_of(ticks), tick_at) && written;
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
