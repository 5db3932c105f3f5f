#include "platform/host/emulated_pc/keymap.h"

namespace host {
namespace {

// The US layout, key by key: scan code, unshifted character, shifted character.
struct LayoutKey {
  uint8_t scan;
  char plain;
  char shifted;
};

constexpr LayoutKey kLayout[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'},  {0x04, '3', '#'},  {0x05, '4', '$'},  {0x06, '5', '%'},
    {0x07, '6', '^'},  {0x08, '7', '&'},  {0x09, '8', '*'},  {0x0A, '9', '('},  {0x0B, '0', ')'},
    {0x0C, '-', '_'},  {0x0D, '=', '+'},  {0x10, 'q', 'Q'},  {0x11, 'w', 'W'},  {0x12, 'e', 'E'},
    {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'},  {0x16, 'u', 'U'},  {0x17, 'i', 'I'},
    {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '[', '{'},  {0x1B, ']', '}'},  {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'},  {0x20, 'd', 'D'},  {0x21, 'f', 'F'},  {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'},  {0x25, 'k', 'K'},  {0x26, 'l', 'L'},  {0x27, ';', ':'},  {0x28, '\'', '"'},
    {0x29, '`', '~'},  {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'},  {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},  {0x31, 'n', 'N'},  {0x32, 'm', 'M'},  {0x33, ',', '<'},
    {0x34, '.', '>'},  {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Control codes that are keys of their own rather than Ctrl with a letter.
struct ControlKey {
  unsigned char code;
  Key key;
};

constexpr ControlKey kControlKeys[] = {
    {0x08, {0x0E, 0x08, 0}},      // Backspace
    {0x7F, {0x0E, 0x08, 0}},      // Backspace, as most terminals send it
    {0x09, {0x0F, 0x09, 0}},      // Tab
    {0x0D, {0x1C, 0x0D, 0}},      // Enter
    {0x0A, {0x1C, 0x0D, 0}},      // Enter, where the terminal sends a line feed
    {0x1B, {0x01, 0x1B, 0}},      // Esc
    {0x00, {0x03, 0x00, kCtrl}},  // Ctrl+2
    {0x1C, {0x2B, 0x1C, kCtrl}},  // Ctrl+Backslash
    {0x1D, {0x1B, 0x1D, kCtrl}},  // Ctrl+]
    {0x1E, {0x07, 0x1E, kCtrl}},  // Ctrl+6
    {0x1F, {0x0C, 0x1F, kCtrl}},  // Ctrl+-
};

// The scan code of the key whose unshifted character is `c`, or 0.
uint8_t scan_code_of(unsigned char c) {
  for (const LayoutKey& k : kLayout) {
    if (static_cast<unsigned char>(k.plain) == c) return k.scan;
  }
  return 0;
}

}  // namespace

bool key_for_character(unsigned char c, Key& key) {
  for (const ControlKey& k : kControlKeys) {
    if (k.code == c) {
      key = k.key;
      return true;
    }
  }
  if (c >= 0x01 && c <= 0x1A) {  // Ctrl with a letter
    key = {scan_code_of(static_cast<unsigned char>('a' + c - 1)), c, kCtrl};
    return true;
  }
  for (const LayoutKey& k : kLayout) {
    if (static_cast<unsigned char>(k.plain) == c) {
      key = {k.scan, c, 0};
      return true;
    }
    if (static_cast<unsigned char>(k.shifted) == c) {
      key = {k.scan, c, kLeftShift};
      return true;
    }
  }
  return false;
}

unsigned char shifted_character(unsigned char plain) {
  for (const LayoutKey& k : kLayout) {
    if (static_cast<unsigned char>(k.plain) == plain) return static_cast<unsigned char>(k.shifted);
  }
  return plain;
}

}  // namespace host
