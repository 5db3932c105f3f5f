// The resident portion's stand-in on Linux (varke-resident) keeps its
// part of the PC in a shared memory object of the user's own: the interrupt
// vector table page and the page that holds its INT 16h handler and parameter
// block. VARKECFG maps both pages into its emulated PC, so that a save reaches
// the running stand-in.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <sys/types.h>

#include "platform/host/emulated_pc/machine.h"

namespace host {

// Where the stand-in lives in real-mode memory.
constexpr uint32_t kVectorPageLinear = 0x00000;  // 0000:0000-0000:0FFF, the IVT and BIOS data area
constexpr uint32_t kResidentPageLinear = 0x90000;  // 9000:0000-9000:0FFF
constexpr uint16_t kResidentSegment = 0x9000;
constexpr uint16_t kResidentBlockOffset = 0x0100;  // the handler's entry and the block
constexpr uint16_t kForeignHandlerOffset = 0x0800;  // a later program's handler (--hook)

// The object's layout. The header lies outside the emulated PC, so that
// nothing the program does can reach it.
constexpr uint32_t kResidentMagic = 0x4B524156;  // "VARK"
struct ResidentHeader {
  uint32_t magic;
  int32_t pid;  // the stand-in that installed it
};
struct ResidentMemory {
  union {
    ResidentHeader header;
    uint8_t header_page[kPageSize];
  };
  uint8_t vector_page[kPageSize];    // linear kVectorPageLinear on
  uint8_t resident_page[kPageSize];  // linear kResidentPageLinear on
};
constexpr size_t kResidentMemorySize = sizeof(ResidentMemory);

// The object's name: "/varke-resident-<effective uid>", the user's own, unless
// the environment variable below names another ("/" and at most 200 letters,
// digits, '-', '_' or '.'). Only the Linux home and varke-resident read it, so
// that the tests can keep away from the user's running stand-in; VARKECFG's
// own code reads no environment. An unusable value gives an empty name.
constexpr char kResidentObjectVariable[] = "VARKE_RESIDENT_OBJECT";
struct ResidentObjectName {
  char text[256];
};
ResidentObjectName resident_object_name();

// Maps the named object (resident_object_name() by default) onto the vector
// page and the resident page of the machine, after reset(). Only an object
// that is a regular shared memory object owned by the effective user, with no
// group or other permissions and of exactly kResidentMemorySize bytes, and
// whose stand-in is alive, is used; otherwise nothing is mapped, the machine
// keeps its own IVT, and false is returned. Before each later access of the
// program to the two pages the stand-in is checked again: once it has ended,
// or the name has come to mean another object (a restarted stand-in), the
// pages go back to the machine's own memory for the rest of the run, so that
// a save finds no resident there.
bool attach_resident_memory(Machine& machine);
bool attach_resident_memory(Machine& machine, const char* name);

// Against another process of the user cutting the object down under a
// mapping of it: an access to the kResidentMemorySize bytes at `mapped` that
// the object can no longer back finds anonymous memory in their place instead
// of raising SIGBUS, and backing_lost() is true from then on. The SIGBUS
// handler is installed once; faults elsewhere go to the one before it. Null
// guards nothing.
void guard_mapping(void* mapped);
bool backing_lost();

// Whether an open object may be trusted as the user's stand-in.
bool resident_object_acceptable(int fd);

// The stand-in is alive while it holds a write lock on its object's open file
// description; the kernel drops that lock when the process ends, however it
// ends, so a pid used again can never look alive. True when the lock is taken.
bool hold_resident_object(int fd);
bool resident_object_held(int fd);

// Whether the name still refers to the open object, and not to one put under
// it since.
bool names_object(const char* name, int fd);

// A lock of `type` on `length` bytes from `start`; a length of 0 reaches to
// the end, so the defaults lock the whole object.
struct flock lock_of(short type, off_t start = 0, off_t length = 0);

}  // namespace host
