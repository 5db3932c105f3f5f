// The PC services VARKECFG uses, and nothing more. Each home provides them:
// platform/host/emulated_pc/ on Linux (an emulated PC), and platform/dos/ on
// the real machine.
// The program calls the machine only through these.
#pragma once

#include <stdint.h>

namespace pc {

// INT 10h, video services.
void video_set_cursor(uint8_t page, uint8_t row, uint8_t column);  // AH=02h
void video_write_char_attr(uint8_t page, uint8_t character, uint8_t attribute,
                           uint16_t count);                         // AH=09h, at the cursor
void video_teletype(uint8_t page, uint8_t character);               // AH=0Eh
uint8_t video_mode();                                               // AH=0Fh, the mode in AL
void video_set_mode(uint8_t mode);  // AH=00h; bit 7 keeps what video memory holds
void video_load_8x8_font();         // AX=1112h: 43 rows on an EGA, 50 on a VGA

// INT 16h, keyboard services.
uint16_t keyboard_read();        // AH=00h: waits; scan code in the high byte, character in the low
uint8_t keyboard_shift_state();  // AH=02h: the BIOS shift-state byte

// I/O ports and the interrupt flag.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
void interrupts_disable();  // CLI
void interrupts_enable();   // STI

// Real-mode memory at segment:offset. A word is stored low byte first;
// its second byte lies at offset + 1 within the same segment.
uint8_t peek(uint16_t segment, uint16_t offset);
uint16_t peek_word(uint16_t segment, uint16_t offset);
void poke(uint16_t segment, uint16_t offset, uint8_t value);
void poke_word(uint16_t segment, uint16_t offset, uint16_t value);

// DOS files, in the manner of the C library's streams. Failures give a null
// file, 0 items, or -1.
struct File;
File* file_open_update(const char* name);  // "r+": never creates, never truncates
File* file_create_new(const char* name);   // a new empty file; fails when the name exists
uint16_t file_read(File* file, void* buffer, uint16_t size, uint16_t count);  // complete items
uint16_t file_write(File* file, const void* buffer, uint16_t size, uint16_t count);
int file_seek_start(File* file);
int file_close(File* file);  // writes out what is buffered
// Deletes the file that this run created under `name`, and only while the
// name still refers to that file (and, with `only_empty`, while it is still
// empty): anything else now under the name is left alone, and that counts as
// done.
int file_delete_created(const char* name, bool only_empty);

// Standard output (DOS handle 1): bytes as given, no translation.
void stdout_write(const char* bytes, uint16_t length);

// Ends the program: every open file is flushed and closed first.
[[noreturn]] void exit_process(uint8_t status);

}  // namespace pc

#ifdef VARKE_DOS
#include "platform/dos/pc_inline.h"
#endif
