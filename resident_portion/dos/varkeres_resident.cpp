// The resident part of VARKERES.COM. Its INT 16h handler passes every call on
// to the handler it replaced, but looks at each key that a read (AH=00h or
// 10h) returns or a status call (AH=01h or 11h) finds waiting: ACTIVATE pops
// up the resident screen until Esc, TERMINATE removes the program; neither is
// handed to the caller, and a status call takes them and then reports the
// key after them, if any, so that a program that polls never sees one. A key
// counts with the shift state it was struck with, which its INT 09h handler
// notes for each key the BIOS puts in its buffer. It runs inside an
// interrupt, often while DOS is busy reading the keyboard itself, so it never
// calls DOS, and every key it reads comes from the handler it replaced.
#include "resident_portion/dos/varkeres_resident.h"

#include "console/bios.h"
#include "console/video.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "resident/resident_block.h"
#include "resident_portion/resident_portion.h"

// The handler's entry, first in the resident part, laid out at install
// (write_resident_entry): it jumps over the block to a far jump to the
// handler proper, so the block stays where VARKECFG looks for it, and a copy
// of the entry elsewhere still reaches the handler.
extern "C" {
__attribute__((section(".resident_entry"))) uint8_t resident_entry[ResidentBlock::kEntrySize];
}

// The handler. For a read or a status call, the handler calls the handler
// before as an INT would, takes the shift state the same way, and then, on a
// stack of its own with DS = ES = SS = CS, asks resident_on_key what to do
// with the key: hand it on, call again (the key was a hotkey), or (the
// program removed) leave the call to the handler before. A status call that
// finds no key is answered at once. Every other call, and every call while
// the resident is busy with a key, goes straight on.
asm(R"(
        .pushsection .text.resident,"ax",@progbits
        .code16
        .globl  resident_handler, resident_previous
        .globl  resident_keystroke, resident_previous_keystroke
resident_previous:
        .word   0, 0
resident_previous_keystroke:
        .word   0, 0
resident_caller_esp:
        .long   0
resident_caller_ss:
        .word   0
resident_verdict:
        .word   0
resident_busy:
        .byte   0

resident_handler:
        cmpb    $0, %cs:resident_busy
        jne     1f
        cmpb    $0x00, %ah
        je      2f
        cmpb    $0x10, %ah
        je      2f
        cmpb    $0x01, %ah
        je      2f
        cmpb    $0x11, %ah
        je      2f
1:      ljmp    *%cs:resident_previous

2:      movb    $1, %cs:resident_busy
        pushw   %bp
        movw    %sp, %bp            # 2(%bp) IP, 4(%bp) CS, 6(%bp) the caller's flags
        pushw   %ax                 # -2(%bp): the function asked for
3:      pushw   %ds                 # where the key the call finds lies in the BIOS's buffer, and the key
        pushw   %si
        pushw   $0x40
        popw    %ds
        movw    0x1A, %si
        movw    %si, %cs:resident_buffer_head
        movw    (%si), %ax
        movw    %ax, %cs:resident_buffer_key
        popw    %si
        movw    0x1C, %ax
        movw    %ax, %cs:resident_buffer_tail
        popw    %ds
        movw    -2(%bp), %ax
        pushw   6(%bp)
        lcall   *%cs:resident_previous
        pushfw                      # -4(%bp): the flags the call gave
        pushw   %ax                 # -6(%bp): the key
        testb   $0x01, -1(%bp)      # a status call that found no key: that is the answer
        jz      5f
        testb   $0x40, -4(%bp)
        jnz     4f
5:      movb    $0x02, %ah
        pushw   6(%bp)
        cli                         # as INT leaves it: the call's return enabled them
        lcall   *%cs:resident_previous
        movb    %al, %ah            # the shift state now
        movb    -5(%bp), %al        # and the key's scan code
        call    resident_to_cpp
        testw   %ax, %ax
        jz      4f
        addw    $4, %sp
        cmpw    $1, %ax
        je      3b
        popw    %ax                 # removed: the handler before reads the next key
        popw    %bp
        movb    $0, %cs:resident_busy
        ljmp    *%cs:resident_previous
4:      popw    %ax                 # the key, with the flags the read gave
        movb    $0, %cs:resident_busy
        popfw
        leave
        lret    $2

# The keyboard interrupt: after the handler before has taken the keystroke,
# a key that it put in the buffer gets its place, the key itself and its key
# event noted, with the shift state of that moment: one entry for each of
# the 16 places that a buffer at even offsets has modulo 32.
resident_keystroke:
        pushw   %ax
        pushw   %bx
        pushw   %ds
        pushw   $0x40
        popw    %ds
        movw    0x1C, %bx           # the tail: where the BIOS puts a key
        pushfw
        lcall   *%cs:resident_previous_keystroke
        cmpw    0x1C, %bx
        je      1f
        pushw   %si
        movw    %bx, %si
        andw    $0x1E, %si
        movw    %bx, %cs:keystroke_place(%si)
        movw    (%bx), %ax          # the key: its character and scan code
        movw    %ax, %cs:keystroke_key(%si)
        movb    1(%bx), %al         # its scan code
        movb    0x17, %ah           # and the shift state: its key event
        movw    %ax, %cs:keystroke_event(%si)
        popw    %si
1:      popw    %ds
        popw    %bx
        popw    %ax
        iret

# AX: the key event, -2(%bp): the call's AX; gives AX: resident_on_key's
# verdict. Keeps every other register, all 32 bits of them, and the segment
# registers.
resident_to_cpp:
        pushal
        movw    -2(%bp), %dx
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %cs:resident_caller_ss
        movl    %esp, %cs:resident_caller_esp
        movw    %cs, %bx
        cli
        movw    %bx, %ss
        movl    $resident_stack_top, %esp
        sti
        movw    %bx, %ds
        movw    %bx, %es
        cld
        movzwl  %dx, %edx
        pushl   %edx
        movzwl  %ax, %eax
        pushl   %eax
        calll   resident_on_key
        cli
        movw    %cs:resident_caller_ss, %ss
        movl    %cs:resident_caller_esp, %esp
        movw    %ax, %cs:resident_verdict
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        movw    %cs:resident_verdict, %ax
        ret

        .section .bss.resident_keys,"aw",@nobits
        .globl  resident_buffer_head, resident_buffer_key, resident_buffer_tail
        .globl  keystroke_place, keystroke_key, keystroke_event
resident_buffer_head:
        .skip   2
resident_buffer_key:
        .skip   2
resident_buffer_tail:
        .skip   2
keystroke_place:
        .skip   32
keystroke_key:
        .skip   32
keystroke_event:
        .skip   32

        .section .bss.resident_stack,"aw",@nobits
        .balign 4
        .skip   768                 # its deepest calls, the BIOS's included, take about 400
resident_stack_top:
        .code16gcc
        .popsection
)");

extern "C" {
// The BIOS's, before the call: its head, the key there, its tail.
extern uint16_t resident_buffer_head, resident_buffer_key, resident_buffer_tail;
// For each place of the BIOS's buffer modulo 32 (index: the offset / 2 mod
// 16), the last key the keyboard interrupt put there: its offset, the key,
// and its key event with the shift state it was struck with.
extern uint16_t keystroke_place[16], keystroke_key[16], keystroke_event[16];
}

namespace {

constexpr uint16_t kHandOn = 0, kSwallowed = 1, kRemoved = 2;
constexpr uint16_t kColumns = 80;
constexpr uint8_t kScreenRows = 25;  // the resident screen's
constexpr uint8_t kMaxRows = 50;     // the tallest text page it takes: 80 x 50
constexpr uint16_t kKeystrokeVector = 0x09 * 4;  // INT 09h in the table
constexpr uint16_t kHiddenCursor = 0x2000;
constexpr uint16_t kBlankCell = 0x0720;
constexpr uint8_t kCursorStart = 0x0A, kCursorEnd = 0x0B;  // CRTC registers

uint16_t saved_screen[kColumns * kMaxRows];

// INT 16h as the handler before gives it, entered as INT enters it.
uint16_t previous_keyboard(uint16_t ax) {
  asm volatile("pushl %%ebp\n\tpushfw\n\tcli\n\tlcallw *%%cs:resident_previous\n\tpopl %%ebp"
               : "+a"(ax)
               :
               : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
  return ax;
}

struct VideoAnswer {
  uint16_t ax, bx, cx, dx;
};

VideoAnswer video_bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  dos::Registers r = {ax, bx, cx, dx, 0, 0, 0};  // a local: the call needs every register
  dos::interrupt<0x10>(r);
  return {r.ax, r.bx, r.cx, r.dx};
}

// What the adapter lets the pop-up do. Only a CGA shows snow when its memory
// is touched outside the retrace; an EGA or later keeps its rows count at
// 0040:0084; only a VGA lets its CRTC registers be read (an EGA's cursor
// registers are write-only).
struct Adapter {
  bool snow;
  bool rows_kept;
  bool crtc_readable;
};

Adapter adapter_of(uint8_t mode) {
  const VideoAnswer display = video_bios(0x1A00);
  if (static_cast<uint8_t>(display.ax) == 0x1A) {  // VGA or MCGA: the active display's code
    const uint8_t code = static_cast<uint8_t>(display.bx);
    return {false, true, code == 0x07 || code == 0x08};
  }
  if (static_cast<uint8_t>(video_bios(0x1200, 0x0010).bx) != 0x10) return {false, true, false};  // EGA
  return {mode != 7, false, false};
}

// A CRTC register, through the port the BIOS keeps at 0040:0063.
uint8_t crtc_read(uint8_t index) {
  const uint16_t port = pc::peek_word(0x40, 0x63);
  pc::port_out(port, index);
  return pc::port_in(static_cast<uint16_t>(port + 1));
}

void crtc_write(uint8_t index, uint8_t value) {
  const uint16_t port = pc::peek_word(0x40, 0x63);
  pc::port_out(port, index);
  pc::port_out(static_cast<uint16_t>(port + 1), value);
}

// Between the screen and saved_screen, cell by cell. Where the adapter shows
// snow, each cell waits for the retrace as VARKECFG's cells do, and the mode
// register, which cannot be read back, is left alone.
void move_cells(uint16_t segment, uint16_t cells, bool to_screen) {
  bool timed = video_context.wait_for_retrace;
  for (uint16_t i = 0; i < cells; ++i) {
    if (timed && !wait_for_retrace(video_context.status_port)) timed = false;  // the rest without waiting
    const uint16_t offset = static_cast<uint16_t>(i * 2);
    if (to_screen) {
      pc::poke_word(segment, offset, saved_screen[i]);
    } else {
      saved_screen[i] = pc::peek_word(segment, offset);
    }
    if (timed) pc::interrupts_enable();
  }
}

void sound_error() {
  init_tone_timer();
  error_tone();
}

// The resident screen in the block's values until Esc, then the screen, the
// cursor and its shape as they were. Only in the text modes and on page 0,
// where the screen is the start of video memory; the whole page is blanked
// and the resident screen drawn in its top 25 rows.
void pop_up(const uint8_t* record) {
  const VideoAnswer mode = video_bios(0x0F00);
  const uint8_t number = static_cast<uint8_t>(mode.ax & 0x7F);  // bit 7: the mode was set keeping the screen
  if ((number != 2 && number != 3 && number != 7) || mode.bx >> 8 != 0) {
    sound_error();
    return;
  }
  const Adapter adapter = adapter_of(number);
  const uint8_t bios_rows = static_cast<uint8_t>(pc::peek(0x40, 0x84) + 1);
  const uint8_t rows = adapter.rows_kept && bios_rows > kScreenRows ? bios_rows : kScreenRows;
  if (rows > kMaxRows) {
    sound_error();
    return;
  }
  const uint16_t cells = static_cast<uint16_t>(rows * kColumns);
  const VideoAnswer cursor = video_bios(0x0300);  // page 0: DX the place, CX the shape
  uint8_t shape_start = 0, shape_end = 0;
  if (adapter.crtc_readable) {
    shape_start = crtc_read(kCursorStart);
    shape_end = crtc_read(kCursorEnd);
  }
  detect_video();
  video_context.wait_for_retrace = adapter.snow;
  const uint16_t segment = video_context.video_segment;

  move_cells(segment, cells, false);
  draw_resident_screen(appearance_of_record(record));
  for (uint16_t i = kScreenRows * kColumns; i < cells; ++i) {
    pc::poke_word(segment, static_cast<uint16_t>(i * 2), kBlankCell);
  }
  video_bios(0x0100, 0, kHiddenCursor);
  while (previous_keyboard(0x0000) >> 8 != kScanEsc) {
  }

  move_cells(segment, cells, true);
  video_bios(0x0100, 0, cursor.cx);  // the BIOS's copy
  if (adapter.crtc_readable) {       // and what the CRTC held, set there by the program itself perhaps
    crtc_write(kCursorStart, shape_start);
    crtc_write(kCursorEnd, shape_end);
  }
  video_bios(0x0200, 0, 0, cursor.dx);
}

// Only while INT 16h and INT 09h still point here: else the program over
// it would call freed memory.
bool remove_resident() {
  struct Hook {
    uint16_t vector, handler;  // the vector's place in the table, the handler's offset here
    const uint16_t* previous;
  };
  const Hook hooks[] = {{kInt16VectorOffset, dos::offset_of(resident_entry), resident_previous},
                        {kKeystrokeVector, dos::offset_of(resident_keystroke), resident_previous_keystroke}};
  const uint16_t segment = dos::code_segment();
  pc::interrupts_disable();
  for (const Hook& hook : hooks) {
    if (pc::peek_word(0, hook.vector) != hook.handler || pc::peek_word(0, hook.vector + 2) != segment) {
      pc::interrupts_enable();
      return false;
    }
  }
  for (const Hook& hook : hooks) {
    pc::poke_word(0, hook.vector, hook.previous[0]);
    pc::poke_word(0, hook.vector + 2, hook.previous[1]);
  }
  // The memory goes back without DOS: its block's owner becomes none. The
  // environment went when the program was loaded. Interrupts stay disabled
  // until the handler has left it, so that no interrupt's program is given
  // this memory while the handler still runs in it.
  pc::poke_word(static_cast<uint16_t>(segment - 1), 1, 0);
  resident_entry[ResidentBlock::kMarker] = 0;  // a later VARKERES finds no copy here
  return true;
}

// The key event of the key a call found, with the shift state it was struck
// with when it is the key at the head of the BIOS's buffer as the keyboard
// interrupt put it there; else (a key put there otherwise, or handed out by
// a program below) with the shift state now. A program may store a key
// (AH=05h) where a keystroke was noted a round of the buffer before: the
// key there must be the one noted.
uint16_t as_struck(uint16_t key_event) {
  const uint16_t head = resident_buffer_head, place = static_cast<uint16_t>(head >> 1 & 15);
  if (head == resident_buffer_tail || keystroke_place[place] != head || keystroke_key[place] != resident_buffer_key ||
      static_cast<uint8_t>(keystroke_event[place]) != static_cast<uint8_t>(key_event)) {
    return key_event;
  }
  return keystroke_event[place];
}

}  // namespace

// A status call (AH=01h or 11h) has only looked at the key: a hotkey is
// taken first, with the read of the same set of keys.
extern "C" uint16_t resident_on_key(uint16_t key_now, uint16_t call) {
  const uint8_t* record = resident_entry + ResidentBlock::kRecord;
  const uint16_t key_event = as_struck(key_now);
  const bool activate = hotkey_matches(record_code(record, kActivate), key_event);
  if (!activate && !hotkey_matches(record_code(record, kTerminate), key_event)) return kHandOn;
  if (call & 0x0100) previous_keyboard(call & 0x1000);
  if (activate) {
    pop_up(record);
    return kSwallowed;
  }
  if (remove_resident()) return kRemoved;
  sound_error();
  return kSwallowed;
}
