// varke-resident: the resident portion of Varnholt-Kesterly as VARKECFG sees
// it, for Linux. It keeps the interrupt vector table page and a page with its
// INT 16h handler entry and parameter block in a shared memory object of the
// user's own, which VARKECFG maps into its emulated PC.
//
//   varke-resident           install, and stay until SIGINT, SIGTERM or SIGHUP;
//                            in a terminal, the resident portion there until
//                            TERMINATE or Ctrl+C (resident_terminal.h)
//   varke-resident --show    print the installed parameter block
//   varke-resident --hook    let a later program's handler take INT 16h
//   varke-resident --unhook  take that handler out again
//   varke-resident --help    print the usage
//   varke-resident --version print the version
//
// The object is the user's own, /varke-resident-<uid>, unless the environment
// variable VARKE_RESIDENT_OBJECT names another (the tests give each run its
// own); VARKECFG's terminal front end reads the same variable. The stand-in
// holds a lock on the object while it runs, which is how VARKECFG knows that
// it is alive.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings.h"
#include "hotkeys/key_naming.h"
#include "platform/host/emulated_pc/resident_memory.h"
#include "platform/host/terminal/terminal_mode.h"
#include "resident/resident_block.h"
#include "resident_portion/host/resident_record.h"
#include "resident_portion/resident_portion.h"
#include "resident_portion/host/resident_terminal.h"

namespace {

using host::ResidentMemory;

const char kTool[] = "varke-resident";

// The BIOS entry points of a PC/AT, where a PC with nothing loaded points its vectors.
constexpr uint16_t kBiosSegment = 0xF000;
constexpr uint16_t kDummyIret = 0xFF53;
struct BiosVector {
  uint8_t number;
  uint16_t offset;
};
const BiosVector kBiosVectors[] = {
    {0x08, 0xFEA5}, {0x09, 0xE987}, {0x0E, 0xEF57}, {0x10, 0xF065}, {0x11, 0xF84D}, {0x12, 0xF841},
    {0x13, 0xEC59}, {0x14, 0xE739}, {0x15, 0xF859}, {0x16, host::kBiosKeyboardOffset}, {0x17, 0xEFD2},
    {0x19, 0xE6F2}, {0x1A, 0xFE6E}, {0x1E, 0xEFC7},
};

const char* const kAttributeNames[kAttributeCount] = {
    "Border",      "Text Highlighted", "Text Normal",    "Error String",  "Command Highlighted",
    "Command Normal", "Title",         "Mode Indicator", "Header String",
};

void put_word(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t get_word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint8_t* resident_at(ResidentMemory& shared, uint16_t offset) { return shared.resident_page + offset; }

void fill_vector_page(uint8_t* page) {
  memset(page, 0, host::kPageSize);
  for (int vector = 0; vector < 256; ++vector) {
    put_word(page + vector * 4, kDummyIret);
    put_word(page + vector * 4 + 2, kBiosSegment);
  }
  for (const BiosVector& v : kBiosVectors) put_word(page + v.number * 4, v.offset);
  // A few words of the BIOS data area: equipment, 640 KiB, empty keyboard buffer, text mode 3.
  put_word(page + 0x410, 0x0063);
  put_word(page + 0x413, 640);
  put_word(page + 0x41A, 0x001E);
  put_word(page + 0x41C, 0x001E);
  page[0x449] = 3;
  put_word(page + 0x44A, 80);
  put_word(page + 0x480, 0x001E);
  put_word(page + 0x482, 0x003E);
}

// Its far jump at +90 chains to the handler it replaced.
void fill_resident_page(uint8_t* page, const uint8_t* record, uint16_t chained_offset, uint16_t chained_segment) {
  memset(page, 0, host::kPageSize);
  uint8_t* block = page + host::kResidentBlockOffset;
  write_resident_entry(block, chained_offset, chained_segment);
  memcpy(block + ResidentBlock::kRecord, record, ConfigRecord::kSize);
}

// The exit status when another program took the object from it.
constexpr int kObjectTakenStatus = 3;

enum class Found { kNone, kLive, kStale, kNotUsable, kBusy, kError };

// How long a start waits for another stand-in that is setting up its object.
constexpr long kSetUpWaitMs = 5000;

// A stand-in holds its whole object with a write lock from before the object
// has its size until it is set up, and then only a read lock on byte 0: so a
// read lock there is to be had once the stand-in is ready, or gone.
bool mark_set_up(int fd) {
  struct flock lock = host::lock_of(F_RDLCK, 0, 1);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Waits until the stand-in that holds the object is set up (kLive), or has
// ended meanwhile (kStale); kBusy when it takes longer than a set-up can.
Found wait_until_set_up(int fd) {
  for (long waited = 0; waited < kSetUpWaitMs; ++waited) {
    struct flock lock = host::lock_of(F_RDLCK, 0, 1);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
      struct flock rest = host::lock_of(F_WRLCK, 1, 0);
      bool held = fcntl(fd, F_OFD_GETLK, &rest) == 0 && rest.l_type != F_UNLCK;
      struct flock release = host::lock_of(F_UNLCK, 0, 1);
      fcntl(fd, F_OFD_SETLK, &release);
      return held ? Found::kLive : Found::kStale;
    }
    usleep(1000);
  }
  return Found::kBusy;
}

// A private object of the user's own: of its full size, or of none yet while
// a stand-in sets it up (or was ended doing so).
bool usable(int fd, bool& sized) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return false;
  sized = st.st_size == static_cast<off_t>(host::kResidentMemorySize);
  return sized || st.st_size == 0;
}

// What the user's object holds. `fd` keeps it open when the result is kLive
// or kStale; `pid` is the stand-in that installed it, 0 when none got so far.
// A stand-in that is still setting up its object is waited for.
Found find_installed(int flags, int& fd, pid_t& pid) {
  fd = shm_open(host::resident_object_name().text, flags | O_NOFOLLOW, 0);
  pid = 0;
  if (fd < 0) return errno == ENOENT ? Found::kNone : Found::kError;
  bool sized = false;
  Found found = !usable(fd, sized)                  ? Found::kNotUsable
                : host::resident_object_held(fd)    ? wait_until_set_up(fd)
                                                    : Found::kStale;
  host::ResidentHeader header;
  if (found == Found::kLive || found == Found::kStale) {
    // Sized now, if it was not before: a set-up that ended since.
    if (!usable(fd, sized)) {
      found = Found::kNotUsable;
    } else if (sized) {
      if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        found = Found::kError;
      } else if (header.magic == host::kResidentMagic) {
        pid = header.pid;
      }
    } else if (found == Found::kLive) {
      found = Found::kStale;  // set up without a size: it cannot be
    }
  }
  if (found != Found::kLive && found != Found::kStale) {
    int saved_errno = errno;
    close(fd);
    fd = -1;
    errno = saved_errno;
  }
  return found;
}

int report_not_usable(const char* name) {
  fprintf(stderr,
          "%s: %s exists but is not a private object of yours of %zu bytes; not used (remove /dev/shm%s)\n",
          kTool, name, host::kResidentMemorySize, name);
  return 1;
}

// Opens the live resident's memory for --show, --hook and --unhook.
ResidentMemory* open_live(bool writable, pid_t& pid) {
  const host::ResidentObjectName object = host::resident_object_name();
  const char* name = object.text;
  int fd = -1;
  Found found = find_installed(writable ? O_RDWR : O_RDONLY, fd, pid);
  switch (found) {
    case Found::kLive:
      break;
    case Found::kStale:
      close(fd);
      fprintf(stderr, "%s: the resident is not installed (%s was left by process %ld, which has ended)\n", kTool,
              name, static_cast<long>(pid));
      return nullptr;
    case Found::kNotUsable:
      report_not_usable(name);
      return nullptr;
    case Found::kNone:
      fprintf(stderr, "%s: the resident is not installed\n", kTool);
      return nullptr;
    case Found::kBusy:
      fprintf(stderr, "%s: the resident is still setting up %s\n", kTool, name);
      return nullptr;
    case Found::kError:
      fprintf(stderr, "%s: cannot open %s: %s\n", kTool, name, strerror(errno));
      return nullptr;
  }
  void* mapped = mmap(nullptr, host::kResidentMemorySize, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                      fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) {
    fprintf(stderr, "%s: cannot map %s: %s\n", kTool, name, strerror(errno));
    return nullptr;
  }
  return static_cast<ResidentMemory*>(mapped);
}

// The PC's colours, foreground with intensity 0 to 15; a background is one of the first eight.
const char* const kColorNames[16] = {
    "black",     "blue",        "green",        "cyan",        "red",        "magenta",        "brown",  "light grey",
    "dark grey", "bright blue", "bright green", "bright cyan", "bright red", "bright magenta", "yellow", "bright white",
};

void print_attribute(const char* label, uint8_t attribute) {
  printf("%-20s %02Xh  %s on %s%s\n", label, attribute, kColorNames[attribute & 0x0F],
         kColorNames[(attribute >> 4) & 0x07], attribute & 0x80 ? ", blinking" : "");
}

// The shift-state bits of a hotkey code's high byte, in bit order.
const char* const kShiftBitNames[8] = {"right Shift", "left Shift", "Ctrl",      "Alt",
                                       "Scroll Lock", "Num Lock",   "Caps Lock", "Insert"};

// The code with the key its scan code names and the shift state it was taken with.
void print_code(const char* label, uint16_t code) {
  uint8_t scan = static_cast<uint8_t>(code);
  uint8_t shift = static_cast<uint8_t>(code >> 8);
  printf("%-20s %04Xh  ", label, code);
  if (scan < kKeyNameCount && strcmp(KeyNameTable[scan], "NOP") != 0) {
    printf("key %s (scan code %02Xh)", KeyNameTable[scan], scan);
  } else {
    printf("scan code %02Xh, which no hotkey can have", scan);
  }
  printf(", shift state %02Xh", shift);
  const char* separator = ": ";
  for (int bit = 0; bit < 8; ++bit) {
    if (shift & (1 << bit)) {
      printf("%s%s", separator, kShiftBitNames[bit]);
      separator = ", ";
    }
  }
  printf("\n");
}

void print_name(const char* label, const uint8_t* field) {
  printf("%-20s \"", label);
  for (uint16_t i = 0; i < ConfigRecord::kNameField && field[i] != 0; ++i) {
    uint8_t c = field[i];
    if (c == '"' || c == '\\') {
      printf("\\%c", c);
    } else if (c >= 0x20 && c < 0x7F) {
      putchar(c);
    } else {
      printf("\\x%02X", c);
    }
  }
  printf("\"\n");
}

// Whether VARKE.CFG here holds the block's settings, and if not, which differ.
// Names count up to their NUL; what follows it means nothing.
void compare_with_file(const uint8_t* held) {
  printf("%-20s ", "VARKE.CFG here");
  uint8_t record[ConfigRecord::kSize];
  switch (read_record(record)) {
    case CfgFile::kAbsent:
      printf("none\n");
      return;
    case CfgFile::kShort:
      printf("shorter than 55 bytes, so not compared\n");
      return;
    case CfgFile::kRead:
      break;
  }
  int differing = 0;
  auto differs = [&](bool unequal, const char* name) {
    if (unequal) printf("%s%s", differing++ == 0 ? "differs from the block in " : ", ", name);
  };
  for (uint8_t k = 0; k < kAttributeCount; ++k) {
    uint16_t at = ConfigRecord::kAttributes + k;
    differs(held[at] != record[at], kAttributeNames[k]);
  }
  struct Hotkeys {
    const char* code_label;
    uint16_t code;
    const char* name_label;
    uint16_t name;
  };
  const Hotkeys hotkeys[] = {
      {"ACTIVATE code", ConfigRecord::kActivateCode, "ACTIVATE name", ConfigRecord::kActivateName},
      {"TERMINATE code", ConfigRecord::kTerminateCode, "TERMINATE name", ConfigRecord::kTerminateName},
  };
  for (const Hotkeys& h : hotkeys) {
    differs(memcmp(held + h.code, record + h.code, 2) != 0, h.code_label);
    differs(strncmp(reinterpret_cast<const char*>(held + h.name), reinterpret_cast<const char*>(record + h.name),
                    ConfigRecord::kNameField) != 0,
            h.name_label);
  }
  printf("%s\n", differing == 0 ? "the same settings as the block" : "");
}

int show() {
  pid_t pid = 0;
  ResidentMemory* shared = open_live(false, pid);
  if (!shared) return 1;
  const uint8_t* block = shared->resident_page + host::kResidentBlockOffset;
  uint16_t offset = get_word(shared->vector_page + kInt16VectorOffset);
  uint16_t segment = get_word(shared->vector_page + kInt16VectorSegment);
  printf("Resident of process %ld: parameter block at %04X:%04X (linear %05Xh)\n", static_cast<long>(pid),
         host::kResidentSegment, host::kResidentBlockOffset,
         host::kResidentPageLinear + host::kResidentBlockOffset);
  bool ours = segment == host::kResidentSegment && offset == host::kResidentBlockOffset;
  printf("INT 16h vector       %04X:%04X%s\n", segment, offset, ours ? "" : " (another handler is hooked over it)");
  printf("%-20s %02X %02X %02X %02X\n", "+4 to +7", block[4], block[5], block[6], block[7]);
  for (uint8_t k = 0; k < kAttributeCount; ++k) {
    print_attribute(kAttributeNames[k], block[ResidentBlock::kAttributes + k]);
  }
  print_code("ACTIVATE code", get_word(block + ResidentBlock::kActivateCode));
  print_code("TERMINATE code", get_word(block + ResidentBlock::kTerminateCode));
  print_name("ACTIVATE name", block + ResidentBlock::kActivateName);
  print_name("TERMINATE name", block + ResidentBlock::kTerminateName);
  compare_with_file(block + ResidentBlock::kRecord);
  munmap(shared, host::kResidentMemorySize);
  return 0;
}

// Another program hooks INT 16h after the resident: the vector points at its
// handler, which chains to the resident's.
int hook(bool on) {
  pid_t pid = 0;
  ResidentMemory* shared = open_live(true, pid);
  if (!shared) return 1;
  uint8_t* vector = shared->vector_page + kInt16VectorOffset;
  uint8_t* handler = resident_at(*shared, host::kForeignHandlerOffset);
  bool hooked = get_word(vector) == host::kForeignHandlerOffset && get_word(vector + 2) == host::kResidentSegment;
  int status = 0;
  if (on && !hooked) {
    memset(handler, 0, ResidentBlock::kEnd);
    handler[0] = ResidentBlock::kFarJumpOpcode;
    memcpy(handler + 1, vector, 4);
    put_word(vector, host::kForeignHandlerOffset);
    put_word(vector + 2, host::kResidentSegment);
    printf("INT 16h now points at another handler, %04X:%04X\n", host::kResidentSegment,
           host::kForeignHandlerOffset);
  } else if (!on && hooked) {
    memcpy(vector, handler + 1, 4);
    memset(handler, 0, ResidentBlock::kEnd);
    printf("INT 16h points at %04X:%04X again\n", get_word(vector + 2), get_word(vector));
  } else {
    fprintf(stderr, "%s: %s\n", kTool, on ? "already hooked" : "not hooked");
    status = 1;
  }
  munmap(shared, host::kResidentMemorySize);
  return status;
}

// Removes the object only while the name still refers to it.
void remove_object(const char* name, int fd) {
  if (host::names_object(name, fd)) shm_unlink(name);
}

// The object of a new stand-in, held and still to be set up; -1 after a
// message when another is installed or the name is unusable. Two started at
// once meet only through the lock: an object is taken, and one left behind
// taken away, only by whoever holds its lock, and only while the name still
// refers to it.
int take_object(const char* name, pid_t& replaced) {
  for (;;) {
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // Another start may have taken it for one left behind before the lock.
      if (host::hold_resident_object(fd) && host::names_object(name, fd)) return fd;
      close(fd);
      continue;
    }
    if (errno != EEXIST) {
      fprintf(stderr, "%s: cannot create %s: %s\n", kTool, name, strerror(errno));
      return -1;
    }
    pid_t pid = 0;
    switch (find_installed(O_RDWR, fd, pid)) {
      case Found::kLive:
        close(fd);
        fprintf(stderr, "%s: already installed by process %ld; stop that one first\n", kTool,
                static_cast<long>(pid));
        return -1;
      case Found::kStale:
        if (host::hold_resident_object(fd) && host::names_object(name, fd)) {
          if (pid != 0) replaced = pid;
          shm_unlink(name);
        }
        close(fd);
        break;
      case Found::kNone:
        break;  // gone in the meantime
      case Found::kNotUsable:
        report_not_usable(name);
        return -1;
      case Found::kBusy:
        fprintf(stderr, "%s: another varke-resident is still setting up %s\n", kTool, name);
        return -1;
      case Found::kError:
        fprintf(stderr, "%s: cannot open %s: %s\n", kTool, name, strerror(errno));
        return -1;
    }
  }
}

// Where it is, where its settings came from and how to stop it: Ctrl+C only
// where Ctrl+C is none of its hotkeys.
void say_installed(const char* name, const uint8_t* record, bool from_file) {
  printf("%s: installed by process %ld in shared memory %s\n", kTool, static_cast<long>(getpid()), name);
  printf("INT 16h (0000:0058h) points at %04X:%04X, the parameter block (linear %05Xh)\n", host::kResidentSegment,
         host::kResidentBlockOffset, host::kResidentPageLinear + host::kResidentBlockOffset);
  const uint16_t ctrl_c = 0x042E;
  const bool ctrl_c_is_a_hotkey = hotkey_matches(get_word(record + ConfigRecord::kActivateCode), ctrl_c) ||
                                  hotkey_matches(get_word(record + ConfigRecord::kTerminateCode), ctrl_c);
  printf("Settings from %s; stop with %s\n", from_file ? "VARKE.CFG" : "the defaults (no VARKE.CFG of 55 bytes here)",
         ctrl_c_is_a_hotkey ? "its TERMINATE HotKey" : "Ctrl+C");
  fflush(stdout);
}

int install() {
  const host::ResidentObjectName object = host::resident_object_name();
  const char* name = object.text;
  // Blocked from here on, so that a signal before the wait still removes the object.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);

  pid_t replaced = 0;
  int fd = take_object(name, replaced);
  if (fd < 0) return 1;
  // Held before the object gets its size, so that no other stand-in ever
  // takes a usable object for one left behind.
  void* mapped = MAP_FAILED;
  if (fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(host::kResidentMemorySize)) == 0) {
    mapped = mmap(nullptr, host::kResidentMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (mapped == MAP_FAILED) {
    fprintf(stderr, "%s: cannot set up %s: %s\n", kTool, name, strerror(errno));
    remove_object(name, fd);
    close(fd);
    return 1;
  }
  if (replaced != 0) {
    fprintf(stderr, "%s: replacing %s left by process %ld\n", kTool, name, static_cast<long>(replaced));
  }
  ResidentMemory* shared = static_cast<ResidentMemory*>(mapped);
  shared->header.magic = host::kResidentMagic;
  shared->header.pid = static_cast<int32_t>(getpid());

  uint8_t record[ConfigRecord::kSize];
  bool from_file = load_record(record);
  fill_vector_page(shared->vector_page);
  uint8_t* vector = shared->vector_page + kInt16VectorOffset;
  fill_resident_page(shared->resident_page, record, get_word(vector), get_word(vector + 2));
  put_word(vector, host::kResidentBlockOffset);
  put_word(vector + 2, host::kResidentSegment);
  mark_set_up(fd);

  say_installed(name, record, from_file);

  const Ending ending = wait_as_resident(*shared, stop);
  munmap(shared, host::kResidentMemorySize);
  // Cut down by another program, it is no longer ours to judge.
  struct stat now;
  if (ending == Ending::kObjectTaken || fstat(fd, &now) != 0 ||
      now.st_size != static_cast<off_t>(host::kResidentMemorySize)) {
    close(fd);
    dprintf(host::tty >= 0 ? host::tty : 2,
            "%s: %s was taken from it: another program cut it down; left as it is\n", kTool, name);
    return kObjectTakenStatus;
  }
  remove_object(name, fd);
  close(fd);
  if (host::tty >= 0) {
    dprintf(host::tty, "%s: removed\n", kTool);
  } else {
    printf("%s: removed\n", kTool);
  }
  return 0;
}

const char kVersion[] = "varke-resident (Varnholt-Kesterly) 1.0\n";

const char kUsage[] =
    "usage: varke-resident [--show | --hook | --unhook | --help | --version]\n"
    "The Linux stand-in of the Varnholt-Kesterly resident portion: it holds the\n"
    "parameter block that VARKECFG updates when it saves.\n"
    "\n"
    "  (none)     install with the settings of VARKE.CFG in the current directory\n"
    "             (the defaults when it is absent or shorter than 55 bytes), and\n"
    "             stay until Ctrl+C, SIGTERM or SIGHUP\n"
    "  --show     print the installed block: the attributes in words, the hotkeys,\n"
    "             and whether it differs from VARKE.CFG in the current directory\n"
    "  --hook     point INT 16h at another handler that chains to the resident,\n"
    "             as a program loaded later would: VARKECFG then no longer finds it\n"
    "  --unhook   take that handler out again\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "In a terminal of at least 80 x 25 it is the resident portion there: ACTIVATE\n"
    "pops up the resident screen in the block's settings until Esc; TERMINATE, or\n"
    "Ctrl+C with the screen down when it is no hotkey, ends it. One per user. It\n"
    "reads VARKE.CFG only when it starts.\n"
    "Exit status: 0 done, 1 failed (the message says why), 2 a bad option or a bad\n"
    "VARKE_RESIDENT_OBJECT, 3 its object cut down by another program while it ran.\n";

// Standard output closed by whoever started us: /dev/null stands in for it.
bool stdout_closed = false;

// `status` when all that was printed reached standard output, else 1.
int printed(int status) {
  if (fflush(stdout) == 0 && !ferror(stdout) && !stdout_closed) return status;
  fprintf(stderr, "%s: cannot write to standard output\n", kTool);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Descriptors 0 to 2 closed by whoever started us are never taken by the
  // object, so that no message can land in it.
  stdout_closed = fcntl(1, F_GETFD) < 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) {
      fprintf(stderr, "%s: cannot open /dev/null in place of a closed standard stream\n", kTool);
      return 1;
    }
  }
  if (host::resident_object_name().text[0] == '\0') {
    fprintf(stderr, "%s: %s must be \"/\" and up to 200 letters, digits, '-', '_' or '.'\n", kTool,
            host::kResidentObjectVariable);
    return 2;
  }
  if (argc == 1) return install();
  if (argc == 2 && strcmp(argv[1], "--show") == 0) return printed(show());
  if (argc == 2 && strcmp(argv[1], "--hook") == 0) return printed(hook(true));
  if (argc == 2 && strcmp(argv[1], "--unhook") == 0) return printed(hook(false));
  if (argc == 2 && strcmp(argv[1], "--help") == 0) return printed(fputs(kUsage, stdout) < 0);
  if (argc == 2 && strcmp(argv[1], "--version") == 0) return printed(fputs(kVersion, stdout) < 0);
  if (argc > 2) {
    fprintf(stderr, "%s: one option at most, not %d\n", kTool, argc - 1);
  } else {
    fprintf(stderr, "%s: unknown option \"%s\"\n", kTool, argv[1]);
  }
  fprintf(stderr, "Try '%s --help' for more information.\n", kTool);
  return 2;
}
