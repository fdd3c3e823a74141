// The analysis of a continuous scan's blocks: camera limits, background,
// CIS noise.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

// The byte count of a picture's buffer that may be read: what was allocated.
int64_t BufferBytes(const CPicture& pic)
{
    return pic.m_Buffer && pic.m_iLength > 0 ? pic.m_iLength : 0;
}

// Start (inclusive) and end (exclusive) pixel of camera i, clipped to a line
// of `limit` pixels.
void CameraRange(const CPicture& pic, int camera, int limit, int& start, int& end)
{
    // SumCameraPixels is cumulative, so a camera begins where the one before it ends.
    start = camera > 0 ? pic.SumCameraPixels(camera - 1) : 0;
    end = pic.SumCameraPixels(camera);
    start = std::clamp(start, 0, std::max(limit, 0));
    // The already clipped start is the lower bound, so a camera wholly past the line gives an
    // empty range, not a reversed one.
    end = std::clamp(end, start, std::max(limit, 0));
}

// A line buffer read as 0 outside its length: the search steps of the camera
// limits may run past a camera that the scanner reported wider than the line.
struct Line {
    const uint8_t* data;
    int64_t length;
    int operator[](int64_t i) const { return data && i >= 0 && i < length ? data[i] : 0; }
};

// Converts by truncation, saturating at both ends: 213.9 becomes 213 and 400.0 becomes 255. The
// range is tested before the cast because converting an out-of-range double to uint8_t is
// undefined.
uint8_t ClampByte(double v)
{
    const double t = std::trunc(v);
    if (t < 0)
        return 0;
    if (t > 255)
        return 255;
    return static_cast<uint8_t>(t);
}

// All samples of one region equal to its first, that first neither 0 nor
// 255. Regions are byte offsets within one line of `lineBytes`; samples
// outside the line are not taken.
bool RegionIsNoise(const uint8_t* line, int64_t lineBytes, int64_t from, int64_t to, int64_t step)
{
    from = std::max<int64_t>(from, 0);
    to = std::min(to, lineBytes);
    if (from >= lineBytes)
        return false;
    const uint8_t first = line[from];
    // 0 and 255 are exempt because a fully black or saturated region may well be uniform; only a
    // constant value in between counts as noise.
    if (first == 0 || first == 255)
        return false;
    for (int64_t i = from; i < to; i += step)
        if (line[i] != first)
            return false;
    return true;
}

// Stops at the first noisy line, so a call logs at most one message. An empty picture counts as
// free of noise. Only the byte at offset 1 is sampled, which for three-byte pixels is the middle
// channel.
bool PictureWithoutCISNoise(const CPicture& pic, const char* logText)
{
    const int b = pic.GetBytesPerPixel();
    if (pic.m_iWidth <= 0 || pic.m_iHeight <= 0 || !pic.m_Buffer)
        return true;
    const int64_t lineBytes = static_cast<int64_t>(pic.m_iWidth) * b;
    // Only whole lines that the buffer holds are looked at.
    const int64_t heldLines = std::min<int64_t>(pic.m_iHeight, BufferBytes(pic) / lineBytes);
    for (int64_t y = 0; y < heldLines; ++y)
        if (!LineWithoutCISNoise(pic, pic.m_Buffer + y * lineBytes, lineBytes, b, 1, logText))
            return false;
    return true;
}

// The factors' channel positions 0 .. count - 1 of one channel: index j is
// value j * stride + channel.
void FilterChannel(double* factors, const std::vector<double>& original, int channel, int stride, int limit)
{
    // Rounds up to count a partly filled last group: limit 10, channel 1, stride 3 gives (9 + 2) /
    // 3 = 3, the indices 1, 4 and 7.
    const int count = limit > channel ? (limit - channel + stride - 1) / stride : 0;
    auto at = [&](int j) { return original[static_cast<size_t>(j) * stride + channel]; };
    int first = -1;
    int last = -1;
    // Finds the span between the first and last positive factor. Positions outside it keep their
    // values, while zeros inside it take part in the filter.
    for (int j = 0; j < count; ++j) {
        if (at(j) > 0) {
            if (first < 0)
                first = j;
            last = j;
        }
    }
    if (first < 0)
        return;
    double sorted[255];
    for (int j = first; j <= last; ++j) {
        int n = 0;
        // Takes every second position from j - 254 to j + 254, which is exactly the 255 samples
        // that sorted holds, j itself among them.
        for (int k = j - 254; k <= j + 254; k += 2) {
            // Past the span the edge value is repeated, so the window stays full: at j = first,
            // the 127 samples to the left all equal at(first).
            const double sample = k < first ? at(first) : k > last ? at(last) : at(k);
            InsertSortedDescending(sorted, sample, n++);
        }
        // A rank near the middle of the descending list, so a few outlying factors in the window
        // can't pull the result along as they would a mean.
        factors[static_cast<size_t>(j) * stride + channel] = sorted[128];
    }
}

}  // namespace

// One insertion sort step: the first count values must already be in descending order, and the
// array needs room for one more. Equal values keep their order of arrival.
void InsertSortedDescending(double* values, double value, int count)
{
    int at = 0;
    while (at < count && values[at] >= value)
        ++at;
    for (int i = count; i > at; --i)
        values[i] = values[i - 1];
    values[at] = value;
}

std::string FormatIntColumns(const int* values, int count)
{
    std::string text;
    // The longest int, -2147483648, takes 11 characters and the terminator, so it fits. Values
    // wider than five characters widen their column.
    char field[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "%5d", values[i]);
        text += field;
    }
    return text;
}

// CIS_ReadStartStop and FilterBackground dereference this pointer unchecked, so it must not be
// null when they run.
CContScan::CContScan(CScanner* scanner) : m_ptrScanner(scanner) {}

CContScan::~CContScan()
{
    CloseLog();
    FreeBuffers();
    m_Pic.Free();
}

// Only the memory goes; the line length, background size and background count keep their values.
// Code that uses these buffers must therefore test the pointer, not the length.
void CContScan::FreeBuffers()
{
    m_pRed.reset();
    m_pGreen.reset();
    m_pBlue.reset();
    m_bufferMarker.reset();
    m_ptrBackground.reset();
    m_pAux1.reset();
    m_pAux2.reset();
    m_pReplayData.reset();
}

// Grey data shares the green buffer. The pointer stays owned by this object and dangles after the
// next AllocateLineBuffers or FreeBuffers.
uint8_t* CContScan::GetColorBuffer(int colour)
{
    switch (colour) {
    case QLN_COLOR_RED: return m_pRed.get();
    case QLN_COLOR_GREEN:
    case QLN_COLOR_RGB: return m_pGreen.get();
    case QLN_COLOR_BLUE: return m_pBlue.get();
    default: return nullptr;
    }
}

// Replaces the buffers with zeroed ones, so earlier line data is lost. A negative length is
// treated as 0.
void CContScan::AllocateLineBuffers(int pixels)
{
    if (pixels < 0)
        pixels = 0;
    m_iLineLength = pixels;
    const size_t n = static_cast<size_t>(pixels);
    m_pRed = std::make_unique<uint8_t[]>(n);
    m_pGreen = std::make_unique<uint8_t[]>(n);
    m_pBlue = std::make_unique<uint8_t[]>(n);
    // Ten bytes beyond the line carry an end mark: for 100 pixels, bytes 107 to 109 hold it and
    // 100 to 106 stay 0. m_iMarkerLength leaves these ten out.
    m_bufferMarker = std::make_unique<uint8_t[]>(n + 10);
    m_iMarkerLength = pixels;
    m_bufferMarker[n + 7] = 'j';
    m_bufferMarker[n + 8] = 'k';
    m_bufferMarker[n + 9] = 'n';
}

// Gets each camera's first and last usable pixel, either from the scanner's stored values or by
// searching the scanned line. Results are positions in the whole line, not within the camera.
// After a false return the arrays may still hold limits of the cameras handled before the failure.
bool CContScan::CIS_ReadStartStop()
{
    std::fill(std::begin(m_iFirstPixel), std::end(m_iFirstPixel), 0);
    std::fill(std::begin(m_iLastPixel), std::end(m_iLastPixel), 0);
    if (m_Pic.SumCameraPixels(0) < 1)
        return false;

    // The block's line: the limits found or read never point outside it.
    const int lineEnd = m_Pic.m_iWidth > 0 ? m_Pic.m_iWidth : m_Pic.SumCameraPixels(7);
    // At most eight cameras, because raw below holds 8 * 4 bytes.
    const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, 8);

    if (m_ptrScanner->IsPipralScanner()) {
        uint8_t raw[32] = {};
        const int result = m_ptrScanner->ReadCameraStartStopRaw(raw, 4 * cameras, false);
        if (result != 0) {
            Log_Msg_Int("CIS_ReadStartStop()::ErrorNo", result);
            Log_Msg_Hex("CIS_ReadStartStop()::ErrorNo", result);
            // A failed read is not fatal: zeroed bytes make the loop below choose the default
            // limits, and the method still returns true.
            std::memset(raw, 0, sizeof raw);
        } else {
            for (int k = 0; k < 4 * cameras; ++k)
                Log_Msg_Int("ReadStartStop::Buffer", raw[k]);
        }
        const bool at600 = m_Pic.m_iResolution == 600;
        for (int i = 0; i < cameras; ++i) {
            // Four bytes per camera, two big-endian 16-bit values: 2 and 68 give 2 * 256 + 68 =
            // 580.
            int first = raw[4 * i] * 256 + raw[4 * i + 1];
            int last = raw[4 * i + 2] * 256 + raw[4 * i + 3];
            // Halving comes before the zero test, so a stored 1 becomes 0 and takes the default.
            // The defaults themselves are not halved.
            if (m_bHalfResolution) {
                first /= 2;
                last /= 2;
            }
            if (first == 0)
                first = at600 ? 288 : 580;
            if (last == 0)
                last = at600 ? 4688 : 9377;
            const int start = i > 0 ? m_Pic.SumCameraPixels(i - 1) : 0;
            // The scanner's values count from the camera's own start, so the pixels of the
            // preceding cameras are added.
            first = std::clamp(first + start, 0, std::max(lineEnd - 1, 0));
            last = std::clamp(last + start, 0, std::max(lineEnd - 1, 0));
            m_iFirstPixel[i] = first;
            m_iLastPixel[i] = last;
            Log_Msg_Int("Camera", i + 1);
            Log_Msg_Int("Camera First", first);
            Log_Msg_Int("Camera Last ", last);
        }
        return true;
    }

    const int margin = m_ptrScanner->IsFamilyGroup2() ? 0 : 10;
    const int b = m_Pic.GetBytesPerPixel();

    if (cameras <= 1) {
        // The first line of the picture, read at every pixel's first byte.
        const Line pic{m_Pic.m_Buffer, std::min<int64_t>(BufferBytes(m_Pic), static_cast<int64_t>(lineEnd) * b)};
        const int aEnd = std::min(m_Pic.GetCameraAPixels(), lineEnd);
        int last = aEnd - 10;
        while (last >= 1 && pic[static_cast<int64_t>(last) * b] == 0)
            --last;
        int first = margin;
        while (first < aEnd && pic[static_cast<int64_t>(first) * b] == 0)
            ++first;
        m_iFirstPixel[0] = first;
        m_iLastPixel[0] = last;
        // On an all-zero line of at least 10 pixels, last has walked down to 0, which reports
        // failure here. The limits are stored even then.
        return last != 0 && first != 0 && first != m_Pic.m_iWidth;
    }

    // With several cameras the search reads the green line buffer, not the picture, so that must
    // be filled first. Without it every sample reads as 0 and the search fails at the first
    // camera.
    const Line g{m_pGreen.get(), std::min<int64_t>(m_iLineLength, lineEnd)};
    for (int i = 0; i < cameras; ++i) {
        int start = 0;
        int end = 0;
        CameraRange(m_Pic, i, lineEnd, start, end);

        int first = start + margin;
        while (first < end && g[first] == 0)
            ++first;
        if (first >= end)
            return false;
        // Only edges where two cameras meet are refined; the first camera's left limit stays at
        // its first non-zero sample.
        if (i > 0) {
            const int s = first;
            int sum = 0;
            for (int k = s + 300; k <= s + 349; ++k)
                sum += g[k];
            // The sum of 50 samples divided by 100 is half their mean: samples around 200 sum to
            // 10000 and give a threshold of 100.
            const int threshold = sum / 100;
            // Looks for a dark dip, the first sample at or below the threshold, within 1000
            // pixels. Without one, a fixed offset from s is used.
            int p = s + 50;
            while (g[p] > threshold && p < s + 1050)
                ++p;
            if (p >= s + 1050) {
                first = s - 250;
            } else {
                // Follows the dip down to its local minimum; an equal neighbour ends the walk.
                while (g[p + 1] < g[p] && p + 1 < lineEnd)
                    ++p;
                first = p;
            }
        }

        int last = end - margin;
        while (g[last] == 0 && last > start)
            --last;
        if (last <= start)
            return false;
        // The same dip search mirrored, running leftwards from the right edge; the last camera has
        // no right neighbour and skips it.
        if (i < cameras - 1) {
            const int e = last;
            int sum = 0;
            for (int k = e - 300; k >= e - 349; --k)
                sum += g[k];
            const int threshold = sum / 100;
            int p = e - 50;
            while (g[p] > threshold && p > e - 1050)
                --p;
            if (p <= e - 1050) {
                last = e - 350;
            } else {
                while (g[p - 1] < g[p] && p - 1 > 0)
                    --p;
                last = p;
            }
        }
        // The dip walk and the fixed offsets can leave the line, hence the clipping before
        // storing.
        m_iFirstPixel[i] = std::clamp(first, 0, std::max(lineEnd - 1, 0));
        m_iLastPixel[i] = std::clamp(last, 0, std::max(lineEnd - 1, 0));
    }
    return true;
}

// Values per background line, three per pixel for RGB: 1000 pixels give 3000. The product is
// formed in 64 bits and capped before it is narrowed to int.
int CContScan::BackgroundValueCount() const
{
    if (m_Pic.m_iWidth <= 0)
        return 0;
    const int64_t n = static_cast<int64_t>(m_Pic.m_iWidth) * (m_Pic.IsRGB() ? 3 : 1);
    return static_cast<int>(std::min<int64_t>(n, kMaxPictureBytes));
}

// Collects, then converts. With m_iBackgroundLines at 4 and a count of 0, calls one to four add
// the current block to the sums, and the fifth turns the sums into factors in place without adding
// its block. The conversion expects sums, so it must run once per collection.
void CContScan::AddBackgroundLine()
{
    const int n = BackgroundValueCount();
    if (m_iBackgroundCount < m_iBackgroundLines) {
        if (!m_ptrBackground || m_iBackgroundSize < n) {
            m_iBackgroundSize = n;
            // A new array has lost the earlier sums, so the collection starts over.
            m_iBackgroundCount = 0;
            m_ptrBackground = std::make_unique<double[]>(static_cast<size_t>(std::max(n, 1)));
        }
        // Clears what an earlier collection left in a reused array, which may be factors instead
        // of sums.
        if (m_iBackgroundCount <= 0)
            std::fill_n(m_ptrBackground.get(), std::max(m_iBackgroundSize, 0), 0.0);
        if (!m_ptrBackground) {
            Log_Msg("ERROR :: m_ptrBackground == NULL");
            return;
        }
        // A block shorter than its line adds only what it holds.
        const int64_t held = std::min<int64_t>(n, BufferBytes(m_Pic));
        for (int64_t i = 0; i < held; ++i)
            m_ptrBackground[static_cast<size_t>(i)] += m_Pic.m_Buffer[i];
    } else if (m_ptrBackground) {
        const double lines = m_iBackgroundLines;
        for (int i = 0; i < m_iBackgroundSize; ++i) {
            double& v = m_ptrBackground[static_cast<size_t>(i)];
            const double mean = lines != 0 ? v / lines : 0.0;
            // The factor lifts the mean to 214: a sum of 428 over 4 lines has mean 107 and gives
            // 2.0. A mean of 1 or less gives 0, which blackens that position in ApplyBackground
            // and counts as unusable in FilterChannel.
            v = (v > lines && mean > 0) ? 214.0 / mean : 0.0;
        }
    }
    ++m_iBackgroundCount;
}

// Multiplies by whatever the array holds, so it must run after AddBackgroundLine has converted the
// sums. Each call scales the data again. With factor 2.0, a sample of 107 becomes 214 and one of
// 200 saturates at 255.
void CContScan::ApplyBackground()
{
    if (!m_ptrBackground)
        return;
    const double* f = m_ptrBackground.get();
    const int n = std::min(BackgroundValueCount(), std::max(m_iBackgroundSize, 0));
    if (m_Pic.IsRGB()) {
        const int pixels = std::min(n / 3, m_iLineLength);
        if (m_pRed && m_pGreen && m_pBlue)
            for (int k = 0; k < pixels; ++k) {
                // Factors are interleaved like the picture's bytes, three per pixel, while the
                // line buffers hold one channel each.
                m_pRed[k] = ClampByte(m_pRed[k] * f[3 * k]);
                m_pGreen[k] = ClampByte(m_pGreen[k] * f[3 * k + 1]);
                m_pBlue[k] = ClampByte(m_pBlue[k] * f[3 * k + 2]);
            }
    } else if (m_pGreen) {
        const int pixels = std::min(n, m_iLineLength);
        for (int i = 0; i < pixels; ++i)
            m_pGreen[i] = ClampByte(m_pGreen[i] * f[i]);
    }
    // The picture holds its own copy of the samples, so it is corrected as well as the line
    // buffers.
    const int64_t held = std::min<int64_t>(n, BufferBytes(m_Pic));
    for (int64_t i = 0; i < held; ++i)
        m_Pic.m_Buffer[i] = ClampByte(m_Pic.m_Buffer[i] * f[i]);
}

// Keeps the array for reuse; the next AddBackgroundLine begins a new collection.
void CContScan::ResetBackground()
{
    m_iBackgroundCount = 0;
    if (m_ptrBackground)
        std::fill_n(m_ptrBackground.get(), std::max(m_iBackgroundSize, 0), 0.0);
}

// Without the array, ApplyBackground and FilterBackground do nothing, and a new collection
// allocates it again.
void CContScan::FreeBackground()
{
    m_iBackgroundCount = -1;
    m_ptrBackground.reset();
}

// Smooths the factors, so it belongs after the conversion in AddBackgroundLine and before
// ApplyBackground.
void CContScan::FilterBackground()
{
    if (!m_ptrBackground || m_iBackgroundSize <= 0)
        return;
    // With stride 3 each channel is filtered on its own, which relies on the factors being
    // interleaved RGB.
    const int stride = m_ptrScanner->InquiryPages().GetFlag(PageC1, 85, 0, false) ? 3 : 1;
    // The limit counts values, not pixels; factors beyond it stay unfiltered.
    const int limit = std::min(m_Pic.m_BiC[0], m_iBackgroundSize);
    if (limit <= 0)
        return;
    // Every factor is filtered from the unfiltered values around it.
    const std::vector<double> original(m_ptrBackground.get(), m_ptrBackground.get() + m_iBackgroundSize);
    for (int c = 0; c < stride; ++c)
        FilterChannel(m_ptrBackground.get(), original, c, stride, limit);
}

// Tests two regions per camera, its first and its last m_iResolution pixels, and one constant
// region is enough to fail the line. At resolution 600 with 3 bytes per pixel the step is 12
// bytes, so 150 samples per region are compared. A missing or empty line passes.
bool LineWithoutCISNoise(const CPicture& cameras, const uint8_t* line, int64_t lineBytes, int bytesPerPixel,
                         int channel, const char* logText)
{
    if (!line || lineBytes <= 0 || bytesPerPixel <= 0)
        return true;
    const int count = std::min(cameras.GetCameraCount(), 8);
    const int64_t b = bytesPerPixel;
    const int64_t step = 4 * b;
    const int64_t res = cameras.m_iResolution;
    for (int i = 0; i < count; ++i) {
        const int64_t start = i > 0 ? cameras.SumCameraPixels(i - 1) : 0;
        const int64_t end = cameras.SumCameraPixels(i);
        if (RegionIsNoise(line, lineBytes, start * b + channel, (start + res) * b + channel, step) ||
            RegionIsNoise(line, lineBytes, (end - res) * b + channel, end * b + channel, step)) {
            Log_Msg(logText);
            return false;
        }
    }
    return true;
}

// Checks the current block m_Pic only, not the separate colour line buffers.
bool CContScan::BufferWithoutCISNoise()
{
    return PictureWithoutCISNoise(m_Pic, "CContScan::BufferWithoutCISNoise()     Noise detected.");
}

bool CContScanPicture::BufferWithoutCISNoise(const CPicture& picture)
{
    return PictureWithoutCISNoise(picture, "CContScanPicture::BufferWithoutCISNoise()     Noise detected.");
}
