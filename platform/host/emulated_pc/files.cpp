#include "platform/host/emulated_pc/files.h"

#include "platform/pc.h"

struct pc::File {
  FILE* stream;
};

namespace host {
namespace {

constexpr int kMaxOpenFiles = 20;  // as many handles as DOS gives a program
pc::File open_files[kMaxOpenFiles];

FileLayer plain_layer;
FileLayer* current_layer = &plain_layer;

pc::File* keep(FILE* stream) {
  if (!stream) return nullptr;
  for (pc::File& file : open_files) {
    if (!file.stream) {
      file.stream = stream;
      return &file;
    }
  }
  fclose(stream);  // no handle free
  return nullptr;
}

}  // namespace

FILE* FileLayer::open_update(const char* name) { return fopen(name, "r+b"); }
// "x": an exclusive create, so that an existing file is never truncated.
FILE* FileLayer::create_new(const char* name) { return fopen(name, "wxb"); }
size_t FileLayer::read(FILE* stream, void* buffer, size_t size, size_t count) {
  return fread(buffer, size, count, stream);
}
size_t FileLayer::write(FILE* stream, const void* buffer, size_t size, size_t count) {
  return fwrite(buffer, size, count, stream);
}
int FileLayer::seek_start(FILE* stream) { return fseek(stream, 0, SEEK_SET) == 0 ? 0 : -1; }
int FileLayer::close(FILE* stream) { return fclose(stream) == 0 ? 0 : -1; }
int FileLayer::remove(const char* name) { return ::remove(name) == 0 ? 0 : -1; }

void set_file_layer(FileLayer* layer) { current_layer = layer ? layer : &plain_layer; }
FileLayer& file_layer() { return *current_layer; }

void close_all_files() {
  for (pc::File& file : open_files) {
    if (file.stream) {
      current_layer->close(file.stream);
      file.stream = nullptr;
    }
  }
}

}  // namespace host

namespace pc {

File* file_open_update(const char* name) { return host::keep(host::file_layer().open_update(name)); }
File* file_create_new(const char* name) { return host::keep(host::file_layer().create_new(name)); }

uint16_t file_read(File* file, void* buffer, uint16_t size, uint16_t count) {
  return static_cast<uint16_t>(host::file_layer().read(file->stream, buffer, size, count));
}

uint16_t file_write(File* file, const void* buffer, uint16_t size, uint16_t count) {
  return static_cast<uint16_t>(host::file_layer().write(file->stream, buffer, size, count));
}

int file_seek_start(File* file) { return host::file_layer().seek_start(file->stream); }

int file_close(File* file) {
  // The stream is gone whatever the close reports, as with fclose.
  FILE* stream = file->stream;
  file->stream = nullptr;
  return host::file_layer().close(stream);
}

int file_delete(const char* name) { return host::file_layer().remove(name); }

}  // namespace pc
