#include "platform/host/emulated_pc/resident_memory.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

ResidentObjectName resident_object_name() {
  ResidentObjectName name;
  snprintf(name.text, sizeof name.text, "/varke-resident-%lu", static_cast<unsigned long>(geteuid()));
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

bool attach_resident_memory(Machine& machine) { return attach_resident_memory(machine, resident_object_name().text); }

bool attach_resident_memory(Machine& machine, const char* name) {
  int fd = shm_open(name, O_RDWR | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  void* mapped = MAP_FAILED;
  if (resident_object_acceptable(fd)) {
    mapped = mmap(nullptr, kResidentMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (mapped == MAP_FAILED) return false;
  ResidentMemory* shared = static_cast<ResidentMemory*>(mapped);
  map_memory(machine, kVectorPageLinear, shared->vector_page, kPageSize);
  map_memory(machine, kResidentPageLinear, shared->resident_page, kPageSize);
  return true;
}

}  // namespace host
