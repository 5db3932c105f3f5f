// The terminal front end's bytes over one fixed run on a pseudo-terminal,
// event by event: what it sends, a lower bound for the same change of the
// screen, and what ncurses sends to bring its screen through the same
// pictures; then the CPU time per keystroke and the wakeups per second while
// a sample blinks. Usage: terminal_bench path/to/varkecfg
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "tests/terminal_model.h"

namespace {

using testing_support::TerminalModel;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kCells = kRows * kColumns;
constexpr long kBlinkMs = 267;

long now_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// What one cell shows: a blank shows no foreground.
struct Look {
  std::string glyph;
  int foreground;
  int background;
  bool blank() const { return glyph == " "; }
  bool operator==(const Look& other) const {
    return glyph == other.glyph && background == other.background && (blank() || foreground == other.foreground);
  }
  bool operator!=(const Look& other) const { return !(*this == other); }
};

struct Screen {
  Look cells[kCells];
  int cursor_row;
  int cursor_column;
  int foreground;  // the colours selected
  int background;
};

Screen capture(const TerminalModel& model) {
  Screen screen;
  for (int i = 0; i < kCells; ++i) {
    const TerminalModel::Cell& cell = model.cell(i / kColumns, i % kColumns);
    screen.cells[i] = {cell.glyph, cell.foreground, cell.background};
  }
  screen.cursor_row = model.cursor_row();
  screen.cursor_column = model.cursor_column();
  screen.foreground = model.foreground();
  screen.background = model.background();
  return screen;
}

// A lower bound for the bytes that bring a terminal from `before` to
// `after`, over what a renderer may send (glyphs, cursor motions, erases in
// the current background, REP, SGR): every changed cell is written or erased;
// every piece after the first needs a motion of at least one byte, unless it
// goes on where the last ended (also by wrapping at the end of a row); an
// erase takes at least three bytes and leaves the cursor where it began; a
// run of one glyph may be a glyph and a REP of at least four; every colour
// pair that changed cells need, and every background that changed blanks
// need, takes an SGR of at least five bytes unless selected already.
class LowerBound {
 public:
  LowerBound(const Screen& before, const Screen& after) : before_(before), after_(after) {}

  long compute() {
    // Row by row; the state between rows is the least cost so far with the
    // last piece ending at the end of a row (from where the next glyph
    // wraps), and ending elsewhere.
    std::vector<State> prefix(kRows + 1);
    prefix[0] = {kNever, 0};
    for (int row = 0; row < kRows; ++row) prefix[row + 1] = step(prefix[row], row, -1, kCells);
    long best = std::min(prefix[kRows].at_end, prefix[kRows].elsewhere) + colour_cost(-1, kCells);
    // Or an erase of everything from one position on, in one background.
    for (int background = 0; background < 8; ++background) {
      std::vector<State> suffix(kRows + 1);  // rows from here on, all erased, by the state coming in
      suffix[kRows] = {0, 0};
      for (int row = kRows - 1; row >= 0; --row) {
        suffix[row] = back_step(suffix[row + 1], row, background);
      }
      for (int from = 0; from < kCells; ++from) {
        if (from % kColumns != 0 && !changed(from, -1, kCells)) continue;
        int row = from / kColumns;
        State state = step(prefix[row], row, background, from);
        long cost = 3 + colour_cost(background, from) +
                    std::min(state.at_end + suffix[row + 1].at_end, state.elsewhere + suffix[row + 1].elsewhere);
        best = std::min(best, cost);
      }
    }
    return best;
  }

 private:
  static constexpr long kNever = 1L << 40;
  struct State {
    long at_end;
    long elsewhere;
  };

  Look shown(int i, int erased_in, int erased_from) const {
    if (erased_in >= 0 && i >= erased_from) return {" ", 0, 40 + erased_in};
    return before_.cells[i];
  }
  bool changed(int i, int erased_in, int erased_from) const {
    return shown(i, erased_in, erased_from) != after_.cells[i];
  }
  bool row_changed(int row, int erased_in, int erased_from) const {
    for (int column = 0; column < kColumns; ++column) {
      if (changed(row * kColumns + column, erased_in, erased_from)) return true;
    }
    return false;
  }

  State step(State in, int row, int erased_in, int erased_from) const {
    long any = std::min(in.at_end, in.elsewhere);
    if (!row_changed(row, erased_in, erased_from)) return {kNever, any};
    State plain = row_cost(row, erased_in, erased_from, false);
    State wrapped = row_cost(row, erased_in, erased_from, true);
    return {std::min(any + plain.at_end, in.at_end + wrapped.at_end),
            std::min(any + plain.elsewhere, in.at_end + wrapped.elsewhere)};
  }

  // The cost of the rows from `row` on, all erased, by the state coming in.
  State back_step(State next, int row, int background) const {
    int from = row * kColumns;
    if (!row_changed(row, background, from)) return {next.elsewhere, next.elsewhere};
    State plain = row_cost(row, background, from, false);
    State wrapped = row_cost(row, background, from, true);
    long from_elsewhere = std::min(plain.at_end + next.at_end, plain.elsewhere + next.elsewhere);
    long from_end = std::min(wrapped.at_end + next.at_end, wrapped.elsewhere + next.elsewhere);
    return {std::min(from_end, from_elsewhere), from_elsewhere};
  }

  // One row, left to right: ready[c] is the least cost with every change
  // before column c dealt with and the next piece starting at c; moved[c]
  // the same with a motion still to come.
  State row_cost(int row, int erased_in, int erased_from, bool wrapped) const {
    int base = row * kColumns;
    int last_change = -1;
    int first_change = kColumns;
    for (int column = 0; column < kColumns; ++column) {
      if (!changed(base + column, erased_in, erased_from)) continue;
      if (first_change == kColumns) first_change = column;
      last_change = column;
    }
    std::vector<long> ready(kColumns + 1, kNever);
    std::vector<long> moved(kColumns + 1, kNever);
    for (int column = 0; column <= first_change && column < kColumns; ++column) {
      bool at_cursor = row == before_.cursor_row && column == before_.cursor_column;
      ready[column] = at_cursor || (wrapped && column == 0) ? 0 : 1;
    }
    for (int column = 0; column < kColumns; ++column) {
      long here = std::min(ready[column], moved[column] + 1);
      if (here >= kNever) continue;
      const Look& want = after_.cells[base + column];
      long glyph = static_cast<long>(want.glyph.size());
      ready[column + 1] = std::min(ready[column + 1], here + glyph);
      int end = column + 1;
      while (end < kColumns && after_.cells[base + end] == want) ++end;
      for (int stop = column + 2; stop <= end; ++stop) ready[stop] = std::min(ready[stop], here + glyph + 4);
      if (want.blank()) {
        for (int stop = column + 1; stop <= end; ++stop) moved[stop] = std::min(moved[stop], here + 3);
      }
      if (!changed(base + column, erased_in, erased_from)) {
        moved[column + 1] = std::min(moved[column + 1], std::min(moved[column], ready[column]));
      }
    }
    long elsewhere = kNever;
    for (int column = last_change + 1; column <= kColumns; ++column) {
      elsewhere = std::min(elsewhere, std::min(ready[column], moved[column]));
    }
    return {ready[kColumns], elsewhere};
  }

  long colour_cost(int erased_in, int erased_from) const {
    std::vector<std::pair<int, int>> pairs;
    std::vector<int> backgrounds;
    for (int i = 0; i < kCells; ++i) {
      if (!changed(i, erased_in, erased_from)) continue;
      const Look& want = after_.cells[i];
      if (want.blank()) {
        backgrounds.push_back(want.background);
      } else {
        pairs.push_back({want.foreground, want.background});
      }
    }
    if (erased_in >= 0) backgrounds.push_back(40 + erased_in);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::sort(backgrounds.begin(), backgrounds.end());
    backgrounds.erase(std::unique(backgrounds.begin(), backgrounds.end()), backgrounds.end());
    long cost = 0;
    for (const auto& pair : pairs) {
      if (pair != std::make_pair(before_.foreground, before_.background)) cost += 5;
    }
    for (int background : backgrounds) {
      bool had = background == before_.background;
      for (const auto& pair : pairs) had |= pair.second == background;
      if (!had) cost += 5;
    }
    return cost;
  }

  const Screen& before_;
  const Screen& after_;
};

// ncurses bringing its own screen through the same pictures.
class Ncurses {
 public:
  Ncurses() {
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    sink_ = tmpfile();
    FILE* input = fopen("/dev/null", "r");
    screen_ = newterm("xterm-256color", sink_, input);
    if (!screen_) {
      fputs("terminal_bench: ncurses knows no xterm-256color\n", stderr);
      exit(2);
    }
    start_color();
    use_default_colors();
    for (int foreground = 0; foreground < 16; ++foreground) {
      for (int background = 0; background < 9; ++background) {
        init_pair(static_cast<short>(pair(foreground, background)), static_cast<short>(foreground),
                  static_cast<short>(background == 8 ? -1 : background));
      }
    }
    fflush(sink_);
  }
  ~Ncurses() {
    endwin();
    delscreen(screen_);
  }

  long show(const Screen& screen) {
    for (int i = 0; i < kCells; ++i) {
      const Look& look = screen.cells[i];
      int foreground = look.blank() ? 7 : colour(look.foreground);
      int background = colour(look.background);
      if (background > 7) background = 8;
      wchar_t wide[4] = {};
      mbstowcs(wide, look.glyph.c_str(), 3);
      cchar_t cell;
      setcchar(&cell, wide, A_NORMAL, static_cast<short>(pair(foreground, background)), nullptr);
      mvwadd_wch(stdscr, i / kColumns, i % kColumns, &cell);
    }
    wmove(stdscr, screen.cursor_row, screen.cursor_column);
    long before = size();
    wrefresh(stdscr);
    return size() - before;
  }

 private:
  static int pair(int foreground, int background) { return 1 + foreground * 9 + background; }
  static int colour(int sgr) {
    if (sgr >= 30 && sgr <= 37) return sgr - 30;
    if (sgr >= 90 && sgr <= 97) return sgr - 90 + 8;
    if (sgr >= 40 && sgr <= 47) return sgr - 40;
    return sgr == 39 ? 7 : 8;
  }
  long size() {
    fflush(sink_);
    return lseek(fileno(sink_), 0, SEEK_END);
  }
  FILE* sink_;
  SCREEN* screen_;
};

struct Event {
  const char* name;
  std::string keys;
};

struct Tally {
  std::string name;
  long bytes = 0;
  long bound = 0;
  long ncurses = 0;
  int count = 0;
  bool above_ncurses = false;
};

class Bench {
 public:
  explicit Bench(const char* program) {
    char directory[] = "/tmp/varke-bench-XXXXXX";
    if (!mkdtemp(directory)) exit(2);
    directory_ = directory;
    struct winsize size = {};
    size.ws_col = kColumns;
    size.ws_row = kRows;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      if (slave_ > 2) close(slave_);
      if (chdir(directory) != 0) _exit(121);
      setenv("TERM", "xterm-256color", 1);
      execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Bench() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    std::string command = "rm -rf " + directory_;
    if (system(command.c_str()) != 0) fputs("terminal_bench: could not remove its directory\n", stderr);
  }

  // Reads until nothing more arrives for `quiet_ms`, at most until `until`.
  void drain(long quiet_ms, long until) {
    long last = now_ms();
    while (now_ms() < until && now_ms() - last < quiet_ms) {
      if (read_some(5)) last = now_ms();
    }
  }

  // Up to the start of the next phase in which blinking cells are shown (the
  // program's blink phase follows the same clock), counting the blink
  // toggles on the way apart.
  void wait_for_shown_phase() {
    long boundary = (now_ms() / kBlinkMs + 1) * kBlinkMs;
    for (;;) {
      before_ = capture(model_);
      size_t start = output_.size();
      drain(1000, boundary + 15);
      drain(10, boundary + 40);
      if (output_.size() > start) account(blink_, output_.substr(start));
      if (boundary / kBlinkMs % 2 == 0) return;
      boundary += kBlinkMs;
    }
  }

  void event(const Event& event) {
    if (!event.keys.empty()) wait_for_shown_phase();
    before_ = capture(model_);
    size_t start = output_.size();
    if (event.keys.empty()) {
      drain(300, now_ms() + 5000);  // the first frame, onto a blank terminal
    } else {
      long sent = now_ms();
      send(event.keys);
      drain(1000, (sent / kBlinkMs + 1) * kBlinkMs - 15);
    }
    Tally tally;
    tally.name = event.name;
    account(tally, output_.substr(start));
    events_.push_back(tally);
  }

  void report() {
    work_out();
    printf("%-34s %7s %7s %8s %7s\n", "event", "bytes", "bound", "ncurses", "x bound");
    Tally total;
    total.name = "total";
    for (const Tally& tally : events_) line(tally, total);
    blink_.name = "blink toggles (" + std::to_string(blink_.count) + ")";
    line(blink_, total);
    printf("%s\n", std::string(68, '-').c_str());
    line(total, total, false);
    int above = 0;
    for (const Tally& tally : events_) above += tally.above_ncurses;
    printf("events above ncurses: %d%s\n", above + (blink_.above_ncurses ? 1 : 0),
           blink_.above_ncurses ? " (among them a blink toggle)" : "");
  }

  // CPU time the program spent over `keys`, sent one after another.
  double cpu_ms_per_key(const std::vector<std::string>& keys) {
    long before = cpu_ns();
    for (const std::string& key : keys) {
      send(key);
      drain(15, now_ms() + 200);
    }
    return (cpu_ns() - before) / 1e6 / static_cast<double>(keys.size());
  }

  double wakeups_per_second(long ms) {
    drain(20, now_ms() + 300);
    long before = context_switches();
    long start = now_ms();
    drain(ms + 1, start + ms);
    return (context_switches() - before) * 1000.0 / static_cast<double>(now_ms() - start);
  }

  void send(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) exit(2);
  }

 private:
  bool read_some(int timeout_ms) {
    struct pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return false;
    char bytes[8192];
    ssize_t length = read(master_, bytes, sizeof bytes);
    if (length <= 0) return false;
    std::string chunk(bytes, static_cast<size_t>(length));
    output_ += chunk;
    model_.feed(chunk);
    return true;
  }

  // The screens before and after are kept; the bound and ncurses are worked
  // out after the run, so that the run keeps to the blink's time.
  void account(Tally& tally, const std::string& bytes) {
    Change change;
    change.tally = &tally == &blink_ ? -1 : static_cast<int>(events_.size());
    change.bytes = static_cast<long>(bytes.size() - std::count(bytes.begin(), bytes.end(), '\a'));
    change.before = before_;
    change.after = capture(model_);
    changes_.push_back(change);
  }

  void work_out() {
    for (const Change& change : changes_) {
      Tally& tally = change.tally < 0 ? blink_ : events_[static_cast<size_t>(change.tally)];
      long bound = LowerBound(change.before, change.after).compute();
      long ncurses = ncurses_.show(change.after);
      tally.bytes += change.bytes;
      tally.bound += bound;
      tally.ncurses += ncurses;
      tally.count += 1;
      if (change.bytes > ncurses) tally.above_ncurses = true;
      if (getenv("VARKE_BENCH_VERBOSE")) {
        fprintf(stderr, "%s: %ld bytes, bound %ld, ncurses %ld\n", tally.name.c_str(), change.bytes, bound, ncurses);
      }
    }
  }

  static void line(const Tally& tally, Tally& total, bool add = true) {
    printf("%-34s %7ld %7ld %8ld %7.2f%s\n", tally.name.c_str(), tally.bytes, tally.bound, tally.ncurses,
           tally.bound ? static_cast<double>(tally.bytes) / static_cast<double>(tally.bound) : 0.0,
           tally.above_ncurses ? "  above ncurses" : "");
    if (!add) return;
    total.bytes += tally.bytes;
    total.bound += tally.bound;
    total.ncurses += tally.ncurses;
  }

  long cpu_ns() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/schedstat");
    long ns = 0;
    stat >> ns;
    return ns;
  }
  long context_switches() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    long count = 0;
    while (std::getline(status, line)) {
      if (line.find("voluntary_ctxt_switches:") != std::string::npos) count += atol(line.substr(line.find(':') + 1).c_str());
    }
    return count;
  }

  std::string directory_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  TerminalModel model_;
  Screen before_;
  Ncurses ncurses_;
  std::vector<Tally> events_;
  Tally blink_;
  struct Change {
    int tally;  // an index into events_, or -1 for a blink toggle
    long bytes;
    Screen before;
    Screen after;
  };
  std::vector<Change> changes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: terminal_bench path/to/varkecfg\n", stderr);
    return 2;
  }
  setlocale(LC_ALL, "C.UTF-8");
  const char kUp[] = "\x1b[A", kDown[] = "\x1b[B", kRight[] = "\x1b[C", kLeft[] = "\x1b[D";
  std::vector<Event> run = {
      {"first frame: the create offer", ""},
      {"Y: the preview, Color Setup", "y"},
  };
  const char* attributes[] = {"Title", "Mode Indicator", "Header String", "Command Highlighted", "Command Normal",
                              "Text Highlighted", "Text Normal", "Error String", "Border"};
  std::vector<std::string> names;
  for (const char* attribute : attributes) {
    names.push_back(std::string("Down: step ") + attribute);
    names.push_back(std::string("Up: step ") + attribute + " back");
    names.push_back(std::string("Right: from ") + attribute);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const char* keys = i % 3 == 0 ? kDown : i % 3 == 1 ? kUp : kRight;
    run.push_back({names[i].c_str(), keys});
  }
  run.push_back({"Left: back to Border", kLeft});
  run.push_back({"Enter: to HotKey Setup", "\r"});
  run.push_back({"Alt+X: ACTIVATE captured", "\x1bx"});
  run.push_back({"F5: TERMINATE captured", "\x1b[15~"});
  run.push_back({"Alt+X: refused, the bell", "\x1bx"});
  run.push_back({"Tab: the other hotkey", "\t"});
  run.push_back({"Enter: back to Color Setup", "\r"});
  run.push_back({"Enter: to HotKey Setup again", "\r"});
  run.push_back({"Esc: the save question", "\x1b"});
  run.push_back({"N: not saved, the end", "n"});

  Bench bench(argv[1]);
  for (const Event& event : run) bench.event(event);
  bench.report();

  // A second run for the timings: keys in Color Setup, then idle while the
  // Title sample blinks.
  Bench timing(argv[1]);
  timing.drain(300, now_ms() + 5000);
  timing.send("y");
  timing.drain(300, now_ms() + 5000);
  std::vector<std::string> keys;
  for (int i = 0; i < 60; ++i) keys.push_back(i % 4 == 3 ? kRight : i % 2 ? kUp : kDown);
  double cpu = timing.cpu_ms_per_key(keys);
  double wakeups = timing.wakeups_per_second(4000);
  printf("CPU time per keystroke: %.3f ms (over %zu keys)\n", cpu, keys.size());
  printf("wakeups per second while a sample blinks: %.2f\n", wakeups);
  return 0;
}
