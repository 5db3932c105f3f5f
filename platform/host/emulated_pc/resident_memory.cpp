#include "platform/host/emulated_pc/resident_memory.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

constexpr size_t kMaxChosenName = 200;

bool chosen_name_usable(const char* name) {
  size_t length = strlen(name);
  if (length < 2 || length > kMaxChosenName + 1 || name[0] != '/' || name[1] == '.') return false;
  for (size_t i = 1; i < length; ++i) {
    char c = name[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

// The stand-in's object as this process mapped it.
struct Attached {
  Machine* machine = nullptr;
  int fd = -1;
  void* mapped = nullptr;
  ResidentObjectName name;
};
Attached attached;

// An access that the object can no longer back (another process of the user
// shrank it under the mapping) raises SIGBUS. Anonymous memory then takes the
// mapping's place, so that the access completes, and the next check gives
// the pages back to the machine: to the program the resident is gone.
void* volatile mapped_base = nullptr;
volatile sig_atomic_t lost = 0;
struct sigaction before_bus_handler;

void on_bus_error(int signal_number, siginfo_t* info, void*) {
  uint8_t* base = static_cast<uint8_t*>(mapped_base);
  uint8_t* at = static_cast<uint8_t*>(info->si_addr);
  const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
  if (info->si_code > 0 && base && at >= base && at < base + kResidentMemorySize &&
      mmap(base, kResidentMemorySize, PROT_READ | PROT_WRITE, anonymous, -1, 0) != MAP_FAILED) {
    lost = 1;
    return;
  }
  // Not ours: the handler from before takes it, as the access faults again
  // (or, sent by another process, as it is raised again).
  sigaction(signal_number, &before_bus_handler, nullptr);
  if (info->si_code <= 0) raise(signal_number);
}

void catch_bus_errors() {
  static bool caught = false;
  if (caught) return;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigfillset(&action.sa_mask);
  caught = sigaction(SIGBUS, &action, &before_bus_handler) == 0;
}

void detach() {
  map_memory(*attached.machine, kVectorPageLinear, nullptr, kPageSize);
  map_memory(*attached.machine, kResidentPageLinear, nullptr, kPageSize);
  set_mapped_page_check(nullptr);
  mapped_base = nullptr;
  munmap(attached.mapped, kResidentMemorySize);
  close(attached.fd);
  attached = Attached();
}

// Before the program touches the pages: is the stand-in that was mapped still
// alive, and still the one the name stands for?
void check_attached(Machine&) {
  if (!lost && resident_object_acceptable(attached.fd) && resident_object_held(attached.fd) &&
      names_object(attached.name.text, attached.fd)) {
    return;
  }
  detach();
}

}  // namespace

ResidentObjectName resident_object_name() {
  ResidentObjectName name;
  const char* chosen = getenv(kResidentObjectVariable);
  if (!chosen) {
    snprintf(name.text, sizeof name.text, "/varke-resident-%lu", static_cast<unsigned long>(geteuid()));
  } else if (chosen_name_usable(chosen)) {
    snprintf(name.text, sizeof name.text, "%s", chosen);
  } else {
    name.text[0] = '\0';
  }
  return name;
}

bool resident_object_acceptable(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  // Anyone else able to write it could make VARKECFG write where they like
  // within the emulated PC, or shrink it under the mapping.
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
         st.st_size == static_cast<off_t>(kResidentMemorySize);
}

bool names_object(const char* name, int fd) {
  int current = shm_open(name, O_RDONLY | O_NOFOLLOW, 0);
  if (current < 0) return false;
  struct stat mine, now;
  bool same = fstat(fd, &mine) == 0 && fstat(current, &now) == 0 && mine.st_dev == now.st_dev &&
              mine.st_ino == now.st_ino;
  close(current);
  return same;
}

struct flock lock_of(short type, off_t start, off_t length) {
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

// Open file description locks: kept while the descriptor is open, whatever
// else the process opens and closes, and never inherited apart from it.
bool hold_resident_object(int fd) {
  struct flock lock = lock_of(F_WRLCK);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool resident_object_held(int fd) {
  struct flock lock = lock_of(F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void guard_mapping(void* mapped) {
  catch_bus_errors();
  lost = 0;
  mapped_base = mapped;
}

bool backing_lost() { return lost; }

bool attach_resident_memory(Machine& machine) { return attach_resident_memory(machine, resident_object_name().text); }

bool attach_resident_memory(Machine& machine, const char* name) {
  if (attached.machine) detach();
  if (name[0] == '\0') return false;
  int fd = shm_open(name, O_RDWR | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  void* mapped = MAP_FAILED;
  if (resident_object_acceptable(fd) && resident_object_held(fd)) {
    mapped = mmap(nullptr, kResidentMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (mapped == MAP_FAILED) {
    close(fd);
    return false;
  }
  // The descriptor stays open for the checks before each access.
  guard_mapping(mapped);
  attached.machine = &machine;
  attached.fd = fd;
  attached.mapped = mapped;
  snprintf(attached.name.text, sizeof attached.name.text, "%s", name);
  ResidentMemory* shared = static_cast<ResidentMemory*>(mapped);
  map_memory(machine, kVectorPageLinear, shared->vector_page, kPageSize);
  map_memory(machine, kResidentPageLinear, shared->resident_page, kPageSize);
  set_mapped_page_check(check_attached);
  return true;
}

}  // namespace host
