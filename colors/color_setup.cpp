/*
 * Runs the colour editing mode: the entries of a fixed table are edited one at a time, in a ring,
 * each under its own label. The inner loop turns Up and Down into colour steps and hands Left,
 * Right, Enter and Esc back as scan codes, from which the outer loop picks the neighbouring entry
 * or leaves the mode. Each step goes straight into the shared AttributeSet, so leaving by Esc or
 * Enter undoes nothing.
 */
#include "colors/color_setup.h"

#include "colors/color_step.h"
#include "console/bios.h"
#include "console/video.h"
#include "preview/preview.h"

namespace {

const ColorEditorEntry kEditorOrder[] = {
    {kTitle, "          *** TITLE ATTRIBUTE ***         "},
    {kModeIndicator, "     *** MODE INDICATOR ATTRIBUTE ***     "},
    {kHeaderString, "        *** HEADER ATTRIBUTE ***          "},
    {kCommandHighlighted, "  *** COMMAND HIGHLIGHTED ATTRIBUTE ***   "},
    {kCommandNormal, "    *** COMMAND NORMAL ATTRIBUTE ***      "},
    {kTextHighlighted, "    *** TEXT HIGHLIGHTED ATTRIBUTE ***    "},
    {kTextNormal, "      *** TEXT NORMAL ATTRIBUTE ***       "},
    {kErrorString, "         *** ERROR ATTRIBUTE ***          "},
    {kBorder, "         *** BORDER ATTRIBUTE ***         "},
};
// Index of the last entry, 8 for the nine above, computed from the table so that both wraps follow
// a change in its length.
constexpr int16_t kLastPosition = sizeof kEditorOrder / sizeof kEditorOrder[0] - 1;

// Blanks first over what HotKey Setup leaves on rows 10, 12 and 13; then each
// item, with its key drawn over the item's leading blanks.
const ScreenText kMenu[] = {
    {10, 30, 0x0F, "                    "},
    {12, 0, 0x0F, "                                        "},
    {12, 40, 0x0F, "                                        "},
    {13, 14, 0x0F, "                                                   "},
    {10, 30, 0x70, "*** COLOR SETUP ***"},
    {12, 7, 0x0F, " -Last Attribute"},
    {12, 7, 0x70, "\x1B"},
    {12, 31, 0x0F, " -Next Attribute"},
    {12, 31, 0x70, "\x1A"},
    {12, 54, 0x0F, "   -End VARKECFG"},
    {12, 54, 0x70, "ESC"},
    {14, 10, 0x0F, " -Last Color"},
    {14, 10, 0x70, "\x18"},
    {14, 33, 0x0F, " -Next Color"},
    {14, 33, 0x70, "\x19"},
    {14, 50, 0x0F, "      -Exit Color Setup"},
    {14, 50, 0x70, "RETURN"},
};

constexpr uint8_t kLabelRow = 16;
constexpr uint8_t kLabelColumn = 19;
constexpr uint8_t kLabelAttribute = 0x0F;

// The Border sample covers rows 1 and 24 whole; the command samples standing
// on those rows go back on top of it, plain.
void draw_editor_sample(AttributeIndex which, bool selected, bool highlighted_first) {
  draw_sample(which, selected);
  if (which != kBorder) return;
  if (highlighted_first) {
    draw_sample(kCommandHighlighted, false);
    draw_sample(kCommandNormal, false);
  } else {
    draw_sample(kCommandNormal, false);
    draw_sample(kCommandHighlighted, false);
  }
}

}  // namespace

int16_t edit_attribute(const ColorEditorEntry& entry) {
  draw_editor_sample(entry.attribute, true, true);
  // The split drops bit 7, but the stored value keeps it until the first step: 9Fh stays 9Fh when
  // merely passed over, and becomes 20h after one Down.
  ColorParts parts = split_attribute(AttributeSet[entry.attribute]);
  put_text(kLabelRow, kLabelColumn, kLabelAttribute, entry.label);
  for (;;) {
    // The narrowing drops the shift state in the high byte, so the keys act the same whatever
    // shift keys are held.
    uint8_t scan = static_cast<uint8_t>(read_key_event());
    switch (scan) {
      case kScanEnter:
      case kScanEsc:
      case kScanLeft:
      case kScanRight:
        draw_editor_sample(entry.attribute, false, false);
        return scan;
      case kScanDown:
        next_color(parts);
        break;
      case kScanUp:
        last_color(parts);
        break;
      default:
        continue;  // ignored, without a sound
    }
    // Stored before the redraw, because the drawing call is handed only the index and no colour.
    AttributeSet[entry.attribute] = compose_attribute(parts);
    draw_editor_sample(entry.attribute, true, false);
  }
}

int16_t run_color_setup() {
  int16_t position = 0;
  put_texts(kMenu);
  for (;;) {
    // No default is needed: edit_attribute returns only these four scan codes.
    switch (edit_attribute(kEditorOrder[position])) {
      case kScanEsc:
        return 1;
      case kScanEnter:
        return 0;
      case kScanLeft:
        // Left from Title (0) goes to Border (8), and Right from Border returns to Title.
        position = position == 0 ? kLastPosition : static_cast<int16_t>(position - 1);
        break;
      case kScanRight:
        position = position == kLastPosition ? 0 : static_cast<int16_t>(position + 1);
        break;
    }
  }
}
