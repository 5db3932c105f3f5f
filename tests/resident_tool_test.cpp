// VARKECFG against the real resident stand-in, build/varke-resident, in a
// shared memory object of each test's own: installed, hooked over, stopped,
// killed or restarted while VARKECFG runs; the user's own object is never
// touched.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "platform/host/emulated_pc/resident_memory.h"
#include "resident/resident_block.h"
#include "tests/support/environment.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

using namespace testing_support;

namespace {

// Bounds both sides of a run: alarm in the child ends a tool that hangs, and Resident::start gives
// up polling after as many seconds.
constexpr unsigned kToolTimeLimitSeconds = 60;

// status is what wait_status returns, or -1 with no text when no child could be started.
struct Output {
  int status;
  std::string text;  // standard output and error
};

[[noreturn]] void exec_tool(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(VARKE_RESIDENT_TOOL)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Starts the tool in `directory` with its output on a pipe; given the pipe
// `go`, it starts once the test closes that.
pid_t spawn(const std::string& directory, const std::vector<std::string>& args, int& out, const int* go = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
    alarm(kToolTimeLimitSeconds);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (chdir(directory.c_str()) != 0) _exit(121);
    char byte;
    if (go && (close(go[1]) != 0 || read(go[0], &byte, 1) != 0)) _exit(124);
    exec_tool(args);
  }
  close(fds[1]);
  out = fds[0];
  return child;
}

// Reaps the child and folds both ways of ending into one number: the exit code from 0 up, or the
// signal negated, so a SIGKILL comes back as -9. A wait broken off by a signal to the test is
// taken up again.
int wait_status(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Runs the tool to its end. The pipe is drained before the wait, because a tool that fills the
// pipe would block in write and so not exit while the test waited for it.
Output run_tool(const std::string& directory, const std::vector<std::string>& args) {
  int out = -1;
  pid_t child = spawn(directory, args, out);
  if (child < 0) return {-1, ""};
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(out, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(out);
  return {wait_status(child), text};
}

// The installed stand-in, running until stopped.
class Resident {
 public:
  // A failed ASSERT leaves the test early, and this still stops the process. The check on pid_
  // matters because kill with -1 addresses every process the caller may signal.
  ~Resident() {
    if (pid_ > 0) stop();
  }

  // True once it has said that it is installed.
  bool start(const std::string& directory) {
    pid_ = spawn(directory, {}, out_);
    if (pid_ < 0) return false;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(kToolTimeLimitSeconds) * 1000) <= 0) return false;
      char buffer[512];
      ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return false;
      printed_.append(buffer, static_cast<size_t>(got));
      if (printed_.find("; stop with ") != std::string::npos && printed_.back() == '\n') return true;
    }
  }

  // Its status; what it said last is in printed() too.
  int stop(int signal_number = SIGTERM) {
    kill(pid_, signal_number);
    int status = wait_status(pid_);
    pid_ = -1;
    char buffer[512];
    for (ssize_t got; (got = read(out_, buffer, sizeof buffer)) > 0;) printed_.append(buffer, static_cast<size_t>(got));
    close(out_);
    return status;
  }

  pid_t pid() const { return pid_; }
  const std::string& printed() const { return printed_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string printed_;
};

// These two are matched as parts of VARKECFG's output after a save. Which of them appears tells
// whether the run found the resident's block through the INT 16h vector.
const std::string kUpdated = "\r\nResident VARKE Parameters Updated...\r\n";
const std::string kNotLoaded = "\r\nResident Portion Of VARKE Is Not Loaded...\r\n";

// The --show wording of custom_record(). A colour's low digit is the text and its high digit the
// background: 71h is blue (1) on light grey (7). A code has the shift state in its high byte and
// the scan code in its low one: 2A23h is key 23h with 2Ah = 20h Num Lock + 08h Alt + 02h left
// Shift.
const char kCustomShown[] =
    "+4 to +7             FE 00 00 00\n"
    "Border               71h  blue on light grey\n"
    "Text Highlighted     12h  green on blue\n"
    "Text Normal          23h  cyan on green\n"
    "Error String         34h  red on cyan\n"
    "Command Highlighted  45h  magenta on red\n"
    "Command Normal       56h  brown on magenta\n"
    "Title                67h  light grey on brown\n"
    "Mode Indicator       02h  green on black\n"
    "Header String        1Bh  bright cyan on blue\n"
    "ACTIVATE code        2A23h  key H (scan code 23h), shift state 2Ah: left Shift, Alt, Num Lock\n"
    "TERMINATE code       4A14h  key T (scan code 14h), shift state 4Ah: left Shift, Alt, Caps Lock\n"
    "ACTIVATE name        \"NUM-SHIFT-ALT-H     \"\n"
    "TERMINATE name       \"CTRL-F1             \"\n";

const char kDefaultShown[] =
    "+4 to +7             FE 00 00 00\n"
    "Border               1Fh  bright white on blue\n"
    "Text Highlighted     1Fh  bright white on blue\n"
    "Text Normal          0Eh  yellow on black\n"
    "Error String         04h  red on black\n"
    "Command Highlighted  1Fh  bright white on blue\n"
    "Command Normal       1Eh  yellow on blue\n"
    "Title                40h  black on red\n"
    "Mode Indicator       30h  black on cyan\n"
    "Header String        40h  black on red\n"
    "ACTIVATE code        0A23h  key H (scan code 23h), shift state 0Ah: left Shift, Alt\n"
    "TERMINATE code       0A14h  key T (scan code 14h), shift state 0Ah: left Shift, Alt\n"
    "ACTIVATE name        \"SHIFT-ALT-H         \"\n"
    "TERMINATE name       \"SHIFT-ALT-T         \"\n";

// The last line of --show: VARKE.CFG here against the block.
const char kFileSame[] = "VARKE.CFG here       the same settings as the block\n";
// Expected from 54 bytes down; a file longer than 55 bytes is compared by its first 55.
const char kFileShort[] = "VARKE.CFG here       shorter than 55 bytes, so not compared\n";
const char kFileNone[] = "VARKE.CFG here       none\n";

// The segment and offset the vector holds while the resident's own entry comes first. shown()
// starts with this line or the next one.
const char kAtTheBlock[] = "INT 16h vector       9000:0100\n";
const char kHookedOver[] = "INT 16h vector       9000:0800 (another handler is hooked over it)\n";

// Where a stand-in keeps the object of this name.
std::string object_path(const std::string& name) { return "/dev/shm" + name; }

// Gives each test a directory, the path of its VARKE.CFG and a shared memory object. The object's
// name travels in an environment variable, which the spawned tool and the forked VARKECFG inherit,
// so both sides meet at the same object without being told.
class ResidentTool : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it has to stay declared after it.
  std::string cfg = dir.file("VARKE.CFG");
  // Read while the fixture is constructed, before SetUp changes the variable, so TearDown can put
  // this name back.
  std::string process_object = host::resident_object_name().text;

  // Each test its own object, for the stand-in and for VARKECFG alike.
  void SetUp() override {
    // The fixture is constructed anew for each test, so the count must be static to go on: the
    // first test gets the process's name with -1 added, the second with -2.
    static int tests = 0;
    object = process_object + "-" + std::to_string(++tests);
    setenv(host::kResidentObjectVariable, object.c_str(), 1);
  }
  void TearDown() override {
    shm_unlink(object.c_str());  // what a killed stand-in left
    setenv(host::kResidentObjectVariable, process_object.c_str(), 1);
  }

  std::string object;

  // What --show prints after its first line, which names the process.
  std::string shown() {
    Output out = run_tool(dir.path(), {"--show"});
    EXPECT_EQ(out.status, 0) << out.text;
    // Cuts through the first newline. Output without one is kept whole, since npos + 1 wraps round
    // to 0, and so shows up in the failed comparison.
    return out.text.substr(out.text.find('\n') + 1);
  }

  // One VARKECFG run that saves the file as it stands, with the resident's
  // memory attached; returns its output.
  std::string save(bool expect_attached = true) {
    host::ScriptedPc pc;
    // Without a name this takes the one in force in the environment, the same object that the tool
    // uses.
    pc.attach_resident();
    // Esc, then y. The hex escape ends at B because y is not a hex digit.
    pc.type("\x1By");
    EXPECT_EQ(run_varkecfg(pc, dir), 0);
    EXPECT_EQ(pc.resident_attached(), expect_attached);
    return pc.stdout_bytes();
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ResidentTool, SaveReachesTheRunningResident) {
  write_file(cfg, record_unlike_the_defaults().substr(0, 54));
  Resident resident;
  ASSERT_TRUE(resident.start(dir.path())) << resident.printed();
  EXPECT_TRUE(contains(resident.printed(), "INT 16h (0000:0058h) points at 9000:0100")) << resident.printed();
  // A short VARKE.CFG: the program's defaults.
  EXPECT_EQ(shown(), kAtTheBlock + std::string(kDefaultShown) + kFileShort);

  write_file(cfg, record_unlike_the_defaults());
  EXPECT_TRUE(contains(save(), kUpdated));
  EXPECT_EQ(shown(), kAtTheBlock + std::string(kCustomShown) + kFileSame);
  EXPECT_EQ(resident.stop(), 0);
}

TEST_F(ResidentTool, HandlerHookedOverTheResidentHidesIt) {
  write_file(cfg, record_unlike_the_defaults());
  Resident resident;
  ASSERT_TRUE(resident.start(dir.path())) << resident.printed();
  EXPECT_EQ(shown(), kAtTheBlock + std::string(kCustomShown) + kFileSame);  // loaded from VARKE.CFG

  ASSERT_EQ(run_tool(dir.path(), {"--hook"}).status, 0);
  write_file(cfg, default_record());
  EXPECT_TRUE(contains(save(), kNotLoaded));
  EXPECT_TRUE(contains(shown(), kHookedOver + std::string(kCustomShown) + "VARKE.CFG here       differs"));

  ASSERT_EQ(run_tool(dir.path(), {"--unhook"}).status, 0);
  EXPECT_TRUE(contains(save(), kUpdated));
  EXPECT_EQ(shown(), kAtTheBlock + std::string(kDefaultShown) + kFileSame);
}

// The handler's entry as a PC would run it: a short jump over the block to a
// far jump at +90 to the handler it replaced (the BIOS's), and INT 16h at the
// entry; a handler hooked over it chains to the entry in turn.
TEST_F(ResidentTool, EntryJumpsOverTheBlockToTheHandlerItReplaced) {
  Resident resident;
  ASSERT_TRUE(resident.start(dir.path())) << resident.printed();
  const size_t vector = host::kPageSize + kInt16VectorOffset;
  const size_t page = 2 * host::kPageSize;
  const size_t entry = page + host::kResidentBlockOffset;
  using namespace std::string_literals;
  const std::string at_entry = "\x00\x01\x00\x90"s;  // 9000:0100, low byte first
  const std::string bios = "\xEA\x2E\xE8\x00\xF0"s;   // JMP FAR F000:E82E
  struct Step {
    const char* option;  // none: just installed
    std::string vector;
    std::string foreign;  // at 9000:0800
  } steps[] = {
      {nullptr, at_entry, std::string(5, '\0')},
      {"--hook", "\x00\x08\x00\x90"s, "\xEA" + at_entry},
      {"--unhook", at_entry, std::string(5, '\0')},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.option ? step.option : "installed");
    if (step.option) {
      ASSERT_EQ(run_tool(dir.path(), {step.option}).status, 0);
    }
    const std::string bytes = read_file(object_path(object));
    ASSERT_EQ(bytes.size(), host::kResidentMemorySize);
    EXPECT_EQ(bytes.substr(vector, 4), step.vector);
    EXPECT_EQ(bytes.substr(entry, 4), "\xEB\x58\x90\x90");
    EXPECT_EQ(bytes.substr(entry + ResidentBlock::kFarJump, 5), bios);
    EXPECT_EQ(bytes.substr(page + host::kForeignHandlerOffset, 5), step.foreign);
  }
  EXPECT_EQ(resident.stop(), 0);
}

// Its first lines name the way to stop it: Ctrl+C, unless Ctrl+C is one of
// its hotkeys, which it would take instead.
TEST_F(ResidentTool, InstallLineNamesCtrlCOnlyWhereItIsNoHotkey) {
  struct Case {
    const char* name;
    uint16_t activate, terminate;
    const char* stop;
  };
  for (const Case& c : {Case{"defaults", 0x0A23, 0x0A14, "stop with Ctrl+C\n"},
                        Case{"ACTIVATE CTRL-C", 0x042E, 0x0A14, "stop with its TERMINATE HotKey\n"},
                        Case{"TERMINATE CTRL-C with Caps Lock", 0x0A23, 0x442E, "stop with its TERMINATE HotKey\n"}}) {
    SCOPED_TRACE(c.name);
    std::string record = default_record();
    record[ConfigRecord::kActivateCode] = static_cast<char>(c.activate & 0xFF);
    record[ConfigRecord::kActivateCode + 1] = static_cast<char>(c.activate >> 8);
    record[ConfigRecord::kTerminateCode] = static_cast<char>(c.terminate & 0xFF);
    record[ConfigRecord::kTerminateCode + 1] = static_cast<char>(c.terminate >> 8);
    write_file(cfg, record);
    Resident resident;
    ASSERT_TRUE(resident.start(dir.path())) << resident.printed();
    EXPECT_TRUE(contains(resident.printed(), std::string("Settings from VARKE.CFG; ") + c.stop)) << resident.printed();
    EXPECT_EQ(resident.stop(), 0);
  }
}

TEST_F(ResidentTool, StoppedResidentRemovesItsObject) {
  Resident resident;
  ASSERT_TRUE(resident.start(dir.path())) << resident.printed();
  ASSERT_TRUE(resident_object_exists());
  EXPECT_EQ(shown(), kAtTheBlock + std::string(kDefaultShown) + kFileNone);
  EXPECT_EQ(resident.stop(SIGINT), 0);
  EXPECT_FALSE(resident_object_exists());
  write_file(cfg, default_record());
  EXPECT_TRUE(contains(save(false), kNotLoaded));
  Output show = run_tool(dir.path(), {"--show"});
  EXPECT_EQ(show.status, 1);
  EXPECT_TRUE(contains(show.text, "not installed")) << show.text;
}

// Cut down by another program while it waits without a terminal, the object
// is no longer its own: a stop says so, with status 3, and leaves it alone.
TEST_F(ResidentTool, AnObjectCutDownIsLeftAsItIs) {
  for (off_t size : {0, 4096, 4095}) {
    SCOPED_TRACE(size);
    Resident resident;
    ASSERT_TRUE(resident.start(dir.path())) << resident.printed();
    int fd = shm_open(object.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    EXPECT_EQ(resident.stop(), 3);
    EXPECT_TRUE(contains(resident.printed(), "varke-resident: " + object + " was taken from it")) << resident.printed();
    EXPECT_FALSE(contains(resident.printed(), "removed"));
    struct stat now;
    EXPECT_TRUE(resident_object_exists());
    EXPECT_EQ(fstat(fd, &now), 0);
    EXPECT_EQ(now.st_size, size);
    close(fd);
    shm_unlink(object.c_str());
  }
}

TEST_F(ResidentTool, OneResidentAtATimeAndAKilledOneIsReplaced) {
  Resident first;
  ASSERT_TRUE(first.start(dir.path())) << first.printed();
  Output second = run_tool(dir.path(), {});
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(contains(second.text, "already installed by process " + std::to_string(first.pid()))) << second.text;

  EXPECT_EQ(first.stop(SIGKILL), -SIGKILL);
  ASSERT_TRUE(resident_object_exists());  // left behind
  Output stale = run_tool(dir.path(), {"--show"});
  EXPECT_EQ(stale.status, 1);
  EXPECT_TRUE(contains(stale.text, "not installed")) << stale.text;

  Resident next;
  ASSERT_TRUE(next.start(dir.path())) << next.printed();
  EXPECT_TRUE(contains(next.printed(), "replacing")) << next.printed();
  write_file(cfg, record_unlike_the_defaults());
  EXPECT_TRUE(contains(save(), kUpdated));
  EXPECT_EQ(shown(), kAtTheBlock + std::string(kCustomShown) + kFileSame);
  EXPECT_EQ(next.stop(), 0);
  EXPECT_FALSE(resident_object_exists());
}

// Two stand-ins started at the same moment, on a clean start and over an
// object left by a killed one: exactly one is installed, the other names it,
// and neither takes the other's object for a foreign one.
TEST_F(ResidentTool, TwoStartedAtOnceInstallExactlyOne) {
  const std::string installed = "stop with Ctrl+C\n";
  // Which of the two gets ahead varies from run to run, so the race is repeated many times to meet
  // its different orders.
  for (int pair = 0; pair < 200; ++pair) {
    SCOPED_TRACE(pair);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    int out[2];
    pid_t pid[2];
    // Both children are forked and wait on `go` before either may start; closing the last write
    // end below releases them together.
    for (int i = 0; i < 2; ++i) pid[i] = spawn(dir.path(), {}, out[i], go);
    close(go[0]);
    close(go[1]);
    // Each until it says that it is installed, or ends.
    std::string text[2];
    // The winner keeps running and its output stays open, so reading has to stop at its
    // announcement. The loser's text is read until it ends.
    for (int i = 0; i < 2; ++i) {
      char buffer[512];
      ssize_t got;
      while (text[i].find(installed) == std::string::npos && (got = read(out[i], buffer, sizeof buffer)) != 0) {
        if (got > 0) text[i].append(buffer, static_cast<size_t>(got));
        if (got < 0 && errno != EINTR) break;
      }
      close(out[i]);
    }
    const bool first = contains(text[0], installed);
    // Two unequal booleans mean exactly one announcement; none or two would make them equal.
    ASSERT_NE(first, contains(text[1], installed)) << text[0] << "--\n" << text[1];
    const int winner = first ? 0 : 1;
    const int loser = 1 - winner;
    EXPECT_EQ(wait_status(pid[loser]), 1);
    // The semicolon closes the number, so that process 123 is not matched by a message that names
    // 1234.
    EXPECT_TRUE(contains(text[loser], "already installed by process " + std::to_string(pid[winner]) + ";"))
        << text[loser];
    for (const std::string& t : text) EXPECT_FALSE(contains(t, "not a private object")) << t;
    // Every second pair meets what a killed stand-in left.
    kill(pid[winner], pair % 2 == 0 ? SIGKILL : SIGTERM);
    // Waiting until the winner is gone fixes what the next pair finds: pair 0 is killed, so pair 1
    // meets its object; pair 1 is stopped, so pair 2 starts clean.
    wait_status(pid[winner]);
    if (HasFailure()) break;
  }
}

// Settings no key could give, in colours of every kind; the ACTIVATE name ends
// early with bytes after its NUL.
std::string unusual_record() {
  // The length is given because the last byte is a NUL. The 13 bytes are nine colours and two
  // codes, low byte first: 85h FFh is shown as FF85h. With two names of 21 bytes the record comes
  // to 13 + 42 = 55.
  std::string record("\x9F\xF0\x08\x29\x3A\x4C\x5D\x77\x86\x85\xFF\x54\x00", 13);
  record += std::string("ALT-Q\0junk after it!", 21);  // 20 characters and the literal's NUL
  record += std::string("CTRL-F1             ") + '\0';
  return record;
}

// Covers the wording the other records don't reach. The top bit of a colour means blinking: 9Fh is
// 80h, background 1 (blue) and text 15 (bright white). A name is shown up to its NUL.
TEST_F(ResidentTool, ShowPutsTheBlockInWordsAndComparesItWithTheFile) {
  write_file(cfg, unusual_record());
  Resident resident;
  ASSERT_TRUE(resident.start(dir.path())) << resident.printed();
  EXPECT_EQ(shown(),
            std::string(kAtTheBlock) +
                "+4 to +7             FE 00 00 00\n"
                "Border               9Fh  bright white on blue, blinking\n"
                "Text Highlighted     F0h  black on light grey, blinking\n"
                "Text Normal          08h  dark grey on black\n"
                "Error String         29h  bright blue on green\n"
                "Command Highlighted  3Ah  bright green on cyan\n"
                "Command Normal       4Ch  bright red on red\n"
                "Title                5Dh  bright magenta on magenta\n"
                "Mode Indicator       77h  light grey on light grey\n"
                "Header String        86h  brown on black, blinking\n"
                "ACTIVATE code        FF85h  scan code 85h, which no hotkey can have, shift state FFh: right Shift, "
                "left Shift, Ctrl, Alt, Scroll Lock, Num Lock, Caps Lock, Insert\n"
                "TERMINATE code       0054h  scan code 54h, which no hotkey can have, shift state 00h\n"
                "ACTIVATE name        \"ALT-Q\"\n"
                "TERMINATE name       \"CTRL-F1             \"\n" +
                kFileSame);

  // The block keeps what VARKE.CFG held when the resident started.
  std::string changed = unusual_record();
  // A change of one byte in each of two fields: the title's 5Dh becomes 5Eh and CTRL-F1 becomes
  // CTRL-21. Both fields must be named and no others.
  changed[kTitle] = 0x5E;
  changed[ConfigRecord::kTerminateName + 5] = '2';
  write_file(cfg, changed);
  EXPECT_TRUE(contains(shown(), "\nVARKE.CFG here       differs from the block in Title, TERMINATE name\n"));

  changed = unusual_record();
  // Offset 8 lies behind the NUL at 5, and the added text behind the 55 bytes of the record.
  // Neither counts as a difference.
  changed[ConfigRecord::kActivateName + 8] = 'J';  // after the NUL
  changed += "a longer file";
  write_file(cfg, changed);
  EXPECT_TRUE(contains(shown(), kFileSame));

  write_file(cfg, changed.substr(0, ConfigRecord::kSize - 1));
  EXPECT_TRUE(contains(shown(), kFileShort));
  EXPECT_EQ(resident.stop(), 0);
}

// Standard output and standard error of a run that needs no resident, apart.
struct Streams {
  int status;
  std::string out;
  std::string err;
};

// Where that run's standard output goes: a file, read back after the run; or
// nowhere it can be written, the full device or closed.
enum class StandardOutput { kFile, kFull, kClosed };

Streams run_tool_apart(const TempDir& dir, const std::vector<std::string>& args,
                       StandardOutput output = StandardOutput::kFile) {
  const std::string out_path = dir.file("tool.out");
  const std::string err_path = dir.file("tool.err");
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    alarm(kToolTimeLimitSeconds);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0) _exit(121);
    if (output == StandardOutput::kFile) {
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || dup2(out, 1) < 0) _exit(121);
    } else if (output == StandardOutput::kFull) {
      int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(122);
    } else {
      close(1);
    }
    exec_tool(args);
  }
  int status = wait_status(child);
  return {status, output == StandardOutput::kFile ? read_file(out_path) : "", read_file(err_path)};
}

TEST(ResidentToolUsage, HelpAndVersionOnStandardOutputAndABadOptionGetsOneLineAndAHint) {
  TempDir dir;
  Streams help = run_tool_apart(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind from position 0 can match only at the very start, so this asks whether the help begins
  // with the usage line.
  EXPECT_EQ(help.out.rfind("usage: varke-resident [--show | --hook | --unhook | --help | --version]\n", 0), 0u)
      << help.out;
  for (const char* option :
       {"--show", "--hook", "--unhook", "--help", "--version", "VARKE.CFG", "One per user", "Exit status"}) {
    EXPECT_TRUE(contains(help.out, option)) << option;
  }
  Streams version = run_tool_apart(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "varke-resident (Varnholt-Kesterly) 1.0\n");
  EXPECT_EQ(version.err, "");

  // Too many options are refused by their number, even where each would be valid alone. An empty
  // argument counts as an unknown option and is quoted like the others.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"--shw"}, "varke-resident: unknown option \"--shw\"\n"},
      {{"-h"}, "varke-resident: unknown option \"-h\"\n"},
      {{""}, "varke-resident: unknown option \"\"\n"},
      {{"--show", "--hook"}, "varke-resident: one option at most, not 2\n"},
      {{"--help", "--help"}, "varke-resident: one option at most, not 2\n"},
      {{"--version", "x"}, "varke-resident: one option at most, not 2\n"},
  };
  // A usage error exits with 2, apart from the 1 of a tool that finds no resident, and leaves
  // standard output empty.
  for (const auto& c : bad) {
    Streams run = run_tool_apart(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.out, "") << c.error;
    EXPECT_EQ(run.err, c.error + "Try 'varke-resident --help' for more information.\n");
  }
  EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));
}

// What it prints unread is a failure, as for varkecfg; the object is left
// as it was, whatever took a descriptor of standard output's number.
TEST_F(ResidentTool, OutputThatCannotBeWrittenIsAFailure) {
  Resident resident;
  ASSERT_TRUE(resident.start(dir.path()));
  for (StandardOutput how : {StandardOutput::kFull, StandardOutput::kClosed}) {
    SCOPED_TRACE(how == StandardOutput::kFull ? ">/dev/full" : ">&-");
    for (const char* option : {"--help", "--version", "--show", "--hook", "--unhook"}) {
      Streams run = run_tool_apart(dir, {option}, how);
      EXPECT_EQ(run.status, 1) << option;
      EXPECT_EQ(run.err, "varke-resident: cannot write to standard output\n") << option;
    }
    EXPECT_TRUE(contains(shown(), kDefaultShown));  // hooked and unhooked again, nothing else written
    EXPECT_TRUE(contains(shown(), kAtTheBlock));
  }
  EXPECT_EQ(resident.stop(), 0);
}

struct Interruption {
  const char* what;
  int signal_number;  // that ends the stand-in while VARKECFG runs
  bool restarted;     // and a new one is installed before the save
};

const Interruption kInterruptions[] = {
    {"killed", SIGKILL, false},
    {"killed and started again", SIGKILL, true},
    {"stopped and started again", SIGTERM, true},
};

TEST_F(ResidentTool, ResidentGoneWhileVarkecfgRunsIsNotReportedUpdated) {
  for (const Interruption& i : kInterruptions) {
    SCOPED_TRACE(i.what);
    write_file(cfg, default_record());
    Resident first;
    ASSERT_TRUE(first.start(dir.path())) << first.printed();
    Resident next;
    std::string next_shown;
    std::string left_behind;

    host::ScriptedPc pc;
    pc.attach_resident();
    pc.while_running([&] {
      EXPECT_EQ(first.stop(i.signal_number), i.signal_number == SIGTERM ? 0 : -i.signal_number);
      if (i.restarted) {
        ASSERT_TRUE(next.start(dir.path())) << next.printed();
        next_shown = shown();
      }
      left_behind = read_file(object_path(object));
      write_file(cfg, record_unlike_the_defaults());  // what the run loads and saves
    });
    pc.type("\x1By");
    EXPECT_EQ(run_varkecfg(pc, dir), 0);
    EXPECT_TRUE(pc.resident_attached());
    EXPECT_TRUE(contains(pc.stdout_bytes(), kNotLoaded)) << pc.stdout_bytes();
    EXPECT_FALSE(contains(pc.stdout_bytes(), kUpdated));
    EXPECT_EQ(read_file(cfg), record_unlike_the_defaults());
    // Neither the new resident nor what the old one left was written.
    EXPECT_EQ(read_file(object_path(object)), left_behind);
    if (i.restarted) {
      EXPECT_EQ(next_shown, kAtTheBlock + std::string(kDefaultShown) + kFileSame);
      EXPECT_EQ(shown(), kAtTheBlock + std::string(kDefaultShown) + "VARKE.CFG here       differs from the block in " +
                             "Border, Text Highlighted, Text Normal, Error String, Command Highlighted, " +
                             "Command Normal, Title, Mode Indicator, Header String, ACTIVATE code, " +
                             "ACTIVATE name, TERMINATE code, TERMINATE name\n");
      // The next run finds the new resident.
      EXPECT_TRUE(contains(save(), kUpdated));
      EXPECT_EQ(shown(), kAtTheBlock + std::string(kCustomShown) + kFileSame);
      EXPECT_EQ(next.stop(), 0);
    }
    shm_unlink(object.c_str());
  }
}

// The user's own stand-in, if one runs, keeps its object as it was through a
// whole session of the tests' own; if none runs, none appears.
TEST_F(ResidentTool, TheUsersOwnObjectIsLeftUntouched) {
  unsetenv(host::kResidentObjectVariable);
  const std::string users = object_path(host::resident_object_name().text);
  setenv(host::kResidentObjectVariable, object.c_str(), 1);
  ASSERT_NE(users, object_path(object));
  const bool present = file_exists(users);
  const std::string before = read_file(users);
  auto unchanged = [&] {
    EXPECT_EQ(file_exists(users), present);
    EXPECT_EQ(read_file(users), before);
  };

  write_file(cfg, record_unlike_the_defaults());
  Resident resident;
  ASSERT_TRUE(resident.start(dir.path())) << resident.printed();
  EXPECT_TRUE(contains(resident.printed(), object)) << resident.printed();
  unchanged();
  write_file(cfg, default_record());
  EXPECT_TRUE(contains(save(), kUpdated));
  ASSERT_EQ(run_tool(dir.path(), {"--hook"}).status, 0);
  EXPECT_TRUE(contains(save(), kNotLoaded));
  ASSERT_EQ(run_tool(dir.path(), {"--unhook"}).status, 0);
  EXPECT_EQ(shown(), kAtTheBlock + std::string(kDefaultShown) + kFileSame);
  unchanged();
  EXPECT_EQ(resident.stop(), 0);
  unchanged();
}

TEST_F(ResidentTool, UnusableObjectNameIsRefused) {
  // The variable is empty, has no leading slash, has nothing after the slash, has a second slash,
  // names the parent directory or contains a space. The tool must exit with 2 for each; TearDown
  // then restores the variable.
  for (const char* name : {"", "varke", "/", "/a/b", "/..", "/with space"}) {
    SCOPED_TRACE(name);
    setenv(host::kResidentObjectVariable, name, 1);
    Output out = run_tool(dir.path(), {"--show"});
    EXPECT_EQ(out.status, 2);
    EXPECT_TRUE(contains(out.text, "VARKE_RESIDENT_OBJECT must be")) << out.text;
  }
}

}  // namespace
