/*
 * Draws the mock-up from a table that gives each sample its text and its place. The single redraw
 * and the full preview both end in draw_sample_in, which looks the sample up by its attribute's
 * index and writes it with put_text. Samples are laid over one another, so where two share cells
 * the later one stays, and nothing is cleared here first.
 */
#include "preview/preview.h"

#include "console/video.h"

namespace {

constexpr uint8_t kBlink = 0x80;
// Row 0 can serve as the mark for "none" because the one repeated sample, the border, has its
// second copy on row 24.
constexpr uint8_t kOnlyOnce = 0;  // no second row

struct Sample {
  const char* text;
  uint8_t row;
  uint8_t column;
  uint8_t second_row;  // the same text again at the same column, or kOnlyOnce
};

// In storage order, so that an attribute's index finds its sample.
const Sample kSamples[kAttributeCount] = {
    {"Border Attribute                                                                ", 1, 0, 24},
    {"Text Highlighted Attribute", 4, 7, kOnlyOnce},
    {"Text Normal Attribute", 4, 49, kOnlyOnce},
    {"Error String Attribute", 6, 29, kOnlyOnce},
    {"Command Highlighted Attribute", 1, 25, kOnlyOnce},
    {"Command Normal Attribute", 24, 25, kOnlyOnce},
    {"Varnholt-Kesterly Release 1.0", 0, 0, kOnlyOnce},
    {"Mode Indicator Attribute", 0, 56, kOnlyOnce},
    {"Header String Attribute", 2, 29, kOnlyOnce},
};

// Border first: it covers rows 1 and 24 whole, under both command samples.
const AttributeIndex kDrawingOrder[kAttributeCount] = {
    kTitle,        kModeIndicator, kBorder,          kCommandNormal, kCommandHighlighted,
    kHeaderString, kTextNormal,    kTextHighlighted, kErrorString,
};

constexpr uint8_t kLabelAttribute = 0x0F;

void draw_sample_in(AttributeIndex which, uint8_t attribute) {
  const Sample& sample = kSamples[which];
  put_text(sample.row, sample.column, attribute, sample.text);
  // The border's text is 80 columns wide on both rows, so drawing it alone wipes out the two
  // command samples; a caller that redraws it must draw those again.
  if (sample.second_row != kOnlyOnce) put_text(sample.second_row, sample.column, attribute, sample.text);
}

}  // namespace

void draw_sample(AttributeIndex which, bool selected) {
  // The blink bit goes into the drawn byte only and AttributeSet keeps its value: a stored 40h is
  // shown as C0h.
  draw_sample_in(which, selected ? static_cast<uint8_t>(AttributeSet[which] | kBlink) : AttributeSet[which]);
}

void draw_preview() { draw_preview(current_appearance()); }

void draw_preview(const Appearance& look) {
  for (AttributeIndex which : kDrawingOrder) draw_sample_in(which, look.attributes[which]);
  put_text(kHotkeyRow, 0, kLabelAttribute, "ACTIVATE HOTKEY IS ");
  // The label's 19 characters fill columns 0 to 18, so the name starts at 19. A name shorter than
  // 20 characters leaves the cells after it as they were.
  put_text(kHotkeyRow, kHotkeyNameColumns[kActivate], kHotkeyNameAttribute, look.names[kActivate].text);
  put_text(kHotkeyRow, 40, kLabelAttribute, "TERMINATE HOTKEY IS ");
  put_text(kHotkeyRow, kHotkeyNameColumns[kTerminate], kHotkeyNameAttribute, look.names[kTerminate].text);
}
