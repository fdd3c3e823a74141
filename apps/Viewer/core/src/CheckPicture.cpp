/*
 * Turns a stored check file into a gray picture and keeps track of which columns of it a view
 * shows. Loading reads the bytes, strips either the text header or the 48-byte binary one, and
 * takes the picture width from the first run-length row; building then draws the rows after that
 * one. The view state is a scale and a centre column: clicks and scrolling change them, and the
 * clamp afterwards keeps the shown columns inside the picture. Reset must supply both widths
 * first, since the later arithmetic rests on them.
 */
#include "viewer/CheckPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "environment/ConHeader.h"
#include "pictures/Picture.h"
#include "viewer/StitchView.h"

namespace qln::viewer {

CheckLoadStatus ParseCheckFile(std::span<const uint8_t> bytes, CheckFile& out) {
    const size_t startLength = std::min<size_t>(bytes.size(), 100);
    const char* p = reinterpret_cast<const char*>(bytes.data());
    const void* zero = std::memchr(p, 0, startLength);
    const std::string_view start(p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : startLength);
    CheckFile f;
    if (start.find("[G3 Light Profile]") != std::string_view::npos) {
        // Parsed twice: the first bytes serve only to find DataPointer, then the header is read
        // again at its full length for the data length.
        CConHeader h;
        h.SetText(start);
        // The clamp comes before the cast to size_t, where a negative pointer would turn into a
        // huge length.
        const int dataPointer = std::clamp(h.GetDataPointer(), 0, CConHeader::kMaxDataPointer);
        const size_t headerLength = std::min(static_cast<size_t>(dataPointer), bytes.size());
        h.SetText(std::string_view(p, headerLength));
        int length = 0;
        if (!h.GetLength(length))
            return CheckLoadStatus::NoLength;
        const size_t have = bytes.size() - headerLength;
        // A stated length beyond the end of the file is cut to the bytes present, a negative one
        // to none.
        const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), have);
        f.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headerLength),
                      bytes.begin() + static_cast<std::ptrdiff_t>(headerLength + n));
    } else if (bytes.size() > 48) {
        f.data.assign(bytes.begin() + 48, bytes.end());
    }
    // The first row only gives the width, the sum of its runs' low seven bits: 0x05 0x8A 0x00
    // gives 5 + 10 = 15, and the drawn rows start at index 3.
    long long width = 0;
    size_t i = 0;
    for (; i < f.data.size() && f.data[i] != 0; ++i)
        width += f.data[i] & 0x7F;
    f.rowsStart = std::min(i + 1, f.data.size());
    f.width = static_cast<int>(std::min<long long>(width, 1LL << 30));
    out = std::move(f);
    return CheckLoadStatus::Loaded;
}

CheckLoadStatus LoadCheckFile(const std::string& path, CheckFile& out) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return CheckLoadStatus::NotOpened;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    // Rows of 256 lines, each at most a few bytes per run: far below this.
    constexpr size_t kMaxFile = 256u << 20;
    // A longer file is cut at the limit rather than refused.
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 && bytes.size() < kMaxFile)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        return CheckLoadStatus::NotOpened;
    return ParseCheckFile(bytes, out);
}

bool BuildCheckPicture(const CheckFile& file, CPicture& picture) {
    const long long width = file.width;
    if (width <= 0 || width * kCheckPictureHeight > kMaxCheckPicturePixels)
        return false;
    if (!picture.CreateFilled(1, file.width, kCheckPictureHeight, PIC_GRAY, 255, 255, 255))
        return false;
    const size_t w = static_cast<size_t>(file.width);
    const size_t h = kCheckPictureHeight;
    uint8_t* px = picture.m_Buffer;
    // The outline goes in before the rows: white runs leave pixels untouched, so it shows through
    // them.
    std::memset(px, 0, w);
    std::memset(px + (h - 1) * w, 0, w);
    for (size_t y = 0; y < h; ++y) {
        px[y * w] = 0;
        px[y * w + w - 1] = 0;
    }
    if (file.rowsStart < file.data.size())
        DecodeRunLengthRows(file.data.data() + file.rowsStart, file.data.size() - file.rowsStart, picture);
    // Rows 14, 29, 44 and so on are inverted after decoding, so these lines stand out on black and
    // white alike.
    for (size_t y = 14; y < h; y += 15)
        for (size_t x = 0; x < w; ++x)
            px[y * w + x] = static_cast<uint8_t>(~px[y * w + x]);
    return true;
}

void CheckView::Reset(int pictureWidth, int viewWidth) {
    m_width = pictureWidth;
    m_viewWidth = viewWidth;
    m_scale = kCheckScaleAll;
    m_centre = pictureWidth / 2;
}

double CheckView::Magnification() const {
    if (m_scale == kCheckScaleAll || m_scale == 0)
        return 1.0;
    // View pixels per picture column: scale 12 gives 1/12, scale -3 gives 3.
    return m_scale < 0 ? -m_scale : 1.0 / m_scale;
}

int CheckView::Columns() const {
    if (m_scale == kCheckScaleAll)
        return m_width;
    return static_cast<int>(m_viewWidth / Magnification());
}

int CheckView::HalfView() const {
    if (m_scale == kCheckScaleAll)
        return m_width / 2;
    return static_cast<int>(m_viewWidth / 2 / Magnification());
}

void CheckView::ZoomAll() {
    m_scale = kCheckScaleAll;
    m_centre = m_width / 2;
}

void CheckView::LeftClick(int px) {
    if (m_viewWidth <= 0)
        return;
    if (m_scale == kCheckScaleAll) {
        // Rounding down keeps the view filled: 10000 columns in 800 pixels give scale 12, which
        // shows 9600.
        const int scale = m_width / m_viewWidth;
        // A picture narrower than the view has nothing to magnify.
        if (scale <= 0)
            return;
        m_centre = static_cast<int>(static_cast<long long>(m_width) * px / m_viewWidth);
        m_scale = scale;
    } else {
        // The click offset is converted at the old scale, so the centre must move before the scale
        // changes.
        m_centre += static_cast<int>((px - m_viewWidth / 2) / Magnification());
        // Steps from 1 straight to -2, as 0 and -1 would also mean magnification 1.
        m_scale = m_scale == 1 ? -2 : m_scale - 1;
    }
    ClampCentre();
}

void CheckView::RightClick(int px) {
    if (m_scale == kCheckScaleAll || m_viewWidth <= 0)
        return;
    const double old = Magnification();
    m_centre += static_cast<int>((px - m_viewWidth / 2) / old);
    m_scale = m_scale == -2 ? 1 : m_scale + 1;
    const double now = m_scale <= 0 ? old : Magnification();
    // Once the picture would no longer fill the view, it returns to showing all: 10000 / 13 is
    // 769, below 800.
    if (m_width * now < m_viewWidth)
        ZoomAll();
    ClampCentre();
}

void CheckView::ClampCentre() {
    if (m_scale == kCheckScaleAll)
        return;
    const int h = HalfView();
    if (m_centre - h < 0)
        m_centre = h;
    if (m_centre + h >= m_width)
        m_centre = m_width - h;
}

// Codes of 1 move a tenth of the view, at least one column; codes of 2 move a whole view. When all
// is shown the centre goes unclamped, but FirstColumn answers 0 and the next LeftClick sets it
// anew.
void CheckView::ScrollBy(int code) {
    const int d = Columns();
    const int line = std::max(1, d / 10);
    switch (code) {
    case -1: m_centre -= line; break;
    case 1: m_centre += line; break;
    case -2: m_centre -= d; break;
    case 2: m_centre += d; break;
    default: return;
    }
    ClampCentre();
}

void CheckView::ScrollTo(int thumb) {
    // The thumb stands for the first shown column, so half a view is added to reach the centre.
    m_centre = thumb + static_cast<int>(m_viewWidth / (2 * Magnification()));
    ClampCentre();
}

std::string CheckView::ScaleText() const {
    if (m_scale == kCheckScaleAll)
        return "Showing All";
    char text[64];
    std::snprintf(text, sizeof text, "%s : %d", "Scaling", m_scale);
    return text;
}

int CheckView::ScrollPage() const { return m_scale == kCheckScaleAll ? m_width : Columns(); }

int CheckView::ScrollPosition() const { return m_scale == kCheckScaleAll ? 0 : m_centre - HalfView(); }

int CheckView::FirstColumn() const { return m_scale == kCheckScaleAll ? 0 : m_centre - HalfView(); }

}  // namespace qln::viewer
