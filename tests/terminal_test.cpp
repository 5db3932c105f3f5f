// The built varkecfg on a pseudo-terminal, as a user runs it: keys typed in
// raw mode, the screen as the terminal shows it, and the terminal given back
// as it was however the run ends.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/terminal/terminfo.h"
#include "tests/support/environment.h"
#include "tests/support/mda_monitor.h"
#include "tests/support/pty_program.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"
#include "tests/support/terminal_model.h"

namespace {

using testing_support::default_record;
using testing_support::exited_with;
using testing_support::file_exists;
using testing_support::kDeadlineMs;
using testing_support::monotonic_ms;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TerminalModel;

[[noreturn]] void exec_varkecfg(const std::string& directory, const std::vector<std::string>& arguments = {}) {
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // the crash signals leave no core behind
  if (chdir(directory.c_str()) != 0) _exit(121);
  std::vector<char*> argv = {const_cast<char*>("varkecfg")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(VARKECFG_BINARY, argv.data());
  _exit(127);
}

// What a terminal answers to the key query (CSI ? u, then CSI c).
const char* const kXtermAnswer = testing_support::PtyProgram::kXtermAnswer;  // no kitty protocol
const char kKittyAnswer[] = "\x1b[?0u\x1b[?62;c";

// varkecfg in `dir` on a pseudo-terminal of the given size. The test keeps the
// terminal's other end open, so its settings stay readable after the run.
struct RunOptions {
  int columns = 80;
  int rows = 25;
  std::string stdout_path;  // standard output to this file instead
  bool hangup_ignored = false;  // as under nohup
  int ignored_signal = 0;       // another one ignored from the start
  bool standard_streams_closed = false;  // as by varkecfg <&- >&-
  std::string answer = kXtermAnswer;  // sent once the key query is seen; empty: none
  bool as_job = false;  // in a process group of its own under a stand-in shell, so that it can be stopped
  rlim_t file_size_limit = RLIM_INFINITY;  // as by ulimit -f
  bool in_background = false;  // as a job started with &: the shell keeps the terminal
  std::vector<std::string> arguments;
  // The terminal's type, and NO_COLOR (unset when null); the user's own would
  // change what is drawn.
  const char* term = "xterm";
  const char* no_color = nullptr;
};

// The job's pipe, made before the fork of the terminal that its child shares.
struct JobPipe {
  explicit JobPipe(bool wanted) {
    if (wanted && pipe(ends) != 0) throw std::runtime_error("pipe failed");
  }
  int ends[2] = {-1, -1};
};

class TerminalRun : private JobPipe, public testing_support::PtyProgram {
 public:
  explicit TerminalRun(const TempDir& dir, const RunOptions& options = RunOptions())
      : JobPipe(options.as_job),
        PtyProgram(options.columns, options.rows, options.answer, [&] { start_child(dir, options, ends[1]); }) {
    job_ = pid_;
    if (options.as_job) {
      close(ends[1]);
      if (read(ends[0], &job_, sizeof job_) != sizeof job_) job_ = pid_;
      close(ends[0]);
    }
  }

  [[noreturn]] static void start_child(const TempDir& dir, const RunOptions& options, int job_report) {
    setenv("TERM", options.term, 1);
    if (options.no_color) {
      setenv("NO_COLOR", options.no_color, 1);
    } else {
      unsetenv("NO_COLOR");
    }
    if (options.hangup_ignored) signal(SIGHUP, SIG_IGN);
    if (options.ignored_signal) signal(options.ignored_signal, SIG_IGN);
    if (options.file_size_limit != RLIM_INFINITY) {
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = options.file_size_limit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(122);
      close(fd);
    }
    if (options.standard_streams_closed) {
      close(0);
      close(1);
    }
    if (options.as_job) run_as_job(dir, job_report, options.in_background);
    exec_varkecfg(dir.path(), options.arguments);
  }

  // The stand-in shell: the program runs as its foreground job and ends as
  // the job ends.
  // SIGUSR1 makes it take the terminal back, as for bg, and SIGUSR2 give it
  // to the job, as for fg; continuing the job is the test's.
  [[noreturn]] static void run_as_job(const TempDir& dir, int report, bool in_background) {
    static pid_t job = 0;
    signal(SIGTTOU, SIG_IGN);  // the shell's own changes of the foreground
    job = fork();
    if (job == 0) {
      setpgid(0, 0);
      if (!in_background) tcsetpgrp(0, getpid());
      signal(SIGTTOU, SIG_DFL);
      exec_varkecfg(dir.path());
    }
    setpgid(job, job);  // before the test can ask for it
    struct sigaction action = {};
    action.sa_handler = [](int signal_number) { tcsetpgrp(0, signal_number == SIGUSR1 ? getpgrp() : job); };
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
    if (write(report, &job, sizeof job) != sizeof job) _exit(123);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      signal(WTERMSIG(status), SIG_DFL);
      kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
  }

  void send(const std::string& bytes) { ASSERT_TRUE(PtyProgram::send(bytes)); }
  // More than the terminal holds at once: written as it takes them, while
  // what the program sends is read. False if it stopped taking them.
  bool send_while_reading(const std::string& bytes) {
    int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    size_t sent = 0;
    long deadline = monotonic_ms() + kDeadlineMs;
    while (sent < bytes.size() && monotonic_ms() < deadline) {
      ssize_t written = write(master_, bytes.data() + sent, bytes.size() - sent);
      if (written > 0) sent += static_cast<size_t>(written);
      pump(written > 0 ? 0 : 5);
    }
    fcntl(master_, F_SETFL, flags);
    return sent == bytes.size();
  }

  pid_t pid() const { return job_; }
  // The stand-in shell takes the terminal (bg) or gives it to the job (fg).
  void to_background() { kill(pid_, SIGUSR1); }
  void to_foreground() { kill(pid_, SIGUSR2); }
  pid_t foreground_group() const { return tcgetpgrp(master_); }
  void shell_takes_the_input() { tcflush(slave_, TCIFLUSH); }
  void shell_sets(const struct termios& modes) { tcsetattr(slave_, TCSANOW, &modes); }
  // The system call the program is in, as /proc shows it ("" when it does
  // not let us see), and whether it is a write to the terminal.
  std::string system_call() const { return read_file("/proc/" + std::to_string(job_) + "/syscall"); }
  bool blocked_writing() const { return system_call().rfind(std::to_string(SYS_write) + " ", 0) == 0; }
  bool stopped() const {
    std::string stat = read_file("/proc/" + std::to_string(job_) + "/stat");
    size_t after_name = stat.rfind(')');
    return after_name != std::string::npos && after_name + 2 < stat.size() && stat[after_name + 2] == 'T';
  }
  // The terminal takes no more output, as under XOFF, or takes it again.
  void hold_output(bool held) { tcflow(slave_, held ? TCOOFF : TCOON); }
  // The terminal goes away, as when its window is closed.
  void hang_up() {
    close(master_);
    master_ = -1;
  }

 private:
  pid_t job_ = -1;
};

const char kCreateOffer[] = "Do You Wish To Create A New VARKE.CFG (Y/N)?";
const char kSaveQuestion[] = "Do You Wish To Save The Current Configuration Parameters (Y/N)?";
const char kColorSetup[] = "*** COLOR SETUP ***";

TEST(Terminal, NewFileWithTheDefaultsSaved) {
  TempDir dir;
  TerminalRun run(dir);
  ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
  EXPECT_FALSE(run.settings().c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(run.settings().c_iflag & (IXON | ICRNL));
  run.send("y");
  ASSERT_TRUE(run.wait_shows(kColorSetup));
  EXPECT_EQ(run.screen.row_text(12).substr(7, 18), "←-Last Attribute");
  EXPECT_EQ(run.screen.row_text(14).substr(10, 14), "↑-Last Color");
  // The Title sample blinks: its letters come and go.
  EXPECT_TRUE(run.wait_for([&] { return run.screen.cell(0, 0).glyph == " "; }));
  EXPECT_TRUE(run.wait_for([&] { return run.screen.cell(0, 0).glyph == "V"; }));
  run.send("\x1b");  // alone: Esc once the escape timeout has passed
  ASSERT_TRUE(run.wait_shows(kSaveQuestion));
  int clears = run.screen.clears();
  run.send("y");
  EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;

  EXPECT_EQ(read_file(dir.file("VARKE.CFG")), default_record());
  EXPECT_TRUE(run.restored());
  // The last screen stays, with the cursor where the shell prompt follows.
  EXPECT_EQ(run.screen.clears(), clears);
  EXPECT_EQ(run.screen.row_text(run.screen.cursor_row() - 1).substr(0, 21), "VARKECFG Run Complete");
  EXPECT_EQ(run.screen.cursor_column(), 0);
  EXPECT_TRUE(run.screen.cursor_visible());
  EXPECT_EQ(run.output.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(run.output.find("\x1b[?47h"), std::string::npos);
}

TEST(Terminal, RefusedNewFileEndsWithStatus3) {
  TempDir dir;
  TerminalRun run(dir);
  ASSERT_TRUE(run.wait_shows(kCreateOffer));
  run.send("n");
  EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
  EXPECT_TRUE(run.screen.shows("VARKECFG Aborted!!"));
  EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));
  EXPECT_TRUE(run.restored());
  EXPECT_TRUE(run.screen.cursor_visible());
}

// Ctrl+C, Ctrl+Z, Ctrl+S and Ctrl+\ are keys like any other, and the question ignores them.
TEST(Terminal, ControlKeysRaiseNoSignalAndStopNoOutput) {
  TempDir dir;
  TerminalRun run(dir);
  ASSERT_TRUE(run.wait_shows(kCreateOffer));
  run.send("\x03\x1a\x13\x1c");
  run.send("n");
  EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
  EXPECT_TRUE(run.screen.shows("VARKECFG Aborted!!"));
}

TEST(Terminal, ResizedTerminalIsDrawnAgainWhole) {
  TempDir dir;
  TerminalRun run(dir);
  ASSERT_TRUE(run.wait_shows(kCreateOffer));
  ASSERT_EQ(run.screen.clears(), 1);
  run.resize(100, 30);
  ASSERT_TRUE(run.wait_for([&] { return run.screen.clears() == 2 && run.screen.shows(kCreateOffer); }));
  run.send("n");
  EXPECT_TRUE(exited_with(run.finish(), 3));
}

// A burst longer than the keyboard buffer holds: every key arrives. In
// HotKey Setup each key A is taken, then refused with the bell as the same
// name as the other hotkey's, so the bells count the keys.
// Every second key of the burst is refused with the bell, so the bells count
// the keys; Alt with a key stays one key where a read of ours cuts it apart.
TEST(Terminal, NoKeyOfABurstIsLost) {
  const struct {
    const char* key;
    int count;
  } cases[] = {{"a", 10000}, {"\x1b" "a", 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TempDir dir;
    TerminalRun run(dir);
    ASSERT_TRUE(run.wait_shows(kCreateOffer));
    run.send("y");
    ASSERT_TRUE(run.wait_shows(kColorSetup));
    run.send("\r");
    ASSERT_TRUE(run.wait_shows("HOTKEY SETUP"));
    size_t bells_before = std::count(run.output.begin(), run.output.end(), '\a');
    std::string burst;
    for (int i = 0; i < c.count; ++i) burst += c.key;
    ASSERT_TRUE(run.send_while_reading(burst));
    run.send("\x1b");
    ASSERT_TRUE(run.wait_shows(kSaveQuestion));
    run.send("n");
    EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output.substr(run.output.size() - 200);
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\a') - bells_before, c.count / 2);
  }
}

// Too small a window during the run: a notice of the size needed and nothing
// else; the keys typed meanwhile wait, and the screen comes back whole.
TEST(Terminal, TooSmallAWindowShowsANoticeUntilLargeEnough) {
  TempDir dir;
  TerminalRun run(dir);
  ASSERT_TRUE(run.wait_shows(kCreateOffer));
  run.send("y");
  ASSERT_TRUE(run.wait_shows(kColorSetup));
  for (const auto& size : {std::make_pair(79, 25), std::make_pair(80, 24), std::make_pair(40, 10)}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    int clears = run.screen.clears();
    run.resize(size.first, size.second);
    ASSERT_TRUE(run.wait_for([&] { return run.screen.clears() > clears; }));
    ASSERT_TRUE(run.wait_shows("VARKECFG needs a window of at least 80 x 25"));
    run.send("\r\t");  // to HotKey Setup, then the TERMINATE HotKey
    size_t seen = run.output.size();
    run.settle(700);  // long enough for blinking and for the keys
    EXPECT_EQ(run.output.size(), seen) << run.output.substr(seen);
    for (int row = 0; row < 25; ++row) {
      std::string expected = row == 0 ? "VARKECFG needs a window of at least 80 x 25" : "";
      expected.resize(80, ' ');
      EXPECT_EQ(run.screen.row_text(row), expected) << row;
    }
    clears = run.screen.clears();
    run.resize(80, 25);
    ASSERT_TRUE(run.wait_for([&] {
      return run.screen.clears() > clears && run.screen.shows("*** TERMINATE HotKey Sequence ***");
    }));
    run.send("\r");  // back to Color Setup, to begin the next size as this one
    ASSERT_TRUE(run.wait_shows(kColorSetup));
  }
  run.send("\x1b");
  ASSERT_TRUE(run.wait_shows(kSaveQuestion));
  run.send("n");
  EXPECT_TRUE(exited_with(run.finish(), 0));
}

TEST(Terminal, SignalsLeaveTheTerminalRestored) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                            SIGPROF, SIGXCPU, SIGTRAP, SIGSYS, SIGPOLL, SIGSTKFLT, SIGPWR, SIGRTMIN,
                            SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    TerminalRun run(dir);
    ASSERT_TRUE(run.wait_shows(kCreateOffer));
    ASSERT_FALSE(run.restored());
    kill(run.pid(), signal_number);
    int status = run.finish();
    ASSERT_GE(status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_TRUE(run.restored());
    EXPECT_TRUE(run.screen.cursor_visible());
    EXPECT_TRUE(run.screen.shows(kCreateOffer));  // the screen stays as it was
  }
}

// A terminal that reads nothing (a stalled connection, a window under XOFF):
// with its buffer full, a signal still ends the run at once, and the modes
// are given back without waiting for the output to drain.
TEST(Terminal, SignalsEndTheRunWhileTheTerminalReadsNothing) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    TerminalRun run(dir);
    ASSERT_TRUE(run.wait_shows(kCreateOffer));
    if (run.system_call().empty()) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
    // Each resize draws the screen whole, until the terminal's buffer is full
    // and the program waits in the middle of a frame.
    for (int resizes = 0; !run.blocked_writing() && resizes < 2000; ++resizes) {
      run.resize(resizes % 2 ? 100 : 90, 30);
      poll(nullptr, 0, 5);
    }
    ASSERT_TRUE(run.blocked_writing()) << "the terminal's buffer never filled";
    kill(run.pid(), signal_number);
    int status = run.finish_unread(5000);  // far more than it needs, far less than never
    ASSERT_GE(status, 0) << "still running with nothing read";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_TRUE(run.restored());
  }
}

// A Y while the terminal takes no output (XOFF, a window that holds it): the
// record is in VARKE.CFG before the messages wait for the terminal, so that
// none of the ways the run ends then loses it, and with the output taken
// again the messages come as always. At the last wait, once every message is
// written (here into a file), a signal still ends the run at once.
TEST(Terminal, YesIsSavedBeforeAnyWaitForTheTerminal) {
  enum Ending { kTaken, kTerminated, kClosed, kTerminatedAtTheEnd };
  for (Ending ending : {kTaken, kTerminated, kClosed, kTerminatedAtTheEnd}) {
    SCOPED_TRACE(ending == kTaken ? "output taken again" : ending == kTerminated ? "SIGTERM" : ending == kClosed
                                                                                 ? "terminal closed"
                                                                                 : "SIGTERM at the last wait");
    TempDir dir;
    TempDir elsewhere;
    const std::string cfg = dir.file("VARKE.CFG");
    const std::string messages = elsewhere.file("messages.txt");
    testing_support::write_file(cfg, default_record());
    std::string saved = default_record();
    saved[6] = 0x41;  // Down on the Title, from 40h
    RunOptions options;
    if (ending == kTerminatedAtTheEnd) options.stdout_path = messages;
    TerminalRun run(dir, options);
    ASSERT_TRUE(run.wait_shows(kColorSetup)) << run.output;
    if (run.system_call().empty()) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
    run.send("\x1b[B");
    run.settle(200);  // Down alone, before Esc follows
    run.send("\x1b");
    if (ending == kTerminatedAtTheEnd) {
      ASSERT_TRUE(run.wait_for([&] { return read_file(messages).find(kSaveQuestion) != std::string::npos; }));
    } else {
      ASSERT_TRUE(run.wait_shows(kSaveQuestion));
    }
    run.settle(100);
    run.hold_output(true);
    run.send("y");
    ASSERT_TRUE(run.wait_for([&] { return run.blocked_writing(); })) << run.system_call();
    EXPECT_EQ(read_file(cfg), saved);
    if (ending == kTerminatedAtTheEnd) {
      EXPECT_NE(read_file(messages).find("VARKECFG Run Complete\r\n"), std::string::npos) << read_file(messages);
    }
    int status = -1;
    if (ending == kTaken) {
      run.hold_output(false);
      status = run.finish();
      EXPECT_TRUE(exited_with(status, 0)) << status;
      EXPECT_TRUE(run.screen.shows(std::string(kSaveQuestion) + "YES"));
      for (const char* line : {"Configuration File Updated...", "Resident Portion Of VARKE Is Not Loaded...",
                               "Successful Update Complete", "VARKECFG Run Complete"}) {
        EXPECT_TRUE(run.screen.shows(line)) << line;
      }
    } else if (ending == kClosed) {
      run.hang_up();
      status = run.finish_unread(5000);
      EXPECT_TRUE(status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    } else {
      kill(run.pid(), SIGTERM);
      status = run.finish_unread(5000);  // far more than it needs, far less than never
      EXPECT_TRUE(status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_TRUE(run.restored());
    }
    EXPECT_EQ(read_file(cfg), saved);
  }
}

// A signal ignored by whoever started the program stays ignored, and a
// closed pipe or a file past the size limit is only a failed write: the run
// goes on.
TEST(Terminal, IgnoredSignalsEndNothing) {
  struct Case {
    int signal_number;
    int ignored_at_start;
  } cases[] = {{SIGUSR1, SIGUSR1}, {SIGALRM, SIGALRM}, {SIGPIPE, 0}, {SIGXFSZ, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    TempDir dir;
    RunOptions options;
    options.ignored_signal = c.ignored_at_start;
    TerminalRun run(dir, options);
    ASSERT_TRUE(run.wait_shows(kCreateOffer));
    kill(run.pid(), c.signal_number);
    run.send("n");
    EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
    EXPECT_TRUE(run.screen.shows("VARKECFG Aborted!!"));
    EXPECT_TRUE(run.restored());
  }
}

// Past the file-size limit (ulimit -f 0) the save is a failed close with its
// message, then the normal end; a file the run created goes again.
TEST(Terminal, FileSizeLimitIsAFailedSave) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    TempDir dir;
    const std::string cfg = dir.file("VARKE.CFG");
    std::string record = default_record();
    record[6] = 0x71;
    if (existing) testing_support::write_file(cfg, record);
    RunOptions options;
    options.file_size_limit = 0;
    TerminalRun run(dir, options);
    if (!existing) {
      ASSERT_TRUE(run.wait_shows(kCreateOffer));
      run.send("y");
    }
    ASSERT_TRUE(run.wait_shows(kColorSetup));
    run.send("\x1b");
    ASSERT_TRUE(run.wait_shows(kSaveQuestion));
    run.send("y");
    EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
    EXPECT_TRUE(run.screen.shows("Configuration File Updated..."));
    EXPECT_TRUE(run.screen.shows("VARKECFG I/O Error: Unable To Close Configuration File VARKE.CFG..."));
    EXPECT_TRUE(run.restored());
    EXPECT_EQ(file_exists(cfg), existing);
    EXPECT_EQ(read_file(cfg), existing ? record : "");
  }
}

// A run cut short before the save takes away the file it created, as the
// answer N would, and the next run is not locked out.
TEST(Terminal, InterruptedFirstRunRemovesTheFileItCreated) {
  struct Case {
    const char* what;
    int signal_number;  // else the terminal goes away
    bool hangup_ignored;
  } cases[] = {{"SIGTERM", SIGTERM, false},      {"SIGINT", SIGINT, false},
               {"SIGUSR1", SIGUSR1, false},      {"SIGSEGV", SIGSEGV, false},
               {"terminal closed", 0, false},    {"terminal gone, hangup ignored", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    RunOptions options;
    options.hangup_ignored = c.hangup_ignored;
    TerminalRun run(dir, options);
    ASSERT_TRUE(run.wait_shows(kCreateOffer));
    run.send("y");
    ASSERT_TRUE(run.wait_shows(kColorSetup));
    ASSERT_TRUE(file_exists(dir.file("VARKE.CFG")));
    if (c.signal_number) {
      kill(run.pid(), c.signal_number);
    } else {
      run.hang_up();
    }
    ASSERT_GE(run.finish(), 0);
    EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));
  }
}

// Only the file this run made, and only while nothing was saved in it: an
// existing file, or one put in its place meanwhile, stays.
TEST(Terminal, InterruptedRunKeepsEveryFileItDidNotCreate) {
  const std::string theirs = "someone else's";
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "created, then replaced" : "existing");
    TempDir dir;
    std::string cfg = dir.file("VARKE.CFG");
    if (!replaced) testing_support::write_file(cfg, default_record());
    TerminalRun run(dir);
    if (replaced) {
      ASSERT_TRUE(run.wait_shows(kCreateOffer));
      run.send("y");
    }
    ASSERT_TRUE(run.wait_shows(kColorSetup));
    if (replaced) {
      ASSERT_EQ(unlink(cfg.c_str()), 0);
      testing_support::write_file(cfg, "");
    }
    kill(run.pid(), SIGTERM);
    ASSERT_GE(run.finish(), 0);
    EXPECT_TRUE(file_exists(cfg));
    EXPECT_EQ(read_file(cfg), replaced ? "" : default_record());
  }
}

// With standard input and output closed, neither the terminal nor VARKE.CFG
// takes their place: the messages go nowhere and the record is kept whole.
TEST(Terminal, ClosedStandardStreamsNeverReachTheFile) {
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    TempDir dir;
    std::string cfg = dir.file("VARKE.CFG");
    std::string record = default_record();
    record[6] = 0x71;
    testing_support::write_file(cfg, record + "tail");
    RunOptions options;
    options.standard_streams_closed = true;
    TerminalRun run(dir, options);
    ASSERT_TRUE(run.wait_shows(kColorSetup)) << run.output;
    run.send("\x1b");
    ASSERT_TRUE(run.wait_for([&] { return !run.screen.shows(kColorSetup); }));  // the save question's cleared screen
    run.send(answer);
    EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
    EXPECT_EQ(read_file(cfg), record + "tail");
    EXPECT_TRUE(run.restored());
  }
}

// The keyboard modes that the bytes sent so far leave the terminal in: the
// kitty protocol's pushed flags, xterm's saved and set Meta-sends-Escape, the
// application keypad.
struct KeyModes {
  int kitty_pushed = 0;
  int meta_saved = 0;
  bool meta_escape = false;
  bool keypad = false;

  bool as_found() const { return kitty_pushed == 0 && meta_saved == 0 && !meta_escape && !keypad; }
  bool kitty_set() const { return kitty_pushed == 1 && meta_saved == 0 && !meta_escape && !keypad; }
  bool legacy_set() const { return kitty_pushed == 0 && meta_saved == 1 && meta_escape && keypad; }
  bool set(bool kitty) const { return kitty ? kitty_set() : legacy_set(); }
};

KeyModes key_modes(const std::string& output) {
  KeyModes modes;
  for (size_t at = 0; at < output.size(); ++at) {
    auto is = [&](const char* bytes) { return output.compare(at, strlen(bytes), bytes) == 0; };
    if (is("\x1b[>11u")) ++modes.kitty_pushed;
    if (is("\x1b[<u")) --modes.kitty_pushed;
    if (is("\x1b[?1036s")) ++modes.meta_saved;
    if (is("\x1b[?1036h")) modes.meta_escape = true;
    if (is("\x1b[?1036r")) {
      --modes.meta_saved;
      modes.meta_escape = false;  // as saved: the fake terminal started without it
    }
    if (is("\x1b=")) modes.keypad = true;
    if (is("\x1b>")) modes.keypad = false;
  }
  return modes;
}

// Keys as each kind of terminal sends them.
struct Keyboard {
  const char* answer;
  const char* y;
  const char* n;
  const char* esc;
  const char* enter;
  bool kitty;
};
const Keyboard kKitty = {kKittyAnswer, "\x1b[121u\x1b[121;1:3u", "\x1b[110u\x1b[110;1:3u", "\x1b[27u", "\x1b[13u",
                         true};
const Keyboard kXterm = {kXtermAnswer, "y", "n", "\x1b", "\r", false};

// Through `keyboard`: Y to the create offer (or typed before the terminal
// answered the key query), Enter, `hotkey` for ACTIVATE, Esc and Y. The
// record saved has the hotkey's `code` and `name`, the terminal's modes were
// set for the run and are given back, and the query cost no wait for a
// terminal that answers nothing.
void expect_hotkey_saved(const Keyboard& keyboard, bool y_during_the_query, const std::string& hotkey,
                         const std::string& code, const std::string& name) {
  TempDir dir;
  RunOptions options;
  options.answer = y_during_the_query ? keyboard.y + std::string(keyboard.answer) : keyboard.answer;
  const long start = monotonic_ms();
  TerminalRun run(dir, options);
  if (!y_during_the_query) {
    ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
    run.send(keyboard.y);
  }
  ASSERT_TRUE(run.wait_shows(kColorSetup)) << run.output;
  EXPECT_LT(monotonic_ms() - start, 400);
  EXPECT_TRUE(key_modes(run.output).set(keyboard.kitty));
  run.send(keyboard.enter);
  ASSERT_TRUE(run.wait_shows("*** HOTKEY SETUP ***"));
  run.send(hotkey);
  ASSERT_TRUE(run.wait_shows("*** TERMINATE HotKey Sequence ***"));
  run.send(keyboard.esc);  // with the kitty protocol at once: it leaves nothing to wait for
  ASSERT_TRUE(run.wait_shows(kSaveQuestion));
  run.send(keyboard.y);
  EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
  const std::string record = read_file(dir.file("VARKE.CFG"));
  ASSERT_EQ(record.size(), 55u);
  EXPECT_EQ(record.substr(9, 2), code);
  EXPECT_EQ(record.substr(13, name.size()), name);
  EXPECT_TRUE(key_modes(run.output).as_found());
  EXPECT_TRUE(run.restored());
}

// A terminal with the kitty protocol gets it, and right Shift arrives as
// right Shift: the hotkey saved is exactly the PC's.
TEST(TerminalKeyModes, KittyProtocolWhereTheTerminalHasIt) {
  // Right Shift, left Alt and H pressed, then released.
  expect_hotkey_saved(kKitty, false, "\x1b[57447u\x1b[57443;2u\x1b[104;4u\x1b[104;4:3u\x1b[57443;4:3u\x1b[57447;2:3u",
                      std::string("\x23\x09", 2), "SHIFT-ALT-H");  // right Shift, Alt, H
}

// Elsewhere: Meta sends Escape and the keypad its own keys for the run. The
// key typed before the terminal answered is not lost, and xterm's answer,
// longer than any key, still ends the query at once.
TEST(TerminalKeyModes, LegacyModesAndKeysTypedDuringTheQuery) {
  expect_hotkey_saved(kXterm, true, "\x1bOk", std::string("\x4e\x00", 2), "KEYPAD +");  // the keypad's +
}

// A terminal that answers nothing costs a short wait; an answer that comes
// late is not taken for keys.
TEST(TerminalKeyModes, SilentTerminalAndLateAnswers) {
  TempDir dir;
  RunOptions options;
  options.answer = "";
  TerminalRun run(dir, options);
  ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
  EXPECT_TRUE(key_modes(run.output).legacy_set());
  run.send(kKittyAnswer);
  run.send("n");
  EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
  EXPECT_TRUE(run.screen.shows("VARKECFG Aborted!!"));
  EXPECT_TRUE(key_modes(run.output).as_found());
}

// Every way out gives the terminal back with exactly the modes it had: both
// exit statuses and every signal, with the kitty protocol and without.
TEST(TerminalKeyModes, EveryWayOutRestoresTheModes) {
  for (const Keyboard* keyboard : {&kKitty, &kXterm}) {
    for (int way : {0, 3, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT}) {
      SCOPED_TRACE(std::string(keyboard->kitty ? "kitty " : "xterm ") + std::to_string(way));
      TempDir dir;
      RunOptions options;
      options.answer = keyboard->answer;
      TerminalRun run(dir, options);
      ASSERT_TRUE(run.wait_shows(kCreateOffer));
      EXPECT_TRUE(key_modes(run.output).set(keyboard->kitty));
      int status = -1;
      if (way == 3) {
        run.send(keyboard->n);
        status = run.finish();
        EXPECT_TRUE(exited_with(status, 3)) << status;
      } else if (way == 0) {
        run.send(keyboard->y);
        ASSERT_TRUE(run.wait_shows(kColorSetup));
        run.send(keyboard->esc);
        ASSERT_TRUE(run.wait_shows(kSaveQuestion));
        run.send(keyboard->n);
        status = run.finish();
        EXPECT_TRUE(exited_with(status, 0)) << status;
      } else {
        kill(run.pid(), way);
        status = run.finish();
        EXPECT_TRUE(status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == way) << status;
      }
      EXPECT_TRUE(key_modes(run.output).as_found());
      EXPECT_TRUE(run.restored());
    }
  }
}

// Stopped from outside, the terminal is given back as found; continued, the
// modes are set again, the whole screen is drawn again over what the shell
// showed meanwhile, and the run goes on.
TEST(TerminalKeyModes, StopGivesTheModesBackAndContinueTakesThemAgain) {
  for (const Keyboard* keyboard : {&kKitty, &kXterm}) {
    SCOPED_TRACE(keyboard->kitty ? "kitty" : "xterm");
    TempDir dir;
    RunOptions options;
    options.answer = keyboard->answer;
    options.as_job = true;
    TerminalRun run(dir, options);
    ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
    std::vector<std::string> shown;
    for (int row = 0; row < 25; ++row) shown.push_back(run.screen.row_text(row));
    kill(run.pid(), SIGTSTP);
    ASSERT_TRUE(run.wait_for([&] { return run.stopped(); }));
    ASSERT_TRUE(run.wait_for([&] { return key_modes(run.output).as_found(); })) << run.output;
    EXPECT_TRUE(run.restored());
    run.screen.feed("\x1b[0m\x1b[H\x1b[2J$ ");  // the shell's screen while stopped
    kill(run.pid(), SIGCONT);
    ASSERT_TRUE(run.wait_for([&] { return key_modes(run.output).set(keyboard->kitty); }));
    ASSERT_TRUE(run.wait_for([&] { return !run.restored(); }));
    EXPECT_TRUE(run.wait_for([&] {
      for (int row = 0; row < 25; ++row) {
        if (run.screen.row_text(row) != shown[static_cast<size_t>(row)]) return false;
      }
      return true;
    })) << run.screen.row_text(0);
    run.send(keyboard->n);
    EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
    EXPECT_TRUE(key_modes(run.output).as_found());
    EXPECT_TRUE(run.restored());
  }
}

// With the hangup ignored, the vanished terminal shows as the end of its
// input, and the run ends instead of waiting for keys that cannot come.
TEST(Terminal, VanishedTerminalEndsTheRun) {
  TempDir dir;
  RunOptions options;
  options.hangup_ignored = true;
  TerminalRun run(dir, options);
  ASSERT_TRUE(run.wait_shows(kCreateOffer));
  run.hang_up();
  EXPECT_TRUE(exited_with(run.finish(), 1));
  EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));
}

// Too small a window at the start: the notice, and a wait for the window to
// grow; then the run begins as usual. Keys typed meanwhile are no answers,
// and Esc leaves with status 1, nothing created.
TEST(Terminal, TooSmallAWindowAtTheStartWaitsForALargerOne) {
  const std::pair<int, int> sizes[] = {{79, 25}, {80, 24}};
  for (const auto& size : sizes) {
    for (bool grows : {true, false}) {
      SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second) + (grows ? ", grows" : ", Esc"));
      TempDir dir;
      RunOptions options;
      options.columns = size.first;
      options.rows = size.second;
      TerminalRun run(dir, options);
      ASSERT_TRUE(run.wait_shows("VARKECFG needs a window of at least 80 x 25")) << run.output;
      ASSERT_TRUE(run.wait_shows("Press Esc to leave"));
      EXPECT_FALSE(run.restored());  // raw, so that Esc arrives alone
      run.send("y\r\x1b[B\x1bOP");  // Y, Enter, Down, F1: none of them leaves or answers
      run.settle(300);
      EXPECT_FALSE(run.screen.shows("Varnholt-Kesterly"));
      if (grows) {
        run.resize(80, 25);
        ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
        EXPECT_TRUE(run.screen.shows("Varnholt-Kesterly Release 1.0"));
        EXPECT_FALSE(run.screen.shows("Press Esc to leave"));
        EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));  // the Y before was no answer
        run.send("n");
        EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
      } else {
        run.send("\x1b");
        EXPECT_TRUE(exited_with(run.finish(), 1)) << run.output;
        EXPECT_FALSE(run.screen.shows("Varnholt-Kesterly"));
      }
      EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));
      EXPECT_TRUE(run.restored());
      EXPECT_TRUE(key_modes(run.output).as_found());
    }
  }
}

// A job in the background touches nothing: no byte, no mode, no key read,
// and it is not stopped for the terminal. So when continued there after a
// stop, when started there, and when the shell takes the terminal while it
// runs (its modes then stay as they were). Put in the foreground and
// continued, it takes the terminal and draws it whole.
TEST(TerminalJobs, InTheBackgroundNothingIsTouched) {
  enum Way { kStoppedThenBg, kStartedWithAmpersand, kTakenWhileRunning };
  for (Way way : {kStoppedThenBg, kStartedWithAmpersand, kTakenWhileRunning}) {
    SCOPED_TRACE(way == kStoppedThenBg ? "stopped, then bg" : way == kStartedWithAmpersand ? "started with &"
                                                                                            : "taken while running");
    TempDir dir;
    RunOptions options;
    options.as_job = true;
    options.in_background = way == kStartedWithAmpersand;
    TerminalRun run(dir, options);
    if (way != kStartedWithAmpersand) {
      ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
    }
    if (way == kStoppedThenBg) {
      kill(run.pid(), SIGTSTP);
      ASSERT_TRUE(run.wait_for([&] { return run.stopped() && key_modes(run.output).as_found(); }));
    }
    const bool modes_given_back = way != kTakenWhileRunning;
    EXPECT_EQ(run.restored(), modes_given_back);
    run.to_background();
    ASSERT_TRUE(run.wait_for([&] { return run.foreground_group() != run.pid(); }));
    if (way == kStoppedThenBg) kill(run.pid(), SIGCONT);  // bg
    ASSERT_TRUE(run.wait_for([&] { return !run.stopped(); }));
    const size_t seen = run.output.size();
    const int clears = run.screen.clears();
    run.send("y");  // for the shell, not for the job
    run.settle(700);
    // Only the terminal's own echo, in the shell's modes.
    EXPECT_EQ(run.output.substr(seen), modes_given_back ? "y" : "");
    EXPECT_EQ(run.restored(), modes_given_back);
    EXPECT_FALSE(run.stopped());  // neither for input nor for output
    run.shell_takes_the_input();
    run.to_foreground();
    ASSERT_TRUE(run.wait_for([&] { return run.foreground_group() == run.pid(); }));
    kill(run.pid(), SIGCONT);  // fg
    ASSERT_TRUE(run.wait_for([&] { return !run.restored() && key_modes(run.output).legacy_set(); }));
    ASSERT_TRUE(run.wait_for([&] { return run.screen.clears() > clears && run.screen.shows(kCreateOffer); }))
        << run.output.substr(seen);
    EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));  // the Y was not read meanwhile
    run.send("y");
    ASSERT_TRUE(run.wait_shows(kColorSetup));
    run.send("\x1b");
    ASSERT_TRUE(run.wait_shows(kSaveQuestion));
    run.send("n");
    EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
    EXPECT_TRUE(run.restored());
    EXPECT_TRUE(key_modes(run.output).as_found());
  }
}

// Killed while the shell has taken the terminal from it and set modes of its
// own (as a line editor does): not a byte is written there, and the modes
// stay the shell's.
TEST(TerminalJobs, KilledInTheBackgroundLeavesTheShellsTerminalAlone) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    RunOptions options;
    options.as_job = true;
    TerminalRun run(dir, options);
    ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
    run.to_background();
    ASSERT_TRUE(run.wait_for([&] { return run.foreground_group() != run.pid(); }));
    struct termios shell = run.settings();
    shell.c_lflag = (shell.c_lflag & ~static_cast<tcflag_t>(ICANON | ECHO)) | ISIG;
    shell.c_iflag |= ICRNL;
    run.shell_sets(shell);
    run.settle(200);
    const size_t seen = run.output.size();
    kill(run.pid(), signal_number);
    const int status = run.finish();
    EXPECT_TRUE(status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(run.output.substr(seen), "");
    const struct termios now = run.settings();
    EXPECT_EQ(now.c_lflag, shell.c_lflag);
    EXPECT_EQ(now.c_iflag, shell.c_iflag);
  }
}

// Stopped while the terminal has not answered the key query yet, and
// continued in the background: the key modes are not set on the shell's
// terminal, so a kill there leaves it as it is. Put in the foreground, the
// run sets them as it takes the terminal again.
TEST(TerminalJobs, StoppedDuringTheKeyQueryTheKeyModesWaitForTheForeground) {
  for (bool killed_in_background : {true, false}) {
    SCOPED_TRACE(killed_in_background ? "killed in the background" : "then in the foreground");
    TempDir dir;
    RunOptions options;
    options.as_job = true;
    options.answer = "";  // a terminal that answers too late, if at all
    TerminalRun run(dir, options);
    ASSERT_TRUE(run.wait_for([&] { return run.output.find("\x1b[?u\x1b[c") != std::string::npos; }));
    kill(run.pid(), SIGTSTP);
    ASSERT_TRUE(run.wait_for([&] { return run.stopped(); }));
    run.to_background();
    ASSERT_TRUE(run.wait_for([&] { return run.foreground_group() != run.pid(); }));
    kill(run.pid(), SIGCONT);  // bg
    ASSERT_TRUE(run.wait_for([&] { return !run.stopped(); }));
    run.settle(800);  // past the time the query waits for an answer
    EXPECT_TRUE(key_modes(run.output).as_found()) << run.output;
    EXPECT_TRUE(run.restored());
    if (killed_in_background) {
      kill(run.pid(), SIGTERM);
      const int status = run.finish();
      EXPECT_TRUE(status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      run.to_foreground();
      ASSERT_TRUE(run.wait_for([&] { return run.foreground_group() == run.pid(); }));
      kill(run.pid(), SIGCONT);  // fg
      ASSERT_TRUE(run.wait_for([&] { return key_modes(run.output).legacy_set() && run.screen.shows(kCreateOffer); }))
          << run.output;
      EXPECT_FALSE(run.restored());
      run.send("n");
      EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
    }
    EXPECT_TRUE(key_modes(run.output).as_found());
    EXPECT_TRUE(run.restored());
  }
}

// Stopped in the middle of a frame that a stalled terminal does not take, and
// continued in the background: the rest of that frame is not for the shell's
// terminal. It waits for the foreground, and there draws whole. Twice, since
// the handler of the stop is set anew after each.
TEST(TerminalJobs, AFrameCutShortByAStopIsNotFinishedInTheBackground) {
  TempDir dir;
  RunOptions options;
  options.as_job = true;
  TerminalRun run(dir, options);
  ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
  if (run.system_call().empty()) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    for (int resizes = 0; !run.blocked_writing() && resizes < 2000; ++resizes) {
      run.resize(resizes % 2 ? 100 : 90, 30);
      poll(nullptr, 0, 5);
    }
    ASSERT_TRUE(run.blocked_writing()) << "the terminal's buffer never filled";
    kill(run.pid(), SIGTSTP);
    ASSERT_TRUE(run.wait_for([&] { return run.stopped(); }));
    EXPECT_TRUE(run.restored());
    run.settle(300);  // all that it wrote before it stopped
    const size_t stopped_at = run.output.size();
    run.to_background();
    ASSERT_TRUE(run.wait_for([&] { return run.foreground_group() != run.pid(); }));
    kill(run.pid(), SIGCONT);  // bg
    ASSERT_TRUE(run.wait_for([&] { return !run.stopped(); }));
    run.settle(700);
    EXPECT_EQ(run.output.substr(stopped_at), "");
    EXPECT_TRUE(run.restored());
    const int clears = run.screen.clears();
    run.resize(80, 25);
    run.to_foreground();
    ASSERT_TRUE(run.wait_for([&] { return run.foreground_group() == run.pid(); }));
    kill(run.pid(), SIGCONT);  // fg
    ASSERT_TRUE(run.wait_for([&] { return run.screen.clears() > clears && run.screen.shows(kCreateOffer); }))
        << run.output.substr(stopped_at);
  }
  run.send("n");
  EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
  EXPECT_TRUE(run.restored());
}

struct Outcome {
  int status;
  std::string out;
  std::string errors;
};

std::string read_all(int fd) {
  std::string bytes;
  char chunk[512];
  for (ssize_t length; (length = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(length));
  close(fd);
  return bytes;
}

// varkecfg in a session of its own, without a controlling terminal; in the
// directory open as `inside` instead of `dir` when that is given.
Outcome run_without_terminal(const TempDir& dir, const std::vector<std::string>& arguments = {}, int inside = -1) {
  int out_pipe[2];
  int error_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(error_pipe) != 0) throw std::runtime_error("pipe failed");
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out_pipe[1], 1);
    dup2(error_pipe[1], 2);
    close(out_pipe[0]);
    close(error_pipe[0]);
    if (inside >= 0 && fchdir(inside) != 0) _exit(121);
    exec_varkecfg(inside >= 0 ? "." : dir.path(), arguments);
  }
  close(out_pipe[1]);
  close(error_pipe[1]);
  Outcome outcome;
  outcome.out = read_all(out_pipe[0]);
  outcome.errors = read_all(error_pipe[0]);
  waitpid(child, &outcome.status, 0);
  return outcome;
}

TEST(Terminal, NoControllingTerminalIsRefused) {
  TempDir dir;
  Outcome outcome = run_without_terminal(dir);
  EXPECT_TRUE(exited_with(outcome.status, 1)) << outcome.status;
  EXPECT_NE(outcome.errors.find("varkecfg: needs a terminal"), std::string::npos) << outcome.errors;
  EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));
}

// --help and --version, each alone, print to standard output and start
// nothing, terminal or no terminal; VARKE.CFG is not looked at. Every other
// argument is ignored: the run starts, and without a terminal it is refused.
TEST(Terminal, HelpAndVersionStartNothing) {
  for (bool with_file : {false, true}) {
    SCOPED_TRACE(with_file ? "VARKE.CFG there" : "no VARKE.CFG");
    TempDir dir;
    std::string cfg = dir.file("VARKE.CFG");
    if (with_file) testing_support::write_file(cfg, "short");
    Outcome help = run_without_terminal(dir, {"--help"});
    EXPECT_TRUE(exited_with(help.status, 0)) << help.status;
    EXPECT_EQ(help.errors, "");
    for (const std::string& part : {std::string("Usage: varkecfg"), "VARKE.CFG in the current directory (" + dir.path() + ")",
                                    std::string("  Esc "), std::string("  Tab "), std::string("Exit status:"),
                                    std::string("  3  "), std::string("man varkecfg")}) {
      EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    }
    Outcome version = run_without_terminal(dir, {"--version"});
    EXPECT_TRUE(exited_with(version.status, 0)) << version.status;
    EXPECT_EQ(version.out, "varkecfg (Varnholt-Kesterly) 1.0\n");
    EXPECT_EQ(version.errors, "");
    EXPECT_EQ(file_exists(cfg), with_file);
    if (with_file) {
      EXPECT_EQ(read_file(cfg), "short");
    }
  }
  const std::vector<std::string> ignored[] = {{"-h"}, {"--HELP"}, {"--help=all"}, {"--vers"}, {"--help", "x"},
                                              {"--version", "--help"}, {"VARKE.CFG"}};
  for (const std::vector<std::string>& arguments : ignored) {
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
    TempDir dir;
    Outcome outcome = run_without_terminal(dir, arguments);
    EXPECT_TRUE(exited_with(outcome.status, 1)) << outcome.status;
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.errors.find("varkecfg: needs a terminal"), std::string::npos) << outcome.errors;
  }
  // On a terminal too, --help draws nothing and takes no mode.
  TempDir dir;
  {
    RunOptions options;
    options.arguments = {"--help"};
    TerminalRun run(dir, options);
    EXPECT_TRUE(exited_with(run.finish(), 0));
    EXPECT_NE(run.output.find("Usage: varkecfg"), std::string::npos);
    EXPECT_EQ(run.output.find("\x1b"), std::string::npos) << run.output;
    EXPECT_TRUE(run.restored());
  }
  EXPECT_FALSE(file_exists(dir.file("VARKE.CFG")));
}

// In a directory whose name is longer than 4096 bytes, --help still names it whole.
TEST(Terminal, HelpNamesADirectoryOfAnyLength) {
  TempDir dir;
  const std::string step(200, 'd');
  std::string path = dir.path();
  std::vector<int> levels = {open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  while (path.size() <= 4096 + step.size()) {
    ASSERT_EQ(mkdirat(levels.back(), step.c_str(), 0755), 0);
    levels.push_back(openat(levels.back(), step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(levels.back(), 0);
    path += "/" + step;
  }
  Outcome help = run_without_terminal(dir, {"--help"}, levels.back());
  EXPECT_TRUE(exited_with(help.status, 0)) << help.status;
  EXPECT_NE(help.out.find("VARKE.CFG in the current directory (" + path + ") and in the\n"), std::string::npos)
      << help.out.substr(0, 400);
  for (size_t level = levels.size() - 1; level > 0; --level) {
    close(levels[level]);
    unlinkat(levels[level - 1], step.c_str(), AT_REMOVEDIR);
  }
  close(levels[0]);
}

// Without colour (NO_COLOR set, or a terminal type with fewer than 8 colours
// by terminfo), the PC has the monochrome adapter: the terminal shows its
// video memory at B000h as an MDA monitor does, and no colour is sent.
TEST(Terminal, WithoutColourThePcHasTheMonochromeAdapter) {
  // The same screen on the scripted PC with the monochrome adapter.
  TempDir scripted_dir;
  host::ScriptedPc pc;
  pc.machine().video_mode = 7;
  pc.keys({{0x15, 'y', 0}});
  ASSERT_EQ(testing_support::run_varkecfg(pc, scripted_dir), host::ScriptedPc::kWaitingForKey);
  uint16_t mda[host::kScreenCells];
  for (int i = 0; i < host::kScreenCells; ++i) {
    uint32_t at = 0xB0000 + static_cast<uint32_t>(i) * 2;
    mda[i] = static_cast<uint16_t>(host::read_linear(pc.machine(), at) | host::read_linear(pc.machine(), at + 1) << 8);
  }
  ASSERT_EQ(mda[0], 0xC056);  // the Title sample, blinking: its "V" on a normal background
  const struct {
    const char* term;
    const char* no_color;
    bool monochrome;
  } cases[] = {
      {"xterm", "1", true},         {"xterm-256color", "no", true}, {"vt100", nullptr, true},
      {"dumb", nullptr, true},      {"xterm", "", false},           {"xterm-256color", nullptr, false},
      {"no-such-terminal", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term + (c.no_color ? std::string(" NO_COLOR=") + c.no_color : ""));
    TempDir dir;
    RunOptions options;
    options.term = c.term;
    options.no_color = c.no_color;
    TerminalRun run(dir, options);
    ASSERT_TRUE(run.wait_shows(kCreateOffer));
    run.send("y");
    ASSERT_TRUE(run.wait_shows(kColorSetup));
    if (c.monochrome) {
      // Until the screen has come whole; the terminal blinks the Title itself.
      run.wait_for([&] { return run.screen.shows("Border Attribute         Command Normal Attribute"); });
      testing_support::expect_shows_mda(run.screen, mda);
      EXPECT_EQ(testing_support::sgr_beyond_renditions(run.output), "");
    } else {
      EXPECT_NE(testing_support::sgr_beyond_renditions(run.output), "");
    }
    run.send("\x1b");
    ASSERT_TRUE(run.wait_shows(kSaveQuestion));
    run.send("y");
    EXPECT_TRUE(exited_with(run.finish(), 0));
    EXPECT_EQ(read_file(dir.file("VARKE.CFG")), default_record());
  }
}

// With standard output in a file, the messages go there and the screen is
// still drawn on the terminal.
TEST(Terminal, RedirectedMessagesGoToTheirFile) {
  TempDir dir;
  TempDir elsewhere;
  std::string messages = elsewhere.file("messages.txt");
  RunOptions options;
  options.stdout_path = messages;
  TerminalRun run(dir, options);
  auto file_has = [&](const std::string& text) {
    return run.wait_for([&] { return read_file(messages).find(text) != std::string::npos; });
  };
  ASSERT_TRUE(file_has(kCreateOffer));
  run.send("y");
  ASSERT_TRUE(run.wait_shows(kColorSetup));
  run.send("\x1b");
  ASSERT_TRUE(file_has(kSaveQuestion));
  run.send("y");
  EXPECT_TRUE(exited_with(run.finish(), 0));
  std::string written = read_file(messages);
  EXPECT_EQ(written.substr(written.size() - 23), "VARKECFG Run Complete\r\n");
  EXPECT_FALSE(run.screen.shows("VARKECFG Run Complete"));
  EXPECT_EQ(read_file(dir.file("VARKE.CFG")), default_record());
  EXPECT_TRUE(run.restored());
}

// A terminal type whose entry lacks moves gets none of them, and the same
// picture; one that has them keeps them.
TEST(TerminalTypes, OnlyTheMovesTheEntryOffers) {
  host::TerminfoEntry vt100;
  if (!host::terminfo_entry("vt100", vt100)) GTEST_SKIP() << "no terminfo entry for vt100 (package ncurses-base)";
  ASSERT_FALSE(vt100.column_address || vt100.cursor_invisible);
  // Through both setups and the save, with moves of every length.
  const std::vector<std::string> keys = {"y", "\x1b[B", "\x1b[C", "\x1b[C", "\x1b[B", "\x1b[D", "\r",
                                         "\x1bx", "\t", "\x1b[15~", "\r", "\x1b"};
  struct Seen {
    std::vector<std::string> screens;
    std::string output;
  };
  auto run_on = [&](const char* term) {
    TempDir dir;
    RunOptions options;
    options.term = term;
    options.no_color = "1";  // a VT100 has none: the same adapter for both
    TerminalRun run(dir, options);
    Seen seen;
    EXPECT_TRUE(run.wait_shows(kCreateOffer)) << term;
    for (const std::string& key : keys) {
      run.send(key);
      run.settle(150);
      std::string screen;
      for (int row = 0; row < 25; ++row) screen += run.screen.row_text(row) + "\n";
      seen.screens.push_back(screen + std::to_string(run.screen.cursor_row()) + "," +
                             std::to_string(run.screen.cursor_column()));
    }
    EXPECT_TRUE(run.wait_shows(kSaveQuestion)) << term;
    run.send("y");
    EXPECT_TRUE(exited_with(run.finish(), 0)) << term;
    EXPECT_TRUE(run.restored()) << term;
    seen.output = run.output;
    return seen;
  };
  const Seen on_vt100 = run_on("vt100");
  const Seen on_xterm = run_on("xterm-256color");
  EXPECT_EQ(testing_support::sequences_beyond_a_vt100(on_vt100.output), "");
  EXPECT_NE(testing_support::sequences_beyond_a_vt100(on_xterm.output), "");
  ASSERT_EQ(on_vt100.screens.size(), on_xterm.screens.size());
  for (size_t i = 0; i < on_vt100.screens.size(); ++i) {
    EXPECT_EQ(on_vt100.screens[i], on_xterm.screens[i]) << "after key " << i;
  }
}

// A FIFO where the terminal type's entry would be is no entry: the run
// starts without waiting on it, and ends as always.
TEST(TerminalTypes, AFifoForAnEntryHoldsNothingUp) {
  TempDir dir;
  const std::string terminfo = dir.file("ti");
  ASSERT_EQ(mkdir(terminfo.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((terminfo + "/x").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((terminfo + "/x/xfifo").c_str(), 0644), 0);
  const testing_support::ScopedVariable entries("TERMINFO", terminfo.c_str());
  RunOptions options;
  options.term = "xfifo";
  TerminalRun run(dir, options);
  ASSERT_TRUE(run.wait_shows(kCreateOffer)) << run.output;
  run.send("n");
  EXPECT_TRUE(exited_with(run.finish(), 3)) << run.output;
  EXPECT_TRUE(run.restored());
}

}  // namespace
