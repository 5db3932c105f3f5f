// DOS files on Linux: the files of the current directory through the C library.
// Every operation goes through one FileLayer, so that the tests can put one of
// their own in its place and fail any operation on demand.
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace host {

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  virtual FILE* open_update(const char* name);
  virtual FILE* create_new(const char* name);
  virtual size_t read(FILE* stream, void* buffer, size_t size, size_t count);
  virtual size_t write(FILE* stream, const void* buffer, size_t size, size_t count);
  virtual int seek_start(FILE* stream);
  virtual int flush(FILE* stream);  // out of the stream's buffer, into the file
  virtual int sync(FILE* stream);  // onto the disk: flushed, then fsync
  virtual int close(FILE* stream);
  virtual int remove(const char* name);
};

// The layer in use; the plain C library one unless replaced.
void set_file_layer(FileLayer* layer);
FileLayer& file_layer();

// What the process exit does: flush and close every file the program still has open.
void close_all_files();

// For a run cut short (a signal, the terminal gone): removes the file this
// run created while it is still empty, as the answer N would. Async-signal-safe.
void discard_unsaved_new_file();

}  // namespace host
