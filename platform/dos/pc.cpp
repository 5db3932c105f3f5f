// The DOS side of platform/pc.h: the PC BIOS and DOS's file functions of the
// machine the program runs on; its ports and memory are in pc_inline.h.
#include "platform/pc.h"

#include "platform/dos/dos.h"

namespace pc {

namespace {

uint16_t bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  dos::Registers r = {ax, bx, cx, dx, 0, 0, 0};
  dos::interrupt<0x10>(r);
  return r.ax;
}

uint16_t keyboard(uint16_t ax) {
  dos::Registers r = {ax, 0, 0, 0, 0, 0, 0};
  dos::interrupt<0x16>(r);
  return r.ax;
}

}  // namespace

void video_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
  bios(0x0200, static_cast<uint16_t>(page << 8), 0, static_cast<uint16_t>(row << 8 | column));
}

void video_write_char_attr(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count) {
  bios(static_cast<uint16_t>(0x0900 | character), static_cast<uint16_t>(page << 8 | attribute), count);
}

void video_teletype(uint8_t page, uint8_t character) {
  bios(static_cast<uint16_t>(0x0E00 | character), static_cast<uint16_t>(page << 8));
}

uint8_t video_mode() { return static_cast<uint8_t>(bios(0x0F00)); }
void video_set_mode(uint8_t mode) { bios(mode); }
void video_load_8x8_font() { bios(0x1112); }

uint16_t keyboard_read() { return keyboard(0x0000); }
uint8_t keyboard_shift_state() { return static_cast<uint8_t>(keyboard(0x0200)); }

// VARKECFG's hold on the machine for its run. INT 1Bh (the BIOS's
// Ctrl+Break) and INT 23h (DOS's Ctrl+C) return at once, so no break ends
// the run; with BREAK off and standard output in raw mode while it is a
// device, DOS does not even look for Ctrl+C, and prints no "^C". INT 24h, a
// critical error, asks the question of the handler before it (the
// shell's), whose Retry is kept; any other answer fails the DOS call and is
// noted, so that the file operation fails also where DOS allows only
// Ignore. The handlers run on DOS's stack with DOS's DS: only CS is theirs.
// give_back_machine puts every vector and setting back as it was.
asm(R"(
        .pushsection .text.machine,"ax",@progbits
        .code16
        .globl  take_machine, give_back_machine, critical_error
break_handler:
        iret
critical_handler:
        movb    %ah, %cs:critical_allowed
        pushfw                      # every register as DOS gave it: the
        lcall   *%cs:critical_before  # shell reads BP:SI, the device's header
        cmpb    $1, %al
        je      2f
        movb    $1, %cs:critical_error
        movb    $3, %al             # Fail
        testb   $0x08, %cs:critical_allowed
        jnz     2f
        movb    $0, %al             # Ignore
        testb   $0x20, %cs:critical_allowed
        jnz     2f
        movb    $1, %al             # only Retry is left
2:      movb    %cs:critical_allowed, %ah
        iret

# Each vector taken: its place in the table, the handler, the vector before.
vectors:
        .word   0x1B * 4, break_handler, 0, 0
        .word   0x23 * 4, break_handler, 0, 0
        .word   0x24 * 4, critical_handler
critical_before:
        .word   0, 0
break_before:
        .byte   0
stdout_before:
        .word   0
taken:
        .byte   0
critical_error:
        .byte   0
critical_allowed:                   # the answers DOS allows (AH); DOS never nests INT 24h
        .byte   0

# Called from C++: EBX, ESI and EDI kept, ES left equal to DS.
take_machine:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movw    $vectors, %si
        movw    $3, %cx
        xorw    %ax, %ax
        movw    %ax, %fs
        cli
1:      movw    (%si), %di
        movl    %fs:(%di), %eax
        movl    %eax, 4(%si)
        movw    2(%si), %ax
        movw    %ax, %fs:(%di)
        movw    %cs, %fs:2(%di)
        addw    $8, %si
        loop    1b
        sti
        movb    $1, taken
        movw    $0x3300, %ax
        int     $0x21
        movb    %dl, break_before
        movw    $0x3301, %ax
        xorb    %dl, %dl
        int     $0x21
        movw    $0x4400, %ax
        movw    $1, %bx
        int     $0x21
        jc      3f
        movw    %dx, stdout_before
        orb     $0x20, %dl
        call    set_stdout
3:      popl    %edi
        popl    %esi
        popl    %ebx
        retl

give_back_machine:
        cmpb    $0, taken
        je      5f
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movw    stdout_before, %dx
        call    set_stdout
        movw    $0x3301, %ax
        movb    break_before, %dl
        int     $0x21
        movw    $vectors, %si
        movw    $3, %cx
        xorw    %ax, %ax
        movw    %ax, %fs
        cli
4:      movw    (%si), %di
        movl    4(%si), %eax
        movl    %eax, %fs:(%di)
        addw    $8, %si
        loop    4b
        sti
        popl    %edi
        popl    %esi
        popl    %ebx
5:      retl

# Standard output's device information from DL, when it is a device.
set_stdout:
        testb   $0x80, stdout_before
        jz      6f
        xorb    %dh, %dh
        movw    $1, %bx
        movw    $0x4401, %ax
        int     $0x21
6:      ret
        .code16gcc
        .popsection
)");

extern "C" {
void give_back_machine();
extern volatile uint8_t critical_error;
}

// A file is a DOS handle with a small write buffer, written out at a seek,
// a read or the close: a full disk shows at the close.
struct File {
  bool open;
  uint16_t handle;
  uint16_t buffered;
  uint8_t buffer[64];
};

namespace {

File files[2];

File* take_file(uint16_t handle) {
  for (File& f : files) {
    if (!f.open) {
      f.open = true;
      f.handle = handle;
      f.buffered = 0;
      return &f;
    }
  }
  dos::dos_call(0x3E00, handle);  // no room: give the handle back
  return nullptr;
}

// A DOS call on a file: a critical error met on the way fails it too.
__attribute__((noinline)) uint16_t file_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, bool* failed) {
  critical_error = 0;
  uint16_t result = dos::dos_call(ax, bx, cx, dx, failed);
  if (critical_error) *failed = true;
  return result;
}

bool flush(File* file) {
  if (file->buffered == 0) return true;
  bool failed = false;
  uint16_t written = file_call(0x4000, file->handle, file->buffered, dos::offset_of(file->buffer), &failed);
  bool complete = !failed && written == file->buffered;
  file->buffered = 0;
  return complete;
}

}  // namespace

File* file_open_update(const char* name) {
  bool failed = false;
  uint16_t handle = file_call(0x3D02, 0, 0, dos::offset_of(name), &failed);  // never creates
  return failed ? nullptr : take_file(handle);
}

File* file_create_new(const char* name) {
  bool failed = false;
  uint16_t handle = file_call(0x5B00, 0, 0, dos::offset_of(name), &failed);  // fails when the name exists
  return failed ? nullptr : take_file(handle);
}

uint16_t file_read(File* file, void* buffer, uint16_t size, uint16_t count) {
  if (size == 0 || !flush(file)) return 0;
  const uint32_t wanted = static_cast<uint32_t>(size) * count;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  while (got < wanted) {
    uint32_t left = wanted - got;
    uint16_t chunk = left > 0x8000 ? 0x8000 : static_cast<uint16_t>(left);
    bool failed = false;
    uint16_t n = file_call(0x3F00, file->handle, chunk, dos::offset_of(bytes + got), &failed);
    if (failed || n == 0) break;
    got += n;
  }
  return static_cast<uint16_t>(got / size);
}

uint16_t file_write(File* file, const void* buffer, uint16_t size, uint16_t count) {
  if (size == 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  const uint32_t total = static_cast<uint32_t>(size) * count;
  for (uint32_t i = 0; i < total; ++i) {
    if (file->buffered == sizeof file->buffer && !flush(file)) return static_cast<uint16_t>(i / size);
    file->buffer[file->buffered++] = bytes[i];
  }
  return count;
}

int file_seek_start(File* file) {
  if (!flush(file)) return -1;
  bool failed = false;
  file_call(0x4200, file->handle, 0, 0, &failed);
  return failed ? -1 : 0;
}

int file_close(File* file) {
  bool written = flush(file);
  bool failed = false;
  file_call(0x3E00, file->handle, 0, 0, &failed);
  file->open = false;
  return written && !failed ? 0 : -1;
}

// Nothing runs beside the program, so the name still refers to the file it created.
int file_delete_created(const char* name, bool) {
  bool failed = false;
  file_call(0x4100, 0, 0, dos::offset_of(name), &failed);
  return failed ? -1 : 0;
}

void stdout_write(const char* bytes, uint16_t length) {
  if (length > 0) dos::dos_call(0x4000, 1, length, dos::offset_of(bytes));  // a failure is ignored
}

void exit_process(uint8_t status) {
  for (File& f : files) {
    if (f.open) file_close(&f);
  }
  give_back_machine();
  dos::dos_call(static_cast<uint16_t>(0x4C00 | status));
  __builtin_unreachable();
}

}  // namespace pc
