// The terminal key decoder: what a terminal sends for a key becomes the key
// event of the PC keyboard BIOS, whole or in pieces, and nothing else leaks.
#include "platform/host/terminal/terminal_keys.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/bios.h"
#include "tests/scripted/scripted.h"

namespace host {

bool operator==(const Key& a, const Key& b) {
  return a.scan == b.scan && a.character == b.character && a.shift == b.shift;
}

void PrintTo(const Key& key, std::ostream* out) {
  char text[24];
  snprintf(text, sizeof text, "%02X%02X shift %02X", key.scan, key.character, key.shift);
  *out << text;
}

}  // namespace host

namespace {

using host::Key;
using Keys = std::vector<Key>;

constexpr uint8_t S = host::kLeftShift;
constexpr uint8_t C = host::kCtrl;
constexpr uint8_t A = host::kAlt;
constexpr uint8_t R = host::kRightShift;
constexpr uint8_t L = host::kCapsLock;
constexpr uint8_t N = host::kNumLock;

class Decoder : public ::testing::Test {
 protected:
  Keys feed(const std::string& bytes) {
    Keys keys;
    decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
    return keys;
  }
  Keys feed_bytewise(const std::string& bytes) { return feed_in_pieces(bytes, 1); }
  // In pieces of 1, 2, ... up to `longest` bytes, and again from 1.
  Keys feed_in_pieces(const std::string& bytes, size_t longest) {
    Keys keys;
    for (size_t at = 0, size = 1; at < bytes.size(); at += size, size = size % longest + 1) {
      const std::string piece = bytes.substr(at, size);
      decoder.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), keys);
    }
    return keys;
  }
  Keys flush() {
    Keys keys;
    decoder.flush(keys);
    return keys;
  }
  // Every case of the table, each on a decoder of its own.
  enum class Feeding { kWhole, kByteByByte };
  void expect_each_case(Feeding feeding);

  host::KeyDecoder decoder;
};

Keys joined(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  std::string bytes;
  Keys keys;
  bool waits;  // the keys come only with flush(): the end may yet continue
};

// Every family of what terminals send, with the key each one is on the PC.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Characters, through the US layout
      {"a", {{0x1E, 'a', 0}}, false},
      {"A", {{0x1E, 'A', S}}, false},
      {"1!", {{0x02, '1', 0}, {0x02, '!', S}}, false},
      {" ~", {{0x39, ' ', 0}, {0x29, '~', S}}, false},
      {"\x03", {{0x2E, 0x03, C}}, false},  // Ctrl+C is a key, not a signal
      {std::string("\0", 1), {{0x03, 0x00, C}}, false},
      {"\r\t\x7f", {{0x1C, 0x0D, 0}, {0x0F, 0x09, 0}, {0x0E, 0x08, 0}}, false},
      // Cursor keys, CSI and SS3
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {{0x48, 0, 0}, {0x50, 0, 0}, {0x4D, 0, 0}, {0x4B, 0, 0}}, false},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {{0x48, 0, 0}, {0x50, 0, 0}, {0x4D, 0, 0}, {0x4B, 0, 0}}, false},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {{0x47, 0, 0}, {0x4F, 0, 0}, {0x47, 0, 0}, {0x4F, 0, 0}}, false},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {{0x47, 0, 0}, {0x4F, 0, 0}, {0x47, 0, 0}, {0x4F, 0, 0}}, false},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {{0x52, 0, 0}, {0x53, 0, 0}, {0x49, 0, 0}, {0x51, 0, 0}}, false},
      {"\x1b[E\x1bOE", {{0x4C, 0, 0}, {0x4C, 0, 0}}, false},
      {"\x1b[Z", {{0x0F, 0, S}}, false},  // back tab
      // Cursor keys with modifiers: the PC's Ctrl and Alt codes
      {"\x1b[1;5D\x1b[1;5C\x1b[1;5F", {{0x73, 0, C}, {0x74, 0, C}, {0x75, 0, C}}, false},
      {"\x1b[6;5~\x1b[1;5H\x1b[5;5~", {{0x76, 0, C}, {0x77, 0, C}, {0x84, 0, C}}, false},
      {"\x1b[1;5A\x1b[1;5B\x1b[3;5~", {{0x8D, 0, C}, {0x91, 0, C}, {0x93, 0, C}}, false},
      {"\x1b[1;3A\x1b[1;3D\x1b[2;3~", {{0x98, 0, A}, {0x9B, 0, A}, {0xA2, 0, A}}, false},
      {"\x1b[1;2A\x1b[1;2H", {{0x48, 0, S}, {0x47, 0, S}}, false},
      {"\x1b[1;6D\x1b[1;7D\x1b[1;8D", {{0x73, 0, S | C}, {0x9B, 0, A | C}, {0x9B, 0, S | A | C}}, false},
      {"\x1b[1;4B\x1b[1;9B", {{0xA0, 0, S | A}, {0xA0, 0, A}}, false},  // 9: Meta, taken as Alt
      {"\x1bO5C\x1b[1;2Z", {{0x74, 0, C}, {0x0F, 0, S}}, false},
      // Function keys
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {{0x3B, 0, 0}, {0x3C, 0, 0}, {0x3D, 0, 0}, {0x3E, 0, 0}}, false},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {{0x3B, 0, 0}, {0x3C, 0, 0}, {0x3D, 0, 0}, {0x3E, 0, 0}}, false},
      {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {{0x3F, 0, 0}, {0x40, 0, 0}, {0x41, 0, 0}, {0x42, 0, 0}}, false},
      {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {{0x43, 0, 0}, {0x44, 0, 0}, {0x85, 0, 0}, {0x86, 0, 0}}, false},
      {"\x1b[1;2P\x1b[1;5P\x1b[1;3P", {{0x54, 0, S}, {0x5E, 0, C}, {0x68, 0, A}}, false},
      {"\x1b[1;6Q\x1b[1;7S", {{0x5F, 0, S | C}, {0x6B, 0, A | C}}, false},
      {"\x1b[21;2~\x1b[21;5~\x1b[21;3~", {{0x5D, 0, S}, {0x67, 0, C}, {0x71, 0, A}}, false},
      {"\x1b[23;2~\x1b[24;5~\x1b[23;3~", {{0x87, 0, S}, {0x8A, 0, C}, {0x8B, 0, A}}, false},
      {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {{0x3B, 0, 0}, {0x3C, 0, 0}, {0x3D, 0, 0}, {0x3E, 0, 0}, {0x3F, 0, 0}},
       false},
      // Alt through the ESC prefix
      {"\x1bh\x1bH", {{0x23, 0, A}, {0x23, 0, S | A}}, false},
      {"\x1b" "1\x1b" "9\x1b" "0\x1b-\x1b=", {{0x78, 0, A}, {0x80, 0, A}, {0x81, 0, A}, {0x82, 0, A}, {0x83, 0, A}},
       false},
      {"\x1b!\x1b;\x1b[x", {{0x78, 0, S | A}, {0x27, 0, A}}, false},  // ESC [ x: an unknown CSI
      {"\x1b\x03\x1b\x7f\x1b\r", {{0x2E, 0, C | A}, {0x0E, 0, A}, {0x1C, 0, A}}, false},
      {"\x1b\t\x1b ", {{0xA5, 0, A}, {0x39, ' ', A}}, false},
      {"\x1b\x1bx", {{0x01, 0, A}, {0x2D, 'x', 0}}, false},
      {"\x1b\x1b[A\x1b\x1bOP\x1b\x1b[1;5A", {{0x98, 0, A}, {0x68, 0, A}, {0x98, 0, C | A}}, false},
      {"\x1b\x1b[Z\x1b\x1b[[A", {{0xA5, 0, S | A}, {0x68, 0, A}}, false},
      // xterm's modifyOtherKeys (and foot's Ctrl+Enter): the character typed,
      // so a capital without Shift is Caps Lock
      {"\x1b[27;5;104~\x1b[27;5;13~\x1b[27;5;105~\x1b[27;5;9~",
       {{0x23, 0x08, C}, {0x1C, 0x0A, C}, {0x17, 0x09, C}, {0x94, 0, C}}, false},
      {"\x1b[27;4;72~\x1b[27;3;72~\x1b[27;3;49~\x1b[27;2;33~",
       {{0x23, 0, S | A}, {0x23, 0, A | L}, {0x78, 0, A}, {0x02, '!', S}}, false},
      {"\x1b[27;6;104~\x1b[27;5;91~\x1b[27;5;8~", {{0x23, 0x08, S | C | L}, {0x1A, 0x1B, C}, {0x0E, 0x7F, C}}, false},
      // Control bytes that are keys of their own
      {"\x08\n+", {{0x23, 0x08, C}, {0x24, 0x0A, C}, {0x0D, '+', S}}, false},
      // rxvt: ^ is Ctrl, $ Shift, @ both; CSI a..d Shift, SS3 a..d Ctrl
      {"\x1b[11^\x1b[7^\x1b[2^\x1b[23@", {{0x5E, 0, C}, {0x77, 0, C}, {0x92, 0, C}, {0x89, 0, S | C}}, false},
      {"\x1bOd\x1bOa\x1b[a\x1b[c", {{0x73, 0, C}, {0x8D, 0, C}, {0x48, 0, S}, {0x4D, 0, S}}, false},
      {"\x1b[25~\x1b[34~\x1b\x1b[15~\x1b\x1b[24~", {{0x56, 0, S}, {0x5D, 0, S}, {0x6C, 0, A}, {0x8C, 0, A}}, false},
      {"\x1b[7$\x1b[2$", {{0x47, 0, S}, {0x52, 0, S}}, true},
      // st's Delete and Insert
      {"\x1b[P\x1b[4h\x1b[4l", {{0x53, 0, 0}, {0x52, 0, 0}, {0x52, 0, S}}, false},
      // The application keypad
      {"\x1bOk\x1bOx\x1bOp\x1bOM", {{0x4E, '+', 0}, {0x48, '8', 0}, {0x52, '0', 0}, {0x1C, 0x0D, 0}}, false},
      {"\x1bOj\x1bOm\x1bOo\x1bOn\x1bO5k",
       {{0x37, '*', 0}, {0x4A, '-', 0}, {0x35, '/', 0}, {0x53, '.', 0}, {0x90, 0, C}},
       false},
      {"\x1bOq\x1bOr\x1bOs\x1bOt\x1bOv\x1bOw\x1bOy",
       {{0x4F, '1', 0}, {0x50, '2', 0}, {0x51, '3', 0}, {0x4B, '4', 0}, {0x4D, '6', 0}, {0x47, '7', 0},
        {0x49, '9', 0}},
       false},
      {"\x1bOX\x1bOl\x1bO2l", {{0x0D, '=', 0}, {0x33, ',', 0}, {0x33, ',', S}}, false},  // keys the PC keypad lacks
      // The kitty protocol's CSI u where a terminal uses it unasked: Super has no PC key
      {"\x1b[104;9u\x1b[104;3u\x1b[49;6u", {{0x23, 'h', 0}, {0x23, 0, A}, {0x02, 0, S | C}}, false},
      // What the end may still continue: decided by flush()
      {"\x1b", {{0x01, 0x1B, 0}}, true},
      {"\x1b\x1b", {{0x01, 0, A}}, true},
      {"\x1b[", {{0x1A, 0, A}}, true},
      {"\x1bO", {{0x18, 0, S | A}}, true},
      {"\x1bP", {{0x19, 0, S | A}}, true},
      {"\x1b]", {{0x1B, 0, A}}, true},
      {"\x1b\x1b[", {{0x01, 0, A}, {0x1A, '[', 0}}, true},
      {"\x1b[1;5", {}, true},
      {"\x1b]11;rgb:00", {}, true},
      {"\xe2\x82", {}, true},
      // Introducers that the next byte cannot continue
      {"\x1b[\x03", {{0x1A, 0, A}, {0x2E, 0x03, C}}, false},
      {"\x1bO\x1b", {{0x18, 0, S | A}, {0x01, 0x1B, 0}}, true},
      {"\x1bPq\x1b]\r", {{0x19, 0, S | A}, {0x10, 'q', 0}, {0x1B, 0, A}, {0x1C, 0x0D, 0}}, false},
      // Not keys: dropped whole
      {"\x1b[<0;10;5M\x1b[<0;10;5m", {}, false},
      {"\x1b[M !!x", {{0x2D, 'x', 0}}, false},  // X10 mouse report, three raw bytes
      {"\x1b[M\x1b\x1b\x1b" "b", {{0x30, 'b', 0}}, false},
      {"\x1b[I\x1b[O", {}, false},  // focus
      {"\x1b[200~hi\x1b[201~", {{0x23, 'h', 0}, {0x17, 'i', 0}}, false},  // bracketed paste
      {"\x1b]11;rgb:0000/0000/0000\x07z", {{0x2C, 'z', 0}}, false},
      {"\x1b]0;title\x1b\\z", {{0x2C, 'z', 0}}, false},
      {"\x1bP1$r0m\x1b\\\x1b[A", {{0x48, 0, 0}}, false},
      {"\x1b]0;t\x1b[B", {{0x50, 0, 0}}, false},  // ESC in a string ends it
      {"\x1b]0;t\x03x", {{0x2E, 0x03, C}, {0x2D, 'x', 0}}, false},
      {"\x1b[?1;2c\x1b[>0;276;0c\x1b[12;40R", {}, false},  // answers to queries
      {"\x1b[?0u\x1b[?62;4;22c\x1b[?1036;2$y", {}, false},
      {"\x1b[99~\x1b[1;2;3A\x1b[2;5A\x1b[1;17A\x1bO~\x1b[27;5~\x1b[27;5;300~", {}, false},
      {"\x1b[1 q\x1b[1:5A", {}, false},
      {"\x1b[[Z\x1b[[\x03", {{0x2E, 0x03, C}}, false},
      // UTF-8 and stray bytes: U+0080..U+00FF and bytes no character begins
      // with are xterm's Meta (Alt with the low seven bits); nothing else is a key
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe0\x81\x88", {{0x17, 0, A}}, false},
      {"\xc3" "A\x80\xff" "a",
       {{0x2E, 0, S | A}, {0x1E, 'A', S}, {0x79, 0, C | A}, {0x0E, 0, A}, {0x1E, 'a', 0}},
       false},
      {"\xc8\xc3\x88\xc2\xb1\xc2\xa0\xc2\x81\xb1",
       {{0x23, 0, S | A}, {0x23, 0, S | A}, {0x78, 0, A}, {0x39, ' ', A}, {0x1E, 0, C | A}, {0x78, 0, A}},
       false},
      {"\xc8", {{0x23, 0, S | A}}, true},
      {"\x1b\xc3\xa9\x1b\x80", {}, false},
      {"\x1b[1;5\x03", {{0x2E, 0x03, C}}, false},  // a sequence broken off by a key
  };
  return table;
}

std::string shown(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte >= 0x21 && byte <= 0x7E) {
      text += c;
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "<%02X>", byte);
      text += hex;
    }
  }
  return text;
}

void Decoder::expect_each_case(Feeding feeding) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(shown(c.bytes));
    decoder = host::KeyDecoder();  // each case on its own: modes seen stay
    const Keys fed = feeding == Feeding::kWhole ? feed(c.bytes) : feed_bytewise(c.bytes);
    EXPECT_EQ(decoder.pending(), c.waits);
    if (!c.waits) {
      EXPECT_EQ(fed, c.keys);
    }
    EXPECT_EQ(joined(fed, flush()), c.keys);
    EXPECT_FALSE(decoder.pending());
  }
}

TEST_F(Decoder, EachSequenceInOnePiece) { expect_each_case(Feeding::kWhole); }

TEST_F(Decoder, EachSequenceByteByByte) { expect_each_case(Feeding::kByteByByte); }

TEST_F(Decoder, ALoneEscWaitsForWhatFollows) {
  EXPECT_TRUE(feed("\x1b").empty());
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(feed("[A"), Keys({{0x48, 0, 0}}));  // it was the Up arrow after all
  EXPECT_FALSE(decoder.pending());

  EXPECT_TRUE(feed("\x1b").empty());
  EXPECT_EQ(flush(), Keys({{0x01, 0x1B, 0}}));
  EXPECT_TRUE(flush().empty());
  EXPECT_EQ(feed("[A"), Keys({{0x1A, '[', 0}, {0x1E, 'A', S}}));  // after the timeout: plain keys

  EXPECT_TRUE(feed("\x1bt").size() == 1);  // ESC with a letter needs no wait
  EXPECT_FALSE(decoder.pending());
}

TEST_F(Decoder, OverlongSequencesArePassedOverToTheirEnd) {
  const std::string digits(3 * host::KeyDecoder::kMaxSequence, '1');
  struct Overlong {
    std::string bytes;
    Keys keys;
  } overlong[] = {
      {"\x1b[" + digits + ";5A" + "x", {{0x2D, 'x', 0}}},
      {"\x1b\x1b[" + digits + "~" + "\x1b[B", {{0x50, 0, 0}}},
      {"\x1b[" + digits + "\x03", {{0x2E, 0x03, C}}},
      {"\x1b]0;" + digits + "\x07" + "x", {{0x2D, 'x', 0}}},
      {"\x1b]0;" + digits + "\x1b\\" + "x", {{0x2D, 'x', 0}}},
      {"\x1b]0;" + digits + "\x1b[D", {{0x4B, 0, 0}}},
      {"\x1bP1$r" + digits + "\r", {{0x1C, 0x0D, 0}}},
  };
  for (const Overlong& c : overlong) {
    SCOPED_TRACE(shown(c.bytes));
    EXPECT_EQ(feed(c.bytes), c.keys);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(feed_bytewise(c.bytes), c.keys);
    EXPECT_FALSE(decoder.pending());
  }
}

TEST_F(Decoder, AnOverlongSequenceCutShortEndsAtFlush) {
  EXPECT_TRUE(feed("\x1b[" + std::string(100, '2')).empty());
  EXPECT_TRUE(decoder.pending());
  EXPECT_TRUE(flush().empty());
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(feed("5~"), Keys({{0x06, '5', 0}, {0x29, '~', S}}));

  EXPECT_TRUE(feed("\x1b]2;" + std::string(100, 'x') + "\x1b").empty());
  EXPECT_TRUE(decoder.pending());
  EXPECT_TRUE(flush().empty());
  EXPECT_EQ(feed("\\"), Keys({{0x2B, '\\', 0}}));
}

// The kitty protocol: presses are keys, repeats and releases are not, and the
// modifier keys' own events tell left Shift from right.
TEST_F(Decoder, KittyProtocolKeysAndShiftState) {
  decoder.use_kitty_protocol(true);
  struct Step {
    std::string bytes;
    Keys keys;
    uint8_t shift_after;
  } steps[] = {
      {"\x1b[57447u", {}, R},                                  // right Shift down
      {"\x1b[57443;2u\x1b[104;4u", {{0x23, 0, R | A}}, R | A},  // Alt, then H
      {"\x1b[104;4:2u\x1b[104;4:3u", {}, R | A},                // repeat and release: no key
      {"\x1b[57441;4u\x1b[104;4u", {{0x23, 0, S | R | A}}, S | R | A},
      {"\x1b[57441;4:3u\x1b[57447;4:3u\x1b[57443;3:3u", {}, 0},
      {"\x1b[104;2u", {{0x23, 'H', S}}, 0},  // Shift held before anything was seen: the left one
      {"\x1b[57358u\x1b[57358;65:3u", {}, L},  // Caps Lock: a state, never a key
      {"\x1b[104;65u\x1b[104;66u\x1b[104;67u", {{0x23, 'H', L}, {0x23, 'h', S | L}, {0x23, 0, A | L}}, L},
      {"\x1b[57360;65u\x1b[57360;129:3u", {}, N},
      {"\x1b[57404;129u\x1b[57413;129u\x1b[57417u\x1b[57399;133u",
       {{0x4C, '5', N}, {0x4E, '+', N}, {0x4B, 0, 0}, {0x92, 0, C | N}},
       N},
      {"\x1b[57442;129u\x1b[104;133u\x1b[127;133u\x1b[13;133u\x1b[105;133u\x1b[91;133u",
       {{0x23, 0x08, C | N}, {0x0E, 0x7F, C | N}, {0x1C, 0x0A, C | N}, {0x17, 0x09, C | N}, {0x1A, 0x1B, C | N}},
       C | N},
      {"\x1b[57442;133:3u\x1b[127u\x1b[13u\x1b[9u\x1b[27u",
       {{0x0E, 0x08, 0}, {0x1C, 0x0D, 0}, {0x0F, 0x09, 0}, {0x01, 0x1B, 0}},
       0},
      {"\x1b[P\x1b[1;5P\x1b[13~\x1b[23;1:1~\x1b[23;1:3~\x1b[1;2A\x1b[1;2:3A",
       {{0x3B, 0, 0}, {0x5E, 0, C}, {0x3D, 0, 0}, {0x85, 0, 0}, {0x48, 0, S}},
       0},
      {"\x1b[57359u\x1b[57359;1:3u\x1b[49;3u", {{0x78, 0, A | host::kScrollLock}}, host::kScrollLock},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(shown(step.bytes));
    EXPECT_EQ(feed(step.bytes), step.keys);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.shift_state(), step.shift_after);
  }
}

TEST_F(Decoder, AnswersToTheKeyQueryAreSeenAndAreNoKeys) {
  EXPECT_FALSE(decoder.kitty_answered());
  EXPECT_FALSE(decoder.attributes_answered());
  EXPECT_EQ(feed("y\x1b[?0u"), Keys({{0x15, 'y', 0}}));
  EXPECT_TRUE(decoder.kitty_answered());
  EXPECT_FALSE(decoder.attributes_answered());
  EXPECT_EQ(feed_bytewise("\x1b[?62;c" "n"), Keys({{0x31, 'n', 0}}));
  EXPECT_TRUE(decoder.attributes_answered());

  host::KeyDecoder longer;  // xterm's answer is longer than any key
  Keys keys;
  const std::string xterm = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28cy";
  longer.feed(reinterpret_cast<const uint8_t*>(xterm.data()), xterm.size(), keys);
  EXPECT_TRUE(longer.attributes_answered());
  EXPECT_FALSE(longer.kitty_answered());
  EXPECT_EQ(keys, Keys({{0x15, 'y', 0}}));
}

// What a read leaves that only a key of its own begins stands as that key
// when the next read starts something else; a sequence split across reads
// still decodes whole.
TEST_F(Decoder, ReadsKeepKeysThatATerminalWritesWhole) {
  struct Case {
    std::vector<std::string> reads;
    Keys keys;
  } cases[] = {
      {{"\x1b", "h"}, {{0x01, 0x1B, 0}, {0x23, 'h', 0}}},  // Esc, then H: not Alt+H
      {{"\x1b", "\x1b"}, {{0x01, 0x1B, 0}, {0x01, 0x1B, 0}}},
      {{"\x1b", "\x1b[A"}, {{0x01, 0x1B, 0}, {0x48, 0, 0}}},
      {{"\x1b", "[A"}, {{0x48, 0, 0}}},
      {{"\x1b[1;", "5A"}, {{0x8D, 0, C}}},
      {{"\xc8", "a"}, {{0x23, 0, S | A}, {0x1E, 'a', 0}}},
      {{"\xc3", "\xa9"}, {{0x17, 0, A}}},
      {{"\x1b[2$", "x"}, {{0x52, 0, S}, {0x2D, 'x', 0}}},
      {{"\x1b]0;$", "x\x07"}, {}},
  };
  for (const Case& c : cases) {
    Keys keys;
    for (const std::string& read : c.reads) {
      decoder.feed_read(reinterpret_cast<const uint8_t*>(read.data()), read.size(), keys);
    }
    decoder.flush(keys);
    EXPECT_EQ(keys, c.keys) << shown(c.reads[0]) << " | " << shown(c.reads[1]);
  }
}

// The terminal's erase character is Backspace; the other byte is Ctrl.
TEST_F(Decoder, EraseCharacterIsBackspace) {
  EXPECT_EQ(feed("\x7f\x08"), Keys({{0x0E, 0x08, 0}, {0x23, 0x08, C}}));
  decoder.set_erase(0x08);
  EXPECT_EQ(feed("\x08\x7f"), Keys({{0x0E, 0x08, 0}, {0x0E, 0x7F, C}}));
}

// Once modifyOtherKeys has sent Ctrl with a letter, 08h can only be Ctrl+Backspace.
TEST_F(Decoder, EncodedCtrlLettersLeave08hToCtrlBackspace) {
  EXPECT_EQ(feed("\x08\x1b[27;3;104~\x08"), Keys({{0x23, 0x08, C}, {0x23, 0, A}, {0x23, 0x08, C}}));
  EXPECT_EQ(feed("\x1b[27;5;104~\x08\x7f"), Keys({{0x23, 0x08, C}, {0x0E, 0x7F, C}, {0x0E, 0x08, 0}}));
}

// A fixed pseudo-random run, rich in the bytes that start and continue
// sequences, fed in chunks of every size and byte by byte.
std::string garbage(const std::string& favoured) {
  std::string bytes;
  uint32_t state = 12345;
  for (int i = 0; i < 40000; ++i) {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 16;
    bytes += static_cast<char>(r % 3 ? favoured[r % favoured.size()] : r >> 7);
  }
  return bytes;
}

TEST_F(Decoder, GarbageNeverYieldsAKeyThePcCannotReportAndAlwaysEnds) {
  const std::string garbage = ::garbage("\x1b[O]P;15~A\x07\\\xc3\xe2\x82");

  const Keys chunked = joined(feed_in_pieces(garbage, 41), flush());
  EXPECT_FALSE(decoder.pending());
  EXPECT_FALSE(chunked.empty());
  for (const Key& key : chunked) {
    EXPECT_NE(key.scan, 0);
    EXPECT_EQ(key.shift & ~(S | C | A), 0);
  }

  const Keys bytewise = joined(feed_bytewise(garbage), flush());
  EXPECT_EQ(bytewise, chunked);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(feed("\x1b[A"), Keys({{0x48, 0, 0}}));
}

TEST_F(Decoder, KittyGarbageAlwaysEndsAndPiecesDecodeLikeTheWhole) {
  const std::string garbage = ::garbage("\x1b[;:u~123457690\x1b[57441;2u\x1b[57447u");
  decoder.use_kitty_protocol(true);
  const Keys chunked = joined(feed_in_pieces(garbage, 37), flush());
  EXPECT_FALSE(decoder.pending());
  EXPECT_FALSE(chunked.empty());
  for (const Key& key : chunked) EXPECT_NE(key.scan, 0);
  decoder = host::KeyDecoder();
  decoder.use_kitty_protocol(true);
  EXPECT_EQ(joined(feed_bytewise(garbage), flush()), chunked);
}

}  // namespace

// What real terminals sent for PC key combinations (tests/data/terminal-keys/,
// captured by hand; its README tells how), decoded and taken from the
// emulated BIOS as the program takes them.
namespace {

struct Combination {
  std::string name;
  std::vector<std::string> reads;  // the bytes of each read(), as hex
};

std::vector<Combination> read_log(const std::string& path) {
  std::vector<Combination> log;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return log;
  char line[4096];
  while (fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.rfind("COMBO ", 0) == 0) log.push_back({text.substr(6), {}});
    if (text.rfind("BYTES ", 0) == 0 && !log.empty()) log.back().reads.push_back(text.substr(6));
  }
  fclose(file);
  return log;
}

std::string bytes_of(const std::string& hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 3) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

// What a PC BIOS reports for each combination (shift byte and scan code), or
// -1 for none; Super has no PC key, so Super+H is H.
int pc_event(const std::string& combination) {
  static const struct {
    const char* name;
    int event;
  } table[] = {
      {"shift+alt+h", 0x0A23},   {"shift+alt+H", 0x0A23},    {"Shift_R+alt+h", 0x0923},  {"ctrl+F1", 0x045E},
      {"alt+F5", 0x086C},        {"alt+shift+F2", 0x0A69},   {"ctrl+F10", 0x0467},       {"F10", 0x0044},
      {"F11", 0x0085},           {"shift+F1", 0x0254},       {"shift+Tab", 0x020F},      {"ctrl+Return", 0x041C},
      {"ctrl+Left", 0x0473},     {"ctrl+Home", 0x0477},      {"shift+Up", 0x0248},       {"ctrl+Up", 0x048D},
      {"Insert", 0x8052},        {"Delete", 0x0053},         {"KP_Add", 0x004E},         {"KP_Begin", 0x004C},
      {"alt+1", 0x0878},         {"alt+space", 0x0839},      {"ctrl+alt+a", 0x0C1E},     {"capslock,alt+h", 0x4823},
      {"capslock,alt+H", 0x4823}, {"super+h", 0x0023},       {"ctrl+c", 0x042E},         {"ctrl+z", 0x042C},
      {"ctrl+s", 0x041F},        {"ctrl+q", 0x0410},         {"ctrl+backslash", 0x042B}, {"ctrl+h", 0x0423},
      {"ctrl+BackSpace", 0x040E}, {"BackSpace", 0x000E},     {"ctrl+i", 0x0417},         {"numlock,KP_5", 0x204C},
      {"Shift_L(alone)", -1},
  };
  for (const auto& row : table) {
    if (combination == row.name) return row.event;
  }
  ADD_FAILURE() << "no PC event for " << combination;
  return -1;
}

// Where a terminal sends the same bytes for several combinations, the reading
// a PC user expects (the README's keys table names them).
int documented_reading(const std::string& hex) {
  static const struct {
    const char* bytes;
    int event;
  } table[] = {
      {"1b 48", 0x0A23},  // Shift+Alt+H, left Shift; also right Shift, and Caps Lock with Alt+H
      {"1b 68", 0x0823},  // Alt+H (foot's capture lost the Shift)
      {"c3 88", 0x0A23},
      {"c8", 0x0A23},
      {"1b 5b 32 37 3b 34 3b 37 32 7e", 0x0A23},
      {"08", 0x0423},              // Ctrl+H; Ctrl+Backspace sends it too
      {"0d", 0x001C},              // Enter; Ctrl+Enter and Ctrl+M too
      {"09", 0x000F},              // Tab; Ctrl+I too
      {"2b", 0x020D},              // Shift+=; the keypad's + too where the application keypad is off
      {"35", 0x0006},              // the top row's 5; the keypad's in Num Lock too
      {"1b 5b 32 33 7e", 0x0085},  // F11; rxvt's Shift+F1 too
      {"1b 1b 5b 32 34 7e", 0x088C},  // Alt+F12; rxvt's Alt+Shift+F2 too
      {"1b 5b 48", 0x0047},        // Home; st's Ctrl+Home too
  };
  for (const auto& row : table) {
    if (hex == row.bytes) return row.event;
  }
  return -2;
}

// The parts of an event that make its name: scan code, Shift (either), Ctrl, Alt.
int named_part(int event) { return (event & 0xFF) | ((event & 0x0300) ? 0x0200 : 0) | (event & 0x0C00); }

struct Log {
  const char* file;
  const char* label;
  bool kitty;  // the kitty protocol on
};
constexpr Log kLogs[] = {
    {"plain-xterm.log", "xterm", false},       {"plain-xterm-c.log", "xterm-C", false},
    {"plain-xterm-mse.log", "xterm-mse", false}, {"xterm-csi-q1036h.log", "xterm-1036", false},
    {"xterm-modifyotherkeys.log", "xterm-mok", false}, {"plain-kitty.log", "kitty", false},
    {"kitty-csi-gt11u.log", "kitty-kp", true},  {"plain-foot.log", "foot", false},
    {"foot-csi-gt11u.log", "foot-kp", true},    {"plain-alacritty.log", "alacritty", false},
    {"plain-urxvt.log", "urxvt", false},       {"plain-st.log", "st", false},
    {"plain-tmux.log", "tmux", false},         {"plain-screen.log", "screen", false},
};

TEST(TerminalLogs, EachCombinationArrivesAsThePcReportsIt) {
  std::vector<std::string> rows;
  std::vector<std::vector<std::pair<std::string, char>>> columns;
  for (const Log& log : kLogs) {
    SCOPED_TRACE(log.file);
    const std::vector<Combination> combinations = read_log(std::string(VARKE_KEY_LOGS) + "/" + log.file);
    ASSERT_FALSE(combinations.empty());
    host::KeyDecoder decoder;
    decoder.use_kitty_protocol(log.kitty);
    host::ScriptedPc pc;  // fresh: no lock on, Insert off
    bool num_lock = false;
    bool insert = false;
    columns.emplace_back();
    for (const Combination& combination : combinations) {
      SCOPED_TRACE(combination.name);
      std::string hex;
      Keys keys;
      for (const std::string& read : combination.reads) {
        const std::string bytes = bytes_of(read);
        decoder.feed_read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
        hex += (hex.empty() ? "" : " ") + read;
      }
      decoder.flush(keys);  // the next combination came much later
      std::vector<int> events;
      for (const Key& key : keys) host::strike_key(pc.machine(), key);
      while (!host::key_buffer_empty(pc.machine())) events.push_back(read_key_event());

      // The session's own state: Num Lock and Insert stay on once pressed. The kitty
      // capture of right Shift held the left one as well (its press and
      // release are in the log: xdotool presses it with Shift_R, as xev shows).
      num_lock = num_lock || combination.name == "numlock,KP_5";
      insert = insert || (combination.name == "Insert" && !hex.empty());
      int truth = pc_event(combination.name);
      if (truth >= 0 && num_lock) truth |= 0x2000;
      if (truth >= 0 && insert) truth |= 0x8000;
      if (log.kitty && combination.name == "Shift_R+alt+h") truth = 0x0B23;

      bool shared = false;
      for (const Combination& other : combinations) {
        std::string other_hex;
        for (const std::string& read : other.reads) other_hex += (other_hex.empty() ? "" : " ") + read;
        shared = shared || (other.name != combination.name && other_hex == hex);
      }
      char cell = '!';
      if (hex.empty()) {
        cell = '.';
        EXPECT_TRUE(events.empty());
      } else if (truth < 0) {
        cell = events.empty() ? '=' : '!';
        EXPECT_TRUE(events.empty());
      } else if (events.empty()) {
        cell = 'x';
        ADD_FAILURE() << "lost: " << hex;
      } else {
        const int event = events[0];
        const int reading = documented_reading(hex);
        cell = event == truth ? '=' : named_part(event) == named_part(truth) ? '~' : 'r';
        EXPECT_EQ(events.size(), 1u) << hex;
        if (log.kitty) {
          EXPECT_EQ(event, truth) << hex;
        } else if (reading >= 0) {  // where the decoder knows more, the PC's event
          EXPECT_TRUE(named_part(event) == named_part(truth) || (event & 0x0FFF) == reading) << hex;
        } else {
          EXPECT_FALSE(shared) << "no reading documented for " << hex;
          EXPECT_EQ(named_part(event), named_part(truth)) << hex;
        }
      }
      size_t row = 0;
      while (row < rows.size() && rows[row] != combination.name) ++row;
      if (row == rows.size()) rows.push_back(combination.name);
      columns.back().push_back({combination.name, cell});
    }
    EXPECT_FALSE(decoder.pending());
  }

  // The matrix: = exactly the PC's event; ~ its name and scan code, another
  // Shift key or lock state; r the documented reading of bytes that other
  // combinations send too; . the terminal sent nothing; x lost.
  printf("%-16s", "");
  for (const Log& log : kLogs) printf(" %10s", log.label);
  printf("\n");
  for (const std::string& row : rows) {
    printf("%-16s", row.c_str());
    for (size_t column = 0; column < columns.size(); ++column) {
      char cell = ' ';
      for (const auto& entry : columns[column]) {
        if (entry.first == row) cell = entry.second;
      }
      printf(" %10c", cell);
    }
    printf("\n");
  }
}

}  // namespace
