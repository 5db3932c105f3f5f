/*
 * Plays the PC for the host build: the pc functions act on one Machine record, and a FrontEnd
 * supplies keys and receives bells, tones, output and the exit. reset() or attach() has to set
 * both before those functions run. Memory accesses go from segment and offset to a linear address,
 * then through a page table that map_memory() can point at other backing. Keys pass through a ring
 * buffer from type_key() to keyboard_read(). Status reads, interrupt switches and pokes share the
 * retrace and interrupt flags, from which the store counters are kept.
 */
#include "platform/host/emulated_pc/machine.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/emulated_pc/files.h"
#include "platform/pc.h"
#include "resident/resident_block.h"

namespace host {
namespace {

// Null until reset() or attach(); machine() dereferences it unchecked.
Machine* the_machine = nullptr;
FrontEnd* the_front_end = nullptr;

constexpr uint32_t kTimerClock = 1193182;
// The cells take 4000 of these 4096 bytes; the rest is a gap before the next page.
constexpr uint32_t kPageBytes = 0x1000;  // one colour display page of 80 x 25 cells
constexpr uint32_t kVideoStart = 0xA0000;
constexpr uint32_t kVideoEnd = 0xC0000;

// Mode 7 has a single page, so the page number is ignored there. In other modes page 2 starts
// 2000h after the segment's start.
uint32_t page_base(const Machine& m, uint8_t page) {
  uint32_t base = linear_address(screen_segment(m), 0);
  return m.video_mode == 7 ? base : base + (page & 7) * kPageBytes;
}

// Row 1, column 2 is byte (80 + 2) * 2 = 164 of the page, with its attribute at 165. Row and
// column are not checked here; callers keep them on the page.
void store_cell(Machine& m, uint8_t page, int row, int column, uint8_t character, uint8_t attribute) {
  uint32_t at = page_base(m, page) + static_cast<uint32_t>(row * kColumns + column) * 2;
  write_linear(m, at, character);
  write_linear(m, at + 1, attribute);
}

uint8_t cell_attribute(const Machine& m, uint8_t page, int row, int column) {
  return read_linear(m, page_base(m, page) + static_cast<uint32_t>(row * kColumns + column) * 2 + 1);
}

// Copying upwards from the lowest address reads each byte before it is overwritten, so the
// overlapping move needs no buffer.
void scroll_up(Machine& m, uint8_t page, uint8_t fill_attribute) {
  uint32_t base = page_base(m, page);
  for (uint32_t i = 0; i < (kRows - 1) * kColumns * 2; ++i) {
    write_linear(m, base + i, read_linear(m, base + kColumns * 2 + i));
  }
  for (int column = 0; column < kColumns; ++column) store_cell(m, page, kRows - 1, column, ' ', fill_attribute);
}

// A divisor of 0 counts as 65536, as in the timer chip, which also avoids dividing by zero.
// Divisor 1193 gives 1000 Hz.
uint32_t tone_hertz(const Machine& m) {
  return kTimerClock / (m.timer_divisor == 0 ? 65536u : m.timer_divisor);
}

void (*mapped_page_check)(Machine&) = nullptr;

// The program is about to reach linear address `at`.
void check_mapping(Machine& m, uint32_t at) {
  // Only a page mapped away from the machine's own memory triggers the hook. It runs before the
  // access, so a mapping it changes already applies to that access. `at` must be below
  // kMemorySize, as linear_address() ensures.
  uint32_t page = at / kPageSize;
  if (mapped_page_check && m.pages[page] != m.memory + page * kPageSize) mapped_page_check(m);
}

}  // namespace

// B800h:0010h gives B8010h. The mask wraps addresses beyond the end to the start and needs
// kMemorySize to be a power of two.
uint32_t linear_address(uint16_t segment, uint16_t offset) {
  return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemorySize - 1);
}

// Masked again because callers add offsets to a base that was wrapped before the addition.
uint8_t read_linear(const Machine& m, uint32_t linear) {
  linear &= kMemorySize - 1;
  return m.pages[linear / kPageSize][linear % kPageSize];
}

void write_linear(Machine& m, uint32_t linear, uint8_t value) {
  linear &= kMemorySize - 1;
  m.pages[linear / kPageSize][linear % kPageSize] = value;
}

// The backing is referred to, not copied, so it must outlive the mapping. A null backing gives the
// pages back to the machine's own memory.
void map_memory(Machine& m, uint32_t linear, uint8_t* backing, uint32_t length) {
  // Backing goes by whole pages; anything else would show bytes from outside it.
  if (linear % kPageSize != 0 || length % kPageSize != 0) {
    fprintf(stderr, "map_memory: %05X, %u bytes: not whole 4 KiB pages\n", linear, length);
    abort();
  }
  for (uint32_t done = 0; done + kPageSize <= length; done += kPageSize) {
    uint32_t page = ((linear + done) & (kMemorySize - 1)) / kPageSize;
    m.pages[page] = backing ? backing + done : m.memory + page * kPageSize;
  }
}

void set_mapped_page_check(void (*check)(Machine&)) { mapped_page_check = check; }

uint16_t screen_segment(const Machine& m) { return m.video_mode == 7 ? kMonoSegment : kColorSegment; }

// Reads the first display page: character in the low byte, attribute in the high one, so a blank
// in light grey is 0720h.
uint16_t screen_cell(const Machine& m, int row, int column) {
  uint32_t at = linear_address(screen_segment(m), static_cast<uint16_t>((row * kColumns + column) * 2));
  return static_cast<uint16_t>(read_linear(m, at) | read_linear(m, at + 1) << 8);
}

void reset(Machine& m, FrontEnd& front_end) {
  // This clears the page table too, so it must be refilled before read_linear() or write_linear()
  // is used.
  memset(&m, 0, sizeof m);
  for (uint32_t page = 0; page < kPageCount; ++page) m.pages[page] = m.memory + page * kPageSize;
  the_machine = &m;
  the_front_end = &front_end;

  // INT 16h points into the BIOS.
  m.memory[kInt16VectorOffset] = kBiosKeyboardOffset & 0xFF;
  // Low byte before high and offset before segment, the layout of a real-mode interrupt vector.
  m.memory[kInt16VectorOffset + 1] = kBiosKeyboardOffset >> 8;
  m.memory[kInt16VectorSegment] = kBiosKeyboardSegment & 0xFF;
  m.memory[kInt16VectorSegment + 1] = kBiosKeyboardSegment >> 8;
  // Both adapters' memory blank in light grey on black.
  for (uint32_t at = 0xB0000; at < kVideoEnd; at += 2) {
    m.memory[at] = ' ';
    m.memory[at + 1] = 0x07;
  }
  m.video_mode = 3;
  m.interrupts_enabled = true;
  // Bits 0 and 1 are clear, which agrees with speaker_on being false after the memset.
  m.port61 = 0x30;
  m.timer_low_byte_next = true;
  m.stdout_is_console = true;
}

Machine& machine() { return *the_machine; }

// Takes both pointers as a pair, so that a caller can attach another machine and later restore
// this one.
Attachment attachment() { return {the_machine, the_front_end}; }

void attach(Attachment attachment) {
  the_machine = attachment.machine;
  the_front_end = attachment.front_end;
}

// One slot stays unused, since equal head and tail mean empty. The buffer thus holds
// kKeyBufferSize - 1 keys, and a key that finds it full is refused.
bool type_key(Machine& m, Key key) {
  size_t next = (m.keys_tail + 1) % kKeyBufferSize;
  if (next == m.keys_head) return false;
  m.keys[m.keys_tail] = key;
  m.keys_tail = next;
  return true;
}

bool strike_key(Machine& m, Key key) {
  uint8_t insert_state = m.insert_state;
  if (key.scan == 0x52 && key.character == 0) insert_state ^= kInsert;  // not keypad 0 typing a digit
  // The key carries the Insert state as it is after this stroke; the machine's shift_state takes
  // it over only when keyboard_read() removes the key.
  key.shift = static_cast<uint8_t>((key.shift & ~kInsert) | insert_state);
  if (!type_key(m, key)) return false;  // struck again later, so flipped only once
  m.insert_state = insert_state;
  return true;
}

void set_shift_keys(Machine& m, uint8_t shift) {
  m.shift_state = static_cast<uint8_t>((shift & ~kInsert) | m.insert_state);
}

bool key_buffer_empty(const Machine& m) { return m.keys_head == m.keys_tail; }

}  // namespace host

namespace pc {

using host::machine;

// Clamped, so row 30 becomes 24; the other video functions index cells by the stored cursor
// without checking it.
void video_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
  machine().cursor_row[page & 7] = row < host::kRows ? row : host::kRows - 1;
  machine().cursor_column[page & 7] = column < host::kColumns ? column : host::kColumns - 1;
}

// The run continues onto following rows but stops at the page's last cell: from row 24, column 78,
// a count of 5 writes two cells. The cursor does not move.
void video_write_char_attr(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count) {
  host::Machine& m = machine();
  int cell = m.cursor_row[page & 7] * host::kColumns + m.cursor_column[page & 7];
  for (uint16_t i = 0; i < count && cell < host::kRows * host::kColumns; ++i, ++cell) {
    host::store_cell(m, page, cell / host::kColumns, cell % host::kColumns, character, attribute);
  }
}

void video_teletype(uint8_t page, uint8_t character) {
  host::Machine& m = machine();
  // References, so the changes below move the page's stored cursor.
  uint8_t& row = m.cursor_row[page & 7];
  uint8_t& column = m.cursor_column[page & 7];
  switch (character) {
    case 0x07:
      ++m.bells;
      host::the_front_end->bell();
      return;
    case 0x08:
      // Moves back without erasing, and not past the start of the row.
      if (column > 0) --column;
      return;
    case 0x0D:
      column = 0;
      return;
    case 0x0A:
      break;
    default:
      // Teletype output brings no attribute of its own, so the cell keeps the one it had.
      host::store_cell(m, page, row, column, character, host::cell_attribute(m, page, row, column));
      if (++column < host::kColumns) return;
      column = 0;
      break;
  }
  // A new line; at the bottom row the page scrolls up by one.
  if (row < host::kRows - 1) {
    ++row;
  } else {
    // The new row takes the attribute at the cursor, read before the page moves; after a wrap that
    // is column 0.
    host::scroll_up(m, page, host::cell_attribute(m, page, row, column));
  }
}

uint8_t video_mode() { return machine().video_mode; }

// Text modes blank in light grey on black, graphics modes all zero; every
// page's cursor at the top left.
void video_set_mode(uint8_t mode) {
  host::Machine& m = machine();
  // Bit 7 only asks for the memory to be kept: 83h sets mode 3 and homes the cursors but clears
  // nothing. The mode is stored first because screen_segment() depends on it.
  m.video_mode = mode & 0x7F;
  memset(m.cursor_row, 0, sizeof m.cursor_row);
  memset(m.cursor_column, 0, sizeof m.cursor_column);
  if (mode & 0x80) return;
  const bool text = m.video_mode <= 3 || m.video_mode == 7;
  const uint32_t base = host::linear_address(host::screen_segment(m), 0);
  for (uint32_t i = 0; i < 0x8000; i += 2) {
    host::write_linear(m, base + i, text ? ' ' : 0);
    host::write_linear(m, base + i + 1, text ? 0x07 : 0);
  }
}

// Its adapters have 25 rows only, as a CGA's: the font stays.
void video_load_8x8_font() {}

// Asks the front end again until a key is queued. Returns the scan code above the character, so
// Enter is 1C0Dh.
uint16_t keyboard_read() {
  host::Machine& m = machine();
  while (host::key_buffer_empty(m)) host::the_front_end->wait_for_key(m);
  host::Key key = m.keys[m.keys_head];
  m.keys_head = (m.keys_head + 1) % host::kKeyBufferSize;
  // The shift keys as they were with this key, not as they are by the time it is read.
  m.shift_state = key.shift;
  return static_cast<uint16_t>(key.scan << 8 | key.character);
}

uint8_t keyboard_shift_state() { return machine().shift_state; }

uint8_t port_in(uint16_t port) {
  host::Machine& m = machine();
  switch (port) {
    case 0x61:
      return m.port61;
    case 0x3BA:
    case 0x3DA: {
      ++m.status_reads;
      if (m.interrupts_enabled) ++m.status_reads_with_interrupts_enabled;
      uint8_t status = 0x09;  // in vertical retrace: drawing never waits
      // Pending delay reads come first, then the status sequence, repeated in a cycle; with
      // neither, the retrace status above stands.
      if (m.retrace_delay_reads > 0) {
        --m.retrace_delay_reads;
        status = 0x00;
      } else if (m.status_sequence_length > 0) {
        status = m.status_sequence[m.status_sequence_next];
        m.status_sequence_next = static_cast<uint8_t>((m.status_sequence_next + 1) % m.status_sequence_length);
      }
      // A retrace seen counts as held only with interrupts off, since an interrupt could outlast
      // it. poke() uses this to count badly timed video stores.
      m.retrace_held = !m.interrupts_enabled && (status & 0x08);
      return status;
    }
    default:
      return 0xFF;
  }
}

void port_out(uint16_t port, uint8_t value) {
  host::Machine& m = machine();
  // Once the log is full, later writes still take effect but are not recorded.
  if (m.port_log_count < host::kPortLogSize) m.port_log[m.port_log_count++] = {port, value};
  switch (port) {
    case 0x43:
      m.timer_control = value;
      if ((value >> 6) == 2) m.timer_low_byte_next = true;  // counter 2 selected
      break;
    // After B6h to port 43h, the bytes A9h and 04h give divisor 04A9h = 1193, a tone of 1000 Hz.
    case 0x42:
      if (m.timer_low_byte_next) {
        m.timer_divisor = static_cast<uint16_t>((m.timer_divisor & 0xFF00) | value);
      } else {
        m.timer_divisor = static_cast<uint16_t>((m.timer_divisor & 0x00FF) | value << 8);
      }
      // Access mode 3 alternates low and high byte; modes 1 and 2 load one byte only.
      if (((m.timer_control >> 4) & 3) == 3) m.timer_low_byte_next = !m.timer_low_byte_next;
      if (m.speaker_on) host::the_front_end->speaker(true, host::tone_hertz(m));
      break;
    case 0x61: {
      m.port61 = value;
      // The speaker sounds only with both the timer gate and the data bit set. The front end hears
      // of changes alone, so writing 33h twice starts one tone.
      bool on = (value & 0x03) == 0x03;
      if (on != m.speaker_on) {
        m.speaker_on = on;
        if (on) ++m.tones_started;
        host::the_front_end->speaker(on, host::tone_hertz(m));
      }
      break;
    }
    default:
      break;
  }
}

void interrupts_disable() { machine().interrupts_enabled = false; }
void interrupts_enable() {
  machine().interrupts_enabled = true;
  // Whatever retrace was seen may be over once interrupts can run, so the next video store needs a
  // new status read.
  machine().retrace_held = false;
}

uint8_t peek(uint16_t segment, uint16_t offset) {
  uint32_t at = host::linear_address(segment, offset);
  host::check_mapping(machine(), at);
  return host::read_linear(machine(), at);
}

uint16_t peek_word(uint16_t segment, uint16_t offset) {
  // The second offset wraps within the segment, so a word at FFFFh takes its high byte from offset
  // 0.
  return static_cast<uint16_t>(peek(segment, offset) | peek(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void poke(uint16_t segment, uint16_t offset, uint8_t value) {
  host::Machine& m = machine();
  uint32_t at = host::linear_address(segment, offset);
  host::check_mapping(m, at);
  if (m.interrupts_enabled) {
    if (at >= host::kVideoStart && at < host::kVideoEnd) {
      ++m.video_stores_with_interrupts_enabled;
    } else {
      ++m.other_stores_with_interrupts_enabled;
    }
  }
  // The counters only observe; the byte is stored in either case.
  if (at >= host::kVideoStart && at < host::kVideoEnd && !m.retrace_held) ++m.video_stores_without_retrace;
  host::write_linear(m, at, value);
}

void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
  // Counts as two stores, each with its own mapping check.
  poke(segment, offset, static_cast<uint8_t>(value));
  poke(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void stdout_write(const char* bytes, uint16_t length) {
  host::Machine& m = machine();
  if (m.stdout_is_console) {
    for (uint16_t i = 0; i < length; ++i) video_teletype(0, static_cast<uint8_t>(bytes[i]));
  } else {
    // Redirected: a failed write is ignored, as the program expects.
    const char* rest = bytes;
    uint16_t left = length;
    while (left > 0) {
      // A write may take only part of the bytes, so the loop goes on with the rest.
      ssize_t written = write(1, rest, left);
      if (written <= 0) break;
      rest += written;
      left = static_cast<uint16_t>(left - written);
    }
  }
  // The front end gets the full text on both paths, even where the redirected write failed.
  host::the_front_end->stdout_bytes(bytes, length);
}

void exit_process(uint8_t status) {
  // Written files are synced and closed before the front end is told. _exit() flushes no streams
  // and runs no exit handlers, hence the explicit fflush.
  host::close_all_files();
  host::the_front_end->exiting(status);
  fflush(nullptr);
  _exit(status);
}

}  // namespace pc
