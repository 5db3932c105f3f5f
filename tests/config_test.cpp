// The file dialogues from start to exit: every message byte for byte, the
// exit status, the tone, and what is left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/faulty_files.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

using host::ScriptedPc;
using namespace testing_support;
using namespace std::string_literals;

namespace {

const std::string kBanner = "Varnholt-Kesterly Release 1.0\nVARKECFG -- Varnholt-Kesterly Configuration Utility\n\n";
const std::string kOffer =
    "Unable To Find VARKE Configuration File VARKE.CFG\n\nDo You Wish To Create A New VARKE.CFG (Y/N)? ";
const std::string kSaveQuestion = "Do You Wish To Save The Current Configuration Parameters (Y/N)?";
const std::string kSaved =
    "YES\nConfiguration File Updated...\n\nResident Portion Of VARKE Is Not Loaded...\n"
    "Successful Update Complete\nVARKECFG Run Complete\n";
const std::string kNotSaved = "NO\nVARKECFG Aborted\n";
const std::string kReadError =
    "\nVARKECFG I/O Error: Error Reading Configuration File VARKE.CFG...\nVARKECFG Aborted!!";
const std::string kCreateError =
    "\n\nVARKECFG I/O Error: Unable To Create Configuration File VARKE.CFG...\nVARKECFG Aborted!!";
const std::string kWriteError =
    "VARKECFG I/O Error: Error Writing Configuration File VARKE.CFG...\nVARKECFG Aborted!!";
const std::string kCloseError =
    "\nVARKECFG I/O Error: Unable To Close Configuration File VARKE.CFG...\nVARKECFG Aborted!!";

std::set<std::string> names_in(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A record that differs from the defaults in every field, with the bytes a
// text-mode read would stumble on.
std::string record_with_text_mode_bytes() {
  std::string record("\x0A\x0D\x1A\x71\x12\x23\x34\x45\x56\x1A\x2B\x0D\x0A", 13);
  record += std::string("CTRL-F1             ") + '\0';
  record += std::string("ALT-9               ") + '\0';
  return record;
}

// Behind the links: a record whose first name has no NUL, which a save gives
// one, so that a save shows.
std::string record_behind_links() {
  std::string kept = record_with_text_mode_bytes() + "tail";
  kept.replace(13, 21, std::string(21, 'A'));
  return kept;
}
std::string saved_through_links() {
  std::string saved = record_behind_links();
  saved[33] = '\0';
  return saved;
}

class ConfigDialogues : public ::testing::Test {
 protected:
  host::ScriptedPc pc;
  TempDir dir;
  std::string cfg = dir.file("VARKE.CFG");

  int tones() const { return static_cast<int>(pc.machine().tones_started); }

  // A run that answers Y to both questions ends at the read error, its two
  // keys never read.
  void expect_read_error(ScriptedPc& run, const TempDir& in) {
    run.type("yy");
    EXPECT_EQ(run_varkecfg(run, in), 3);
    EXPECT_EQ(run.stdout_bytes(), crlf(kBanner + kReadError));
    EXPECT_EQ(run.machine().tones_started, 1u);
    EXPECT_EQ(run.keys_left(), 2u);
  }

  // VARKE.CFG in `mode`, answered with `keys`: the create offer follows, and
  // the create fails rather than truncating the file; `keys_left` never read.
  void expect_create_refused(mode_t mode, bool unprivileged, const char* keys, size_t keys_left) {
    host::ScriptedPc run;
    write_file(cfg, record_with_text_mode_bytes());
    chmod(cfg.c_str(), mode);
    if (unprivileged) run.unprivileged();
    run.type(keys);
    EXPECT_EQ(run_varkecfg(run, dir), 3);
    EXPECT_EQ(run.stdout_bytes(), crlf(kBanner + kOffer + kCreateError));
    EXPECT_EQ(run.machine().tones_started, 1u);
    EXPECT_EQ(run.keys_left(), keys_left);
    chmod(cfg.c_str(), 0644);
    EXPECT_EQ(read_file(cfg), record_with_text_mode_bytes());
  }

  // A save with VARKE.CFG a link: through it into `target` when the link is
  // followed, else the create offer, which cannot replace the link.
  void expect_save_through_links(ScriptedPc& run, bool followed, const std::string& target) {
    run.type("\x1By");
    if (followed) {
      EXPECT_EQ(run_varkecfg(run, dir), 0);
      EXPECT_EQ(run.stdout_bytes(), crlf(kBanner + kSaveQuestion + kSaved));
      EXPECT_EQ(read_file(target), saved_through_links());
    } else {
      run.type("y");
      EXPECT_EQ(run_varkecfg(run, dir), 3);
      EXPECT_EQ(run.stdout_bytes(), crlf(kBanner + kOffer + kCreateError));
      EXPECT_EQ(read_file(target), record_behind_links());
    }
  }
};

TEST_F(ConfigDialogues, NewFileSavedHoldsTheDefaultRecord) {
  pc.type("y\x1By");  // create, end the editing with Esc, save
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kOffer + kSaveQuestion + kSaved));
  EXPECT_EQ(read_file(cfg), default_record());
  EXPECT_EQ(tones(), 0);
  // The save dialog starts on a cleared screen at the top left.
  EXPECT_EQ(pc.row_text(0).substr(0, 66), kSaveQuestion + "YES");
  EXPECT_EQ(pc.row_text(1).substr(0, 30), "Configuration File Updated... ");
  EXPECT_EQ(pc.row_text(2), std::string(80, ' '));
  EXPECT_EQ(pc.row_text(3).substr(0, 42), "Resident Portion Of VARKE Is Not Loaded...");
  EXPECT_EQ(pc.row_text(4).substr(0, 27), "Successful Update Complete ");
  EXPECT_EQ(pc.row_text(5).substr(0, 22), "VARKECFG Run Complete ");
  EXPECT_EQ(pc.row_text(6), std::string(80, ' '));
  EXPECT_EQ(pc.machine().cursor_row[0], 6);
  EXPECT_EQ(pc.machine().cursor_column[0], 0);
}

TEST_F(ConfigDialogues, NewFileNotSavedIsDeletedAgain) {
  pc.type("Y\x1Bn");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kOffer + kSaveQuestion + kNotSaved));
  EXPECT_TRUE(names_in(dir).empty());
  EXPECT_EQ(tones(), 0);
}

TEST_F(ConfigDialogues, RefusedOfferEndsWithStatus3AndNoFile) {
  pc.type("N");
  EXPECT_EQ(run_varkecfg(pc, dir), 3);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kOffer + "\nVARKECFG Aborted!!\n"));
  EXPECT_TRUE(names_in(dir).empty());
  EXPECT_EQ(tones(), 0);
}

TEST_F(ConfigDialogues, QuestionsIgnoreEveryOtherKeySilently) {
  // Esc, Enter, F1, Up, Ctrl+2, a key with no codes at all, and letters.
  const host::Key ignored[] = {{0x01, 0x1B, 0}, {0x1C, 0x0D, 0}, {0x3B, 0, 0}, {0x48, 0, 0},
                               {0x03, 0, 4},    {0x00, 0, 0},    {0x2D, 'x', 0}, {0x31, 'm', 0}};
  for (const host::Key& k : ignored) pc.key(k.scan, k.character, k.shift);
  pc.type("y\x1B");
  for (const host::Key& k : ignored) pc.key(k.scan, k.character, k.shift);
  pc.type("Y");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.keys_left(), 0u);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kOffer + kSaveQuestion + kSaved));
  EXPECT_EQ(pc.machine().bells, 0u);
  EXPECT_EQ(tones(), 0);
}

TEST_F(ConfigDialogues, QuestionWaitsForAnAnswer) {
  pc.type("y\x1B");
  EXPECT_EQ(run_varkecfg(pc, dir), host::ScriptedPc::kWaitingForKey);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kOffer + kSaveQuestion));
}

TEST_F(ConfigDialogues, ExistingRecordIsLoadedAndSavedByteForByte) {
  write_file(cfg, record_with_text_mode_bytes());
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kSaveQuestion + kSaved));
  EXPECT_EQ(read_file(cfg), record_with_text_mode_bytes());
}

TEST_F(ConfigDialogues, LongerFileKeepsItsTail) {
  const std::string tail = "tail\x1A\x00 kept"s;
  write_file(cfg, record_with_text_mode_bytes() + tail);
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(read_file(cfg), record_with_text_mode_bytes() + tail);
}

TEST_F(ConfigDialogues, AnswerNoLeavesAnExistingFileAlone) {
  const std::string bytes = record_with_text_mode_bytes() + "more";
  write_file(cfg, bytes);
  pc.type("\x1Bn");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kSaveQuestion + kNotSaved));
  EXPECT_EQ(read_file(cfg), bytes);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"VARKE.CFG"});
}

TEST_F(ConfigDialogues, NameFieldsAreBoundedAndKeepTheirTails) {
  std::string record = default_record();
  record.replace(13, 21, std::string(21, 'A'));                    // no NUL at all
  record.replace(34, 21, std::string("AB\0tail-of-the-field\x7F", 21));  // NUL after two characters
  write_file(cfg, record);
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  std::string expected = record;
  expected[33] = '\0';  // the first name: its 20 characters, then its NUL
  EXPECT_EQ(read_file(cfg), expected);
}

// A name field without a NUL is its first 20 characters on the hotkey row
// too: the cell after each name keeps what the preview puts there.
TEST_F(ConfigDialogues, NameFieldWithoutANulShowsTwentyCharacters) {
  std::string record = default_record();
  record.replace(13, 21, std::string(21, 'A'));
  record.replace(34, 21, std::string(21, 'B'));
  write_file(cfg, record);
  pc.pause();
  pc.type("\x1Bn");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  ASSERT_EQ(pc.paused_screens().size(), 1u);
  const std::string screen = pc.paused_screens()[0];
  auto cells = [&](int row, int column, int count) { return screen.substr((row * 80 + column) * 2, count * 2); };
  std::string a, b;
  for (int i = 0; i < 20; ++i) {
    a += "A\x70";
    b += "B\x70";
  }
  EXPECT_EQ(cells(8, 19, 21), a + " \x07");    // ACTIVATE name, then the blank before TERMINATE
  EXPECT_EQ(cells(8, 60, 20), b);              // TERMINATE name, to the end of the row
  EXPECT_EQ(cells(9, 0, 1), " \x07");          // and nothing of it on the next
}

TEST_F(ConfigDialogues, ShortFileIsAReadError) {
  for (size_t length : {0, 1, 54}) {
    SCOPED_TRACE(length);
    host::ScriptedPc run;
    const std::string bytes = default_record().substr(0, length);
    write_file(cfg, bytes);
    expect_read_error(run, dir);
    EXPECT_EQ(read_file(cfg), bytes);
  }
}

TEST_F(ConfigDialogues, FileLeftEmptyByAnInterruptedRunIsAReadErrorNextTime) {
  pc.type("y");  // created, then the run ends while the user edits, as by SIGKILL or a power loss
  EXPECT_EQ(run_varkecfg(pc, dir), host::ScriptedPc::kWaitingForKey);
  EXPECT_EQ(read_file(cfg), "");
  host::ScriptedPc next;
  next.type("y");
  EXPECT_EQ(run_varkecfg(next, dir), 3);
  EXPECT_NE(next.stdout_bytes().find("Error Reading Configuration"), std::string::npos);
}

// Files that exist but cannot be opened for update: the offer follows, and the
// create then fails rather than truncating them.
TEST_F(ConfigDialogues, UnopenableFileIsNeverTruncated) {
  for (mode_t mode : {0444, 0222, 0000}) {
    SCOPED_TRACE(mode);
    expect_create_refused(mode, true, "y", 0);
  }
}

// No write permission at all is the read-only attribute, whoever runs the program.
TEST_F(ConfigDialogues, ReadOnlyFileIsNeverWrittenByAnyUser) {
  for (mode_t mode : {0444, 0555, 0000}) {
    SCOPED_TRACE(mode);
    expect_create_refused(mode, false, "y\x1By", 2);
  }
}

// A symbolic link VARKE.CFG is followed only when it belongs to whoever runs
// the program or to root: root running where another user planted one must
// not write the file it points at.
TEST_F(ConfigDialogues, SymbolicLinkIsFollowedOnlyWhenItIsTheUsersOwnOrRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  const std::string target = dir.file("target");
  struct Case {
    const char* what;
    uid_t link_owner;
    bool unprivileged;
    bool followed;
  } cases[] = {
      {"another user's link, run by root", ScriptedPc::kNobody, false, false},
      {"root's own link", 0, false, true},
      {"root's link, run by a user", 0, true, true},
      {"the user's own link", ScriptedPc::kNobody, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(cfg);
    write_file(target, record_behind_links());
    chmod(target.c_str(), 0666);
    ASSERT_EQ(symlink("target", cfg.c_str()), 0);
    ASSERT_EQ(lchown(cfg.c_str(), c.link_owner, c.link_owner), 0);
    host::ScriptedPc run;
    if (c.unprivileged) run.unprivileged();
    expect_save_through_links(run, c.followed, target);
  }
}

// The same rule for every link on the way: VARKE.CFG a chain of links, or a
// link through a linked directory, is followed only when each link is root's
// (here the user's own); another user's anywhere in it stops the open. No
// more links than the kernel follows, 40.
TEST_F(ConfigDialogues, EveryLinkOnTheWayIsTheUsersOwnOrRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  const std::string target = dir.file("target");
  struct Link {
    std::string name;
    std::string points_to;
    uid_t owner;
  };
  // A chain VARKE.CFG -> l1 -> ... -> target, with these owners in turn.
  auto chain = [&](const std::vector<uid_t>& owners) {
    std::vector<Link> links;
    for (size_t i = 0; i < owners.size(); ++i) {
      std::string name = i == 0 ? "VARKE.CFG" : "l" + std::to_string(i);
      std::string next = i + 1 == owners.size() ? "target" : "l" + std::to_string(i + 1);
      if (i == 1) next = dir.file(next);  // an absolute target among them
      links.push_back({name, next, owners[i]});
    }
    return links;
  };
  struct Case {
    const char* what;
    std::vector<Link> links;
    bool followed;
  } cases[] = {
      {"two links, root's", chain({0, 0}), true},
      {"three links, root's", chain({0, 0, 0}), true},
      {"two links, the other's first", chain({ScriptedPc::kNobody, 0}), false},
      {"two links, the other's last", chain({0, ScriptedPc::kNobody}), false},
      {"three links, the other's first", chain({ScriptedPc::kNobody, 0, 0}), false},
      {"three links, the other's in the middle", chain({0, ScriptedPc::kNobody, 0}), false},
      {"three links, the other's last", chain({0, 0, ScriptedPc::kNobody}), false},
      {"40 links, root's", chain(std::vector<uid_t>(40, 0)), true},
      {"41 links, root's", chain(std::vector<uid_t>(41, 0)), false},
      {"through root's linked directory", {{"VARKE.CFG", "sub/target", 0}, {"sub", ".", 0}}, true},
      {"through the other's linked directory", {{"VARKE.CFG", "sub/target", 0}, {"sub", ".", ScriptedPc::kNobody}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
    write_file(target, record_behind_links());
    for (const Link& link : c.links) {
      const std::string path = dir.file(link.name);
      ASSERT_EQ(symlink(link.points_to.c_str(), path.c_str()), 0);
      ASSERT_EQ(lchown(path.c_str(), link.owner, link.owner), 0);
    }
    host::ScriptedPc run;
    expect_save_through_links(run, c.followed, target);
  }
}

TEST_F(ConfigDialogues, DirectoryInPlaceOfTheFileCannotBeCreated) {
  mkdir(cfg.c_str(), 0755);
  pc.type("y");
  EXPECT_EQ(run_varkecfg(pc, dir), 3);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kOffer + kCreateError));
  EXPECT_TRUE(std::filesystem::is_directory(cfg));
}

TEST_F(ConfigDialogues, ReadOnlyDirectoryCannotTakeANewFile) {
  chmod(dir.path().c_str(), 0555);
  pc.unprivileged();
  pc.type("y");
  EXPECT_EQ(run_varkecfg(pc, dir), 3);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kOffer + kCreateError));
  EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(ConfigDialogues, FileThatCannotSeekIsASeekError) {
  ASSERT_EQ(mkfifo(cfg.c_str(), 0644), 0);
  int fifo = open(cfg.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  const std::string record = default_record();
  ASSERT_EQ(write(fifo, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  pc.type("y");
  EXPECT_EQ(run_varkecfg(pc, dir), 3);
  close(fifo);
  EXPECT_EQ(pc.stdout_bytes(),
            crlf(kBanner + "\nVARKECFG I/O Error: Error Seeking Configuration File VARKE.CFG...\nVARKECFG Aborted!!"));
  EXPECT_EQ(pc.machine().tones_started, 1u);
}

// A FIFO or terminal with nothing (or too little) to read never makes the
// run wait: the read fails at once.
TEST_F(ConfigDialogues, SourceThatWouldBlockIsAReadError) {
  struct Case {
    const char* what;
    bool terminal;
    std::string waiting;  // already written into the FIFO
  } cases[] = {{"empty FIFO", false, ""},
               {"FIFO with a part of a record", false, "0123456789"},
               {"silent terminal", true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    std::string name = here.file("VARKE.CFG");
    int held = -1;  // kept open, so that the source never ends
    int other = -1;
    if (c.terminal) {
      ASSERT_EQ(openpty(&held, &other, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(symlink(ttyname(other), name.c_str()), 0);
    } else {
      ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
      held = open(name.c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(held, 0);
      ASSERT_EQ(write(held, c.waiting.data(), c.waiting.size()), static_cast<ssize_t>(c.waiting.size()));
    }
    host::ScriptedPc run;
    expect_read_error(run, here);
    close(held);
    if (other >= 0) close(other);
  }
}

TEST_F(ConfigDialogues, SocketInPlaceOfTheFileCannotBeOpenedOrCreated) {
  int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(cfg.size(), sizeof address.sun_path);
  strcpy(address.sun_path, cfg.c_str());
  ASSERT_EQ(bind(server, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 1), 0);
  pc.type("y");
  EXPECT_EQ(run_varkecfg(pc, dir), 3);
  close(server);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kOffer + kCreateError));
  EXPECT_EQ(pc.machine().tones_started, 1u);
}

TEST_F(ConfigDialogues, FullDiskShowsAtTheClose) {
  ASSERT_EQ(symlink("/dev/full", cfg.c_str()), 0);
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kSaveQuestion + "YES\nConfiguration File Updated...\n" + kCloseError));
  EXPECT_EQ(pc.machine().tones_started, 1u);
}

// A save counts only once it is on the disk; a close with nothing written
// has nothing to sync.
TEST_F(ConfigDialogues, FailedSyncIsAFailedClose) {
  FaultyFiles files;
  files.fail_sync = true;
  write_file(cfg, record_with_text_mode_bytes());
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kSaveQuestion + "YES\nConfiguration File Updated...\n" + kCloseError));
  EXPECT_EQ(pc.machine().tones_started, 1u);

  host::ScriptedPc discarded;
  std::filesystem::remove(cfg);
  discarded.type("y\x1Bn");
  EXPECT_EQ(run_varkecfg(discarded, dir), 0);
  EXPECT_EQ(discarded.stdout_bytes(), crlf(kBanner + kOffer + kSaveQuestion + kNotSaved));
  EXPECT_EQ(discarded.machine().tones_started, 0u);
  EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(ConfigDialogues, FailedWriteLeavesTheFileAsItWas) {
  FaultyFiles files;
  files.fail_write = true;
  write_file(cfg, record_with_text_mode_bytes());
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.stdout_bytes(), crlf(kBanner + kSaveQuestion + kWriteError));
  EXPECT_EQ(pc.machine().tones_started, 1u);
  EXPECT_EQ(read_file(cfg), record_with_text_mode_bytes());
}

// A new file whose save failed would stop every later run with a read error.
TEST_F(ConfigDialogues, FailedSaveOfANewFileTakesItAway) {
  struct Case {
    const char* what;
    bool FaultyFiles::*fault;
    const char* keys;
    std::string messages;
    size_t written_before_failing = 0;
  } cases[] = {
      {"failed write", &FaultyFiles::fail_write, "y\x1By", kWriteError},
      {"failed write that stored 30 bytes", &FaultyFiles::fail_write, "y\x1By", kWriteError, 30},
      {"failed close after Y", &FaultyFiles::fail_close, "y\x1By",
       "YES\nConfiguration File Updated...\n" + kCloseError},
      {"failed close after N", &FaultyFiles::fail_close, "y\x1Bn", kNotSaved + kCloseError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFiles files;
    files.*c.fault = true;
    files.written_before_failing = c.written_before_failing;
    host::ScriptedPc run;
    run.type(c.keys);
    EXPECT_EQ(run_varkecfg(run, dir), 0);
    EXPECT_EQ(run.stdout_bytes(), crlf(kBanner + kOffer + kSaveQuestion + c.messages));
    EXPECT_EQ(run.machine().tones_started, 1u);
    EXPECT_TRUE(names_in(dir).empty());
  }
}

// While the user edits, another program puts a record under the name of the
// new file: into that very file, or as a file renamed over it (as another
// VARKECFG saving does). The answer N then leaves it.
TEST_F(ConfigDialogues, AnswerNoLeavesWhatAnotherProgramPutInPlaceOfTheNewFile) {
  const std::string cfg_path = cfg;
  const std::string other = dir.file("other");
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
  } cases[] = {
      {"written into it", [cfg_path] { write_file(cfg_path, record_with_text_mode_bytes()); }},
      {"renamed over it",
       [cfg_path, other] {
         write_file(other, record_with_text_mode_bytes());
         if (rename(other.c_str(), cfg_path.c_str()) != 0) _exit(125);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(cfg);
    host::ScriptedPc run;
    run.type("y");
    run.pause(c.meanwhile);
    run.type("\x1Bn");
    EXPECT_EQ(run_varkecfg(run, dir), 0);
    EXPECT_EQ(run.stdout_bytes(), crlf(kBanner + kOffer + kSaveQuestion + kNotSaved));
    EXPECT_EQ(run.machine().tones_started, 0u);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"VARKE.CFG"});
    EXPECT_EQ(read_file(cfg), record_with_text_mode_bytes());
  }
}

// While the user edits, VARKE.CFG is removed, renamed, or another file is
// renamed over it. The answer Y then cannot save under that name: a failed
// write, with its message and the normal end, and nothing written through
// the file still open; whatever now stands under the name stays as it is.
TEST_F(ConfigDialogues, SaveAfterTheNameLostItsFileIsAFailedWrite) {
  const std::string cfg_path = cfg;
  const std::string other = dir.file("other");
  const std::string renamed = dir.file("renamed");
  const std::string theirs = default_record() + "theirs";
  const std::string mine = record_with_text_mode_bytes();
  struct Case {
    const char* what;
    bool existing;
    std::function<void()> meanwhile;
    std::set<std::string> left;
    std::string under_the_name;
  } cases[] = {
      {"existing, removed", true, [cfg_path] { unlink(cfg_path.c_str()); }, {}, ""},
      {"existing, renamed", true, [cfg_path, renamed] { rename(cfg_path.c_str(), renamed.c_str()); }, {"renamed"}, ""},
      {"existing, another renamed over it", true,
       [cfg_path, other, theirs] {
         write_file(other, theirs);
         rename(other.c_str(), cfg_path.c_str());
       },
       {"VARKE.CFG"}, theirs},
      {"new, removed", false, [cfg_path] { unlink(cfg_path.c_str()); }, {}, ""},
      {"new, another renamed over it", false,
       [cfg_path, other, theirs] {
         write_file(other, theirs);
         rename(other.c_str(), cfg_path.c_str());
       },
       {"VARKE.CFG"}, theirs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
    if (c.existing) write_file(cfg, mine);
    host::ScriptedPc run;
    if (!c.existing) run.type("y");
    run.pause(c.meanwhile);
    run.type("\x1By");
    EXPECT_EQ(run_varkecfg(run, dir), 0);
    EXPECT_EQ(run.stdout_bytes(), crlf(kBanner + (c.existing ? "" : kOffer) + kSaveQuestion + kWriteError));
    EXPECT_EQ(run.machine().tones_started, 1u);
    EXPECT_EQ(names_in(dir), c.left);
    if (c.left.count("VARKE.CFG")) {
      EXPECT_EQ(read_file(cfg), c.under_the_name);
    }
    if (c.left.count("renamed")) {
      EXPECT_EQ(read_file(renamed), mine);
    }
  }
}

TEST_F(ConfigDialogues, FailedDeleteOfANewFileIsReported) {
  FaultyFiles files;
  files.fail_remove = true;
  pc.type("y\x1Bn");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.stdout_bytes(),
            crlf(kBanner + kOffer + kSaveQuestion + kNotSaved +
                 "\nVARKECFG I/O Error: Unable To Delete Empty Configuration File VARKE.CFG...\nVARKECFG Aborted!!"));
  EXPECT_EQ(pc.machine().tones_started, 1u);
  EXPECT_EQ(read_file(cfg), "");
}

TEST_F(ConfigDialogues, RedirectedOutputGetsTheSameBytesAndTheScreenNone) {
  const std::string out = dir.file("out.txt");
  pc.stdout_redirected(out.c_str());
  pc.type("y\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(read_file(out), crlf(kBanner + kOffer + kSaveQuestion + kSaved));
  EXPECT_EQ(pc.row_text(0), std::string(80, ' '));
  EXPECT_EQ(read_file(cfg), default_record());
}

}  // namespace
