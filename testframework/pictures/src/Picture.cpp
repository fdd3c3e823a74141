// The picture buffer: life cycle, camera layout, conversions, geometry and
// drawing. Every size is computed in 64 bits and checked against the 32-bit
// members before a buffer is made, so a large-format scan is refused instead
// of wrapping into a small buffer.
#include "pictures/Picture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "PictureKernels.h"

namespace {

// Buffers are owned through plain new[]/delete[] so test code may hand the
// picture a buffer of its own making after ReleaseBuffer.
uint8_t* NewBytes(int64_t length)
{
    // Null is the single failure signal: zero, negative and oversized lengths end up the same way
    // as a failed allocation. The bytes come back uninitialised, so a caller must fill or clear
    // what it will later read.
    if (length <= 0 || length > kMaxPictureBytes)
        return nullptr;
    auto* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
    // A large picture is written once right after it is made: on 2 MiB pages
    // the first writes fault once per 2 MiB instead of once per 4 KiB. Only a
    // hint; the kernel may decline it.
    constexpr int64_t kLarge = 8 << 20;
    if (bytes && length >= kLarge) {
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        // The range is rounded inwards, start up and end down, so the hint covers whole pages that
        // lie inside the buffer and touches no neighbouring heap data. With 4096-byte pages a
        // buffer at 0x1010 starts its hint at 0x2000. The mask works because a page size is a
        // power of two.
        const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) + page - 1) & ~(page - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes) + static_cast<uintptr_t>(length)) & ~(page - 1);
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    return bytes;
}

// The negative entries mark cameras without a count. SumCameraPixels cuts them to zero, so a
// freshly reset picture sums to a width of 0.
constexpr int32_t kResetBiC[8] = {-1, -1, -1, -1, 0, 0, 0, 0};

// A glyph is 3 columns by 5 rows, one byte per row with the low three bits in use.
struct Glyph {
    char c;
    std::array<uint8_t, 5> rows;
};

// Rows top to bottom, bit 2 the left column.
constexpr Glyph kFont[] = {
    {' ', {0b000, 0b000, 0b000, 0b000, 0b000}}, {'%', {0b100, 0b001, 0b010, 0b100, 0b001}},
    {'+', {0b000, 0b010, 0b111, 0b010, 0b000}}, {',', {0b000, 0b000, 0b000, 0b010, 0b100}},
    {'-', {0b000, 0b000, 0b111, 0b000, 0b000}}, {'.', {0b000, 0b000, 0b000, 0b000, 0b010}},
    {'0', {0b111, 0b101, 0b101, 0b101, 0b111}}, {'1', {0b010, 0b110, 0b010, 0b010, 0b111}},
    {'2', {0b111, 0b001, 0b111, 0b100, 0b111}}, {'3', {0b111, 0b001, 0b111, 0b001, 0b111}},
    {'4', {0b101, 0b101, 0b111, 0b001, 0b001}}, {'5', {0b111, 0b100, 0b111, 0b001, 0b111}},
    {'6', {0b111, 0b100, 0b111, 0b101, 0b111}}, {'7', {0b111, 0b001, 0b001, 0b001, 0b001}},
    {'8', {0b111, 0b101, 0b111, 0b101, 0b111}}, {'9', {0b111, 0b101, 0b111, 0b001, 0b111}},
    {':', {0b000, 0b010, 0b000, 0b010, 0b000}},
};

// One pixel of a drawn segment: the colour in an RGB buffer, the gray value
// otherwise; false where the pixel would lie past the buffer's end.
bool PaintSegmentPixel(uint8_t* buffer, int64_t length, int64_t at, bool rgb, uint8_t r, uint8_t g, uint8_t b,
                       uint8_t gray)
{
    // The whole pixel must fit, not just its first byte: in an RGB buffer of 300 bytes offset 297
    // is the last one accepted.
    if (at + (rgb ? 3 : 1) > length)
        return false;
    if (rgb) {
        buffer[at] = r;
        buffer[at + 1] = g;
        buffer[at + 2] = b;
    } else {
        buffer[at] = gray;
    }
    return true;
}

}  // namespace

// Returns a pointer into the constant table, so it stays valid and must not be freed. A character
// without a glyph gives null, which DrawChar takes as nothing to draw.
const std::array<uint8_t, 5>* PictureGlyph(char c)
{
    for (const Glyph& g : kFont)
        if (g.c == c)
            return &g.rows;
    return nullptr;
}

CPicture::~CPicture() { delete[] m_Buffer; }

// Returns the picture to the empty state and frees its buffer. Both lengths become -1, so loops
// bounded by the smaller of the two run zero times. m_BiCSaved and the m_dLine values are left as
// they were.
void CPicture::Reset()
{
    delete[] m_Buffer;
    m_Buffer = nullptr;
    m_iLength = -1;
    m_iReceived = -1;
    std::copy(std::begin(kResetBiC), std::end(kResetBiC), m_BiC);
    m_bNoCameraPixelInfo = true;
    m_iWidth = -1;
    m_iWidth3 = -1;
    m_iHeight = -1;
    m_iResolution = -1;
    m_PicData = PIC_UNDEFINED;
}

void CPicture::Free() { Reset(); }

// Drops the buffer but keeps the description, lengths included. A positive m_iLength therefore
// does not prove that there is a buffer, which is why the methods test m_Buffer as well.
void CPicture::ReleaseBuffer()
{
    delete[] m_Buffer;
    m_Buffer = nullptr;
}

// Takes ownership of a buffer that must come from new[]. The old buffer is deleted first, so
// passing the current one would leave a dangling pointer. The length must fit 32 bits and counts
// as fully received; type, width, height and camera counts are left for the caller to set.
bool CPicture::Replace(uint8_t* buffer, int64_t length)
{
    delete[] m_Buffer;
    m_Buffer = buffer;
    m_iLength = static_cast<int32_t>(length);
    m_iReceived = static_cast<int32_t>(length);
    return true;
}

// Reports failure by throwing a string literal, so a handler has to catch const char*. A length of
// zero or less throws before the old buffer is touched; a failed allocation throws after it is
// gone, with m_iLength at 0. m_iReceived is not updated here, callers set it themselves.
uint8_t* CPicture::Alloc(int64_t length)
{
    if (length <= 0)
        throw "Error Alloc Memory CPicture::Alloc, zero length";
    delete[] m_Buffer;
    m_Buffer = NewBytes(length);
    if (!m_Buffer) {
        m_iLength = 0;
        throw "Error Alloc Memory CPicture::Alloc";
    }
    m_iLength = static_cast<int32_t>(length);
    return m_Buffer;
}

// Types other than the two RGB ones count as one byte, including PIC_BW, whose run-length data has
// no fixed pixel size.
int CPicture::GetBytesPerPixel() const
{
    if (m_PicData == PIC_RGB)
        return 3;
    if (m_PicData == PIC_RGB48)
        return 6;
    return 1;
}

int64_t CPicture::ImageBytes() const
{
    if (m_iWidth <= 0 || m_iHeight <= 0)
        return 0;
    return static_cast<int64_t>(m_iWidth) * m_iHeight * GetBytesPerPixel();
}

// Tests that the described image lies inside the received bytes and those inside the buffer. An
// RGB picture of 100 x 50 needs at least 15000 received bytes; extra bytes, such as a partial last
// line, are accepted. PIC_BW fails because its lines vary in length.
bool CPicture::HoldsPicture() const
{
    if (m_PicData != PIC_GRAY && m_PicData != PIC_RGB && m_PicData != PIC_RGB48)
        return false;
    const int64_t bytes = ImageBytes();
    return m_Buffer && bytes > 0 && bytes <= m_iReceived && m_iReceived <= m_iLength;
}

// Makes an empty buffer with room for a scan, leaving m_iReceived at -1 and the height at 0, so
// the first AppendPicture treats the picture as empty. A refusal leaves no buffer and an undefined
// type, though the resolution is already set.
bool CPicture::AllocForScan(double widthInches, double lengthInches, int resolution, int type)
{
    Reset();
    m_iResolution = resolution;
    const double width = resolution * widthInches;
    // The factor leaves ten percent of spare room. A gray scan of 8.5 x 11 inches at 300 dpi is
    // 2550 pixels wide and gets about 9,256,500 bytes, three times that in RGB.
    double bytes = widthInches * lengthInches * static_cast<double>(resolution) * resolution * 1.1;
    if (type == PIC_RGB)
        bytes *= 3;
    // The product overflows the 32-bit members for large-format scans: refuse.
    if (!(width >= 0 && width <= kMaxPictureBytes) || !(bytes >= 1 && bytes <= kMaxPictureBytes))
        return false;
    // The range tests above are negated so that NaN, which fails every ordered comparison, is
    // refused too. Past them the conversions from double are in range.
    m_iWidth = static_cast<int32_t>(width);
    m_iWidth3 = 3 * m_iWidth;  // fits: the bytes already bound 3 * width for RGB
    m_PicData = type == PIC_RGB ? PIC_RGB : PIC_GRAY;
    m_iHeight = 0;
    m_Buffer = NewBytes(static_cast<int64_t>(bytes));
    if (!m_Buffer)
        return false;
    m_iLength = static_cast<int32_t>(bytes);
    return true;
}

// Gives a white buffer of exactly the requested size, but with nothing received and a height of 0.
// SetPixel and the segment drawing refuse such a picture until a height is set, for example by
// AppendPicture.
bool CPicture::AllocBlank(int width, int lines, int resolution, int type)
{
    Reset();
    const int64_t length = static_cast<int64_t>(width) * lines * (type == PIC_RGB ? 3 : 1);
    if (width <= 0 || lines <= 0 || length > kMaxPictureBytes)
        return false;
    m_iResolution = resolution;
    m_iWidth = width;
    // The cap matters for gray, where the size check bounds the width but not three times the
    // width.
    m_iWidth3 = static_cast<int32_t>(std::min<int64_t>(3LL * width, kMaxPictureBytes));
    m_iReceived = 0;
    m_PicData = type == PIC_RGB ? PIC_RGB : PIC_GRAY;
    m_iHeight = 0;
    m_Buffer = NewBytes(length);
    if (!m_Buffer)
        return false;
    m_iLength = static_cast<int32_t>(length);
    std::memset(m_Buffer, 255, static_cast<size_t>(length));
    return true;
}

// Checks the arguments and allocates before Reset, so a refused call leaves the old picture as it
// was. A gray picture is filled with c1 alone, yet all three values must lie in 0 to 255.
bool CPicture::CreateFilled(int resolution, int width, int height, int type, int c0, int c1, int c2)
{
    if (resolution < 1 || width < 1 || height < 1 || (type != PIC_GRAY && type != PIC_RGB))
        return false;
    for (int c : {c0, c1, c2})
        if (c < 0 || c > 255)
            return false;
    const int bpp = type == PIC_RGB ? 3 : 1;
    const int64_t length = static_cast<int64_t>(width) * height * bpp;
    if (length > kMaxPictureBytes || 3LL * width > kMaxPictureBytes)
        return false;
    uint8_t* buffer = NewBytes(length);
    if (!buffer)
        return false;
    Reset();
    m_PicData = type;
    m_iResolution = resolution;
    m_iWidth = width;
    m_iWidth3 = 3 * width;
    m_iHeight = height;
    std::fill(std::begin(m_BiC), std::end(m_BiC), 0);
    // Camera entries hold bytes per line, not pixels: a 100-pixel RGB line stores 300 and
    // PixCameras divides it back to 100. The whole width is given to the first camera.
    m_BiC[0] = width * bpp;
    m_bNoCameraPixelInfo = false;
    Replace(buffer, length);
    if (type == PIC_GRAY) {
        std::memset(buffer, c1, static_cast<size_t>(length));
    } else {
        for (int64_t i = 0; i < length; i += 3) {
            buffer[i] = static_cast<uint8_t>(c0);
            buffer[i + 1] = static_cast<uint8_t>(c1);
            buffer[i + 2] = static_cast<uint8_t>(c2);
        }
    }
    return true;
}

bool CPicture::CreateFilledInches(int resolution, double widthInches, double heightInches, int type, int c0, int c1,
                                  int c2)
{
    // Sizes are truncated to whole pixels: 0.999 inch at 300 dpi is 299.7 and becomes 299. The
    // range is tested while the values are still double, because converting an out-of-range double
    // to int is undefined.
    const double w = resolution * widthInches;
    const double h = resolution * heightInches;
    if (!(w >= 1 && w <= kMaxPictureBytes) || !(h >= 1 && h <= kMaxPictureBytes))
        return false;
    return CreateFilled(resolution, static_cast<int>(w), static_cast<int>(h), type, c0, c1, c2);
}

// Copies the source's lengths but no bytes, so until a buffer follows, m_iLength describes memory
// this picture does not have. Without the test for self-copy, Reset would wipe the source before
// it is read.
void CPicture::CopyDescription(const CPicture& source)
{
    if (&source == this)
        return;
    Reset();
    std::copy(std::begin(source.m_BiC), std::end(source.m_BiC), m_BiC);
    m_iLength = source.m_iLength;
    m_iReceived = source.m_iReceived;
    m_iWidth = source.m_iWidth;
    m_iWidth3 = source.m_iWidth3;
    m_iHeight = source.m_iHeight;
    m_iResolution = source.m_iResolution;
    m_PicData = source.m_PicData;
    m_bNoCameraPixelInfo = source.m_bNoCameraPixelInfo;
}

// Copies the received bytes and not the spare room behind them, so a copy of a partly filled scan
// buffer cannot take further appended lines. False means that just the description was copied; a
// failed allocation throws from Alloc.
bool CPicture::Copy(const CPicture& source)
{
    if (&source == this)
        return m_Buffer != nullptr;
    CopyDescription(source);
    if (!source.m_Buffer || source.m_iReceived <= 0)
        return false;
    Alloc(source.m_iReceived);
    std::memcpy(m_Buffer, source.m_Buffer, static_cast<size_t>(source.m_iReceived));
    return m_Buffer != nullptr;
}

// Adds the source's bytes behind those already received. After the first piece neither type nor
// width is compared, so the caller must append pictures with the same line layout.
bool CPicture::AppendPicture(const CPicture& source)
{
    if (&source == this)
        return false;
    // An empty target takes over the source's whole description except the buffer length, which
    // must go on describing its own room.
    if (m_iReceived <= 0) {
        const int32_t length = m_iLength;
        std::copy(std::begin(source.m_BiC), std::end(source.m_BiC), m_BiC);
        std::copy(std::begin(source.m_BiCSaved), std::end(source.m_BiCSaved), m_BiCSaved);
        m_dLineStart = source.m_dLineStart;
        m_dLineEnd = source.m_dLineEnd;
        m_dLineWidth = source.m_dLineWidth;
        m_bNoCameraPixelInfo = source.m_bNoCameraPixelInfo;
        m_iWidth = source.m_iWidth;
        m_iWidth3 = source.m_iWidth3;
        m_iHeight = source.m_iHeight;
        m_iResolution = source.m_iResolution;
        m_PicData = source.m_PicData;
        m_iLength = length;
        // Moves an unset -1 to 0 so that it can serve as the write offset below.
        m_iReceived = 0;
    }
    bool appended = false;
    const int64_t add = source.m_Buffer ? std::max(source.m_iReceived, 0) : 0;
    // All or nothing: with room for 1000 bytes and 600 received, a piece of 500 is refused and no
    // byte is copied. A source without data adds zero bytes and still counts as appended when the
    // target has a buffer.
    if (m_Buffer && static_cast<int64_t>(m_iReceived) + add <= m_iLength) {
        if (add > 0)
            std::memcpy(m_Buffer + m_iReceived, source.m_Buffer, static_cast<size_t>(add));
        m_iReceived += static_cast<int32_t>(add);
        appended = true;
    }
    // Runs after a refusal too, so the height matches the bytes actually held.
    CalcHeight();
    return appended;
}

// Loads the bytes without interpreting them: type stays undefined and width and height stay unset
// until the caller supplies them. The file must be seekable, since its size is found by seeking to
// the end, and it is left open.
bool CPicture::LoadRawData(FILE* file)
{
    Reset();
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file);
    if (size <= 0 || size > kMaxPictureBytes || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    uint8_t* buffer = NewBytes(size);
    if (!buffer)
        return false;
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file);
    // After a short read the tail is zeroed rather than left uninitialised, because Replace counts
    // the full size as received.
    std::memset(buffer + got, 0, static_cast<size_t>(size) - got);
    Replace(buffer, size);
    return true;
}

// ---------------------------------------------------------------- size and cameras

void CPicture::CalcWidth()
{
    // A run-length picture gets its width from the first line: the low seven bits of each byte are
    // added up to the zero that ends the line. The bytes 0x7F 0x05 0x83 0x00 give 127 + 5 + 3 =
    // 135.
    if (m_PicData == PIC_BW) {
        int64_t width = 0;
        for (int32_t i = 0; m_Buffer && i < std::min(m_iReceived, m_iLength) && m_Buffer[i] != 0; ++i)
            width += m_Buffer[i] & 0x7F;
        // A third of the limit keeps the tripled width below within the limit as well.
        width = std::min<int64_t>(width, kMaxPictureBytes / 3);
        m_iWidth = static_cast<int32_t>(width);
        m_iWidth3 = 3 * m_iWidth;
        std::fill(std::begin(m_BiC), std::end(m_BiC), 0);
        m_BiC[0] = m_iWidth;
        return;
    }
    if (m_PicData != PIC_GRAY && m_PicData != PIC_RGB && m_PicData != PIC_RGB48)
        return;
    // For the other types the width comes from the camera counts, not from the data. A negative
    // fifth entry means that just the first four cameras are summed.
    m_iWidth = std::max(0, SumCameraPixels(m_BiC[4] < 0 ? 3 : 7));
    m_iWidth3 = static_cast<int32_t>(std::min<int64_t>(3LL * m_iWidth, kMaxPictureBytes));
}

// Derives the height from the received bytes. A partial last line is dropped: 1000 gray bytes at
// width 300 give 3 lines.
void CPicture::CalcHeight()
{
    if (m_iReceived <= 0) {
        m_iHeight = 0;
        return;
    }
    int64_t perLine = 0;
    if (m_PicData == PIC_GRAY || m_PicData == PIC_RGB || m_PicData == PIC_RGB48) {
        // Gray lines are measured by m_iWidth and colour lines by m_iWidth3, so the field that
        // will divide is the one tested. If it is unset, CalcWidth tries to fill it from the
        // cameras.
        const bool byWidth = m_PicData == PIC_GRAY;
        if ((byWidth ? m_iWidth : m_iWidth3) <= 0)
            CalcWidth();
        perLine = m_PicData == PIC_GRAY ? m_iWidth : m_PicData == PIC_RGB ? m_iWidth3 : 2LL * m_iWidth3;
        m_iHeight = perLine > 0 ? static_cast<int32_t>(m_iReceived / perLine) : 0;
        return;
    }
    // The remaining types are counted by their line ends: in run-length data a zero byte is no run
    // and closes a line.
    int32_t lines = 0;
    for (int32_t i = 0; m_Buffer && i < std::min(m_iReceived, m_iLength); ++i)
        lines += m_Buffer[i] == 0;
    m_iHeight = lines;
}

// Turns the stored bytes per line into pixels of the current type, so the answer depends on
// m_PicData being set already. An index outside 0 to 7 gives -1.
int CPicture::PixCameras(int n) const
{
    if (n < 0 || n > 7)
        return -1;
    return m_BiC[n] / GetBytesPerPixel();
}

// Sums cameras 0 to n inclusive, with negative entries as zero. An n of -1 is allowed and gives 0,
// so Sum(n - 1) is the first column of camera n. With cameras of 100 and 120 pixels, n = -1, 0, 1
// give 0, 100, 220.
int CPicture::SumCameraPixels(int n) const
{
    if (n < -1 || n > 7)
        return -1;
    int64_t sum = 0;
    for (int i = 0; i <= n; ++i)
        sum += std::max(0, PixCameras(i));
    return static_cast<int>(std::min<int64_t>(sum, kMaxPictureBytes));
}

namespace {
// Unlike SumCameraPixels this adds negative entries as they are: after a Reset the first four sum
// to -4 before the division.
int CameraSum(const int32_t* biC, int last, int divide)
{
    int64_t sum = 0;
    for (int i = 0; i <= last; ++i)
        sum += biC[i];
    return static_cast<int>(std::clamp<int64_t>(sum / divide, INT32_MIN, INT32_MAX));
}
}  // namespace

int CPicture::GetCameraAPixels() const { return m_BiC[0] / (IsRGB() ? 3 : 1); }
int CPicture::GetCameraBPixels() const { return m_BiC[1] / (IsRGB() ? 3 : 1); }
int CPicture::GetCameraCPixels() const { return m_BiC[2] / (IsRGB() ? 3 : 1); }
int CPicture::GetCameraDPixels() const { return m_BiC[3] / (IsRGB() ? 3 : 1); }
int CPicture::GetPixelsCamerasAB() const { return CameraSum(m_BiC, 1, IsRGB() ? 3 : 1); }
int CPicture::GetPixelsCamerasAToC() const { return CameraSum(m_BiC, 2, IsRGB() ? 3 : 1); }
int CPicture::GetPixelsCamerasAToD() const { return CameraSum(m_BiC, 3, IsRGB() ? 3 : 1); }

// Both ends are inclusive. With cameras of 100 and 120 pixels, camera 1 covers 100 to 219; a
// camera without pixels gives a last column one below the first.
int CPicture::GetCameraPixelRange(int n, int& first, int& last) const
{
    first = SumCameraPixels(n - 1);
    last = SumCameraPixels(n) - 1;
    return last;
}

// Each border is the column just past camera i, which is where the next camera starts. Entries
// from the ninth on are set to -1.
void CPicture::GetCameraBorders(int* borders, int count) const
{
    for (int i = 0; borders && i < count; ++i)
        borders[i] = i >= 8 ? -1 : SumCameraPixels(i);
}

// Finds the highest camera in use, so gaps below it are counted: entries 300, 0, 300 give 3.
int CPicture::GetCameraCount() const
{
    for (int i = 7; i >= 0; --i)
        if (m_BiC[i] > 0)
            return i + 1;
    return 0;
}

// Stores bytes per line for the current type, so the type must be set first. The picture width is
// not updated; CalcWidth does that from the new counts.
void CPicture::SetCameraPixels(int n, int pixels)
{
    if (n < 0 || n > 7)
        return;
    m_BiC[n] = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(pixels) * GetBytesPerPixel(), INT32_MIN, INT32_MAX));
}

// Narrows the camera's column range by skipping dark columns, values 0 and 1, from both ends. It
// looks at the first line alone and at the first byte of each pixel. A camera that is dark
// throughout shrinks to its last column, not to an empty range.
int CPicture::GetCameraSignalRange(int n, int& first, int& last) const
{
    GetCameraPixelRange(n, first, last);
    const int bpp = GetBytesPerPixel();
    // Limits reads to the first line and to bytes that were received; without a buffer the limit
    // is 0 and the range comes back unnarrowed.
    const int64_t lineEnd = std::min<int64_t>(m_Buffer ? std::min(m_iReceived, m_iLength) : 0,
                                              static_cast<int64_t>(std::max(m_iWidth, 0)) * bpp);
    auto value = [&](int x) -> int {
        const int64_t at = static_cast<int64_t>(x) * bpp;
        return x >= 0 && at < lineEnd ? m_Buffer[at] : -1;
    };
    // Columns outside the received first line stop the walk.
    while (first < last && value(first) >= 0 && value(first) <= 1)
        ++first;
    while (last > first && value(last) >= 0 && value(last) < 2)
        --last;
    return last;
}

// Keeps the full counts in m_BiCSaved, where CompactHalvedCameras needs them to find the old
// columns. A second call before compacting would overwrite them with halved values.
void CPicture::HalveCameraCounts()
{
    std::copy(std::begin(m_BiC), std::end(m_BiC), m_BiCSaved);
    for (int32_t& c : m_BiC)
        c /= 2;
    CalcWidth();
}

// Run after HalveCameraCounts: keeps every second pixel of each camera and closes the gaps. It
// works on one line at the start of the buffer and changes neither the lengths nor the counts.
void CPicture::CompactHalvedCameras()
{
    if (!m_Buffer)
        return;
    const int bpp = GetBytesPerPixel();
    const int64_t limit = std::min(m_iReceived, m_iLength);
    int64_t oldFirst = 0;
    int64_t newFirst = 0;
    for (int i = 0; i < 8; ++i) {
        // With gray cameras of 100 and 120 pixels halved to 50 and 60, pixel k of the second
        // camera moves from column 100 + 2k to 50 + k.
        const int64_t oldCount = std::max(0, m_BiCSaved[i] / bpp);
        const int64_t newCount = std::max(0, m_BiC[i] / bpp);
        if (m_BiC[i] >= 1) {
            // Ascending targets never overtake their sources (new <= old / 2).
            for (int64_t k = 0; k < newCount; ++k) {
                const int64_t from = (oldFirst + 2 * k) * bpp;
                const int64_t to = (newFirst + k) * bpp;
                if (from + bpp > limit || to + bpp > limit)
                    break;
                std::memmove(m_Buffer + to, m_Buffer + from, static_cast<size_t>(bpp));
            }
        }
        // Both offsets advance even when a camera was skipped, so the cameras after it still start
        // at their own columns.
        oldFirst += oldCount;
        newFirst += newCount;
    }
}

// ---------------------------------------------------------------- conversions

bool CPicture::ConvertToBW(int channel, int step, uint8_t threshold)
{
    // Encodes each line as runs: the top bit is set for white, the low seven bits hold a length of
    // 1 to 127, and a zero byte ends the line. 130 white and 2 black pixels become 0xFF 0x83 0x02
    // 0x00. The old picture is kept on failure.
    if (!m_Buffer || m_iWidth <= 0)
        return false;
    const int64_t perLine = static_cast<int64_t>(m_iWidth) * step;
    // Counts whole lines only, so a partly received last line is not encoded.
    const int64_t lines = std::min(m_iReceived, m_iLength) / perLine;
    // Worst case: one byte per pixel and one line end per line.
    const int64_t worst = lines * (m_iWidth + 1);
    if (worst <= 0 || worst > kMaxPictureBytes)
        return false;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(worst));
    for (int64_t y = 0; y < lines; ++y) {
        const uint8_t* line = m_Buffer + y * perLine + channel;
        int run = 0;
        bool white = false;
        for (int32_t x = 0; x < m_iWidth; ++x) {
            const bool w = line[static_cast<int64_t>(x) * step] >= threshold;
            // A run is closed when the colour changes or when its seven bits are full. The test
            // for a positive run stops the first pixel of a line from emitting an empty run, which
            // would read as a line end.
            if (run > 0 && (w != white || run == 127)) {
                out.push_back(static_cast<uint8_t>((white ? 0x80 : 0) | run));
                run = 0;
            }
            white = w;
            ++run;
        }
        if (run > 0)
            out.push_back(static_cast<uint8_t>((white ? 0x80 : 0) | run));
        out.push_back(0);
    }
    uint8_t* buffer = NewBytes(static_cast<int64_t>(out.size()));
    if (!buffer)
        return false;
    std::memcpy(buffer, out.data(), out.size());
    Replace(buffer, static_cast<int64_t>(out.size()));
    // m_iWidth is kept on purpose of the way back: ConvertBWToGray needs it and does not work it
    // out from the runs.
    m_PicData = PIC_BW;
    return true;
}

bool CPicture::ConvertGrayToBW(uint8_t threshold)
{
    return m_PicData == PIC_GRAY && ConvertToBW(0, 1, threshold);
}

// Reads a single colour of the interleaved pixels by starting at the channel's offset and stepping
// three bytes; the other two colours are lost.
bool CPicture::ConvertChannelToBW(int channel, uint8_t threshold)
{
    return m_PicData == PIC_RGB && channel >= 0 && channel <= 2 && ConvertToBW(channel, 3, threshold);
}

// Expands the runs back to 0 and 255. CalcHeight first counts the line ends to size the output,
// while m_iWidth must already be valid.
bool CPicture::ConvertBWToGray()
{
    if (m_PicData != PIC_BW)
        return false;
    CalcHeight();
    const int64_t total = static_cast<int64_t>(std::max(m_iWidth, 0)) * std::max(m_iHeight, 0);
    if (total <= 0 || total > kMaxPictureBytes || !m_Buffer)
        return false;
    uint8_t* out = NewBytes(total);
    if (!out)
        return false;
    // Pixels not covered by a run stay black.
    std::memset(out, 0, static_cast<size_t>(total));
    int64_t filled = 0;
    int32_t lines = 0;
    const int32_t end = std::min(m_iReceived, m_iLength);
    for (int32_t i = 0; i < end && filled < total && lines < m_iHeight; ++i) {
        const uint8_t b = m_Buffer[i];
        // A line end is counted but does not move the output to a new line start. The runs are
        // written back to back, so each line's runs must add up to m_iWidth for the columns to
        // line up.
        if (b == 0) {
            ++lines;
            continue;
        }
        const int64_t n = std::min<int64_t>(b & 0x7F, total - filled);
        std::memset(out + filled, (b & 0x80) ? 255 : 0, static_cast<size_t>(n));
        filled += n;
    }
    Replace(out, total);
    m_PicData = PIC_GRAY;
    return true;
}

// Keeps the camera entries in bytes when the pixel size changes: 100 becomes 300 on the way to RGB
// and 100 again on the way back. The product is formed in 64 bits before dividing. The constant
// true lets the conversions end with this call.
bool CPicture::ScaleCameraCounts(int multiply, int divide)
{
    for (int32_t& c : m_BiC)
        c = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(c) * multiply / divide, INT32_MIN,
                                                     INT32_MAX));
    return true;
}

// Sizes the output by the received bytes, unlike ConvertGrayToRGB, which sizes it by whole lines.
// At width 100 and height 10 with 1050 bytes received it makes 3150 bytes, the last 150 of them
// zero. The type is not checked; the bytes are taken as gray.
bool CPicture::ExpandGrayToRGB()
{
    if (!m_Buffer || m_iWidth <= 0 || m_iHeight < 0)
        return false;
    const int64_t pixels = static_cast<int64_t>(m_iWidth) * m_iHeight;
    const int64_t length = 3LL * std::max(m_iReceived, 0);
    if (pixels > std::min(m_iReceived, m_iLength) || length > kMaxPictureBytes || length <= 0)
        return false;
    uint8_t* out = NewBytes(length);
    if (!out)
        return false;
    std::memset(out, 0, static_cast<size_t>(length));
    const uint8_t* in = m_Buffer;
    for (int64_t i = 0; i < pixels; ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
    Replace(out, length);
    m_PicData = PIC_RGB;
    return ScaleCameraCounts(3, 1);
}

bool CPicture::ConvertGrayToRGB()
{
    if (m_PicData != PIC_GRAY || !m_Buffer || m_iWidth <= 0 || m_iReceived <= 0)
        return false;
    // The height is worked out afresh from the received bytes, so a stale value does not matter
    // and a partial last line is dropped.
    m_iHeight = m_iReceived / m_iWidth;
    const int64_t pixels = static_cast<int64_t>(m_iWidth) * m_iHeight;
    const int64_t length = 3 * pixels;
    if (pixels <= 0 || pixels > m_iLength || length > kMaxPictureBytes)
        return false;
    uint8_t* out = NewBytes(length);
    if (!out)
        return false;
    pictures_internal::GrayToRgb(pictures_internal::BestIsa(), m_Buffer, out, pixels);
    Replace(out, length);
    m_PicData = PIC_RGB;
    return ScaleCameraCounts(3, 1);
}

// Keeps one colour as a gray picture. Lines are counted with m_iWidth3 but pixels with m_iWidth,
// so the two must agree as width and three times width.
bool CPicture::ExtractChannel(int channel)
{
    if (m_PicData != PIC_RGB || m_iWidth3 <= 0 || m_iWidth <= 0 || !m_Buffer || channel < 0 || channel > 2)
        return false;
    m_iHeight = m_iReceived / m_iWidth3;
    const int64_t pixels = static_cast<int64_t>(m_iWidth) * m_iHeight;
    if (pixels <= 0 || 3 * pixels > m_iLength)
        return false;
    uint8_t* out = NewBytes(pixels);
    if (!out)
        return false;
    pictures_internal::ExtractRgbChannel(pictures_internal::BestIsa(), m_Buffer, out, pixels, channel);
    Replace(out, pixels);
    m_PicData = PIC_GRAY;
    return ScaleCameraCounts(1, 3);
}

// ---------------------------------------------------------------- geometry

bool CPicture::CropColumns(int first, int last)
{
    if (!HoldsPicture() || first < 0 || last >= m_iWidth || last < first)
        return false;
    const int64_t bpp = GetBytesPerPixel();
    const int64_t newWidth = last - first + 1;
    const int64_t newLine = newWidth * bpp;
    for (int64_t y = 0; y < m_iHeight; ++y)
        std::memmove(m_Buffer + y * newLine, m_Buffer + (y * m_iWidth + first) * bpp, static_cast<size_t>(newLine));
    m_iWidth = static_cast<int32_t>(newWidth);
    m_iWidth3 = static_cast<int32_t>(3 * newWidth);
    // The allocation keeps its size; just the recorded lengths shrink, which also drops bytes
    // after the last whole line.
    m_iLength = m_iReceived = static_cast<int32_t>(newLine * m_iHeight);
    m_BiC[0] = static_cast<int32_t>(newLine);
    return true;
}

bool CPicture::CopyArea(const CPicture& source, int top, int left, int right, int bottom)
{
    if (&source == this || (source.m_PicData != PIC_GRAY && source.m_PicData != PIC_RGB) || !source.HoldsPicture())
        return false;
    // All four edges are inclusive and are pulled into the source. Clamping right before left and
    // bottom before top leaves at least one pixel: at width 100, columns 120 to 150 become 99 to
    // 99.
    right = std::clamp(right, 0, source.m_iWidth - 1);
    left = std::clamp(left, 0, right);
    bottom = std::clamp(bottom, 0, source.m_iHeight - 1);
    top = std::clamp(top, 0, bottom);
    const int p = source.GetBytesPerPixel();
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    // Shares the copied columns out among the source's cameras, s being a camera's first column
    // and e the column past it. With cameras of 100 and 120 pixels, columns 50 to 149 give 100 -
    // 50 = 50 and 149 - 100 + 1 = 50.
    int32_t counts[8];
    for (int i = 0; i < 8; ++i) {
        const int s = source.SumCameraPixels(i - 1);
        const int e = source.SumCameraPixels(i);
        int pixels = 0;
        if (e - 1 < left)
            pixels = 0;
        else if (s <= left)
            pixels = e < right ? e - left : width;
        else if (s < right)
            pixels = right < e ? right - s + 1 : std::max(0, source.PixCameras(i));
        counts[i] = pixels * p;
    }
    Reset();
    const int64_t line = static_cast<int64_t>(width) * p;
    // Alloc throws on failure, and by then this picture has already been reset.
    Alloc(line * height);
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(m_Buffer + y * line, source.m_Buffer + ((top + y) * source.m_iWidth + left) * static_cast<int64_t>(p),
                    static_cast<size_t>(line));
    std::copy(std::begin(counts), std::end(counts), m_BiC);
    m_bNoCameraPixelInfo = source.m_bNoCameraPixelInfo;
    m_iReceived = m_iLength;
    m_iWidth = width;
    m_iWidth3 = 3 * width;
    m_iHeight = height;
    m_iResolution = source.m_iResolution;
    m_PicData = source.m_PicData;
    return true;
}

bool CPicture::CopyCamera(int n, CPicture& target) const
{
    if (&target == this)
        return false;
    // A target that holds a picture of the same size keeps its buffer (the
    // cameras of one chart are copied one after another into one picture).
    uint8_t* reuse = target.m_iLength > 0 ? target.m_Buffer : nullptr;
    const int64_t reuseLength = reuse ? target.m_iLength : 0;
    // Detaching the buffer stops target.Free() from deleting it. From here until Replace this
    // function owns it, so each early exit has to delete it or have replaced it.
    if (reuse)
        target.m_Buffer = nullptr;
    target.Free();
    const bool camera = n >= 0 && n <= 7;
    const int first = camera ? SumCameraPixels(n - 1) : 0;
    const int width = camera ? PixCameras(n) : 0;
    if ((m_PicData != PIC_GRAY && m_PicData != PIC_RGB) || !HoldsPicture() || !camera || width <= 0 ||
        static_cast<int64_t>(first) + width > m_iWidth) {
        // The target has been emptied by now, so a refused copy leaves it without a picture rather
        // than with its former one.
        delete[] reuse;
        return false;
    }
    const int64_t p = GetBytesPerPixel();
    const int64_t line = width * p;
    uint8_t* out = reuse;
    // The sizes must be equal, because the length recorded by Replace has to match the allocation.
    // A target without a buffer has a reuse length of 0 and also gets a new one here.
    if (reuseLength != line * m_iHeight) {
        delete[] reuse;
        out = NewBytes(line * m_iHeight);
    }
    if (!out)
        return false;
    for (int64_t y = 0; y < m_iHeight; ++y)
        std::memcpy(out + y * line, m_Buffer + (y * m_iWidth + first) * p, static_cast<size_t>(line));
    target.Replace(out, line * m_iHeight);
    target.m_PicData = m_PicData;
    target.m_iResolution = m_iResolution;
    target.m_iWidth = width;
    target.m_iWidth3 = 3 * width;
    target.m_iHeight = m_iHeight;
    std::fill(std::begin(target.m_BiC), std::end(target.m_BiC), 0);
    // The camera keeps its index n in the target while the others are zero, so
    // GetCameraPixelRange(n) on the target gives 0 to width - 1.
    target.m_BiC[n] = static_cast<int32_t>(line);
    target.m_bNoCameraPixelInfo = false;
    return true;
}

void CPicture::Rotate180(int cameras)
{
    // Reversing the sequence of pixels turns lines and columns at once: (x, y) goes to (w - 1 - x,
    // h - 1 - y) when the received bytes are whole lines.
    if (m_Buffer && m_iReceived > 0) {
        const int64_t bytes = std::min(m_iReceived, m_iLength);
        // 48-bit pixels keep their six bytes together as RGB pixels keep three.
        const int64_t step = m_PicData == PIC_RGB ? 3 : m_PicData == PIC_RGB48 ? 6 : 1;
        const int64_t pixels = bytes / step;
        for (int64_t i = 0, j = pixels - 1; i < j; ++i, --j)
            std::swap_ranges(m_Buffer + i * step, m_Buffer + (i + 1) * step, m_Buffer + j * step);
    }
    // The caller says how many cameras are in use, so that trailing empty entries are not swapped
    // to the front. With 3, the first and third counts change places.
    if (cameras >= 2 && cameras <= 8)
        std::reverse(m_BiC, m_BiC + cameras);
}

namespace {
// (x, y) of the old picture -> index of the new one; walked in tiles so both
// sides stay in the caches.
template <int P, typename Map>
void Turn(const uint8_t* in, uint8_t* out, int64_t w, int64_t h, Map map)
{
    constexpr int64_t kTile = 64;
    for (int64_t y0 = 0; y0 < h; y0 += kTile)
        for (int64_t x0 = 0; x0 < w; x0 += kTile) {
            const int64_t y1 = std::min(h, y0 + kTile), x1 = std::min(w, x0 + kTile);
            // x is the outer loop because it selects the output line: the inner loop then writes
            // neighbouring pixels.
            for (int64_t x = x0; x < x1; ++x)
                for (int64_t y = y0; y < y1; ++y) {
                    const uint8_t* from = in + (y * w + x) * P;
                    uint8_t* to = out + map(x, y) * P;
                    for (int c = 0; c < P; ++c)
                        to[c] = from[c];
                }
        }
}
}  // namespace

void CPicture::Rotate90()
{
    TurnQuarter(true);
}

void CPicture::Rotate270()
{
    TurnQuarter(false);
}

// A quarter turn: the width becomes the height; one camera of the new width.
void CPicture::TurnQuarter(bool clockwise)
{
    // Other types and incomplete pictures are left unturned, as they are when no output buffer can
    // be made.
    if ((m_PicData != PIC_GRAY && m_PicData != PIC_RGB) || !HoldsPicture())
        return;
    const int p = GetBytesPerPixel();
    const int64_t w = m_iWidth, h = m_iHeight;
    const int64_t bytes = w * h * p;
    uint8_t* out = NewBytes(bytes);
    if (!out)
        return;
    // Picks the pixel size once, so the copy loop in Turn has a count fixed at compile time.
    const auto turn = [&](auto map) {
        if (p == 1)
            Turn<1>(m_Buffer, out, w, h, map);
        else
            Turn<3>(m_Buffer, out, w, h, map);
    };
    // For a picture 3 wide and 2 high, pixel (0, 0) goes to index 0 * 2 + 1 = 1, the top right of
    // the new 2-wide picture. The other direction sends it to (3 - 1) * 2 + 0 = 4, the bottom
    // left.
    if (clockwise)
        turn([h](int64_t x, int64_t y) { return x * h + (h - 1 - y); });
    else
        turn([h, w](int64_t x, int64_t y) { return (w - 1 - x) * h + y; });
    Replace(out, bytes);
    m_iWidth = static_cast<int32_t>(h);
    m_iWidth3 = static_cast<int32_t>(std::min<int64_t>(3 * h, kMaxPictureBytes));
    m_iHeight = static_cast<int32_t>(w);
    std::fill(std::begin(m_BiC), std::end(m_BiC), 0);
    m_BiC[0] = static_cast<int32_t>(h * p);
}

// ---------------------------------------------------------------- pixels and drawing

bool CPicture::GetPixel(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) const
{
    if (!m_Buffer || m_iWidth <= 0)
        return false;
    const int p = GetBytesPerPixel();
    const int64_t at = (static_cast<int64_t>(y) * m_iWidth + x) * p;
    const int64_t end = std::min(m_iReceived, m_iLength);
    if (at < 0 || at >= end)
        return false;
    if (m_PicData == PIC_RGB) {
        if (at + 3 > end)
            return false;
        r = m_Buffer[at];
        g = m_Buffer[at + 1];
        b = m_Buffer[at + 2];
    } else {
        r = g = b = m_Buffer[at];
    }
    return true;
}

// Returns the byte at the position or -1 outside the received data, so a stored 0 can be told from
// a miss. The channel counts for PIC_RGB only; there a channel outside 0 to 2 reads the first
// colour.
int CPicture::GetPixelValue(int x, int y, int channel) const
{
    if (!m_Buffer || m_iWidth <= 0)
        return -1;
    const int64_t at = (static_cast<int64_t>(y) * m_iWidth + x) * GetBytesPerPixel() +
                       (m_PicData == PIC_RGB && channel >= 0 && channel <= 2 ? channel : 0);
    if (at < 0 || at >= std::min(m_iReceived, m_iLength))
        return -1;
    return m_Buffer[at];
}

// Refuses positions outside the picture without touching the buffer. The frame, rectangle and text
// drawing rely on this for clipping and pass coordinates beyond the edges. Types other than
// PIC_RGB store r alone.
bool CPicture::SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    if (!m_Buffer || x < 0 || x >= m_iWidth || y < 0 || y >= m_iHeight)
        return false;
    const int p = GetBytesPerPixel();
    const int64_t at = (static_cast<int64_t>(y) * m_iWidth + x) * p;
    if (at + (m_PicData == PIC_RGB ? 3 : 1) > std::min(m_iReceived, m_iLength))
        return false;
    m_Buffer[at] = r;
    if (m_PicData == PIC_RGB) {
        m_Buffer[at + 1] = g;
        m_Buffer[at + 2] = b;
    }
    return true;
}

// Clears every byte of the pixel, all six of them in a 48-bit picture.
void CPicture::ClearPixel(int x, int y)
{
    if (!m_Buffer || x < 0 || x >= m_iWidth || y < 0 || y >= m_iHeight)
        return;
    const int p = GetBytesPerPixel();
    const int64_t at = (static_cast<int64_t>(y) * m_iWidth + x) * p;
    if (at + p <= std::min(m_iReceived, m_iLength))
        std::memset(m_Buffer + at, 0, static_cast<size_t>(p));
}

void CPicture::FillColumn(int column, uint8_t value)
{
    if (!m_Buffer || column < 0 || column >= m_iWidth)
        return;
    const int p = GetBytesPerPixel();
    const int64_t end = std::min(m_iReceived, m_iLength);
    for (int64_t y = 0; y < m_iHeight; ++y) {
        const int64_t at = (y * m_iWidth + column) * p;
        // Offsets grow with y, so the first one past the received data ends the walk.
        if (at >= end)
            return;
        // Sets just the first byte of the pixel: the whole value in gray, one of the three colours
        // in RGB.
        m_Buffer[at] = value;
    }
}

void CPicture::MarkCameraBorder(int n, int count)
{
    if (m_PicData != PIC_GRAY)
        return;
    // This is the first column after camera n. Behind the last camera it equals the width, and
    // SetPixel then draws nothing.
    const int column = SumCameraPixels(n);
    for (int y = 0; y < count; ++y)
        SetPixel(column, y, 0, 0, 0);
}

bool CPicture::DrawVerticalSegment(int column, int firstLine, int endLine, uint8_t r, uint8_t g, uint8_t b,
                                   uint8_t gray)
{
    if (!m_Buffer || m_iWidth <= 0 || m_iHeight <= 0)
        return false;
    column = std::clamp(column, 0, m_iWidth - 1);
    auto clampLine = [this](int v) { return v < 0 ? 0 : v >= m_iHeight ? m_iHeight - 1 : v; };
    firstLine = clampLine(firstLine);
    endLine = clampLine(endLine);
    const int p = GetBytesPerPixel();
    for (int y = firstLine; y < endLine; ++y) {
        const int64_t at = (static_cast<int64_t>(y) * m_iWidth + column) * p;
        if (!PaintSegmentPixel(m_Buffer, m_iLength, at, IsRGB(), r, g, b, gray))
            return false;
    }
    return true;
}

bool CPicture::DrawHorizontalSegment(int line, int firstColumn, int endColumn, uint8_t r, uint8_t g, uint8_t b,
                                     uint8_t gray)
{
    if (!m_Buffer || m_iWidth <= 0 || m_iHeight <= 0)
        return false;
    line = std::clamp(line, 0, m_iHeight - 1);
    firstColumn = std::clamp(firstColumn, 0, m_iWidth - 1);
    // The end is clamped to the last column and then excluded, as in the vertical case: at width
    // 100, an end of 200 paints up to column 98.
    endColumn = std::clamp(endColumn, 0, m_iWidth - 1);
    const int p = GetBytesPerPixel();
    for (int x = firstColumn; x < endColumn; ++x) {
        const int64_t at = (static_cast<int64_t>(line) * m_iWidth + x) * p;
        if (!PaintSegmentPixel(m_Buffer, m_iLength, at, IsRGB(), r, g, b, gray))
            return false;
    }
    return true;
}

// Draws the frame one pixel outside the given area, so the area itself is not altered. The dots
// alternate between black and white by the parity of x + y, which keeps them visible on dark and
// light ground.
void CPicture::DrawDottedRectangle(int top, int left, int right, int bottom)
{
    auto dot = [this](int x, int y) {
        const uint8_t v = ((x + y) & 1) ? 255 : 0;
        SetPixel(x, y, v, v, v);
    };
    for (int x = left - 1; x <= right + 1; ++x) {
        dot(x, top - 1);
        dot(x, bottom + 1);
    }
    // The corners were already drawn by the horizontal edges, so the sides run from top to bottom
    // only.
    for (int y = top; y <= bottom; ++y) {
        dot(left - 1, y);
        dot(right + 1, y);
    }
}

void CPicture::FillRectInches(double left, double top, double width, double height, uint8_t r, uint8_t g,
                              uint8_t b)
{
    // Rounds to the nearest pixel for positive values: 0.25 inch at 300 dpi gives 75.5 and becomes
    // 75. Values are limited to the int range before the conversion.
    auto px = [this](double v) {
        const double d = m_iResolution * v + 0.5;
        return d < INT32_MIN ? INT32_MIN : d > INT32_MAX ? INT32_MAX : static_cast<int>(d);
    };
    const int64_t x0 = std::max(0, px(left));
    const int64_t y0 = std::max(0, px(top));
    // The right edge is taken from the unclamped left, so a rectangle that starts outside is cut
    // and not shifted. At 300 dpi, left -0.5 and width 1 give -149 + 300 = 151, painting columns 0
    // to 150.
    const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(px(left)) + px(width), m_iWidth);
    const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(px(top)) + px(height), m_iHeight);
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            SetPixel(static_cast<int>(x), static_cast<int>(y), r, g, b);
}

void CPicture::SetBackground(int x, int y, uint8_t value) { SetPixel(x, y, value, value, value); }

void CPicture::DrawChar(char c, uint8_t foreground, uint8_t background, int x, int y)
{
    const std::array<uint8_t, 5>* glyph = PictureGlyph(c);
    if (!glyph)
        return;
    // Clears a box of 5 x 7 pixels, one pixel more than the glyph on each side. A character
    // without a glyph has returned already and leaves its place untouched.
    for (int row = y - 1; row <= y + 5; ++row)
        for (int col = x - 1; col <= x + 3; ++col)
            SetBackground(col, row, background);
    // Bit 2 is the left column, hence the shift by 2 - col: the row 0b110 paints columns 0 and 1
    // and leaves column 2 as background.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
            SetBackground(x + col, y + row, ((*glyph)[row] >> (2 - col)) & 1 ? foreground : background);
}

// Characters are 4 pixels apart, 3 for the glyph and 1 for the gap, and the first starts 4 pixels
// left of x: two characters at x = 20 start at 16 and 20. The background box of one character
// reaches only into the gap before it, so it does not erase its neighbour.
void CPicture::DrawText(const char* text, uint8_t foreground, uint8_t background, int x, int y)
{
    for (int i = 0; text && text[i]; ++i)
        DrawChar(text[i], foreground, background, x - 4 + 4 * i, y);
}

// Multiplies each colour by the factor of its column, so one entry per column is required and
// extra entries are ignored. The same factors apply to every line.
bool CPicture::ScaleChannels(std::span<const std::array<double, 3>> factors)
{
    if (!IsRGB() || !HoldsPicture() || factors.size() < static_cast<size_t>(m_iWidth))
        return false;
    for (int64_t y = 0; y < m_iHeight; ++y) {
        uint8_t* line = m_Buffer + y * m_iWidth * 3;
        for (int64_t x = 0; x < m_iWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = line[3 * x + c] * factors[static_cast<size_t>(x)][static_cast<size_t>(c)];
                // The result is cut to 0 to 255 before the conversion and its fraction is dropped:
                // 100 * 1.259 = 125.9 is stored as 125.
                line[3 * x + c] = static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v));
            }
    }
    return true;
}
