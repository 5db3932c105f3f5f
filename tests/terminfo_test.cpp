// What a terminal type offers by its compiled terminfo entry: both number
// formats, the places ncurses looks in, entries that are no entries, files
// that are none, and the terminal choices made from them.
#include "platform/host/terminal/terminfo.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

namespace {

using testing_support::TempDir;

// A compiled entry: the header, the names, `booleans` boolean flags (all
// set unless `flags` gives them), then the numbers in 16 or 32 bits, then the
// offsets of the strings (-1 absent, -2 cancelled) into a table of one empty
// string.
std::string entry(bool wide, const std::string& names, int booleans, const std::vector<int>& numbers,
                  const std::vector<int>& strings = {}, const std::string& flags = "") {
  std::string bytes;
  auto put = [&bytes](long value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put(wide ? 01036 : 0432, 2);
  put(static_cast<long>(names.size()) + 1, 2);
  put(booleans, 2);
  put(static_cast<long>(numbers.size()), 2);
  put(static_cast<long>(strings.size()), 2);
  put(strings.empty() ? 0 : 1, 2);
  bytes += names + '\0';
  bytes += flags.empty() ? std::string(static_cast<size_t>(booleans), '\1') : flags;
  if (bytes.size() % 2) bytes += '\0';
  for (int number : numbers) put(number, wide ? 4 : 2);
  for (int offset : strings) put(offset, 2);
  if (!strings.empty()) bytes += '\0';
  return bytes;
}

// Numbers up to "colors", the 14th.
std::vector<int> numbers_with_colours(int colours) {
  // Index 13 holds the colours. Its neighbours, -1 and 64, differ from it in the cases with a
  // positive count, so reading one place off shows.
  std::vector<int> numbers = {80, 24, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, colours, 64};
  return numbers;
}

bool read_entry(const std::string& bytes, host::TerminfoEntry& entry) {
  return host::terminfo_entry_of_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<long>(bytes.size()), entry);
}

int colours_of(const std::string& bytes) {
  host::TerminfoEntry entry;
  return read_entry(bytes, entry) ? entry.colours : -1;
}

// A valid entry without a usable count gives 0, whether the number is -1, -2 or beyond the end of
// the numbers; -1 is kept for bytes that are no entry. 0x1000000 does not fit in 16 bits, so that
// case needs the wide format.
TEST(TerminfoEntry, ColoursInBothFormats) {
  const struct {
    const char* what;
    std::string bytes;
    int colours;
  } cases[] = {
      {"8, 16 bits", entry(false, "ansi|ANSI", 3, numbers_with_colours(8)), 8},
      {"256, 16 bits, names and flags of even length", entry(false, "t256|x", 5, numbers_with_colours(256)), 256},
      {"direct colour, 32 bits", entry(true, "direct|24 bit", 4, numbers_with_colours(0x1000000)), 0x1000000},
      {"2, 32 bits", entry(true, "mono2", 2, numbers_with_colours(2)), 2},
      {"absent", entry(false, "vt100|dec vt100", 7, numbers_with_colours(-1)), 0},
      {"cancelled", entry(false, "vt100|dec vt100", 7, numbers_with_colours(-2)), 0},
      {"fewer numbers than colors", entry(false, "dumb|80 columns", 2, {80}), 0},
      {"no numbers", entry(true, "dumb", 1, {}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(colours_of(c.bytes), c.colours) << c.what;
}

// What is no entry is unknown, never a number read from outside the bytes.
TEST(TerminfoEntry, NoEntryIsUnknown) {
  // 50 bytes: 12 of header, 5 of name, 3 flags and 15 numbers of two bytes. Without the last 3,
  // the colours at bytes 46 and 47 lose their high byte; 11 bytes are one short of a header.
  std::string good = entry(false, "ansi", 3, numbers_with_colours(8));
  std::string bad_magic = good;
  bad_magic[0] = 0x1B;
  std::string negative_count = good;
  // Byte 7 is the high byte of the count of numbers, so 15 becomes 800Fh, negative as a signed
  // 16-bit value.
  negative_count[7] = '\x80';
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a header cut short", good.substr(0, 11)},
      {"numbers cut short", good.substr(0, good.size() - 3)},
      {"another magic", bad_magic},
      {"a negative count", negative_count},
      {"text", "xterm|xterm terminal emulator\n\tcolors#8,\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(colours_of(c.bytes), -1) << c.what;
}

// The strings of an entry up to vpa, the 128th, each at `offset`, but for `others`.
std::vector<int> strings_with(int offset, std::initializer_list<std::pair<int, int>> others = {}) {
  std::vector<int> strings(128, -1);
  for (int index : {8, 13, 37, 127}) strings[static_cast<size_t>(index)] = offset;  // hpa, civis, ech, vpa
  for (const auto& other : others) strings[static_cast<size_t>(other.first)] = other.second;
  return strings;
}

// bce, the 29th flag, as `value`; the flags before it clear.
std::string flags_with_bce(char value) { return std::string(28, '\0') + value; }

TEST(TerminfoEntry, TheCapabilitiesThePictureUses) {
  const std::vector<int> numbers = numbers_with_colours(8);
  std::string cut = entry(false, "cut", 29, numbers, strings_with(0), flags_with_bce(1));
  cut.resize(cut.size() - 2 * 100);  // the string offsets end before ech
  const struct {
    const char* what;
    std::string bytes;
    bool bce, hpa, civis, ech, vpa;
  } cases[] = {
      {"all", entry(false, "xt|x", 29, numbers, strings_with(0), flags_with_bce(1)), true, true, true, true, true},
      {"all, 32 bits", entry(true, "xt", 29, numbers, strings_with(0), flags_with_bce(1)), true, true, true, true, true},
      {"absent", entry(false, "vt100", 29, numbers, strings_with(-1), flags_with_bce(0)), false, false, false, false,
       false},
      {"cancelled", entry(false, "vt", 29, numbers, strings_with(-2), flags_with_bce('\xFE')), false, false, false,
       false, false},
      {"civis only", entry(false, "c", 29, numbers, strings_with(-1, {{13, 0}}), flags_with_bce(0)), false, false,
       true, false, false},
      {"fewer flags and strings than bce and vpa", entry(false, "s", 28, numbers, std::vector<int>(127, 0)), false,
       true, true, true, false},
      {"no strings at all", entry(false, "n", 2, numbers), false, false, false, false, false},
      {"a string table cut short", cut, true, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::TerminfoEntry found;
    ASSERT_TRUE(read_entry(c.bytes, found));
    EXPECT_EQ(found.colours, 8);
    EXPECT_EQ(found.back_color_erase, c.bce);
    EXPECT_EQ(found.column_address, c.hpa);
    EXPECT_EQ(found.cursor_invisible, c.civis);
    EXPECT_EQ(found.erase_chars, c.ech);
    EXPECT_EQ(found.row_address, c.vpa);
  }
}

class TerminfoLookup : public ::testing::Test {
 protected:
  TempDir dir;
  // A value of one NUL marks a variable that was unset. No environment string can contain a NUL,
  // so this stays distinct from a variable set to nothing.
  std::vector<std::pair<std::string, std::string>> saved;

  void SetUp() override {
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = getenv(name);
      saved.push_back({name, value ? value : std::string(1, '\0')});
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& variable : saved) {
      if (variable.second == std::string(1, '\0')) {
        unsetenv(variable.first.c_str());
      } else {
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
      }
    }
  }
  // An entry with `colours` as <directory>/<initial>/<name>.
  void install(const std::string& directory, const std::string& initial, const std::string& name, int colours) {
    install_bytes(directory, initial, name, entry(false, name, 2, numbers_with_colours(colours)));
  }
  void install_bytes(const std::string& directory, const std::string& initial, const std::string& name,
                     const std::string& bytes) {
    mkdir(directory.c_str(), 0755);
    mkdir((directory + "/" + initial).c_str(), 0755);
    testing_support::write_file(directory + "/" + initial + "/" + name, bytes);
  }
};

// Where a name is installed twice, the counts differ, so the result tells which place was read.
TEST_F(TerminfoLookup, TheFirstPlaceWithTheEntryCounts) {
  std::string own = dir.file("own");
  std::string home = dir.path();
  std::string first = dir.file("first");
  std::string second = dir.file("second");
  install(own, "t", "test-a", 2);
  install(home + "/.terminfo", "t", "test-a", 88);
  install(home + "/.terminfo", "t", "test-b", 16);
  // 74 is the character code of "t" in hexadecimal.
  install(first, "74", "test-c", 4);  // the layout for file systems that ignore case
  install(second, "t", "test-c", 256);
  install(second, "t", "test-d", 256);
  setenv("TERMINFO", own.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("TERMINFO_DIRS", (first + "::" + second).c_str(), 1);
  EXPECT_EQ(host::terminfo_colours("test-a"), 2);    // TERMINFO first
  EXPECT_EQ(host::terminfo_colours("test-b"), 16);   // then ~/.terminfo
  EXPECT_EQ(host::terminfo_colours("test-c"), 4);    // then TERMINFO_DIRS in order
  EXPECT_EQ(host::terminfo_colours("test-d"), 256);  // after the system's, for the empty member
  EXPECT_EQ(host::terminfo_colours("test-e"), -1);
  // These give -1 although test-a is installed; as file names, "." and ".." would lead to
  // directories.
  for (const char* name : {"", "../t/test-a", "t/test-a", ".", ".."}) {
    EXPECT_EQ(host::terminfo_colours(name), -1) << name;
  }
  EXPECT_EQ(host::terminfo_colours(nullptr), -1);
}

// The system's entries give what ncurses' own tput says.
TEST_F(TerminfoLookup, SystemEntriesAsTputReadsThem) {
  int compared = 0;
  for (const char* name : {"xterm", "xterm-256color", "xterm-mono", "vt100", "vt220", "linux", "dumb", "screen"}) {
    // tput inherits the environment cleared by SetUp, so TERMINFO, TERMINFO_DIRS and HOME lead
    // neither side away from the system's entries.
    FILE* tput = popen(("tput -T " + std::string(name) + " colors 2>/dev/null").c_str(), "r");
    ASSERT_NE(tput, nullptr);
    int expected = -100;
    bool read = fscanf(tput, "%d", &expected) == 1;
    if (pclose(tput) != 0 || !read) continue;  // no such entry here, or no tput
    // tput prints -1 for a terminal without the number, where the lookup gives 0.
    EXPECT_EQ(host::terminfo_colours(name), expected < 0 ? 0 : expected) << name;
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no tput and system terminfo entries to compare with (package ncurses-bin)";
}

// The colours of `term` looked up in a child of its own: kHung when the
// lookup has not come back within a few seconds.
constexpr int kHung = -100;
int colours_in_a_child(const char* term) {
  pid_t child = fork();
  if (child == 0) _exit(host::terminfo_colours(term) + 1);
  for (int waited = 0; waited < 500; ++waited) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) - 1 : kHung;
    poll(nullptr, 0, 10);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return kHung;
}

// What stands under an entry's name and is no regular file of an entry's size
// is no entry: never waited for, and the places after it are looked in.
TEST_F(TerminfoLookup, OnlyRegularFilesOfAnEntrysSizeAreRead) {
  const std::string own = dir.file("own");
  const std::string later = dir.file("later");
  install(own, "x", "xplain", 2);
  ASSERT_EQ(mkfifo((own + "/x/xfifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((own + "/x/xdir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/zero", (own + "/x/xdevice").c_str()), 0);
  ASSERT_EQ(symlink((own + "/x/xplain").c_str(), (own + "/x/xlink").c_str()), 0);
  install_bytes(own, "x", "xhuge", entry(false, "xhuge", 2, numbers_with_colours(2)) + std::string(1 << 16, '\0'));
  for (const char* name : {"xfifo", "xdir", "xdevice", "xhuge"}) install(later, "x", name, 16);
  setenv("TERMINFO", own.c_str(), 1);
  setenv("TERMINFO_DIRS", later.c_str(), 1);
  EXPECT_EQ(colours_in_a_child("xplain"), 2);
  EXPECT_EQ(colours_in_a_child("xlink"), 2);  // a link to an entry is one, as ncurses has it
  for (const char* name : {"xfifo", "xdir", "xdevice", "xhuge"}) EXPECT_EQ(colours_in_a_child(name), 16) << name;
  setenv("TERMINFO_DIRS", dir.file("none").c_str(), 1);
  EXPECT_EQ(colours_in_a_child("xfifo"), -1);
}

// The choices VARKECFG and varke-resident make from TERM and NO_COLOR.
TEST_F(TerminfoLookup, TerminalChoices) {
  const std::string own = dir.file("own");
  const std::vector<int> colours8 = numbers_with_colours(8);
  install_bytes(own, "t", "t-vt100", entry(false, "t-vt100", 29, numbers_with_colours(-1), strings_with(-1)));
  install_bytes(own, "t", "t-vt220", entry(false, "t-vt220", 29, numbers_with_colours(-1), strings_with(-1, {{13, 0}, {37, 0}})));
  install_bytes(own, "t", "t-ansi", entry(false, "t-ansi", 29, colours8, strings_with(0, {{13, -1}})));
  install_bytes(own, "x", "xterm-t", entry(false, "xterm-t", 29, numbers_with_colours(256), strings_with(0), flags_with_bce(1)));
  install_bytes(own, "x", "xterm-kitty", entry(false, "xterm-kitty", 29, numbers_with_colours(256), strings_with(0)));
  setenv("TERMINFO", own.c_str(), 1);
  setenv("TERMINFO_DIRS", dir.file("none").c_str(), 1);
  const struct {
    const char* term;
    const char* no_color;
    bool monochrome, bce, hpa, vpa, ech, civis;
  } cases[] = {
      {"t-vt100", nullptr, true, false, false, false, false, false},
      {"t-vt220", nullptr, true, false, false, false, true, true},
      {"t-ansi", nullptr, false, false, true, true, true, false},
      {"t-ansi", "1", true, false, true, true, true, false},
      {"t-ansi", "", false, false, true, true, true, false},  // empty: as if unset
      {"xterm-t", nullptr, false, true, true, true, true, true},
      {"xterm-t", "yes", true, false, true, true, true, true},
      {"xterm-kitty", nullptr, false, false, true, true, true, true},
      // No entry: today's choices, by the name alone.
      {"xterm-none", nullptr, false, true, true, true, true, true},
      {"unknown", nullptr, false, false, true, true, true, true},
      {nullptr, nullptr, false, false, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(no TERM)") + ", NO_COLOR " + (c.no_color ? c.no_color : "unset"));
    const host::TerminalTraits traits = host::terminal_traits(c.term, c.no_color);
    EXPECT_EQ(traits.monochrome, c.monochrome);
    EXPECT_EQ(traits.erase_uses_background, c.bce);
    EXPECT_EQ(traits.column_address, c.hpa);
    EXPECT_EQ(traits.row_address, c.vpa);
    EXPECT_EQ(traits.erase_characters, c.ech);
    EXPECT_EQ(traits.hide_cursor, c.civis);
  }
}

// The system's entries have the capabilities ncurses' own tput finds.
TEST_F(TerminfoLookup, SystemCapabilitiesAsTputFindsThem) {
  int compared = 0;
  for (const char* name : {"xterm-256color", "vt100", "vt220", "linux", "screen", "tmux-256color", "ansi"}) {
    host::TerminfoEntry found;
    if (!host::terminfo_entry(name, found)) continue;
    const struct {
      const char* capability;
      bool has;
    } capabilities[] = {{"bce", found.back_color_erase}, {"hpa", found.column_address}, {"vpa", found.row_address},
                        {"ech", found.erase_chars},      {"civis", found.cursor_invisible}};
    for (const auto& capability : capabilities) {
      const std::string command = "tput -T " + std::string(name) + " " + capability.capability + " >/dev/null 2>&1";
      const int status = system(command.c_str());
      if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) continue;  // no tput, or no such entry for it
      EXPECT_EQ(capability.has, WEXITSTATUS(status) == 0) << name << " " << capability.capability;
      ++compared;
    }
  }
  if (compared == 0) GTEST_SKIP() << "no tput and system terminfo entries to compare with (package ncurses-bin)";
}

}  // namespace
