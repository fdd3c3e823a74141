// The arithmetic of the plug-in's small test controls, without widgets: the
// paper keys' layout and arrow rows, the scroll text control's line list and
// scrolling, and the scan width control's scale, bar and marks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qln::optotune {

// ---- Paper keys -------------------------------------------------------------

struct GhostKeyLayout {
    int x = -1;
    int forwardY = -1;
    int backwardY = -1;
    int size = -1;
};
// Both keys centred in a control of w x h: the upper one (forward) above
// the middle gap of h / 10, the lower one (backward) below it.
GhostKeyLayout LayoutGhostKeys(int w, int h);
// Half-width of arrow row i of n rows (-1: the row is not drawn).
int ArrowRowHalfWidth(int i, int n);

// ---- Scroll text ------------------------------------------------------------

// The entries of the scroll text control. Entry 0 is a single blank; one
// more single blank follows the last line (counted after SetText, not after
// AddLine). At most kMaxEntries entries; storage grows as lines arrive.
class CTextLines {
public:
    static constexpr int kMaxEntries = 100000;
    // SetText gathers a line in a buffer of this many bytes (one is the end).
    static constexpr int kLineBuffer = 500;
    static constexpr const char* kBlank = " ";

    // Plain mode: replaces every entry by the lines of text (null: ignored,
    // returns false).
    bool SetText(const char* text);
    // Marked mode: one more line cut at its first line feed; false when the
    // text is null, starts with a byte of 0x80 or above, or the list is full.
    bool AddLine(const char* text, uint32_t colour, int mark);
    // Left text padded with blanks to the column width, then the right text.
    bool AddColumns(const char* left, const char* right, int columnWidth, uint32_t colour, int mark);
    // No entries, marked mode.
    void Clear();

    int Count() const { return m_iCount; }
    // Entries stored (the trailing blank of marked mode included).
    int Stored() const { return static_cast<int>(m_lines.size()); }
    const std::string& Line(int i) const { return m_lines[static_cast<size_t>(i)]; }
    uint32_t Colour(int i) const;
    int Mark(int i) const;
    bool Marked() const { return m_bMarked; }
    bool HasMarks() const { return !m_marks.empty(); }

private:
    void StartMarked();
    std::vector<std::string> m_lines;
    std::vector<uint32_t> m_colours;
    std::vector<int32_t> m_marks;
    int m_iCount = 0;
    bool m_bMarked = false;
};

// The scroll codes of the vertical scroll bar.
enum ScrollCode : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};
inline int LinePitch(int textHeight)
{
    return textHeight + textHeight / 2;
}
// The scroll position after code (thumb: the bar's position) from pos, for
// a text of totalHeight in a window of height; SB_ENDSCROLL returns pos.
int ScrollPosition(int code, int thumb, int pos, int totalHeight, int height);

// ---- Printing a control's picture -----------------------------------------

// Where the picture of a control of w x h lands on a page of horz x vert:
// at (horz / 10, top), horz - 2 * (horz / 10) wide keeping the aspect; with
// limit, a picture higher than vert - 2 * (vert / 20) is made that high and
// narrower. Empty (0 x 0) for a control without size.
struct PicturePlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
PicturePlacement PlaceControlPicture(int horz, int vert, int w, int h, int top, bool limit);

// ---- Scan width control -----------------------------------------------------

// Row of value v on the main scale of a control h high (v beyond +-3 pinned
// at 3.15 units; positive values below the centre).
int SwuValueRow(double v, int h);
// The colour bar's red part at row y (green is 255 minus it), 0 in the middle.
int SwuBarRed(int y, int h);
// Top row of a bar of value/range over the level page's bar of a control h high.
int SwuLevelRow(double value, double range, int h);
// The level bar's colour: high when mean / maximum lies above 0.9; a maximum
// of 0 counts as not above.
bool SwuLevelIsHigh(double mean, double maximum);
// One cross-stitch line of slope a and offset o for half length L: its ends
// relative to (m, y_r). False when the slope is 0 (the line is skipped).
struct StitchLine {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};
bool SwuStitchLine(double halfLength, double slope, double offset, StitchLine& line);
// The contrast ratio of two colours (0x00BBGGRR) by their relative
// luminance, (L1 + 0.05) / (L2 + 0.05) with L1 the lighter: 1 for equal
// colours, 21 for black on white. 4.5 and above reads well as small text.
double ContrastRatio(uint32_t a, uint32_t b);
inline constexpr double kReadableContrast = 4.5;

// "%c %3d/%3d %3d/%3d" of one channel (0 R, 1 G, 2 B, 3 M) of a camera's 32
// values: odd gain, odd offset, even gain, even offset.
std::string GainOffsetLine(int channel, const int16_t* values32);

}  // namespace qln::optotune
