#include "platform/host/terminal/terminfo.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace host {
namespace {

constexpr int kLegacyMagic = 0432;  // numbers of 16 bits
constexpr int kWideMagic = 01036;   // numbers of 32 bits
constexpr long kLargestEntry = 1 << 16;
constexpr char kSystemDirectories[] = "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";

// Places in the entry's tables, in terminfo's order.
constexpr int kColoursIndex = 13;     // numbers: colors
constexpr int kBackColorErase = 28;   // booleans: bce
constexpr int kColumnAddress = 8;     // strings: hpa
constexpr int kCursorInvisible = 13;  // civis
constexpr int kEraseChars = 37;       // ech
constexpr int kRowAddress = 127;      // vpa

int little_endian(const unsigned char* bytes, int size) {
  unsigned value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  if (size == 2) return static_cast<short>(value);
  return static_cast<int>(value);
}

// The entry in `path`, when it is a regular file that holds one. Opened
// without waiting, so that a FIFO or a device there is merely no entry.
bool entry_in_file(const std::string& path, TerminfoEntry& entry) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  static unsigned char bytes[kLargestEntry];
  long length = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestEntry) {
    length = 0;
    while (length < kLargestEntry) {
      ssize_t got = read(fd, bytes + length, static_cast<size_t>(kLargestEntry - length));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) length = -1;
        break;
      }
      length += got;
    }
  }
  close(fd);
  return length >= 0 && terminfo_entry_of_bytes(bytes, length, entry);
}

// An entry of that name under `directory`, in the usual layout (x/xterm) or
// the one for file systems that ignore case (78/xterm).
bool entry_under(const std::string& directory, const char* term, TerminfoEntry& entry) {
  if (directory.empty()) return false;
  char hex[3];
  snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& initial : {std::string(1, term[0]), std::string(hex)}) {
    if (entry_in_file(directory + "/" + initial + "/" + term, entry)) return true;
  }
  return false;
}

// The first entry found in a list of directories split by ':'; an empty
// member stands for `for_empty`.
bool entry_in_list(const std::string& list, const char* term, const char* for_empty, TerminfoEntry& entry) {
  for (size_t from = 0; from <= list.size();) {
    size_t end = list.find(':', from);
    if (end == std::string::npos) end = list.size();
    std::string directory = list.substr(from, end - from);
    if (!directory.empty() ? entry_under(directory, term, entry)
                           : for_empty && entry_in_list(for_empty, term, nullptr, entry)) {
      return true;
    }
    from = end + 1;
  }
  return false;
}

// Whether this type of terminal erases in the current background (bce);
// taking an unknown type not to costs bytes, never the picture.
bool erases_in_background(const char* term) {
  if (!term) return false;
  for (const char* type : {"xterm", "tmux", "linux", "rxvt", "vte", "gnome", "konsole", "alacritty", "foot"}) {
    if (strncmp(term, type, strlen(type)) == 0) return strcmp(term, "xterm-kitty") != 0;
  }
  return false;
}

}  // namespace

bool terminfo_entry_of_bytes(const unsigned char* bytes, long length, TerminfoEntry& entry) {
  if (length < 12) return false;
  int magic = little_endian(bytes, 2);
  if (magic != kLegacyMagic && magic != kWideMagic) return false;
  int number_size = magic == kWideMagic ? 4 : 2;
  int names = little_endian(bytes + 2, 2);
  int booleans = little_endian(bytes + 4, 2);
  int numbers = little_endian(bytes + 6, 2);
  int strings = little_endian(bytes + 8, 2);
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return false;
  const long at_booleans = 12L + names;
  long at_numbers = at_booleans + booleans;
  at_numbers += at_numbers % 2;  // the numbers start on an even byte
  const long at_strings = at_numbers + static_cast<long>(numbers) * number_size;
  if (at_strings > length) return false;
  TerminfoEntry found;
  if (numbers > kColoursIndex) {
    int colours = little_endian(bytes + at_numbers + kColoursIndex * number_size, number_size);
    found.colours = colours < 0 ? 0 : colours;  // absent or cancelled
  }
  found.back_color_erase = booleans > kBackColorErase && bytes[at_booleans + kBackColorErase] == 1;
  // A string is there when its offset is not negative (absent or cancelled);
  // a table cut short holds none of those past its end.
  auto has_string = [&](int index) {
    const long at = at_strings + 2L * index;
    return index < strings && at + 2 <= length && little_endian(bytes + at, 2) >= 0;
  };
  found.column_address = has_string(kColumnAddress);
  found.row_address = has_string(kRowAddress);
  found.erase_chars = has_string(kEraseChars);
  found.cursor_invisible = has_string(kCursorInvisible);
  entry = found;
  return true;
}

bool terminfo_entry(const char* term, TerminfoEntry& entry) {
  // A name that is no file name in one directory finds nothing.
  if (!term || !*term || strchr(term, '/') || strcmp(term, ".") == 0 || strcmp(term, "..") == 0) return false;
  const char* terminfo = getenv("TERMINFO");
  if (terminfo && entry_under(terminfo, term, entry)) return true;
  const char* home = getenv("HOME");
  if (home && entry_under(std::string(home) + "/.terminfo", term, entry)) return true;
  const char* dirs = getenv("TERMINFO_DIRS");
  return entry_in_list(dirs ? dirs : kSystemDirectories, term, kSystemDirectories, entry);
}

int terminfo_colours(const char* term) {
  TerminfoEntry entry;
  return terminfo_entry(term, entry) ? entry.colours : -1;
}

TerminalTraits terminal_traits(const char* term, const char* no_color) {
  TerminalTraits traits;
  traits.erase_uses_background = erases_in_background(term);
  TerminfoEntry entry;
  const bool known = terminfo_entry(term, entry);
  if ((no_color && *no_color) || (known && entry.colours < 8)) {
    traits.erase_uses_background = false;
    traits.monochrome = true;
  }
  if (known) {
    traits.column_address = entry.column_address;
    traits.row_address = entry.row_address;
    traits.erase_characters = entry.erase_chars;
    traits.hide_cursor = entry.cursor_invisible;
  }
  return traits;
}

}  // namespace host
