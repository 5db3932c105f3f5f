#include "platform/host/emulated_pc/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/pc.h"

namespace {
constexpr size_t kMaxNameLength = 64;  // far more than the program's names
}  // namespace

struct pc::File {
  FILE* stream;
  bool written;
  bool lost;  // written bytes that did not reach the file
  char name[kMaxNameLength];  // as opened; a longer one never matches again
};

namespace host {
namespace {

constexpr int kMaxOpenFiles = 20;  // as many handles as DOS gives a program
pc::File open_files[kMaxOpenFiles];

FileLayer plain_layer;
FileLayer* current_layer = &plain_layer;

// The file this run created, known by name and identity, so that only that
// file is ever discarded.
char created_name[kMaxNameLength];
dev_t created_device;
ino_t created_inode;
volatile sig_atomic_t created_known = 0;

void note_created(const char* name, FILE* stream) {
  struct stat st;
  if (!stream || strlen(name) >= kMaxNameLength || fstat(fileno(stream), &st) != 0) return;
  strcpy(created_name, name);
  created_device = st.st_dev;
  created_inode = st.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // all set before a handler can see it
  created_known = 1;
}

// Whether the name of the file this run created still refers to that very
// file (another program may have written into it, or put another file in its
// place meanwhile), and with `only_empty`, whether that is still empty.
// Async-signal-safe.
bool still_created(bool only_empty) {
  struct stat st;
  return created_known && lstat(created_name, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == created_device &&
         st.st_ino == created_inode && (!only_empty || st.st_size == 0);
}

// Written files reach the disk before they count as closed.
int close_file(pc::File& file) {
  FILE* stream = file.stream;
  bool written = file.written;
  bool lost = file.lost;
  file.stream = nullptr;
  file.written = false;
  file.lost = false;
  int synced = written ? current_layer->sync(stream) : 0;
  int closed = current_layer->close(stream);
  return synced == 0 && closed == 0 && !lost ? 0 : -1;
}

pc::File* keep(FILE* stream, const char* name) {
  if (!stream) return nullptr;
  for (pc::File& file : open_files) {
    if (!file.stream) {
      file.stream = stream;
      snprintf(file.name, sizeof file.name, "%s", name);
      return &file;
    }
  }
  fclose(stream);  // no handle free
  return nullptr;
}

// A symbolic link is followed only when it is the user's own or root's, in
// any directory: one planted by someone else could aim the save at any file
// the user may write. So the name is resolved one step at a time, each
// directory and link opened without following anything, and each link's
// owner and target read from the link itself, so that no other link can take
// its place in between. Gives the last step opened with `flags`; a link that
// fails the rule, or more of them than the kernel follows, fails the open.
constexpr int kMaxLinks = 40;  // as the kernel's own bound

// Puts the target of the link `opened` (its stat in `st`) in place of the
// step that ended at `end` of `path`; false, with errno, when the link is
// not the user's own or root's, or one too many.
bool replace_by_target(int opened, const struct stat& st, char* path, size_t end, int& links) {
  char target[PATH_MAX];
  ssize_t length = -1;
  if ((st.st_uid == geteuid() || st.st_uid == 0) && ++links <= kMaxLinks) {
    length = readlinkat(opened, "", target, sizeof target);
  }
  const size_t rest = strlen(path + end);
  if (length <= 0 || static_cast<size_t>(length) + rest >= sizeof target) {
    errno = links > kMaxLinks ? ELOOP : EACCES;
    return false;
  }
  // The link's target, then what followed the link: resolved from the
  // link's own directory, or from the root for an absolute target.
  memcpy(target + length, path + end, rest + 1);
  strcpy(path, target);
  return true;
}

int open_following_trusted_links(const char* name, int flags) {
  char path[PATH_MAX];  // what is left to resolve, from `at` on
  if (strlen(name) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  strcpy(path, name);
  int directory = AT_FDCWD;
  auto step_into = [&directory](int next) {
    if (directory != AT_FDCWD) ::close(directory);
    directory = next;
  };
  int links = 0;
  size_t at = 0;
  for (;;) {
    if (path[at] == '/') {
      int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (root < 0) break;
      step_into(root);
      while (path[at] == '/') ++at;
    }
    size_t end = at;
    while (path[end] != '\0' && path[end] != '/') ++end;
    size_t next = end;
    while (path[next] == '/') ++next;
    const bool last = path[next] == '\0';
    char step[PATH_MAX];
    memcpy(step, path + at, end - at);
    step[end - at] = '\0';
    if (step[0] == '\0') strcpy(step, ".");  // a name of slashes alone
    int opened = openat(directory, step, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (opened < 0) break;
    if (fstat(opened, &st) != 0) {
      ::close(opened);
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      const bool followed = replace_by_target(opened, st, path, end, links);
      const int saved_errno = errno;
      ::close(opened);
      errno = saved_errno;
      if (!followed) break;
      at = 0;
      continue;
    }
    if (last) {
      ::close(opened);
      // Not a link a moment ago; one put there since fails.
      int fd = openat(directory, step, flags | O_NOFOLLOW);
      int saved_errno = errno;
      step_into(AT_FDCWD);
      errno = saved_errno;
      return fd;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(opened);
      errno = ENOTDIR;
      break;
    }
    step_into(opened);
    at = next;
  }
  int saved_errno = errno;
  step_into(AT_FDCWD);
  errno = saved_errno;
  return -1;
}

// Whether the name still refers to the open file: another program may have
// removed or renamed it, or put another file in its place, meanwhile.
bool still_named(const pc::File& file) {
  int named = open_following_trusted_links(file.name, O_PATH | O_CLOEXEC);
  if (named < 0) return false;
  struct stat now, open_one;
  bool same = fstat(named, &now) == 0 && fstat(fileno(file.stream), &open_one) == 0 &&
              now.st_dev == open_one.st_dev && now.st_ino == open_one.st_ino;
  ::close(named);
  return same;
}

}  // namespace

// Never waits: a FIFO or device with nothing to read fails the read instead.
// A file without any write permission is read-only, as DOS's attribute, also
// for root.
FILE* FileLayer::open_update(const char* name) {
  int fd = open_following_trusted_links(name, O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || (st.st_mode & 0222) == 0) {
    ::close(fd);
    errno = EACCES;
    return nullptr;
  }
  FILE* stream = fdopen(fd, "r+b");
  if (!stream) ::close(fd);
  return stream;
}
// "x": an exclusive create, so that an existing file is never truncated.
FILE* FileLayer::create_new(const char* name) { return fopen(name, "wxb"); }
size_t FileLayer::read(FILE* stream, void* buffer, size_t size, size_t count) {
  return fread(buffer, size, count, stream);
}
size_t FileLayer::write(FILE* stream, const void* buffer, size_t size, size_t count) {
  return fwrite(buffer, size, count, stream);
}
int FileLayer::seek_start(FILE* stream) { return fseek(stream, 0, SEEK_SET) == 0 ? 0 : -1; }
int FileLayer::flush(FILE* stream) { return fflush(stream) == 0 ? 0 : -1; }
// A file that cannot be synced (a device) has nothing more to put on a disk.
int FileLayer::sync(FILE* stream) {
  if (flush(stream) != 0) return -1;
  return fsync(fileno(stream)) == 0 || errno == EINVAL ? 0 : -1;
}
int FileLayer::close(FILE* stream) { return fclose(stream) == 0 ? 0 : -1; }
int FileLayer::remove(const char* name) { return ::remove(name) == 0 ? 0 : -1; }

void set_file_layer(FileLayer* layer) { current_layer = layer ? layer : &plain_layer; }
FileLayer& file_layer() { return *current_layer; }

void close_all_files() {
  for (pc::File& file : open_files) {
    if (file.stream) close_file(file);
  }
}

void discard_unsaved_new_file() {
  if (still_created(true)) unlink(created_name);
  created_known = 0;
}

}  // namespace host

namespace pc {

File* file_open_update(const char* name) { return host::keep(host::file_layer().open_update(name), name); }
File* file_create_new(const char* name) {
  File* file = host::keep(host::file_layer().create_new(name), name);
  if (file) host::note_created(name, file->stream);
  return file;
}

uint16_t file_read(File* file, void* buffer, uint16_t size, uint16_t count) {
  return static_cast<uint16_t>(host::file_layer().read(file->stream, buffer, size, count));
}

// Through the stream only while its name still means it: the save is meant
// for the file under that name, not for one removed or replaced meanwhile.
uint16_t file_write(File* file, const void* buffer, uint16_t size, uint16_t count) {
  if (!host::still_named(*file)) return 0;
  file->written = true;
  size_t items = host::file_layer().write(file->stream, buffer, size, count);
  // Into the file at once, before any message that a terminal taking no
  // output may hold up, so that no way the run ends then loses the save. A
  // failure to store it there shows at the close, as for a buffered write.
  if (items == count && host::file_layer().flush(file->stream) != 0) file->lost = true;
  return static_cast<uint16_t>(items);
}

int file_seek_start(File* file) { return host::file_layer().seek_start(file->stream); }

// The stream is gone whatever the close reports, as with fclose.
int file_close(File* file) { return host::close_file(*file); }

int file_delete_created(const char* name, bool only_empty) {
  if (!host::created_known || strcmp(name, host::created_name) != 0) return 0;
  if (host::still_created(only_empty) && host::file_layer().remove(name) != 0) return -1;
  host::created_known = 0;
  return 0;
}

}  // namespace pc
