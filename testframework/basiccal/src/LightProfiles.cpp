// Light profiles of area scans: the column means with their missing values,
// the plain column sums, the camera of an area-buffer pixel, and the combined
// black profile from local straight-line fits and a scan without light.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "LightProfileCommon.h"
#include "basiccal/BlackProfileFit.h"
#include "basiccal/CsvLogFile.h"
#include "scanner/CScanner.h"

using namespace lightprofile;

namespace {

const char* ColourWord(const CPicture& pic) { return pic.IsRGB() ? "color" : "gray"; }

// Byte sums and counts of usable values per element column, accumulated row
// by row (the inner loop runs along a line, so it vectorises).
// Usable values: all bytes (kAll), or all but 255 (kNot255), or all but 0
// and 255 (kNot0Or255).
enum class Usable { kAll, kNot255, kNot0Or255 };

// An element is one channel of one pixel, so a line holds width x channels elements and lines
// follow each other without padding. sums and counts are resized and cleared here, and indexed by
// element. Counts can differ between columns, since each byte is judged on its own value.
void AccumulateColumns(const CPicture& pic, Usable usable, std::vector<int64_t>& sums, std::vector<int32_t>& counts)
{
    const size_t n = static_cast<size_t>(pic.m_iWidth) * static_cast<size_t>(Channels(pic));
    sums.assign(n, 0);
    counts.assign(n, 0);
    std::vector<uint32_t> lineSums(n, 0);
    std::vector<uint32_t> lineCounts(n, 0);
    // 32-bit partial sums are flushed before they could wrap.
    constexpr int kFlushLines = 1 << 23;
    for (int y = 0; y < pic.m_iHeight; ++y) {
        const uint8_t* line = pic.m_Buffer + static_cast<size_t>(y) * n;
        uint32_t* s = lineSums.data();
        uint32_t* c = lineCounts.data();
        // The range test is low <= v < high: kAll takes 0..255, kNot255 takes 0..254 and
        // kNot0Or255 takes 1..254. high is wider than a byte because 256 has to be representable.
        const uint8_t low = usable == Usable::kNot0Or255 ? 1 : 0;
        const uint32_t high = usable == Usable::kAll ? 256 : 255;
        for (size_t e = 0; e < n; ++e) {
            const uint8_t v = line[e];
            // An unusable byte adds 0 to both the sum and the count, which keeps the inner loop
            // free of branches.
            const uint32_t use = (v < high && v >= low) ? 1u : 0u;
            s[e] += use * v;
            c[e] += use;
        }
        // A full block adds at most 8388608 x 255 = 2139095040 per element, which fits in 32 bits.
        // The second condition flushes the remainder after the last line; without it a picture
        // shorter than one block would leave sums and counts at 0.
        if ((y + 1) % kFlushLines == 0 || y + 1 == pic.m_iHeight) {
            for (size_t e = 0; e < n; ++e) {
                sums[e] += lineSums[e];
                counts[e] += static_cast<int32_t>(lineCounts[e]);
                lineSums[e] = 0;
                lineCounts[e] = 0;
            }
        }
    }
}

// The pixel count of the resolution: set by the first profile, compared
// afterwards. `withScale` >= 0 adds " (count %d)" to the agreeing line.
void CheckPixelCount(CPCAidedBasicCalibration& cal, const CPicture& pic, int withScale)
{
    Counters counters(cal);
    int32_t& stored = counters.Pixels();
    // A negative stored count means that no profile has set it yet.
    if (stored < 0)
        stored = pic.m_iWidth;
    if (stored == pic.m_iWidth) {
        if (withScale >= 0)
            LogF("%s %s number of pixels: %d (count %d)", cal.m_sProfileName.c_str(), ColourWord(pic), stored,
                 withScale);
        else
            LogF("%s %s number of pixels: %d", cal.m_sProfileName.c_str(), ColourWord(pic), stored);
    } else {
        // A mismatch is only logged: the stored count stays as it was and the caller carries on
        // with the picture's own width.
        LogF("%s %s number of pixels mismatch: %d <> %d", cal.m_sProfileName.c_str(), ColourWord(pic), stored,
             pic.m_iWidth);
    }
}

// Sets every element column of the picture (as far as the values reach) to
// value(e) in all lines.
template <typename F>
void PaintColumns(CPicture& pic, int64_t elements, F value)
{
    const int64_t n = static_cast<int64_t>(pic.m_iWidth) * Channels(pic);
    const int64_t m = std::min(n, elements);
    for (int y = 0; y < pic.m_iHeight; ++y) {
        uint8_t* line = pic.m_Buffer + y * n;
        for (int64_t e = 0; e < m; ++e)
            line[e] = value(e);
    }
}

}  // namespace

// Writes the mean of each column times 100 to profile and 100 to scale, so a later step can get
// back to byte values. profile must have room for m_iAreaBufferLength x channels values, even if
// the picture is narrower. The picture is changed too: the columns of missing pixels are handed to
// FillPictureColumn. Too many missing values raise a warning counter but still return 0.
int CPCAidedBasicCalibration::CalcLightProfile(bool skipZeros, CPicture& picture, int32_t* profile, int32_t* scale)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::CalcLightProfile";
    if (!UsablePicture(picture) || m_iAreaBufferLength < picture.m_iWidth || !profile || !scale) {
        LogMissingPicture(kMethod);
        return Error(kMissingProfiles);
    }
    Log_Msg(kMethod);
    CheckPixelCount(*this, picture, -1);

    Counters counters(*this);
    const int32_t warningsBefore = counters.Warnings();
    const int ch = Channels(picture);
    const int64_t total = static_cast<int64_t>(m_iAreaBufferLength) * ch;
    const int64_t n = static_cast<int64_t>(picture.m_iWidth) * ch;
    *scale = 100;
    // Elements beyond the picture's width keep this 0. They are neither tested for missing values
    // nor used by the line fits, which accept values above 0 only.
    std::fill(profile, profile + total, 0);

    std::vector<int64_t> sums;
    std::vector<int32_t> counts;
    // Bytes of 255 are left out in both modes; skipZeros leaves out 0 as well. A column with 10,
    // 11 and 255 gives sum 21, count 2 and the profile value 1050.
    AccumulateColumns(picture, skipZeros ? Usable::kNot0Or255 : Usable::kNot255, sums, counts);
    for (int64_t e = 0; e < n; ++e) {
        if (counts[e] > 0) {
            profile[e] = static_cast<int32_t>(
                std::round(static_cast<double>(sums[e]) / static_cast<double>(counts[e]) * 100.0));
        } else {
            // -1 marks a column without a usable byte. It differs from 0, which is a real mean
            // when zeros are accepted.
            profile[e] = -1;
            LogF("WARNING: Possibly problems expected for this black area scan pixel: %d (SumCount==0, all pixels "
                 "(vertically) are either 0 or 255)",
                 static_cast<int>(e / ch));
        }
    }

    int32_t missing = 0;
    for (int64_t e = 0; e < n; ++e) {
        if (profile[e] != -1)
            continue;
        // One missing channel makes the whole pixel missing, so no pixel is left with a mix of
        // real and missing channels. In a colour picture a -1 at element 7 gives first = 6, marks
        // 6, 7 and 8 and adds 3 to missing. e then jumps to 8, so the loop goes on with the next
        // pixel and counts none twice.
        const int64_t first = e - e % ch;
        for (int k = 0; k < ch; ++k) {
            profile[first + k] = -1;
            FillPictureColumn(picture, static_cast<int32_t>(first + k), 100);
        }
        missing += ch;
        e = first + ch - 1;
    }

    const auto& settings = Settings(*this);
    const double limit = picture.IsRGB() ? settings.LimitLightProfileScanMissingValue_color_percent
                                         : settings.LimitLightProfileScanMissingValue_gray_percent;
    counters.At(picture.IsRGB() ? &CResults_BasicCalibration::m_iLightProfileScanMissingValue_color
                                : &CResults_BasicCalibration::m_iLightProfileScanMissingValue_gray) = missing;
    int32_t& warnings = counters.Warnings();
    // Both sides count elements, not pixels, and the base is the area buffer's length rather than
    // the picture's width. With 15000 elements and a limit of 1 percent, 150 missing values pass
    // and 151 raise the warning count.
    if (static_cast<double>(missing) > static_cast<double>(total) * limit / 100.0)
        ++warnings;
    LogF("%s %s MissingValueCount: %d", m_sProfileName.c_str(), ColourWord(picture), missing);
    LogF("%s %s LightProfileBadWarningCount: %d -> %d", m_sProfileName.c_str(), ColourWord(picture), warningsBefore,
         warnings);

    if (settings.SaveLightProfileScans) {
        SaveStepPicture(picture, (m_sPicturePrefix + "LightProfileCalced").c_str());
        // The profile is painted into a copy because the caller's picture has to keep its scan
        // lines. Dividing by 100 undoes the scale, and missing values are painted as 0.
        CPicture copy;
        if (copy.Copy(picture)) {
            PaintColumns(copy, total, [&](int64_t e) { return ClampByte(profile[e] > 0 ? profile[e] / 100 : 0); });
            SaveStepPicture(copy, (m_sPicturePrefix + "LightProfileUnfiltered").c_str());
        }
    }
    LogDone(kMethod);
    return 0;
}

// Adds up every byte, including 0 and 255, so the line count is the common divisor for all
// columns. The line count is written even if the picture is unusable, while sums is left untouched
// then. A 32-bit sum has room for 8421504 lines of 255.
void CPCAidedBasicCalibration::SumColumns(const CPicture& picture, int32_t* sums, int32_t* lineCount)
{
    if (lineCount)
        *lineCount = picture.m_iHeight;
    if (!sums || !UsablePicture(picture))
        return;
    const size_t n = static_cast<size_t>(picture.m_iWidth) * static_cast<size_t>(Channels(picture));
    std::fill(sums, sums + n, 0);
    for (int y = 0; y < picture.m_iHeight; ++y) {
        const uint8_t* line = picture.m_Buffer + static_cast<size_t>(y) * n;
        for (size_t e = 0; e < n; ++e)
            sums[e] += line[e];
    }
}

// Finds the camera that pixel belongs to and tests it against that camera's start and stop, which
// count from the camera's own first pixel. inside and outside are raised, not set, so the caller
// can total them over many pixels. text is a tail for the caller's message.
bool CPCAidedBasicCalibration::CheckPixelInStartStop(int pixel, const int32_t* starts, const int32_t* stops,
                                                     int32_t& inside, int32_t& outside, std::string& text)
{
    text.clear();
    int camera = 0;
    int offset = pixel;
    // Takes off whole cameras until the rest lies within one. With two cameras of 1000 pixels,
    // pixel 1500 ends at camera 1 with offset 500. A camera without pixels ends the walk.
    while (camera < kCameras && m_iCameraPixels[camera] > 0 && offset >= m_iCameraPixels[camera]) {
        offset -= m_iCameraPixels[camera];
        ++camera;
    }
    if (camera >= kCameras || m_iCameraPixels[camera] <= 0) {
        const int used = std::max(camera - 1, 0);
        std::snprintf(m_szMessage, sizeof m_szMessage, "Pixel %d from dummy camera %d - using camera %d", pixel,
                      camera, used);
        Log_Msg(m_szMessage);
        camera = used;
    }
    // Both comparisons are strict, so the start and stop pixels themselves count as outside.
    if (offset > starts[camera] && offset < stops[camera]) {
        ++inside;
        text = ", inside Start Stop area !!!";
        return true;
    }
    ++outside;
    text = ", outside Start Stop area";
    return false;
}

namespace {

// Prefix sums over the elements of one channel of a camera: count, sum of
// values, of positions, of value x position and of squared positions of the
// valid (> 0) values. Integers keep the sums exact.
struct FitSums {
    // Each array has one entry more than there are elements, and entry 0 is 0. The sum over the
    // channel elements a..b-1 is then entry b minus entry a, whatever the window's size.
    std::vector<int64_t> n, v, x, vx, xx;
    int64_t base = 0;  // first element of the channel in the camera
    int channels = 1;

    // first and last are element numbers and last is included. Positions are stored as pixel
    // numbers (e / ch), so a slope is a change per pixel in grey and colour alike. A range without
    // elements of the channel leaves just the zero entry.
    void Build(const int32_t* profile, int64_t first, int64_t last, int channel, int ch)
    {
        channels = ch;
        base = first;
        // Moves to the first element of the wanted channel. With first = 10, ch = 3 and channel 0,
        // base becomes 12; with last = 20 the count is (20 - 12) / 3 + 1 = 3, for the elements 12,
        // 15 and 18.
        while (base % ch != channel)
            ++base;
        const int64_t count = base <= last ? (last - base) / ch + 1 : 0;
        for (auto* a : {&n, &v, &x, &vx, &xx})
            a->assign(static_cast<size_t>(count) + 1, 0);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t e = base + i * ch;
            const int64_t val = profile[e];
            const int64_t px = e / ch;
            const bool ok = val > 0;
            const size_t k = static_cast<size_t>(i);
            n[k + 1] = n[k] + (ok ? 1 : 0);
            v[k + 1] = v[k] + (ok ? val : 0);
            x[k + 1] = x[k] + (ok ? px : 0);
            vx[k + 1] = vx[k] + (ok ? val * px : 0);
            xx[k + 1] = xx[k] + (ok ? px * px : 0);
        }
    }
    // Index of the first channel element at or after element e.
    size_t Index(int64_t e) const
    {
        if (e <= base)
            return 0;
        // Rounds up to the next element of the channel: with base 12 and ch 3, element 13 gives
        // index 1, which is element 15. The cap lets a window reach past the range without reading
        // outside the arrays.
        const int64_t i = (e - base + channels - 1) / channels;
        return static_cast<size_t>(std::min<int64_t>(i, static_cast<int64_t>(n.size()) - 1));
    }
};

// Products of a count and a sum of squares grow much faster than the sums, so they get 128 bits to
// stay exact.
__extension__ typedef __int128 Wide;

struct Moments {
    int64_t n = 0;
    double sxy = 0.0;
    double sxx = 0.0;
};

// Least-squares moments around (meanX, meanY) of the channel's valid values
// in [from, to): exact integer sums, then centred without cancellation.
Moments WindowMoments(const FitSums& f, int64_t from, int64_t to, double meanX, double meanY)
{
    Moments m;
    const size_t a = f.Index(from);
    // A window whose end lies before its start becomes empty here instead of giving negative
    // counts.
    const size_t b = std::max(a, f.Index(to));
    m.n = f.n[b] - f.n[a];
    if (m.n == 0)
        return m;
    const int64_t sv = f.v[b] - f.v[a];
    const int64_t sx = f.x[b] - f.x[a];
    const Wide n = m.n;
    // n times the sum of squares minus the squared sum is n times the sum centred on the window's
    // own mean. The subtraction of large, close numbers is done in integers, so no digits are
    // lost.
    const Wide cxx = n * (f.xx[b] - f.xx[a]) - static_cast<Wide>(sx) * sx;
    const Wide cxy = n * (f.vx[b] - f.vx[a]) - static_cast<Wide>(sv) * sx;
    const double dn = static_cast<double>(m.n);
    const double dx = static_cast<double>(sx) / dn - meanX;
    const double dy = static_cast<double>(sv) / dn - meanY;
    // Moves the centre from the window's mean to meanX. For positions 1 and 3 the centred part is
    // (2 x 10 - 16) / 2 = 2; around meanX = 5 another 2 x 3 x 3 = 18 is added, and 20 equals 16 +
    // 4 computed directly.
    m.sxx = static_cast<double>(cxx) / dn + dn * dx * dx;
    m.sxy = static_cast<double>(cxy) / dn + dn * dx * dy;
    return m;
}

// Closes both CSV files on every path.
struct CsvPair {
    CsvLogFile fits;
    CsvLogFile values;
    // The normal path closes both files itself, so CloseCsvLogFile is called on them a second time
    // here and has to accept that.
    ~CsvPair()
    {
        CloseCsvLogFile(&fits);
        CloseCsvLogFile(&values);
    }
};

}  // namespace

// Fits one line per element of f..l, both ends included. Each line passes through the channel's
// mean point over the whole camera, and the window around the element supplies just the slope. f
// must be the first channel of a pixel and ch at most 3. W and M are the widest and smallest
// window in elements. Returns -1 on success, or the first channel that has no value above 0; an
// empty range therefore returns 0. Only f..l of fitted is written, while windows is indexed from
// f.
int basiccal::FitBlackProfileCamera(const int32_t* profile, int64_t f, int64_t l, int ch, int64_t W, int64_t M,
                                    int c, int32_t* fitted, std::vector<FitWindow>* windows)
{
    std::vector<FitSums> fits(static_cast<size_t>(ch));
    double meanX[3] = {};
    double meanY[3] = {};
    for (int s = 0; s < ch; ++s) {
        fits[static_cast<size_t>(s)].Build(profile, f, l, s, ch);
        const FitSums& fs = fits[static_cast<size_t>(s)];
        const int64_t count = fs.n.back();
        if (count < 1)
            return s;
        meanY[s] = static_cast<double>(fs.v.back()) / static_cast<double>(count);
        meanX[s] = static_cast<double>(fs.x.back()) / static_cast<double>(count);
    }
    if (windows)
        windows->assign(static_cast<size_t>(std::max<int64_t>(l - f + 1, 0)), FitWindow{});
    bool loggedFlat = false;
    for (int64_t q = f; q <= l;) {
        // s restarts at 0 with each pixel, and this matches the channel used in Build only because
        // f lies on a pixel boundary.
        for (int s = 0; s < ch && q <= l; ++s, ++q) {
            const FitSums& fs = fits[static_cast<size_t>(s)];
            // Near either end of the camera the window narrows to the distance from that end, but
            // not below M. With W = 900 and M = 96, an element 200 after f gets 200 and one 60
            // after f gets 96. If both ends are near, the right one decides.
            int64_t w = W;
            if (q - f < W)
                w = std::max(q - f, M);
            if (l - q < W)
                w = std::max(l - q, M);
            const int64_t h = w / 2;
            int64_t start = std::max(f, q - h);
            // Puts start on the element's own channel within the same pixel: for ch = 3 and s = 0,
            // start 13 becomes 12. Window lengths are later divided by ch, which counts pixels
            // from this element.
            start += s - start % ch;
            while (start < f)
                start += ch;
            int64_t end = std::min(q + h, l);
            Moments m = WindowMoments(fs, start, end, meanX[s], meanY[s]);
            // A quarter of the window's pixels must have values: 96 elements in colour are 32
            // pixels, so 8 points. The number is fixed before the window grows; otherwise the
            // demand would rise along with it.
            const int64_t minPoints = (end - start) / ch / 4;
            const int64_t start0 = start, end0 = end, n0 = m.n;
            // Widens by one pixel on each side that still has room, until there are enough points,
            // the width reaches W or both sides are used up. end is exclusive, so l + 1 takes in
            // the last element. start can drop below f by less than a pixel, which Index maps to
            // entry 0.
            while (m.n < minPoints && end - start < W) {
                bool moved = false;
                if (end < l) {
                    end = std::min(end + ch, l + 1);
                    moved = true;
                }
                if (f < start) {
                    start -= ch;
                    moved = true;
                }
                if (!moved)
                    break;
                m = WindowMoments(fs, start, end, meanX[s], meanY[s]);
            }
            if (start != start0 || end != end0)
                LogF("WARNING: Element %d, camera %d, color %d, xStart %d -> %d, xEnd %d -> %d, NumOfPoints %d -> %d",
                     static_cast<int>(q), c, s, static_cast<int>(start0), static_cast<int>(start),
                     static_cast<int>(end0), static_cast<int>(end), static_cast<int>(n0), static_cast<int>(m.n));
            // Too few points do not stop the fit; the line is drawn from whatever the window
            // holds.
            if (m.n < minPoints)
                LogF("WARNING: Too few pixels %d..%d, %d: %d", static_cast<int>(start), static_cast<int>(end),
                     static_cast<int>(w), static_cast<int>(m.n));
            if (windows)
                (*windows)[static_cast<size_t>(q - f)] = FitWindow{start, end};
            double value = meanY[s];
            // sxx is 0 if the window has no values, or if its one value sits exactly at meanX. No
            // slope exists then and the camera mean is used. The warning is logged once per call,
            // not per element.
            if (m.sxx > 0.0) {
                const double slope = m.sxy / m.sxx;
                value = meanY[s] - slope * meanX[s] + static_cast<double>(q / ch) * slope;
            } else if (!loggedFlat) {
                LogF("WARNING: Camera %c: fit window without values at element %d, using the camera mean %.2f",
                     'A' + c, static_cast<int>(q), meanY[s]);
                loggedFlat = true;
            }
            // Converting a non-finite or too large double to a 32-bit integer is undefined, so
            // such a value is replaced by the mean before the cast. The cast itself cuts off the
            // fraction.
            if (!std::isfinite(value) || value >= 2147483647.0 || value <= -2147483648.0)
                value = meanY[s];
            fitted[q] = static_cast<int32_t>(value);
        }
    }
    return -1;
}

// profile comes in as column means times scale and is overwritten with the combined values. The
// picture is used up as well: its columns are replaced by their means and, if scans are saved, by
// the painted curves. All fits are finished before the first profile value changes, so an error up
// to that point leaves profile as it was.
int CPCAidedBasicCalibration::CalcCombinedLightProfile(CPicture& noLightPicture, int32_t* profile,
                                                       const int32_t* scalePtr)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::CalcCombinedLightProfile";
    Log_Msg("CalcCombinedLightProfile");
    if (!UsablePicture(noLightPicture) || m_iAreaBufferLength < noLightPicture.m_iWidth || !profile) {
        LogMissingPicture(kMethod);
        return Error(kMissingProfiles);
    }
    Log_Msg(kMethod);
    const int32_t scale = scalePtr ? *scalePtr : 0;
    CheckPixelCount(*this, noLightPicture, scale);
    // A null scalePtr arrives here as 0 and is refused too. Later steps divide by scale, so it
    // must be above 0.
    if (scale <= 0) {
        Log_Msg("ERROR: Bad count value " + std::to_string(scale));
        return Error(kBadProfileValues);
    }
    if (!m_ptrScanner) {
        Log_Msg("ERROR: Dont know how to find image pixels");
        return Error(kMissingProfiles);
    }

    CPicture& pic = noLightPicture;
    const int ch = Channels(pic);
    const int64_t total = static_cast<int64_t>(m_iAreaBufferLength) * ch;
    const int64_t n = static_cast<int64_t>(pic.m_iWidth) * ch;
    const int resolution = pic.m_iResolution;
    // The range arrays have kCameras entries, so a larger count from the scanner must not get
    // through.
    const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, kCameras);

    // Camera element ranges.
    int32_t first[kCameras] = {};
    int32_t last[kCameras] = {};
    if (m_ptrScanner->IsType7Or8()) {
        if (cameras > 0 && m_ptrScanner->ReadCameraPixelRanges(first, last, cameras) != 0) {
            Log_Msg("ERROR: Dont know how to find image pixels");
            return Error(kMissingProfiles);
        }
        // The scanner counts each camera's window from the camera's own first
        // pixel; the cameras lie side by side in the line, so camera c's
        // window starts after the pixels of the cameras before it. The
        // picture's camera counts place them; a picture without them falls
        // back to the scanner's pixel counts when it does not count every
        // camera. Every channel of the window's pixels belongs to the camera.
        bool pictureCounts = true;
        for (int c = 0; c < cameras; ++c)
            pictureCounts = pictureCounts && pic.PixCameras(c) > 0;
        int64_t before = 0;
        for (int c = 0; c < cameras; ++c) {
            // With 1000 pixels in camera 0, a window of 10..989 in camera 1 becomes the pixels
            // 1010..1989. In colour these are the elements 3030..5969, since the last pixel
            // contributes all its channels.
            const int64_t f = before + first[c];
            const int64_t l = before + last[c];
            LogF("Camera %c image pixels %d..%d (byte %d..%d)", 'A' + c, static_cast<int>(f), static_cast<int>(l),
                 static_cast<int>(f * ch), static_cast<int>(l * ch));
            first[c] = static_cast<int32_t>(std::clamp<int64_t>(f * ch, 0, total));
            last[c] = static_cast<int32_t>(std::clamp<int64_t>(l * ch + ch - 1, -1, total - 1));
            before += std::max(0, pictureCounts ? pic.PixCameras(c) : m_iCameraPixels[c]);
        }
    } else if (!m_ptrScanner->IsMerrowOrZendra()) {
        Log_Msg("ERROR: Dont know how to find image pixels");
        return Error(kMissingProfiles);
    } else {
        int32_t starts[kCameras] = {};
        int32_t stops[kCameras] = {};
        if (m_ptrScanner->ReadCisStartStop(starts, stops) != 0) {
            Log_Msg("ERROR: Dont know how to find image pixels");
            return Error(kMissingProfiles);
        }
        int64_t before = 0;
        for (int c = 0; c < cameras; ++c) {
            // The image part begins right after the camera's stop pixel and runs to the camera's
            // last pixel. With 1000 pixels before it and a stop of 60, a camera of 1000 pixels
            // gets 1061..1999.
            first[c] = static_cast<int32_t>(stops[c] + 1 + before);
            last[c] = static_cast<int32_t>(before + m_iCameraPixels[c] - 1);
            before += m_iCameraPixels[c];
        }
        int32_t side0Start = 0, side0Stop = 0, side1Start = 0, side1Stop = 0;
        m_ptrScanner->ReadStartStop(false, &side0Start, &side0Stop);
        m_ptrScanner->ReadStartStop(true, &side1Start, &side1Stop);
        if (cameras > 0) {
            // The two outer ends come from the start and stop of the sides and replace what the
            // loop stored, so this must follow the loop. side1Start counts from the last camera's
            // first pixel: with 3000 pixels in all, 1000 in the last camera and side1Start = 950,
            // the range ends at 2949, just before that start. Values are still pixels here and
            // become elements below.
            first[0] = side0Stop + 1;
            last[cameras - 1] = static_cast<int32_t>(before - 1 + (side1Start - m_iCameraPixels[cameras - 1]));
        }
        for (int c = 0; c < cameras; ++c) {
            LogF("Camera %c image pixels %d..%d (byte %d..%d)", 'A' + c, first[c], last[c], first[c] * ch,
                 last[c] * ch);
            first[c] *= ch;
            last[c] *= ch;
        }
    }
    // Every range stays inside the profile.
    for (int c = 0; c < cameras; ++c) {
        // The limits are chosen so that a range can be empty: first may equal total and last may
        // be -1.
        first[c] = static_cast<int32_t>(std::clamp<int64_t>(first[c], 0, total));
        last[c] = static_cast<int32_t>(std::clamp<int64_t>(last[c], -1, total - 1));
    }

    // Column means of the scan without light.
    std::vector<int32_t> noLight(static_cast<size_t>(total), 0);
    {
        std::vector<int64_t> sums;
        std::vector<int32_t> counts;
        // Every byte counts here, so the picture's height is the divisor for all columns.
        AccumulateColumns(pic, Usable::kAll, sums, counts);
        for (int64_t e = 0; e < n && e < total; ++e) {
            const double mean = static_cast<double>(sums[static_cast<size_t>(e)]) / pic.m_iHeight;
            // Stored in the units of profile, so the two can be added later: a mean of 12.5 at
            // scale 100 becomes 1250.
            noLight[static_cast<size_t>(e)] = static_cast<int32_t>(scale * mean);
            // Must come after the sums are taken, because it replaces the scanned bytes of the
            // column.
            FillPictureColumn(pic, static_cast<int32_t>(e), ClampByte(static_cast<int64_t>(mean)));
        }
    }
    const auto& settings = Settings(*this);
    if (settings.SaveLightProfileScans)
        SaveStepPicture(pic, (m_sPicturePrefix + "LightProfileWithoutLightAvg").c_str());

    CsvPair csv;
    const char sep = csv.fits.m_cSeparator;
    char name[600];
    std::snprintf(name, sizeof name, "BlackProfileCalc_%s_%ddpi.csv", pic.IsRGB() ? "RGB" : "gray", resolution);
    OpenCsvLogFile(&csv.fits, OutputPath(name));
    LogFilePrintf(&csv.fits,
                  "RED%c camera%c color%c xStart%c xEnd%c xRange%c%c GREEN%c camera%c color%c xStart%c xEnd%c "
                  "xRange%c%c BLUE%c camera%c color%c xStart%c xEnd%c xRange\n",
                  sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep);

    // Straight-line fits.
    std::vector<int32_t> fitted(static_cast<size_t>(total), 0);
    const double inch = settings.BlackProfileStraightLineCalculation_inch;
    const double windowD = ch * inch * resolution;
    // 0.5 inch at 600 dpi in colour gives 900 elements. The clamp keeps the cast defined. A width
    // of 0 makes every window empty, and the fitted values are then the camera means.
    const int64_t W = std::isfinite(windowD) ? static_cast<int64_t>(std::clamp(windowD, -1e12, 1e12)) : 0;
    // At least 32 pixels up to 600 dpi, and in proportion above that: 1200 dpi in colour gives 192
    // elements, or 64 pixels.
    const int64_t M = resolution > 600 ? (int64_t{32} * ch * resolution) / 600 : int64_t{32} * ch;
    std::vector<basiccal::FitWindow> windows;
    for (int c = 0; c < cameras; ++c) {
        // windows is refilled for each camera, so its rows have to be written before the next
        // call.
        const int failed = basiccal::FitBlackProfileCamera(profile, first[c], last[c], ch, W, M, c, fitted.data(), &windows);
        if (failed >= 0) {
            LogF("ERROR: Bad SumBufferCount[%d] value %d", failed, 0);
            return Error(kBadProfileValues);
        }
        for (int64_t q = first[c]; q <= last[c]; ++q) {
            const auto& win = windows[static_cast<size_t>(q - first[c])];
            const int s = static_cast<int>((q - first[c]) % ch);
            LogFilePrintf(&csv.fits, "%d%c %d%c %d%c %d%c %d%c %d%c%c", static_cast<int>(q), sep, c, sep, s, sep,
                          static_cast<int>(win.start), sep, static_cast<int>(win.end), sep,
                          static_cast<int>(win.end - win.start), sep, sep);
            // One row holds one pixel with its channels side by side; the second condition ends
            // the row if the range stops within a pixel.
            if (s == ch - 1 || q == last[c])
                LogFilePrintf(&csv.fits, "\n");
        }
    }
    CloseCsvLogFile(&csv.fits);
    if (settings.SaveLightProfileScans) {
        PaintColumns(pic, total, [&](int64_t e) { return ClampByte(fitted[static_cast<size_t>(e)] / scale); });
        SaveStepPicture(pic, (m_sPicturePrefix + "LightProfileFittedCurve").c_str());
    }

    std::snprintf(name, sizeof name, "BlackProfile_%s_%ddpi.csv", pic.IsRGB() ? "RGB" : "gray", resolution);
    OpenCsvLogFile(&csv.values, OutputPath(name));
    LogFilePrintf(&csv.values,
                  "RED%c fitted%c WithoutLightAvg%c LocalAvg%c combined%c%c GREEN%c fitted%c WithoutLightAvg%c "
                  "LocalAvg%c combined%c%c BLUE%c fitted%c WithoutLightAvg%c LocalAvg%c combined\n",
                  sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep);

    // Combination with the local structure of the scan without light.
    const double dscale = scale;
    int camera = 0;
    for (int64_t e = 0; e < total; ++e) {
        // The camera index only moves forward, so the ranges must be in ascending order. Elements
        // between ranges or after the last one keep their profile value and are logged with 0 for
        // the local mean and the combined value.
        while (camera < cameras && e > last[camera])
            ++camera;
        const int j = static_cast<int>(e % ch);
        // Kept for the log, as profile[e] is overwritten below.
        const int32_t before = profile[e];
        int64_t local = 0;
        int64_t combined = 0;
        if (camera < cameras && e >= first[camera]) {
            const int64_t f = first[camera];
            const int64_t l = last[camera];
            // The mean covers 8 pixels before the element and 8 from it onwards, end excluded. In
            // grey with a range of 100..1000, element 500 averages 492..507, element 100 averages
            // 100..107 and element 1000 averages 992..999.
            int64_t start = std::min(std::max(f, e - int64_t{8} * ch), l - int64_t{8} * ch);
            // start can be negative in a camera narrower than 8 pixels, where % gives a negative
            // rest; adding ch makes the rest usable. The loop below then moves start back into the
            // range, a pixel at a time, on the same channel.
            start += j - ((start % ch) + ch) % ch;
            while (start < 0 || start < f)
                start += ch;
            const int64_t end = std::min(e + int64_t{8} * ch, l);
            int64_t sum = 0;
            int64_t count = 0;
            for (int64_t k = start; k < end; k += ch) {
                sum += noLight[static_cast<size_t>(k)];
                ++count;
            }
            // Happens for a range of a single pixel in grey, where start and end coincide.
            if (count == 0) {
                LogF("ERROR: Element %d, AvgStart %d, AvgEnd %d, AvgCnt %d", static_cast<int>(e),
                     static_cast<int>(start), static_cast<int>(end), 0);
                return Error(kMissingProfiles);
            }
            local = sum / count;
            // The fit supplies the smooth level and the scan without light supplies how far this
            // column differs from its neighbours. With fitted 1200, local 1000 and a column value
            // of 1030, the result is 1230.
            combined = static_cast<int64_t>(fitted[static_cast<size_t>(e)]) - local + noLight[static_cast<size_t>(e)];
            combined = std::clamp<int64_t>(combined, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max());
            profile[e] = static_cast<int32_t>(combined);
        }
        LogFilePrintf(&csv.values, "%.3f%c %.3f%c %.3f%c %.3f%c %.3f%c%c ", before / dscale, sep,
                      fitted[static_cast<size_t>(e)] / dscale, sep, noLight[static_cast<size_t>(e)] / dscale, sep,
                      static_cast<double>(local) / dscale, sep, static_cast<double>(combined) / dscale, sep, sep);
        if (j == ch - 1)
            LogFilePrintf(&csv.values, "\n");
    }
    CloseCsvLogFile(&csv.values);
    if (settings.SaveLightProfileScans) {
        // Painted from the finished profile, so elements outside the camera ranges show their
        // incoming values.
        PaintColumns(pic, total, [&](int64_t e) { return ClampByte(profile[e] / scale); });
        SaveStepPicture(pic, (m_sPicturePrefix + "LightProfileFinalImage").c_str());
    }
    LogDone(kMethod);
    return 0;
}
