#include "platform/host/terminal/terminfo.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace host {
namespace {

constexpr int kLegacyMagic = 0432;  // numbers of 16 bits
constexpr int kWideMagic = 01036;   // numbers of 32 bits
constexpr int kColoursIndex = 13;   // "colors" among the numbers
constexpr long kLargestEntry = 1 << 16;
constexpr char kSystemDirectories[] = "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";

int little_endian(const unsigned char* bytes, int size) {
  unsigned value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  if (size == 2) return static_cast<short>(value);
  return static_cast<int>(value);
}

// The colours of the entry in `path`, or -1 when it cannot be read as one.
int colours_in_file(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return -1;
  static unsigned char bytes[kLargestEntry];
  long length = static_cast<long>(fread(bytes, 1, sizeof bytes, file));
  fclose(file);
  return terminfo_colours_of_entry(bytes, length);
}

// An entry of that name under `directory`, in the usual layout (x/xterm) or
// the one for file systems that ignore case (78/xterm).
int colours_under(const std::string& directory, const char* term) {
  if (directory.empty()) return -1;
  char hex[3];
  snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& initial : {std::string(1, term[0]), std::string(hex)}) {
    int colours = colours_in_file(directory + "/" + initial + "/" + term);
    if (colours >= 0) return colours;
  }
  return -1;
}

// The first entry found in a list of directories split by ':'; an empty
// member stands for `for_empty`.
int colours_in_list(const std::string& list, const char* term, const char* for_empty) {
  for (size_t from = 0; from <= list.size();) {
    size_t end = list.find(':', from);
    if (end == std::string::npos) end = list.size();
    std::string directory = list.substr(from, end - from);
    int colours = -1;
    if (!directory.empty()) {
      colours = colours_under(directory, term);
    } else if (for_empty) {
      colours = colours_in_list(for_empty, term, nullptr);
    }
    if (colours >= 0) return colours;
    from = end + 1;
  }
  return -1;
}

}  // namespace

int terminfo_colours_of_entry(const unsigned char* bytes, long length) {
  if (length < 12) return -1;
  int magic = little_endian(bytes, 2);
  if (magic != kLegacyMagic && magic != kWideMagic) return -1;
  int number_size = magic == kWideMagic ? 4 : 2;
  int names = little_endian(bytes + 2, 2);
  int booleans = little_endian(bytes + 4, 2);
  int numbers = little_endian(bytes + 6, 2);
  if (names < 0 || booleans < 0 || numbers < 0) return -1;
  long at = 12L + names + booleans;
  at += at % 2;  // the numbers start on an even byte
  if (at + static_cast<long>(numbers) * number_size > length) return -1;
  if (numbers <= kColoursIndex) return 0;
  int colours = little_endian(bytes + at + kColoursIndex * number_size, number_size);
  return colours < 0 ? 0 : colours;  // absent or cancelled
}

int terminfo_colours(const char* term) {
  // A name that is no file name in one directory finds nothing.
  if (!term || !*term || strchr(term, '/') || strcmp(term, ".") == 0 || strcmp(term, "..") == 0) return -1;
  const char* terminfo = getenv("TERMINFO");
  if (terminfo) {
    int colours = colours_under(terminfo, term);
    if (colours >= 0) return colours;
  }
  const char* home = getenv("HOME");
  if (home) {
    int colours = colours_under(std::string(home) + "/.terminfo", term);
    if (colours >= 0) return colours;
  }
  const char* dirs = getenv("TERMINFO_DIRS");
  return colours_in_list(dirs ? dirs : kSystemDirectories, term, kSystemDirectories);
}

}  // namespace host
