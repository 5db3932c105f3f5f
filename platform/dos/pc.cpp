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

uint16_t keyboard_read() { return keyboard(0x0000); }
uint8_t keyboard_shift_state() { return static_cast<uint8_t>(keyboard(0x0200)); }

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

bool flush(File* file) {
  if (file->buffered == 0) return true;
  bool failed = false;
  uint16_t written = dos::dos_call(0x4000, file->handle, file->buffered, dos::offset_of(file->buffer), &failed);
  bool complete = !failed && written == file->buffered;
  file->buffered = 0;
  return complete;
}

}  // namespace

File* file_open_update(const char* name) {
  bool failed = false;
  uint16_t handle = dos::dos_call(0x3D02, 0, 0, dos::offset_of(name), &failed);  // never creates
  return failed ? nullptr : take_file(handle);
}

File* file_create_new(const char* name) {
  bool failed = false;
  uint16_t handle = dos::dos_call(0x5B00, 0, 0, dos::offset_of(name), &failed);  // fails when the name exists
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
    uint16_t n = dos::dos_call(0x3F00, file->handle, chunk, dos::offset_of(bytes + got), &failed);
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
  dos::dos_call(0x4200, file->handle, 0, 0, &failed);
  return failed ? -1 : 0;
}

int file_close(File* file) {
  bool written = flush(file);
  bool failed = false;
  dos::dos_call(0x3E00, file->handle, 0, 0, &failed);
  file->open = false;
  return written && !failed ? 0 : -1;
}

// Nothing runs beside the program, so the name still refers to the file it created.
int file_delete_created(const char* name, bool) {
  bool failed = false;
  dos::dos_call(0x4100, 0, 0, dos::offset_of(name), &failed);
  return failed ? -1 : 0;
}

void stdout_write(const char* bytes, uint16_t length) {
  if (length > 0) dos::dos_call(0x4000, 1, length, dos::offset_of(bytes));  // a failure is ignored
}

void exit_process(uint8_t status) {
  for (File& f : files) {
    if (f.open) file_close(&f);
  }
  dos::dos_call(static_cast<uint16_t>(0x4C00 | status));
  __builtin_unreachable();
}

}  // namespace pc
