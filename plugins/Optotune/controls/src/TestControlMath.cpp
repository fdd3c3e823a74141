/*
 * Holds the arithmetic and text bookkeeping behind the test controls, without touching a painter,
 * so results can be checked as plain numbers and strings. The free functions turn sizes, values
 * and colours into positions, widths, ratios and flags, and keep no state between calls.
 * CTextLines is the part with state: its lines, colours and marks are parallel lists, which a
 * plain print and the marked line calls fill in different ways.
 */
#include "optotune/controls/TestControlMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qln::optotune {

GhostKeyLayout LayoutGhostKeys(int w, int h)
{
    GhostKeyLayout layout;
    const int gap = h / 10;
    // In a tall, narrow area the width limits the keys, otherwise the height less the gap does.
    // For w = 100, h = 100 the gap is 10, the size 45 and the two keys sit at 23 and 77; for w =
    // 40, h = 200 the size is 30.
    layout.size = h / 2 > w ? (2 * w - gap) / 2 : (h - gap) / 2;
    layout.x = w / 2;
    layout.forwardY = h / 2 - gap / 2 - layout.size / 2;
    layout.backwardY = h / 2 + gap / 2 + layout.size / 2;
    return layout;
}

// Half width of row i of an arrow n rows high: it widens by one every two rows and draws in again
// over the last four. For n = 20, rows 0, 1, 2 and 14 give 1, 3, 4 and 10, and rows 16 to 19 give
// 9, 9, 8 and 6. From n = 8 on, a row outside the arrow gives -1.
int ArrowRowHalfWidth(int i, int n)
{
    const int h = n / 2;
    if (i >= 2 && i < n - 5)
        return i / 2 + 3;
    if (i == n - 1)
        return h - 4;
    if (i == n - 2)
        return h - 2;
    if (i == n - 3 || i == n - 4)
        return h - 1;
    if (i == n - 5 || i == n - 6)
        return h;
    if (i == 1)
        return 3;
    if (i == 0)
        return 1;
    return -1;
}

bool CTextLines::SetText(const char* text)
{
    if (!text)
        return false;
    // The colours and marks of earlier lines stay (a plain print shows the
    // marks' signs).
    m_bMarked = false;
    m_lines.clear();
    m_lines.emplace_back(kBlank);
    // The last entry is kept for the trailing blank.
    auto room = [this] { return static_cast<int>(m_lines.size()) < kMaxEntries - 1; };
    std::string line;
    line.reserve(kLineBuffer);
    const char* p = text;
    for (; *p && room(); ++p) {
        const char c = *p;
        if (c == '\n' || c == '\r') {
            m_lines.push_back(line);
            line.clear();
            // Two adjacent break signs count as one break, so CR LF ends a single line, and a, LF,
            // LF, b gives the lines a and b with nothing between them.
            if (p[1] == '\n' || p[1] == '\r')
                ++p;
            continue;
        }
        if (static_cast<int>(line.size()) < kLineBuffer - 1)
            line.push_back(c);
    }
    if (!line.empty() && room())
        m_lines.push_back(line);
    m_lines.emplace_back(kBlank);
    m_iCount = static_cast<int>(m_lines.size());
    return true;
}

// Brings the three lists to equal length before a marked line is added: after a plain print the
// colours and marks may be fewer or more than the lines. An empty object first gets its leading
// blank.
void CTextLines::StartMarked()
{
    m_bMarked = true;
    if (m_iCount == 0) {
        m_lines.assign(1, kBlank);
        m_colours.assign(1, 0);
        m_marks.assign(1, 0);
        m_iCount = 1;
    }
    m_colours.resize(m_lines.size(), 0);
    m_marks.resize(m_lines.size(), 0);
}

// In marked lines m_iCount leaves out the trailing blank, so the next line overwrites it: from one
// blank, adding X gives blank, X, blank with a count of 2. Text after the first newline is
// dropped. A refused call has still switched the object to marked lines.
bool CTextLines::AddLine(const char* text, uint32_t colour, int mark)
{
    StartMarked();
    if (!text || static_cast<unsigned char>(text[0]) >= 0x80)
        return false;
    // The new line and the blank after it must both fit.
    if (m_iCount + 1 >= kMaxEntries)
        return false;
    const char* end = std::strchr(text, '\n');
    const size_t n = end ? static_cast<size_t>(end - text) : std::strlen(text);
    const auto i = static_cast<size_t>(m_iCount);
    m_lines.resize(i + 2);
    m_colours.resize(i + 2, 0);
    m_marks.resize(i + 2, 0);
    m_lines[i].assign(text, n);
    m_colours[i] = colour;
    m_marks[i] = mark;
    m_lines[i + 1] = kBlank;
    m_colours[i + 1] = 0;
    m_marks[i + 1] = 0;
    ++m_iCount;
    return true;
}

bool CTextLines::AddColumns(const char* left, const char* right, int columnWidth, uint32_t colour, int mark)
{
    if (!left || !right) {
        StartMarked();
        return false;
    }
    std::string text(left);
    if (columnWidth > 0 && static_cast<int>(text.size()) < columnWidth)
        text.append(static_cast<size_t>(columnWidth) - text.size(), ' ');
    text += right;
    return AddLine(text.c_str(), colour, mark);
}

void CTextLines::Clear()
{
    m_lines.clear();
    m_colours.clear();
    m_marks.clear();
    m_iCount = 0;
    m_bMarked = true;
}

uint32_t CTextLines::Colour(int i) const
{
    return i >= 0 && i < static_cast<int>(m_colours.size()) ? m_colours[static_cast<size_t>(i)] : 0;
}

int CTextLines::Mark(int i) const
{
    return i >= 0 && i < static_cast<int>(m_marks.size()) ? m_marks[static_cast<size_t>(i)] : 0;
}

int ScrollPosition(int code, int thumb, int pos, int totalHeight, int height)
{
    double step = height / 10.0;
    if (step == 0.0)
        step = 1.0;
    switch (code) {
    case SB_LINEUP:
        pos -= static_cast<int>(step);
        break;
    case SB_LINEDOWN:
        pos += static_cast<int>(step);
        break;
    case SB_PAGEUP:
        pos -= height;
        break;
    case SB_PAGEDOWN:
        pos += height;
        break;
    case SB_THUMBTRACK:
        pos = thumb;
        break;
    case SB_ENDSCROLL:
        return pos;
    default:
        break;
    }
    // The upper limit comes first, so contents shorter than the window end at 0 and not at a
    // negative position.
    pos = std::min(pos, totalHeight - height);
    return std::max(pos, 0);
}

PicturePlacement PlaceControlPicture(int horz, int vert, int w, int h, int top, bool limit)
{
    PicturePlacement place;
    if (w <= 0 || h <= 0 || horz <= 0 || vert <= 0)
        return place;
    place.x = horz / 10;
    place.y = top;
    place.width = horz - 2 * (horz / 10);
    place.height = static_cast<int>(static_cast<long long>(place.width) * h / w);
    const int room = vert - 2 * (vert / 20);
    if (limit && place.height > room) {
        place.height = room;
        place.width = static_cast<int>(static_cast<long long>(w) * room / h);
    }
    return place;
}

namespace {

double Linear(uint32_t channel)
{
    const double v = static_cast<double>(channel & 0xFF) / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(uint32_t c)
{
    return 0.2126 * Linear(c) + 0.7152 * Linear(c >> 8) + 0.0722 * Linear(c >> 16);
}

}  // namespace

double ContrastRatio(uint32_t a, uint32_t b)
{
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Values beyond 3 are pinned at 3.15, just outside the scale. For h = 200, 1.5 gives row 140 and
// 5.0 gives row 184. NaN goes to the middle row, because casting it to int would be undefined.
int SwuValueRow(double v, int h)
{
    const int c = h / 10;
    double p = v;
    if (v > 3.0)
        p = 3.15;
    else if (v < -3.0)
        p = -3.15;
    else if (std::isnan(v))
        p = 0.0;
    return static_cast<int>(p * ((h - 2 * c) / 2) / 3.0) + h / 2;
}

int SwuBarRed(int y, int h)
{
    const int c = h / 10;
    const int e = (h - 2 * c) / 2;
    return static_cast<uint8_t>(std::abs(e + c - y) * 255 / (e + 1));
}

int SwuLevelRow(double value, double range, int h)
{
    const int d = h / 10;
    if (!(range > 0.0))
        return h - d;
    return (h - d) - static_cast<int>(value / range * (h - 2 * d) + 0.5);
}

bool SwuLevelIsHigh(double mean, double maximum)
{
    return maximum > 0.0 && mean / maximum > 0.9;
}

namespace {
// Truncated towards zero, kept in a range the drawing code can hold.
int Whole(double v)
{
    if (!(v > -1e7))
        return -10000000;
    if (v > 1e7)
        return 10000000;
    return static_cast<int>(v);
}
}  // namespace

// Solves slope * x + offset for -L and +L, in doubled coordinates with y turned round. L = 10,
// slope 2 and offset 0 give (-9, 19) and (10, -20). When it returns false, line is untouched.
bool SwuStitchLine(double halfLength, double slope, double offset, StitchLine& line)
{
    if (slope == 0.0 || std::isnan(slope))
        return false;
    const double L = halfLength;
    line.x1 = Whole((-L - offset) / slope * 2 + 0.5);
    line.y1 = -Whole(-2 * L + 0.5);
    line.x2 = Whole((L - offset) / slope * 2 + 0.5);
    line.y2 = -Whole(2 * L + 0.5);
    return true;
}

// Each channel owns eight values, so channel 1 prints v[8]/v[9] and v[12]/v[13]. Channel 3 reads
// up to v[29], so v must hold at least 30 values.
std::string GainOffsetLine(int channel, const int16_t* v)
{
    static constexpr char kLetters[4] = {'R', 'G', 'B', 'M'};
    const int base = 8 * std::clamp(channel, 0, 3);
    char text[64];
    std::snprintf(text, sizeof text, "%c %3d/%3d %3d/%3d", kLetters[base / 8], v[base], v[base + 1], v[base + 4],
                  v[base + 5]);
    return text;
}

}  // namespace qln::optotune
