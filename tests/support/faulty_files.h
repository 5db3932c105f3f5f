// A file layer that fails chosen operations, for the faults no real file can
// be made to show on demand.
#pragma once

#include "platform/host/emulated_pc/files.h"

namespace testing_support {

class FaultyFiles : public host::FileLayer {
 public:
  bool fail_write = false;
  size_t written_before_failing = 0;  // of a failed write: part of the record stored all the same
  bool fail_close = false;  // the stream is closed all the same
  bool fail_remove = false;
  bool fail_sync = false;  // the bytes were written, but may not be on the disk

  FaultyFiles() { host::set_file_layer(this); }
  ~FaultyFiles() override { host::set_file_layer(nullptr); }

  size_t write(FILE* stream, const void* buffer, size_t size, size_t count) override {
    if (!fail_write) return FileLayer::write(stream, buffer, size, count);
    if (written_before_failing > 0) {
      FileLayer::write(stream, buffer, 1, written_before_failing);
      FileLayer::flush(stream);
    }
    return 0;
  }
  int close(FILE* stream) override {
    int result = FileLayer::close(stream);
    return fail_close ? -1 : result;
  }
  int remove(const char* name) override { return fail_remove ? -1 : FileLayer::remove(name); }
  int sync(FILE* stream) override {
    int result = FileLayer::sync(stream);
    return fail_sync ? -1 : result;
  }
};

}  // namespace testing_support
