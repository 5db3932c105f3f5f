// The emulated PC, the Linux home's side of platform/pc.h: real-mode memory
// with both adapters' video memory, the video and keyboard BIOS, the timer and
// speaker ports, and the DOS files and standard output. The program reaches it
// only through platform/pc.h; a front end (the terminal in
// platform/host/terminal/, or the tests' scripted one in tests/scripted/)
// resets it, supplies its keys and shows what it does; varke-resident's
// memory is mapped into it (resident_memory.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace host {

constexpr uint32_t kMemorySize = 0x100000;  // 1 MiB; addresses wrap as on an 8086
constexpr uint32_t kPageSize = 0x1000;
constexpr uint32_t kPageCount = kMemorySize / kPageSize;

constexpr uint16_t kColorSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr int kRows = 25;
constexpr int kColumns = 80;

// Where INT 16h points on a PC with nothing hooked into it: the BIOS in ROM.
constexpr uint16_t kBiosKeyboardSegment = 0xF000;
constexpr uint16_t kBiosKeyboardOffset = 0xE82E;

// The shift-state bits of the BIOS.
enum Shift : uint8_t {
  kRightShift = 0x01,
  kLeftShift = 0x02,
  kCtrl = 0x04,
  kAlt = 0x08,
  kScrollLock = 0x10,
  kNumLock = 0x20,
  kCapsLock = 0x40,
  kInsert = 0x80,
};

// A key as the keyboard BIOS buffers it, with the shift state in force when it
// was struck; taking it from the buffer makes that the current shift state.
struct Key {
  uint8_t scan;
  uint8_t character;
  uint8_t shift;
};

struct PortWrite {
  uint16_t port;
  uint8_t value;
};

constexpr size_t kKeyBufferSize = 256;
constexpr size_t kPortLogSize = 4096;

// The whole state of the emulated PC. Plain data, so that the scripted front
// end can keep it where a parent process reads it after the run.
struct Machine {
  uint8_t memory[kMemorySize];
  uint8_t* pages[kPageCount];  // backing of each 4 KiB page; most point into memory

  uint8_t video_mode;  // 3 (colour) unless the front end says otherwise; 7 is monochrome
  uint8_t cursor_row[8];
  uint8_t cursor_column[8];

  Key keys[kKeyBufferSize];  // typed ahead, in order
  size_t keys_head;
  size_t keys_tail;
  uint8_t shift_state;
  uint8_t insert_state;  // kInsert or 0: flipped by each press of the Insert key

  bool interrupts_enabled;
  uint32_t video_stores_with_interrupts_enabled;
  uint32_t other_stores_with_interrupts_enabled;  // outside video memory
  uint32_t status_reads;
  uint32_t status_reads_with_interrupts_enabled;
  uint32_t retrace_delay_reads;  // status reads still to report no retrace
  // After those: unless the length is 0 (always in retrace), the status byte
  // of each read in turn, over and over; {00h} is a bit 3 that never sets.
  uint8_t status_sequence[16];
  uint8_t status_sequence_length;
  uint8_t status_sequence_next;
  // Bit 3 read set with interrupts disabled, and they have stayed so since.
  bool retrace_held;
  uint32_t video_stores_without_retrace;  // bytes stored while not retrace_held

  uint8_t port61;  // speaker gate and data in bits 0 and 1, other bits kept
  uint8_t timer_control;
  bool timer_low_byte_next;
  uint16_t timer_divisor;
  bool speaker_on;
  uint32_t tones_started;
  PortWrite port_log[kPortLogSize];
  size_t port_log_count;

  bool stdout_is_console;  // else redirected: bytes go to file descriptor 1
  uint32_t bells;
};

// What drives the PC: it supplies keys and is told what the user should notice.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The program waits for a key and none is buffered: type at least one with
  // type_key(), or end the run.
  virtual void wait_for_key(Machine& machine) = 0;
  virtual void bell() {}
  virtual void speaker(bool /*on*/, uint32_t /*hertz*/) {}
  // Standard output, once the bytes are on the screen or in the file.
  virtual void stdout_bytes(const char* /*bytes*/, size_t /*length*/) {}
  // Last call before the process ends, after every file was closed.
  virtual void exiting(int /*status*/) {}
};

// Puts the PC in its power-on state and attaches it, with its front end, to
// the platform interface.
void reset(Machine& machine, FrontEnd& front_end);
Machine& machine();

// Which PC the platform interface drives, so that a nested one can hand back.
struct Attachment {
  Machine* machine;
  FrontEnd* front_end;
};
Attachment attachment();
void attach(Attachment attachment);

// Types a key into the keyboard buffer; false when the buffer is full.
bool type_key(Machine& machine, Key key);
// A key struck on the keyboard, as the BIOS keyboard handler takes it: the
// Insert key flips the Insert state, and every key carries that state.
bool strike_key(Machine& machine, Key key);
// Shift, Ctrl, Alt or a lock changed with no key struck: the shift-state byte
// follows at once; its Insert bit stays the BIOS's own.
void set_shift_keys(Machine& machine, uint8_t shift);
bool key_buffer_empty(const Machine& machine);

// Lets real-mode pages starting at linear address `linear` use other backing
// (nullptr: their own memory again). Whole pages only: an address or length
// off a page boundary aborts.
void map_memory(Machine& machine, uint32_t linear, uint8_t* backing, uint32_t length);

// Called before each access of the program (pc::peek, pc::poke) to a page
// with other backing; it may give such pages their own memory back, when what
// backs them may no longer be used. Null: no check.
void set_mapped_page_check(void (*check)(Machine& machine));

uint32_t linear_address(uint16_t segment, uint16_t offset);
uint8_t read_linear(const Machine& machine, uint32_t linear);
void write_linear(Machine& machine, uint32_t linear, uint8_t value);

// The screen as the current video mode shows it.
uint16_t screen_cell(const Machine& machine, int row, int column);
uint16_t screen_segment(const Machine& machine);

}  // namespace host
