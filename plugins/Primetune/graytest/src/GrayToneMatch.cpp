// Gray tone match values: whether the measurements may be saved, the value
// of every camera end, the byte, thousandths and 1/256 layouts, the buffer 60
// writes of the type 7/8 scanners, and the limit checks on the same blocks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GrayTestLog.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "calport/CGainOffset.h"
#include "colourstitchlens/GrayTest.h"
#include "primetune/GrayTestThread.h"
#include "scanner/CScanner.h"

using graytest::Left;
using graytest::Log;
using graytest::LogF;
using graytest::Right;

namespace {

// One byte for each of 4 colours, 4 cameras and 2 camera ends.
constexpr int kClassicBytes = 32;
// The same 32 positions with four bytes each.
constexpr int kClassicMilliBytes = 128;
// 3 gray areas, 4 colours, 8 cameras, 2 ends and 2 bytes a value: 3 * 4 * 8 * 2 * 2 = 384.
constexpr int kUseModeBytes = 384;
constexpr int kGrayToneMatchBuffer = 60;
// The gamma curve's length at most (the scanner's page tells it; a larger
// claim is not a curve any scanner has).
constexpr int kMaxGammaEntries = 1 << 16;

// Gray is index 3 here, and an index outside 0 to 3 reads as 0.0.
double Channel(const AreaColorValues& v, int c)
{
    switch (c) {
    case 0: return v.red;
    case 1: return v.green;
    case 2: return v.blue;
    case 3: return v.gray;
    default: return 0.0;
    }
}

// The value of camera j's end s among n cameras in the rows of one gray area
// (the camera end table); 0.0 for a camera that does not exist.
double CameraEnd(const AreaColorValues* leftRow, const AreaColorValues* rightRow, int n, int j, int s, int c)
{
    // The limit keeps the index n - 2 used below inside the row, also when a scanner reports more
    // cameras than there are stitch areas for.
    n = std::min(n, GrayTestModeResults::kStitchAreas + 1);
    if (!leftRow || !rightRow || n < 2 || j < 0 || j >= n)
        return 0.0;
    // The outer end of the first and of the last camera touches no stitch, so it takes the value
    // of that camera's other end. With four cameras the left ends are left[0], right[0], right[1],
    // right[2] and the right ends left[0], left[1], left[2], right[2].
    if (s == 0)
        return j == 0 ? Channel(leftRow[0], c) : Channel(rightRow[j - 1], c);
    return j < n - 1 ? Channel(leftRow[j], c) : Channel(rightRow[n - 2], c);
}

// These helpers accept a null scanner, which then counts as one without cameras, colour or support
// for the function asked about.
int Cameras(CScanner* s) { return s ? s->GetCameraCount() : 0; }
int StitchAreas(CScanner* s) { return std::clamp(Cameras(s) - 1, 0, GrayTestModeResults::kStitchAreas); }
bool Colour(CScanner* s) { return s && s->IsColorScanner(); }
bool Supports(CScanner* s) { return s && s->InquiryPages().GetFlag(PageC1, 87, 1, false); }
bool Milli(CScanner* s) { return s && s->InquiryPages().GetFlag(PageC1, 87, 2, false); }
bool ThreeTones(CScanner* s) { return s && s->Support_GrayToneMatch_3Graytones(); }

// Reads back what GrayToMilliBigEndian wrote, whatever the byte order of the machine.
uint32_t BE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

}  // namespace

// Reads the block of the current use mode; the resolution does not select anything, so
// m_iModeIndex has to be set first. A gray index outside 0 to 2, or no results, gives 0.0.
double CGrayTest::GetGrayToneValue(int /*resolution*/, int g, int c, int j, int s)
{
    if (g < 0 || g > 2)
        return 0.0;
    return CameraEnd(Row(0, GRAY_TEST_AREA_GRAY_1 + g), Row(1, GRAY_TEST_AREA_GRAY_1 + g), Cameras(m_pScanner), j, s,
                     c);
}

// Rounded to the nearest byte; an unmeasured negative value becomes 0 and can no longer be told
// from black.
uint8_t CGrayTest::GetGrayToneByte(int resolution, int g, int c, int j, int s)
{
    return GrayToByte(GetGrayToneValue(resolution, g, c, j, s));
}

// Fills 32 bytes, colour by colour, then camera by camera, left end before right end. Blue (2) of
// camera B (1) at its right end (1) goes to 8 * 2 + 2 * 1 + 1 = 19. Positions of cameras the
// scanner does not have become 0.
void CGrayTest::FormatGrayToneBytes(uint8_t* destination, const AreaColorValues* leftRow,
                                    const AreaColorValues* rightRow)
{
    const int n = Cameras(m_pScanner);
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 4; ++j)
            for (int s = 0; s < 2; ++s)
                destination[8 * c + 2 * j + s] = GrayToByte(CameraEnd(leftRow, rightRow, n, j, s, c));
}

// Same order as FormatGrayToneBytes with four bytes a position, so the destination needs 128
// bytes. Position 19 starts at byte 76, and 120.5 is stored there as 120500, the bytes 0, 1, 214,
// 180.
void CGrayTest::FormatGrayToneMilli(uint8_t* destination, const AreaColorValues* leftRow,
                                    const AreaColorValues* rightRow)
{
    const int n = Cameras(m_pScanner);
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 4; ++j)
            for (int s = 0; s < 2; ++s)
                GrayToMilliBigEndian(CameraEnd(leftRow, rightRow, n, j, s, c), destination + 4 * (8 * c + 2 * j + s));
}

// A negative value marks a measurement that failed, while 0 passes. Red, green and blue are looked
// at for colour scanners alone, gray for both kinds. The first failure is logged and ends the
// check. With no stitch area to look at, the answer is true.
bool CGrayTest::CheckGrayValues(const AreaColorValues* leftRow, const AreaColorValues* rightRow)
{
    if (!leftRow || !rightRow)
        return false;
    const bool colour = Colour(m_pScanner);
    for (int i = 0; i < StitchAreas(m_pScanner); ++i) {
        const AreaColorValues& l = leftRow[i];
        const AreaColorValues& r = rightRow[i];
        if (colour) {
            if (l.red < 0 || l.green < 0 || l.blue < 0) {
                LogF(*this, "GrayCalibration Failed in RGB. Left StitchArea = %d", i);
                return false;
            }
            if (r.red < 0 || r.green < 0 || r.blue < 0) {
                LogF(*this, "GrayCalibration Failed in RGB. Right StitchArea = %d", i);
                return false;
            }
        }
        if (l.gray < 0) {
            LogF(*this, "GrayCalibration Failed in Gray. Left StitchArea = %d", i);
            return false;
        }
        if (r.gray < 0) {
            LogF(*this, "GrayCalibration Failed in Gray. Right StitchArea = %d", i);
            return false;
        }
    }
    return true;
}

// Judged by the left side of the first stitch area alone; a value of exactly 0 counts as not
// measured.
bool CGrayTest::HasGray2Values()
{
    const AreaColorValues* row = Row(0, GRAY_TEST_AREA_GRAY_2);
    if (!row)
        return false;
    return Colour(m_pScanner) ? row[0].red > 0 : row[0].gray > 0;
}

// Judges the block of the current use mode. Gray 1 has to be complete, and for a scanner with
// three gray tones gray 2 and gray 3 as well.
bool CGrayTest::OKToSaveGrayToneMatch()
{
    if (!Supports(m_pScanner)) {
        Log("GrayToneMatch not supported");
        return false;
    }
    Log(Colour(m_pScanner) ? "Gray Calib save as RGB scanner" : "Gray Calib save as Gray scanner");
    bool ok = CheckGrayValues(Row(0, GRAY_TEST_AREA_GRAY_1), Row(1, GRAY_TEST_AREA_GRAY_1));
    if (ThreeTones(m_pScanner)) {
        // Every area is checked (and logged), also after a failure.
        const bool gray2 = CheckGrayValues(Row(0, GRAY_TEST_AREA_GRAY_2), Row(1, GRAY_TEST_AREA_GRAY_2));
        const bool gray3 = CheckGrayValues(Row(0, GRAY_TEST_AREA_GRAY_3), Row(1, GRAY_TEST_AREA_GRAY_3));
        ok = ok && gray3 && gray2;
    }
    if (ok) {
        Log("OKToSaveGrayToneMatch == true");
        // An abort still refuses the save here, even though the line just logged says true.
        return !m_bAbort;
    }
    Log("OKToSaveGrayToneMatch == false");
    return false;
}

namespace {

// The gray 1 cells of every stitch area copied into the gray 2 cells, so
// that the dialogs, which show gray 2, show gray 1.
void CopyGray1IntoGray2(CGrayTest& test)
{
    // Works on the current use mode's block and overwrites what gray 2 held, so it may run only
    // where gray 2 was found to be unmeasured.
    for (int side = 0; side < 2; ++side) {
        AreaColorValues* from = test.Row(side, GRAY_TEST_AREA_GRAY_1);
        AreaColorValues* to = test.Row(side, GRAY_TEST_AREA_GRAY_2);
        if (!from || !to)
            return;
        for (int k = 0; k < GrayTestModeResults::kStitchAreas; ++k)
            to[k] = from[k];
    }
}

}  // namespace

namespace {

// The block of the classic buffer 60 layout (one 32-position block of bytes
// or of thousandths per gray area) by the scanner's rules: the three gray
// areas where it takes them and all are measured, else gray area 2 (or 1);
// false when there is nothing to store.
bool BuildClassicBlock(CGrayTest& t, CScanner* s, bool milli, std::vector<uint8_t>& block)
{
    // The block's length tells its content: 32 or 128 bytes for one gray area, 96 or 384 for
    // three.
    const int toneBytes = milli ? kClassicMilliBytes : kClassicBytes;
    const auto format = [&](uint8_t* to, int area) {
        if (milli)
            t.FormatGrayToneMilli(to, t.Row(0, area), t.Row(1, area));
        else
            t.FormatGrayToneBytes(to, t.Row(0, area), t.Row(1, area));
    };
    // A three-tone scanner gets all areas or, if the full set is refused, a single one. For that
    // second choice gray 1 has to be complete, yet gray 2 is what gets formatted when it has
    // values.
    if (ThreeTones(s)) {
        if (t.OKToSaveGrayToneMatch()) {
            Log("Support_GrayToneMatch_3Graytones");
            block.assign(static_cast<size_t>(3 * toneBytes), 0);
            for (int g = 0; g < 3; ++g)
                format(block.data() + g * toneBytes, GRAY_TEST_AREA_GRAY_1 + g);
        } else if (t.CheckGrayValues(t.Row(0, GRAY_TEST_AREA_GRAY_1), t.Row(1, GRAY_TEST_AREA_GRAY_1))) {
            block.assign(static_cast<size_t>(toneBytes), 0);
            format(block.data(), t.HasGray2Values() ? GRAY_TEST_AREA_GRAY_2 : GRAY_TEST_AREA_GRAY_1);
        } else {
            return false;
        }
        return true;
    }
    if (!(Supports(s) && t.OKToSaveGrayToneMatch()))
        return false;
    Log("Support_GrayToneMatch");
    block.assign(static_cast<size_t>(toneBytes), 0);
    if (t.HasGray2Values()) {
        format(block.data(), GRAY_TEST_AREA_GRAY_2);
    } else {
        // Formatted from gray 1 first; the copy afterwards changes the result cells and not the
        // block.
        format(block.data(), GRAY_TEST_AREA_GRAY_1);
        CopyGray1IntoGray2(t);
    }
    return true;
}

}  // namespace

// Picks the layout by scanner: per use mode for type 7/8, thousandths where the scanner announces
// them, and bytes for the rest. The type 7/8 test comes first, so such a scanner never reaches the
// classic layouts.
bool CGrayTest::SaveGrayMatchingValues()
{
    CScanner* s = m_pScanner;
    if (!s || !CurrentResults())
        return m_iError == QLN_GRAY_TEST_NO_ERROR;
    if (s->IsType7Or8())
        return StoreGrayToneMatchPerUseMode();
    if (Milli(s))
        return SaveGrayMatchingValuesMilli();

    std::vector<uint8_t> block;
    // Having nothing to store is no error by itself; the result then reflects what the run
    // recorded earlier.
    if (!BuildClassicBlock(*this, s, false, block))
        return m_iError == QLN_GRAY_TEST_NO_ERROR;
    if (m_iScannerError != 0)
        m_iError = QLN_GRAY_TEST_SCANNER_ERROR_NO;
    Log("Save Gray Matching Values");
    // For a three-tone block this covers the first 32 bytes, which are gray 1.
    for (int i = 0; i < kClassicBytes; ++i)
        LogF(*this, "Buffer[%d] = %3d", i, block[static_cast<size_t>(i)]);
    return m_iError == QLN_GRAY_TEST_NO_ERROR;
}

// Follows SaveGrayMatchingValues with four-byte values. It repeats the checks on scanner and
// results, so it can also be called directly.
bool CGrayTest::SaveGrayMatchingValuesMilli()
{
    CScanner* s = m_pScanner;
    if (!s || !CurrentResults())
        return m_iError == QLN_GRAY_TEST_NO_ERROR;
    std::vector<uint8_t> block;
    if (!BuildClassicBlock(*this, s, true, block))
        return m_iError == QLN_GRAY_TEST_NO_ERROR;
    if (m_iScannerError != 0)
        m_iError = QLN_GRAY_TEST_SCANNER_ERROR_NO;
    Log("Save Gray Matching Values");
    for (int i = 0; i < 32; ++i) {
        // Each position is four bytes on from the last; the bytes 0, 1, 214, 180 give 120500,
        // logged as 120.500.
        const uint32_t v = BE32(block.data() + 4 * i);
        LogF(*this, "Buffer[%d] = %3d ( %6.3f )", i, static_cast<int>(v), v / 1000.0);
    }
    return m_iError == QLN_GRAY_TEST_NO_ERROR;
}

// Writes one buffer for each use mode, then logs the left, right and difference values of every
// stitch area. A refusal by OKToSaveGrayToneMatch returns false without setting m_iError.
// Afterwards m_iModeIndex stands on the last mode written.
bool CGrayTest::StoreGrayToneMatchPerUseMode()
{
    CScanner* s = m_pScanner;
    if (!s || !OKToSaveGrayToneMatch())
        return false;
    // Eight cameras are what the buffer can take: 8 * 48 = 384 bytes.
    const int n = std::min(Cameras(s), 8);
    for (int i = 0; i < m_iModeCount; ++i) {
        const int res = s->GetDpiOfMode(i);
        LogF(*this, "Store Result in scanner for UseMode %d ( Res = %d )", i, res);
        // The scanner has to be in the mode before its buffer is written, and m_iModeIndex has to
        // follow, because GetGrayToneValue reads the block that index selects.
        s->WriteDpiMode(res);
        m_iModeIndex = i;
        uint8_t buffer[kUseModeBytes] = {};
        size_t at = 0;
        // The values are packed by the real camera count, without gaps for absent ones. With four
        // cameras, gray index 1, blue, camera B, right end is value ((1 * 4 + 2) * 4 + 1) * 2 + 1
        // = 51 and starts at byte 102.
        for (int g = 0; g < 3; ++g)
            for (int c = 0; c < 4; ++c)
                for (int j = 0; j < n; ++j)
                    for (int side = 0; side < 2; ++side) {
                        // The high byte is the whole part and the low byte the fraction in 1/256:
                        // 120.5 becomes 30848, the bytes 120 and 128.
                        const uint16_t v = GrayTo256th(GetGrayToneValue(res, g, c, j, side));
                        buffer[at] = static_cast<uint8_t>(v >> 8);
                        buffer[at + 1] = static_cast<uint8_t>(v);
                        LogF(*this, "iGrayToneMatchValueNr: %d, Color: %d, iCamNr: %d, Side: %d, GrayValue: %d , %d",
                             g, c, j, side, buffer[at], buffer[at + 1]);
                        at += 2;
                    }
        // 48 bytes for each camera: 3 areas, 4 colours, 2 ends and 2 bytes, so four cameras send
        // 192. A failed write does not stop the loop; the next mode replaces m_iScannerError, but
        // m_iError keeps the failure for the result.
        m_iScannerError = ScanFwd_WriteBuffer(s->GetHandle(), buffer, 1, kGrayToneMatchBuffer, 0, n * 48);
        if (m_iScannerError != 0)
            m_iError = QLN_GRAY_TEST_SCANNER_ERROR_NO;
        for (int k = 0; k < StitchAreas(s); ++k)
            for (int g = 0; g < 3; ++g) {
                const AreaColorValues* l = Row(0, GRAY_TEST_AREA_GRAY_1 + g);
                const AreaColorValues* r = Row(1, GRAY_TEST_AREA_GRAY_1 + g);
                if (!l || !r)
                    continue;
                LogF(*this,
                     "Camera %c%c\nRed\t%6.2f\t%6.2f\t%6.2f\nGreen\t%6.2f\t%6.2f\t%6.2f\nBlue\t%6.2f\t%6.2f\t%6.2f\n"
                     "Gray\t%6.2f\t%6.2f\t%6.2f\n\n",
                     Left(k), Right(k), l[k].red, r[k].red, l[k].red - r[k].red, l[k].green, r[k].green,
                     l[k].green - r[k].green, l[k].blue, r[k].blue, l[k].blue - r[k].blue, l[k].gray, r[k].gray,
                     l[k].gray - r[k].gray);
            }
    }
    return m_iError == QLN_GRAY_TEST_NO_ERROR;
}

bool CGrayTest::CheckDiffLimit(const AreaColorValues& left, const AreaColorValues& right, double limitRGB,
                               double limitGray)
{
    if (Colour(m_pScanner)) {
        if (!IsWithinTolerance(left.red, right.red, limitRGB)) {
            Log("Red failed diff limit");
            return false;
        }
        if (!IsWithinTolerance(left.green, right.green, limitRGB)) {
            Log("Green failed diff limit");
            return false;
        }
        if (!IsWithinTolerance(left.blue, right.blue, limitRGB)) {
            Log("Blue failed diff limit");
            return false;
        }
    }
    // Gray is compared only if the scanner sets this flag; without it the colour result stands.
    if (!(m_pScanner && m_pScanner->InquiryPages().GetFlag(PageC4, 11, 0, false)))
        return true;
    if (!IsWithinTolerance(left.gray, right.gray, limitGray)) {
        Log("Gray failed diff limit");
        return false;
    }
    return true;
}

// Without results there is nothing to fail and the answer is true, unlike in
// ExtractedColorsWithinLimit. Which gray areas count follows the same rules as building the
// classic block, and the first one beyond a limit ends the examination.
bool CGrayTest::ExamineDiffLimits(double limitRGB, double limitGray)
{
    if (!CurrentResults())
        return true;
    // Indexes the rows without a null test; that holds because the results were checked just above
    // and g stays within 0 to 2.
    auto check = [&](int g, int i) {
        LogF(*this, "Examine diff limit Gray %d", g + 1);
        return CheckDiffLimit(Row(0, GRAY_TEST_AREA_GRAY_1 + g)[i], Row(1, GRAY_TEST_AREA_GRAY_1 + g)[i], limitRGB,
                              limitGray);
    };
    const bool three = ThreeTones(m_pScanner);
    for (int i = 0; i < StitchAreas(m_pScanner); ++i) {
        if (three && OKToSaveGrayToneMatch()) {
            for (int g = 0; g < 3; ++g)
                if (!check(g, i))
                    return false;
        } else if (three) {
            // The full set of three is not usable, so gray 1 is examined if it is complete, and
            // gray 2 if it has values.
            if (CheckGrayValues(Row(0, GRAY_TEST_AREA_GRAY_1), Row(1, GRAY_TEST_AREA_GRAY_1))) {
                if (!check(0, i))
                    return false;
                if (HasGray2Values() && !check(1, i))
                    return false;
            }
        } else if (Supports(m_pScanner) && OKToSaveGrayToneMatch()) {
            if (!check(0, i))
                return false;
            if (HasGray2Values() && !check(1, i))
                return false;
        }
    }
    return true;
}

// Compares white, black and one gray area at every stitch position, then logs the difference text
// of each area. No early return on a failure, so the log is complete either way.
bool CGrayTest::ExtractedColorsWithinLimit(double limit)
{
    if (!CurrentResults())
        return false;
    const bool colour = Colour(m_pScanner);
    const AreaColorValues& g1 = Row(0, GRAY_TEST_AREA_GRAY_1)[0];
    const bool gray1 = g1.red > 0 || g1.gray > 0;
    const bool gray2 = HasGray2Values();
    std::vector<int> areas = {GRAY_TEST_AREA_WHITE, GRAY_TEST_AREA_BLACK};
    // One gray area at most takes part: gray 2 where it was measured, else gray 1.
    if (gray2)
        areas.push_back(GRAY_TEST_AREA_GRAY_2);
    else if (gray1)
        areas.push_back(GRAY_TEST_AREA_GRAY_1);
    const double limit2 = limit * limit;
    // Squaring avoids the sign: with a limit of 3, a difference of -3 gives 9 <= 9 and passes. A
    // negative value on either side fails, so an unmeasured area cannot pass by matching another
    // unmeasured one.
    auto close = [limit2](double l, double r) { return l >= 0 && r >= 0 && (l - r) * (l - r) <= limit2; };
    bool ok = true;
    for (int k = 0; k < StitchAreas(m_pScanner); ++k)
        for (int area : areas) {
            const AreaColorValues& l = Row(0, area)[k];
            const AreaColorValues& r = Row(1, area)[k];
            if (colour && !(close(l.red, r.red) && close(l.green, r.green) && close(l.blue, r.blue)))
                ok = false;
            if (!close(l.gray, r.gray))
                ok = false;
        }
    const std::string dashes(66, '-');
    Log(dashes.c_str());
    Log(ok ? "ExtractedColorsWithinLimit() == true" : "ExtractedColorsWithinLimit() == false");
    const bool three = m_pScanner && m_pScanner->InquiryPages().GetUInt8(PageC1, 94, 0) > 2;
    static const char* const kNames[5] = {"White Area", "Black Area", "Gray 1 Area", "Gray 2 Area", "Gray 3 Area"};
    // The area number also picks its name, so kNames has to keep the order of the area constants.
    for (int k = 0; k < StitchAreas(m_pScanner); ++k)
        for (int area = 0; area < (three ? 5 : 4); ++area)
            LogAreaDiff(kNames[area], Row(0, area), Row(1, area), k);
    Log(dashes.c_str());
    return ok;
}

// Turns gamma 2.2 values back into linear ones by searching the curve backwards: the position at
// which the curve first reaches the byte is the linear value, scaled to 0 to 255. The colour is
// changed in place.
void CGrayTest::LinearizeGamma22(AreaColorValues& color)
{
    int n = m_pScanner ? m_pScanner->InquiryPages().GetInt32(PageC4, 36, 0) : 0;
    // Covers a missing scanner and a page value of 0, and keeps the divisor n / 256 below at 2 or
    // more.
    n = std::clamp(n, 512, kMaxGammaEntries);
    CGammaCurve curve(n);
    curve.SetGamma(2.2);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    curve.GetBCCurve(bytes.data(), 0, 0);
    double* values[4] = {&color.red, &color.green, &color.blue, &color.gray};
    double previous = -1;
    for (double* v : values) {
        const int target = static_cast<int>(*v + 0.5);
        // Several neighbouring positions can hold the same byte; the search takes the lowest. With
        // 1024 entries, a match at position 400 gives 400 / 4 = 100.
        auto it = std::find(bytes.begin(), bytes.end(), static_cast<uint8_t>(std::clamp(target, 0, 255)));
        if (target >= 0 && target <= 255 && it != bytes.end())
            *v = static_cast<double>(static_cast<int>(it - bytes.begin()) / (n / 256));
        else
            *v = previous;
        // A channel whose byte does not occur in the curve, or that lies above 255, takes over the
        // converted value of the channel before it; for red, the first, that is -1.
        previous = *v;
    }
}
