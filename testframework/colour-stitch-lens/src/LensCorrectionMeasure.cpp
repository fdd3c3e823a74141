// CLensCorrection: the measurement of a ruler picture held in m_Picture, the
// division factors, the scan-wide X factor and storing them in the scanner.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "calport/CLinearity.h"
#include "colourstitchlens/LensCorrection.h"
#include "errors/ErrorTextClient.h"
#include "pictures/PictureTiff.h"
#include "scanner/CScanner.h"

namespace {

// Held to A ... H, so an index outside the cameras still gives a printable letter.
char CameraLetter(int camera) { return static_cast<char>('A' + std::clamp(camera, 0, 7)); }

bool Dark(const CPicture& picture, int x, int y, int pivot)
{
    // A negative reading counts as not dark, so a line being followed ends there.
    const int v = picture.GetPixelValue(x, y, 0);
    return v >= 0 && v < pivot;
}

// A factor from a double, kept inside the int range whatever the picture.
int32_t FactorOf(double value)
{
    // Phrased as a negation so that NaN also gives 0. Larger values lose their fraction: 99999.9
    // becomes 99999.
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Odd values go up by one: 937 becomes 938.
int MakeEven(int value) { return value % 2 != 0 ? value + 1 : value; }

}  // namespace

void CLensCorrection::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The text is cut to the size of m_szMessage, which keeps the last logged line.
    std::vsnprintf(m_szMessage, sizeof m_szMessage, format, args);
    va_end(args);
    Log_Msg(m_szMessage);
}

bool CLensCorrection::PageFlag(int byte)
{
    return m_ptrScanner && m_ptrScanner->InquiryPages().GetFlag(PageC1, static_cast<uint8_t>(byte), 0, false);
}

int CLensCorrection::CameraCount()
{
    const int cameras = m_ptrScanner ? m_ptrScanner->GetCameraCount() : 0;
    // Held to 1 ... kCameras, so loops over m_Camera stay inside the array. Without a scanner the
    // count is 1.
    return std::clamp(cameras, 1, kCameras);
}

void CLensCorrection::WriteDebugPicture(const CPicture& picture, const char* kind, bool withCamera)
{
    if (!m_bDebugPictures)
        return;
    char path[3 * kTextSize];
    if (withCamera)
        std::snprintf(path, sizeof path, "%s~LastPic_%s_%c_%s.tif", m_szFolder, kind, CameraLetter(m_iCamera),
                      m_szName);
    else
        std::snprintf(path, sizeof path, "%s~LastPic_%s_%s.tif", m_szFolder, kind, m_szName);
    // A picture that cannot be written is logged and does not disturb the measurement.
    const QlnResult r = WritePictureTiff(nullptr, &picture, path);
    if (r != 0)
        Log_Msg_Hex(std::string("LensCorr debug picture not written: ") + path, static_cast<int>(r));
}

bool CLensCorrection::IsSupported() { return PageFlag(86); }

LensPictureStatistics CLensCorrection::WholePictureStatistics(const CPicture& picture, int cameras)
{
    LensPictureStatistics s;
    cameras = std::clamp(cameras, 1, kCameras);
    // The middle column of the first camera: a width of 20000 with 4 cameras gives 2500. The
    // threshold is taken from a strip one inch wide around it.
    const int c = picture.m_iWidth / (2 * cameras);
    const int r = picture.m_iResolution;
    s.pivot = picture.GetThresholdOfColumns(c - r / 2, c + r / 2, 75.0, 5.0);
    if ((picture.m_PicData != PIC_GRAY && picture.m_PicData != PIC_RGB) || !picture.m_Buffer ||
        picture.m_iReceived <= 0)
        return s;
    // One pass: four partial histograms keep neighbouring equal bytes from
    // waiting on each other.
    const int64_t n = std::min(picture.m_iReceived, picture.m_iLength);
    uint32_t h[4][256] = {};
    const uint8_t* p = picture.m_Buffer;
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++h[0][p[i]];
        ++h[1][p[i + 1]];
        ++h[2][p[i + 2]];
        ++h[3][p[i + 3]];
    }
    for (; i < n; ++i)
        ++h[0][p[i]];
    int64_t below = 0, belowPivot = 0, below3 = 0, below252 = 0;
    const int pivot = std::clamp(s.pivot, 0, 256);
    // Each bin is added after the comparisons, so the counts hold the bytes strictly below the
    // level. A pivot of 256 is never met in the loop and takes the full count after it.
    for (int v = 0; v < 256; ++v) {
        if (v == pivot)
            belowPivot = below;
        if (v == 3)
            below3 = below;
        if (v == 252)
            below252 = below;
        below += static_cast<int64_t>(h[0][v]) + h[1][v] + h[2][v] + h[3][v];
    }
    if (pivot == 256)
        belowPivot = below;
    s.percentUnderPivot = static_cast<int>(belowPivot * 100 / n);
    // The division drops the fraction, so 1.9 % black is reported as 1. The white share is 100
    // minus such a truncated value and thus rounds up: with 98.9 % of the bytes below 252 it is
    // reported as 2.
    s.blackSaturationPercent = static_cast<int>(below3 * 100 / n);
    s.whiteSaturationPercent = 100 - static_cast<int>(below252 * 100 / n);
    return s;
}

// Reduces the picture to one gray channel, then for each camera finds the centimetre marks, fills
// in missing ones and turns their distances into division factors. The factors reach the scanner
// through SaveFactors at the very end, so a failure on the way leaves the stored ones alone.
bool CLensCorrection::Calculate()
{
    if (!m_ptrScanner) {
        Log_Msg("LensCorr no scanner");
        return false;
    }
    m_Picture.CalcHeight();
    if (!m_Picture.m_Buffer || m_Picture.m_iReceived <= 0) {
        Log_Msg("No Picture");
        return false;
    }
    if (m_Picture.m_iHeight <= 0)
        return false;
    // The searches below read one byte per pixel, so an RGB picture is first cut down to its
    // channel 1.
    if (m_Picture.IsRGB() && !m_Picture.ExtractChannel(1)) {
        Log_Msg("LensCorr green channel not extracted");
        return false;
    }
    // The searches index the buffer line by line: it must hold every line.
    if (!m_Picture.IsGray() || !m_Picture.HoldsPicture() || m_Picture.m_iResolution <= 0) {
        Log_Msg("LensCorr picture is not a whole gray picture");
        return false;
    }
    const int cameras = CameraCount();
    const int32_t* b = m_Picture.m_BiC;
    if (m_ptrScanner->GetCameraCount() > 4)
        Log("ABCDEFGH : %d %d %d %d %d %d %d %d", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    else
        Log("ABCD : %d %d %d %d", b[0], b[1], b[2], b[3]);

    const LensPictureStatistics stats = WholePictureStatistics(m_Picture, cameras);
    // FindCmLines replaces this value with a threshold of the camera it works on.
    m_iGrayPivot = static_cast<uint8_t>(std::clamp(stats.pivot, 0, 255));
    Log("LensCorr m_iGrayPivot = %d", m_iGrayPivot);
    Log("LensCorr iPercentUnderGrayPivot = %d", stats.percentUnderPivot);
    Log("LensCorr BlackSaturationPercent = %d", stats.blackSaturationPercent);
    Log("LensCorr WhiteSaturationPercent = %d", stats.whiteSaturationPercent);

    // The loop counter is the member itself: the methods called here take their camera from
    // m_iCamera. An early return leaves it at the camera that failed.
    for (m_iCamera = 0; m_iCamera < cameras; ++m_iCamera) {
        CLensCameraData& camera = m_Camera[m_iCamera];
        // The factors and the visible columns of the last run stay.
        camera.m_bFailed = false;
        camera.m_iCountCenter = 0;
        camera.m_iDivisions = CLensCameraData::kDivisions;
        camera.ptr_iStartPixel.fill(-1);
        camera.m_iStitchWire[0] = camera.m_iStitchWire[1] = 0;
        camera.m_iStitchWireCount = 0;
        // From here on columns count from the camera's own left edge, not from that of the whole
        // picture.
        if (!m_Picture.CopyCamera(m_iCamera, camera.m_CameraPicture)) {
            Log("LensCorr camera %c has no columns in the picture", CameraLetter(m_iCamera));
            camera.m_bFailed = true;
            return false;
        }
        WriteDebugPicture(camera.m_CameraPicture, "here1", true);
        if (!FindCmLines()) {
            camera.m_bFailed = true;
            return false;
        }
        if (!Enforce_CM_Rule() || !CalculateDivisionFactors())
            return false;
    }

    // Saturation is judged after the cameras have been measured, so the log holds their marks and
    // factors even when the result is then refused.
    if (stats.blackSaturationPercent > 1) {
        Log_Msg("LensCorr failed due to BlackSaturationPercent above 1");
        return false;
    }
    if (stats.whiteSaturationPercent > 1) {
        Log_Msg("LensCorr failed due to WhiteSaturationPercent above 1");
        return false;
    }
    // For these types CalculateDivisionFactors leaves the factors unscaled. This call scales them
    // over the whole width and sets m_dXFactor, both of which SaveFactors needs.
    if (m_ptrScanner->IsType7Or8())
        CalculateScanWideValues();
    return SaveFactors();
}

// Locates the ruler's long horizontal line, traces it to its left end and then collects the
// centimetre marks above it from left to right into ptr_dCenter. Masked columns, black edges and
// stitch wires are dealt with first, since they would pass for marks. The trace to the right gives
// no values to the mark search; it checks that the line stays inside the picture.
bool CLensCorrection::FindCmLines()
{
    if (!m_ptrScanner || m_iCamera < 0 || m_iCamera >= kCameras)
        return false;
    CLensCameraData& camera = m_Camera[m_iCamera];
    CPicture& pic = camera.m_CameraPicture;
    const int W = pic.m_iWidth;
    const int H = pic.m_iHeight;
    const int R = pic.m_iResolution;
    const int S = m_ptrScanner->GetResolution();
    const char letter = CameraLetter(m_iCamera);
    // The test for black edges reads the first 100 rows, so fewer are refused here.
    if (!pic.IsGray() || !pic.HoldsPicture() || W < 2 || H < 100) {
        Log_Msg("LensCorr Not enough lines in scanned picture");
        return false;
    }
    // Below 25 the millimetre used for the distances would be 0 pixels.
    if (S < 25 || R <= 0) {
        Log_Msg_Int("LensCorr resolution too low", S);
        return false;
    }
    // At 600 dpi this gives 24 pixels, and 12 for the half.
    const int mm = S / 25;       // about a millimetre
    const int halfMm = S / 50;   // about half a millimetre

    // The threshold comes from a strip one inch wide in the middle of this camera, so cameras of
    // different brightness get their own.
    int pivot = pic.GetThresholdOfColumns(W / 2 - R / 2, W / 2 + R / 2, 75.0, 5.0);
    pivot = std::clamp(pivot, 0, 255);
    m_iGrayPivot = static_cast<uint8_t>(pivot);

    // Visible area: masked columns at the camera's ends read 1 or less.
    if (m_ptrScanner->IsFamilyGroup2()) {
        camera.m_iFirstVisible = 0;
        camera.m_iLastVisible = W - 1;
    } else {
        const int mid = H / 2;
        // From each end inwards, the first column reading above 1 is painted white and the visible
        // area begins one column further in. If columns 0 to 11 are masked, column 12 is painted
        // and 13 becomes the first visible one.
        for (int x = 0; x < W / 2; ++x)
            if (pic.GetPixelValue(x, mid, 0) > 1) {
                pic.FillColumn(x, 255);
                camera.m_iFirstVisible = x + 1;
                break;
            }
        for (int x = W - 1; x > W / 2; --x)
            if (pic.GetPixelValue(x, mid, 0) > 1) {
                pic.FillColumn(x, 255);
                camera.m_iLastVisible = x - 1;
                break;
            }
        pic.FillDarkColumns(1, 255);
    }

    // Black edges: columns whose first 100 rows are all 0.
    const auto blackTop = [&](int x) {
        for (int y = 0; y < 100; ++y)
            if (pic.GetPixelValue(x, y, 0) != 0)
                return false;
        return true;
    };
    // The first column that is not black at the top. The trace to the left and the start of the
    // mark search do not go beyond it.
    int leftLimit = 0;
    while (leftLimit < W && blackTop(leftLimit))
        ++leftLimit;
    if (leftLimit >= W) {
        Log_Msg("LensCorr  Black picture 1");
        return false;
    }
    int rightLimit = W - 1;
    while (rightLimit >= 1 && blackTop(rightLimit))
        --rightLimit;
    if (rightLimit < 1) {
        Log_Msg("LensCorr  Black picture 2");
        return false;
    }

    // Stitch wires: thin dark vertical lines in the overlaps.
    const bool newCis = PageFlag(124);
    if (m_ptrScanner->GetCameraCount() > 1 && !newCis) {
        int lastReturned = -1;
        bool stored = false;
        // The threshold rises in steps of 5 from the pivot until a wire is found, so that a faint
        // one is still caught: 120, 125, 130 and so on below 255.
        for (int t = pivot; t < 255 && !stored; t += 5) {
            for (;;) {
                int column = -1;
                if (!pic.FindVerticalLineAtPixelRow(10, 10, 20, t, 0, column))
                    break;
                lastReturned = column;
                if (column > camera.m_iFirstVisible && column < camera.m_iLastVisible) {
                    camera.m_iStitchWire[camera.m_iStitchWireCount++] = column;
                    Log("LensCorr StitchWire Camera %c   %d", letter, column);
                    stored = true;
                    break;
                }
                // A line outside the visible area is painted white before searching again at the
                // same threshold. Left in place it would be found again and the loop would not
                // end.
                pic.FillColumn(column, 255);
            }
        }
        const int cameras = m_ptrScanner->GetCameraCount();
        // A camera with neighbours on both sides can have a second wire, sought at least 100
        // columns to the right of the last line found. Each of the two searches stores at most one
        // column, which keeps the count within the two entries of m_iStitchWire.
        if (m_iCamera != 0 && m_iCamera != cameras - 1) {
            const int from = lastReturned >= 0 ? lastReturned + 100 : 100;
            for (int t = pivot; t < 255; t += 5) {
                int column = -1;
                if (pic.FindVerticalLineAtPixelRow(10, from, 20, t, 0, column)) {
                    camera.m_iStitchWire[camera.m_iStitchWireCount++] = column;
                    Log("LensCorr StitchWire Camera %c   %d", letter, column);
                    break;
                }
            }
        }
    }

    // Upper edge, left: the first bright row.
    const int limit = pivot * 12 / 10;
    int startRow = 0;
    for (;;) {
        const int mean = pic.GetAverageGray(W / 4, startRow, 200, 1);
        Log("iIntensity  = %d > iIntensityLimit = %d", mean, limit);
        // Advanced before the brightness is judged, so after a success the row lies 10 below the
        // bright one: a bright row 40 leaves 50. The height test ends the loop in a picture that
        // stays dark.
        startRow += 10;
        if (startRow > H) {
            Log("LensCorr Seek Left failed. Camera = %d   Pic->m_iHeight = %d iStartRow = %d", m_iCamera, H,
                startRow);
            return false;
        }
        if (mean > limit)
            break;
    }

    // Horizontal line, left.
    const int searchWidth = S * 2 / 5;
    int column = W / 4;
    int lineRow = -1;
    bool found = false;
    if (!newCis) {
        // Starts at a quarter of the width and moves left by 0.4 inch per miss. A miss at a column
        // within 0.8 inch of the left edge, 480 at 600 dpi, ends the search.
        for (;;) {
            found = pic.FindHorizontalLineAtPixelColumn(column, startRow, searchWidth, pivot, true, lineRow);
            if (found || column <= R * 4 / 5)
                break;
            column -= R * 2 / 5;
        }
    } else {
        for (column = 100; column < W / 2 && !found; column += 100)
            found = pic.FindHorizontalLineAtPixelColumn(column, startRow, searchWidth, pivot, true, lineRow);
        // The loop's increment still runs after a hit: a line found at column 300 leaves 400, so
        // the step is taken back.
        if (found)
            column -= 100;
    }
    if (!found) {
        Log("LensCorr Seek Left failed. Camera = %d   iSearchColumn = %d iStartRow = %d iSearchWidth = %d "
            "m_iGrayPivot = %d",
            m_iCamera, column, startRow, searchWidth, pivot);
        return false;
    }

    // Follow the line leftwards, jumping gaps of a millimetre.
    int x = column, y = lineRow;
    const int jump = R / 25;
    // Tries the next pixel to the left in the same row, then one row up, then one row down, which
    // lets the trace follow a tilted line. If all three are bright, the same three are tried
    // beyond the gap, 24 pixels at 600 dpi.
    while (x > leftLimit) {
        if (Dark(pic, x - 1, y, pivot)) {
            --x;
        } else if (Dark(pic, x - 1, y - 1, pivot)) {
            --x;
            --y;
        } else if (Dark(pic, x - 1, y + 1, pivot)) {
            --x;
            ++y;
        } else if (jump > 0 && x - jump > 0 && Dark(pic, x - jump - 1, y, pivot)) {
            // Stops one pixel short of the dark pixel just seen; the next round steps onto it.
            x -= jump;
        } else if (jump > 0 && x - jump > 0 && Dark(pic, x - jump - 1, y - 1, pivot)) {
            x -= jump;
            --y;
        } else if (jump > 0 && x - jump > 0 && Dark(pic, x - jump - 1, y + 1, pivot)) {
            x -= jump;
            ++y;
        } else {
            break;
        }
        // So close to the top there is no room for the marks above the line.
        if (y <= 10) {
            Log_Msg("LensCorr  faulty picture (y<=10)");
            return false;
        }
    }
    const int xLeft = x, yLeft = y;
    Log("iXleft = %d  iYleft = %d", xLeft, yLeft);

    // Right side.
    int rightRow = startRow;
    // The same search for a bright row at three quarters of the width, continuing from the row
    // where the left one ended.
    for (;;) {
        const int mean = pic.GetAverageGray(3 * W / 4, rightRow, 200, 1);
        Log("iIntensity  = %d > iIntensityLimit = %d", mean, limit);
        rightRow += 10;
        if (rightRow > H) {
            Log_Msg("LensCorr Seek right horizontal line failed");
            return false;
        }
        if (mean > limit)
            break;
    }
    column = 3 * W / 4;
    for (;;) {
        // Each miss moves the start 0.4 inch to the right. The search is given up once its window
        // would reach 50 or more columns past the right edge.
        if (column + searchWidth >= W + 50) {
            Log_Msg("LensCorr Seek right horizontal line failed");
            return false;
        }
        if (pic.FindHorizontalLineAtPixelColumn(column, rightRow, searchWidth, pivot, true, lineRow))
            break;
        column += R * 2 / 5;
    }
    x = column;
    y = lineRow;
    for (;;) {
        // Reaching the right limit merely ends the trace, in spite of the logged text. Drifting to
        // within 10 rows of the top or bottom is what makes it fail. Unlike the trace to the left,
        // this one jumps no gaps.
        if (x >= rightLimit) {
            Log_Msg("LensCorr Picture Fault 0");
            break;
        }
        if (Dark(pic, x + 1, y, pivot)) {
            ++x;
        } else if (Dark(pic, x + 1, y - 1, pivot)) {
            ++x;
            --y;
        } else if (Dark(pic, x + 1, y + 1, pivot)) {
            ++x;
            ++y;
        } else {
            break;
        }
        if (y <= 10) {
            Log_Msg("LensCorr Picture Fault 1");
            return false;
        }
        if (y >= H - 10) {
            Log_Msg("LensCorr Picture Fault 2");
            return false;
        }
    }
    Log("iXrigth = %d  iYright = %d", x, y);

    // Start of the mark search, about 5 mm above the line.
    int x0 = std::max(xLeft - mm, leftLimit);
    int y0 = yLeft - S * 5 / 25;
    if (x0 < 0) {
        Log_Msg("LensCorr Picture Fault 3   Found Horzontal line too far left in picture");
        return false;
    }
    if (y0 < 0) {
        Log_Msg("LensCorr Picture Fault 4   Found Horzontal line too high in picture");
        return false;
    }
    int windowStart = x0;
    // If the start falls on something dark, the search moves past it and 3 columns further, so it
    // does not begin in the middle of a line and take a shifted centre.
    while (windowStart < W && Dark(pic, windowStart, y0, pivot))
        ++windowStart;
    if (windowStart > x0)
        windowStart += 3;

    // Mark loop.
    for (;;) {
        // The ten search rows must lie inside the picture.
        if (y0 - 5 < 0 || y0 + 4 >= H || windowStart >= W)
            break;
        // Checked before the entry at this index is written, so a full array ends in a failure and
        // not in a write past its end.
        if (camera.m_iCountCenter >= CLensCameraData::kMaxCenters) {
            Log_Msg("LensCorr  m_iCountCenter>=100");
            return false;
        }
        // The window is one inch wide at the scanner's resolution, cut off at the last column.
        const int windowEnd = std::min(windowStart + S, W - 1);
        auto& centres = camera.ptr_dCenter;
        centres[static_cast<size_t>(camera.m_iCountCenter)] = 0.0;
        double sum = 0.0;
        int taken = 0;
        bool lastRow = false;
        for (int row = y0 - 5; row <= y0 + 4; ++row) {
            double c = 0.0;
            const bool hit = pic.FindCenterOfVerticalLine(row, windowStart, windowEnd, static_cast<uint8_t>(pivot), 0,
                                                          0, 0, c);
            if (row == y0 + 4)
                lastRow = hit;
            if (!hit)
                continue;
            // The first hit is taken as it is; later rows count when they lie less than 10 pixels
            // from the mean so far. After 500 and 501 the mean is 500.5, so a row giving 515 is
            // dropped.
            if (taken == 0 || (c - sum / taken) * (c - sum / taken) < 100.0) {
                sum += c;
                ++taken;
            }
        }
        // No row found a line: the marks are finished. This is the normal end, not a failure.
        if (taken == 0 || sum <= 0.1)
            break;
        const double centre = sum / taken;
        // Counted provisionally, so the tests below see this mark as number m_iCountCenter. A
        // rejected mark is taken off the count again and its entry is reused.
        centres[static_cast<size_t>(camera.m_iCountCenter++)] = centre;
        const int ic = static_cast<int>(centre);

        int top = 0, bottom = H;
        int ex = 0, ey = 0;
        bool followed = false;
        // Both ends must be found for a usable extent. Otherwise the length becomes the picture
        // height, which the length test below normally rejects.
        if (pic.FollowDarkLineUp(ic, y0, pivot, ex, ey)) {
            top = ey;
            if (pic.FollowDarkLineDown(ic, y0, pivot, ex, ey)) {
                bottom = ey;
                followed = true;
            }
        }
        if (!followed) {
            top = 0;
            bottom = H;
        }
        const int length = bottom - top;
        bool keep = true;
        // Centimetre marks are told apart by length: at 600 dpi 72 to 239 rows are accepted.
        // Shorter marks and long vertical lines are dropped.
        if (length < 3 * mm || length >= 10 * mm) {
            keep = false;
        } else {
            // Whitens the middle of the mark's centre column, leaving 10 rows at both ends, which
            // makes accepted lengths visible in the debug picture written after the loop.
            for (int row = top + 10; row <= bottom - 11; ++row)
                pic.SetPixel(ic, row, 255, 255, 255);
            Log("LensCorr  iYbottom %6d   iYtop %6d   dCenter = %6.2f", bottom, top, centre);
            for (int k = 0; k < camera.m_iStitchWireCount && keep; ++k) {
                const int wire = camera.m_iStitchWire[k];
                // At 600 dpi a mark up to 23 pixels from a wire is dropped, because the two dark
                // lines cannot be told apart reliably.
                const bool remove = std::abs(ic - wire) < mm;
                Log("LensCorr %d  iStitchWire = %4d  iLine_X = %4d   iDiff = %d   bRemove %d", camera.m_iCountCenter,
                    wire, ic, mm, remove ? 1 : 0);
                if (remove) {
                    Log_Msg("Near stitch wire");
                    keep = false;
                }
            }
            // A count of 1 means that no earlier mark was kept. With the first visible column at
            // 13 and 600 dpi, a centre left of 25 is dropped, since part of the mark may be
            // hidden. The right end is treated alike for later marks.
            if (keep && camera.m_iCountCenter == 1 && ic < camera.m_iFirstVisible + halfMm) {
                Log("iCenter1 = %d   iStart_and_half_mm = %d", ic, camera.m_iFirstVisible + halfMm);
                Log_Msg("Remove first cm line, as it is under 1/2 mm from start of visible area");
                keep = false;
            } else if (keep && camera.m_iCountCenter > 1 && ic > camera.m_iLastVisible - halfMm) {
                Log("iCenter1 = %d   iEnd_and_half_mm = %d", ic, camera.m_iLastVisible - halfMm);
                Log_Msg("Remove Last cm line, as it is under 1/2 mm from end of visible area");
                keep = false;
            }
        }
        // A kept mark with known ends moves the search row to its middle, rows 300 to 420 give
        // 360, so the search follows a ruler that lies at a slant.
        if (!keep)
            --camera.m_iCountCenter;
        else if (followed)
            y0 = (top + bottom) / 2;
        // A mark without a followed extent keeps the previous search row.

        windowStart = ic + halfMm;
        while (windowStart < W && Dark(pic, windowStart, y0, pivot))
            ++windowStart;
        // A miss in the lowest of the ten rows ends the search, after the mark found in the other
        // rows has been handled.
        if (!lastRow)
            break;
    }

    WriteDebugPicture(pic, "here4", true);

    if (newCis) {
        const int count = camera.m_iCountCenter;
        // One and a half centimetres in pixels. The first mark may not lie further than this from
        // the left edge, nor the last one from the right edge; otherwise marks at the ends were
        // missed.
        const int p = pic.MmToPixelsInt(10.0) * 3 / 2;
        const char* error = nullptr;
        if (count < 1)
            error = "ERROR::No CM lines found";
        else if (RoundToInt(camera.ptr_dCenter[0]) > p)
            error = "ERROR::First line found too late";
        else if (RoundToInt(camera.ptr_dCenter[static_cast<size_t>(count - 1)]) + p < W)
            error = "ERROR::Last line found too soon";
        if (error) {
            Log_Msg(error);
            Log_Msg_Int("Camera", m_iCamera);
            return false;
        }
    }
    return true;
}

bool CLensCorrection::Enforce_CM_Rule()
{
    if (m_iCamera < 0 || m_iCamera >= kCameras)
        return false;
    CLensCameraData& camera = m_Camera[m_iCamera];
    auto& c = camera.ptr_dCenter;
    camera.m_iCountCenter = std::clamp(camera.m_iCountCenter, 0, CLensCameraData::kMaxCenters);
    Log("Enforce_CM_Rule Camera %c   iMin = %d  iMax = %d", CameraLetter(m_iCamera), 0, camera.m_iCountCenter);
    if (m_Picture.m_iResolution <= 0)
        return true;
    // Pixels per centimetre: 236.2 at 600 dpi.
    const double d = m_Picture.m_iResolution / 2.54;
    const double width = m_Picture.m_iWidth;
    for (int i = 0; i < camera.m_iCountCenter; ++i) {
        const size_t at = static_cast<size_t>(i);
        const bool next = i + 1 < camera.m_iCountCenter;
        const double gap = next ? c[at + 1] - c[at] : 0.0;
        // A gap over one and a half centimetres means that marks were missed. The limit of 95
        // keeps entries free for the shift below.
        if (next && gap > 1.5 * d && camera.m_iCountCenter < 95 && c[at] > 1.0 && c[at] < width &&
            c[at + 1] > 1.0 && c[at + 1] < width) {
            // The gap is split into the nearest whole number of centimetres and one mark is put in
            // per pass. A gap of 708 at 600 dpi gives 3 parts and a mark 236 further on; the next
            // pass starts from that mark, sees 472 and adds another.
            const int parts = static_cast<int>(gap / d + 0.5);
            const double inserted = c[at] + gap / parts;
            // Source and target overlap with the target to the right, so the entries have to be
            // moved starting from the last.
            std::copy_backward(c.begin() + i + 1, c.begin() + camera.m_iCountCenter,
                               c.begin() + camera.m_iCountCenter + 1);
            c[at + 1] = inserted;
            ++camera.m_iCountCenter;
            Log("lensCorr Inserting Extra cm-line i = %d   Center(i) = %6.2f   Center(i+1) = %6.2f", i, c[at],
                c[at + 2]);
        } else if (c[at] < 1.0) {
            Log_Msg("Enforce_CM_Rule::(dCenter1<1.0)");
        }
    }
    return true;
}

void CLensCorrection::LogFactors(const CLensCameraData& camera, int divisions, const char* format)
{
    // The format must take three integers: division, factor and twice the start pixel.
    for (int j = 0; j < divisions; ++j)
        Log(format, j, camera.ptr_iCorrectionFactor[static_cast<size_t>(j)],
            camera.ptr_iStartPixel[static_cast<size_t>(j)] * 2);
}

// Divides the camera's width into divisions and gives each a factor, nominal over measured
// distance of the marks, with 100000 for an exact match. Relies on ptr_dCenter being in ascending
// order, as FindCmLines and Enforce_CM_Rule leave it.
bool CLensCorrection::CalculateDivisionFactors()
{
    if (m_iCamera < 0 || m_iCamera >= kCameras)
        return false;
    CLensCameraData& camera = m_Camera[m_iCamera];
    const char letter = CameraLetter(m_iCamera);
    int n = camera.m_iDivisions > 0 ? camera.m_iDivisions : m_iDivisions;
    n = std::clamp(n, 1, CLensCameraData::kDivisions);
    const int w = std::max(camera.m_CameraPicture.m_iWidth, 0);
    const double R = camera.m_CameraPicture.m_iResolution;
    auto& sp = camera.ptr_iStartPixel;
    auto& factor = camera.ptr_iCorrectionFactor;
    const auto& c = camera.ptr_dCenter;
    const int count = std::clamp(camera.m_iCountCenter, 0, CLensCameraData::kMaxCenters);

    // Fills n + 1 edges, because a division's right edge is read as the start of the next. For a
    // width of 5000 and 16 divisions edge 3 is 937, made even as 938.
    for (int i = 0; i <= n; ++i)
        sp[static_cast<size_t>(i)] = MakeEven(static_cast<int>(static_cast<int64_t>(w) * i / n));
    // With a known visible area the inner edges are spread over it alone. The outer edges stay at
    // 0 and the full width, so the first and last divisions also take in the hidden columns.
    if (camera.m_iFirstVisible >= 0 && camera.m_iLastVisible >= 0) {
        const int visible = camera.m_iLastVisible - camera.m_iFirstVisible;
        Log("LensCorr  Camera %c First Visible pix = %d", letter, camera.m_iFirstVisible);
        Log("LensCorr  Camera %c Last Visible pix = %d", letter, camera.m_iLastVisible);
        Log("LensCorr  Camera %c Visible Width = %d", letter, visible);
        const double v = static_cast<double>(visible) / n;
        for (int i = 1; i < n; ++i)
            sp[static_cast<size_t>(i)] = MakeEven(camera.m_iFirstVisible + static_cast<int>(i * v));
        sp[0] = 0;
        sp[static_cast<size_t>(n)] = w;
    }

    const auto centre = [&](int i) { return i < count ? c[static_cast<size_t>(i)] : 0.0; };
    int next = 0, f = 0, a = 0;
    for (int j = 0; j < n; ++j) {
        // Moves f to the last mark left of this division's right edge. Mark a is the one where the
        // previous measured stretch ended, so stretches join without a gap.
        while (next < count && static_cast<int>(c[static_cast<size_t>(next)]) < sp[static_cast<size_t>(j + 1)])
            f = next++;
        const double diff = centre(f) - centre(a);
        Log("LensCorr %d  %d  %d   %6.2f   %6.2f  ( diff: %6.2f) ( diff/cm: %6.2f)", j, a, f, centre(a), centre(f),
            diff, diff / (f - a + 1));
        const size_t at = static_cast<size_t>(j);
        // Without a new mark there is no distance to measure: the division takes the factor of its
        // left neighbour, the first one the neutral factor. Mark a stays, so the next division
        // measures over the longer stretch.
        if (centre(f) < 0.1 || f == a || diff <= 0.0) {
            factor[at] = j == 0 ? CLensCameraData::kNeutralFactor : factor[at - 1];
        } else {
            // At 600 dpi, two centimetres measured as 474.8 pixels against a nominal 472.44 give
            // 99503. Marks too far apart thus give a factor below 100000.
            factor[at] = FactorOf(R / 2.54 * (f - a) / diff * 100000.0);
            a = f;
        }
    }
    LogFactors(camera, n, "LensCorr  %d  %d   %d");

    const double first = centre(0);
    // The first division should contain a mark. One up to a millimetre late is tolerated: with the
    // edge at 312 and 600 dpi that reaches to 335.6. Anything later fails the camera.
    if (first > sp[1]) {
        Log_Msg("LensCorr First CM mark not detected in first correction Division");
        Log("ptr_dCenter[0] = %d  ptr_iStartPixel[1] = %d", static_cast<int>(first), sp[1]);
        const double within = sp[1] + R / 25.4;
        if (first > within)
            return false;
        Log_Msg("But first CM mark detected within 1 mm of second correction division:");
        Log("ptr_dCenter[0] = %d  Within1mmOfSecondCorrectionDevision = %d", static_cast<int>(first),
            static_cast<int>(within));
        Log_Msg("So just using correction factor from 3rd devision for 2nd devision");
        if (n > 2) {
            Log("ptr_iCorrectionFactor[1] (%d) set to %d", factor[1], factor[2]);
            // The division with index 1 may hold no second mark to measure against and then merely
            // has an inherited factor, so it gets the one to its right.
            factor[1] = factor[2];
        }
        LogFactors(camera, n, "LensCorr  %d  %d   %d");
    }

    // These types are scaled over all cameras together in CalculateScanWideValues; scaling here
    // would remove the size differences between the cameras.
    if (m_ptrScanner && m_ptrScanner->IsType7Or8())
        return true;
    int64_t sum = 0;
    for (int j = 0; j < n; ++j)
        sum += factor[static_cast<size_t>(j)];
    if (sum > 0) {
        // Brings the mean to 100000, so the factors correct local distortion and not the overall
        // size. The pair 99000 and 103000 has a scale of 1.01 and becomes 98019 and 101980.
        const double scale = static_cast<double>(sum) / (n * 100000.0);
        for (int j = 0; j < n; ++j)
            factor[static_cast<size_t>(j)] = FactorOf(factor[static_cast<size_t>(j)] / scale);
    }
    LogFactors(camera, n, "LensCorr SizeCorrected  %d  %d  %d");
    return true;
}

// Counts the ruler's centimetres across the whole scan and compares them with what the width and
// resolution promise, giving m_dXFactor. It then scales the factors of all cameras by one common
// mean. Needs the marks and unscaled factors of every camera.
void CLensCorrection::CalculateScanWideValues()
{
    const int cameras = CameraCount();
    const int R = m_Picture.m_iResolution;
    if (R <= 0)
        return;
    const double d = R / 2.54;
    // Starts at -1 because marks enclose one interval fewer than their number: four cameras with 9
    // marks each give 35.
    int intervals = -1;
    for (int i = 0; i < cameras; ++i)
        intervals += std::max(m_Camera[i].m_iCountCenter, 0);
    const auto first = [&](int i) { return m_Camera[i].ptr_dCenter[0]; };
    const auto last = [&](int i) {
        // With no marks the index is held at 0, not -1.
        return m_Camera[i].ptr_dCenter[static_cast<size_t>(std::max(m_Camera[i].m_iCountCenter - 1, 0))];
    };
    const auto spacing = [&](int i) {
        const int n = m_Camera[i].m_iCountCenter;
        // Mean distance of the camera's marks, or 0 with fewer than two, in which case the partial
        // centimetre at that end counts as 0.
        return n >= 2 ? (last(i) - first(i)) / (n - 1) : 0.0;
    };
    // The count already holds one interval per seam between cameras. A seam wider than one and a
    // half centimetres hides a mark and adds another. At 600 dpi, a last mark 284 before the
    // camera's end and a next one at 120 make 404, above 354.3.
    for (int i = 0; i + 1 < cameras; ++i)
        if (m_Camera[i].m_iCountCenter > 0 && m_Camera[i + 1].m_iCountCenter > 0 &&
            first(i + 1) + (m_Picture.PixCameras(i) - last(i)) > 1.5 * d)
            ++intervals;
    const double sA = spacing(0);
    const double sL = spacing(cameras - 1);
    // The part of a centimetre before the first mark, in that camera's own spacing: a mark at 118
    // with a spacing of 236 gives 0.5.
    const double start = sA > 0.0 ? first(0) / sA : 0.0;
    const double end = sL > 0.0 ? (m_Picture.PixCameras(cameras - 1) - last(cameras - 1)) / sL : 0.0;
    m_dMeasuredCm = intervals + start + end;
    m_dNominalCm = m_Picture.m_iWidth * 2.54 / R;
    static const char* const kCount[kCameras] = {"CM count Camera A", "CM count Camera B", "CM count Camera C",
                                                 "CM count Camera D", "CM count Camera E", "CM count Camera F",
                                                 "CM count Camera G", "CM count Camera H"};
    for (int i = 0; i < cameras; ++i)
        Log_Msg_Int(kCount[i], m_Camera[i].m_iCountCenter);
    Log_Msg_Double("CM Start", start);
    Log_Msg_Int("CM count", intervals);
    Log_Msg_Double("CM Last", end);
    // Above 1 when the scan shows more of the ruler than its width should hold.
    m_dXFactor = m_dNominalCm > 0.0 ? m_dMeasuredCm / m_dNominalCm : 1.0;
    Log("m_dXFactor = %10.6f", m_dXFactor);

    const int divisions = std::clamp(m_iDivisions, 1, CLensCameraData::kDivisions);
    int64_t sum = 0;
    for (int i = 0; i < cameras; ++i)
        for (int j = 0; j < divisions; ++j)
            sum += m_Camera[i].ptr_iCorrectionFactor[static_cast<size_t>(j)];
    if (sum > 0) {
        const double scale = static_cast<double>(sum) / (static_cast<double>(cameras) * divisions * 100000.0);
        for (int i = 0; i < cameras; ++i)
            for (int j = 0; j < divisions; ++j) {
                int32_t& f = m_Camera[i].ptr_iCorrectionFactor[static_cast<size_t>(j)];
                f = FactorOf(f / scale);
            }
    }
    for (int i = 0; i < cameras; ++i) {
        CLensCameraData& camera = m_Camera[i];
        if (camera.m_iCountCenter < 2)
            continue;
        double denominator = (camera.m_iCountCenter - 1) * d;
        if (denominator == 0.0)
            denominator = 0.1;
        // Nine marks spanning 1880 pixels against a nominal 1889.8 at 600 dpi give about 0.0052; a
        // stretched camera gives a negative value.
        camera.m_dScaleDeviation = 1.0 - (last(i) - first(i)) / denominator;
    }
}

bool CLensCorrection::SaveFactors()
{
    if (!m_ptrScanner)
        return false;
    const int cameras = CameraCount();
    const int divisions = std::clamp(m_iDivisions, 1, CLensCameraData::kDivisions);
    const int n = cameras * divisions;
    // The wrapper adds start offsets for every camera it reports.
    const size_t room = static_cast<size_t>(std::max(m_ptrScanner->GetCameraCount(), cameras)) * divisions;
    std::vector<int> factors, positions, absolute;
    try {
        factors.assign(room, CLensCameraData::kNeutralFactor);
        positions.assign(room, 0);
        absolute.assign(room, 0);
    } catch (const std::bad_alloc&) {
        Log_Msg("LensCorr SaveFactors out of memory");
        return false;
    }
    for (int c = 0; c < cameras; ++c)
        for (int j = 0; j < divisions; ++j) {
            // The cameras follow each other in blocks of divisions: with 16 divisions, camera 2,
            // division 3 is entry 35.
            const size_t at = static_cast<size_t>(c * divisions + j);
            factors[at] = m_Camera[c].ptr_iCorrectionFactor[static_cast<size_t>(j)];
            positions[at] = m_Camera[c].ptr_iStartPixel[static_cast<size_t>(j)];
        }
    bool ok = true;
    // A run that only checks writes nothing and reports success.
    if (!m_bCheckOnly) {
        int result = 0;
        // The write takes a pointer to writable values, so it gets a copy that is filled anew from
        // the factors before each further write.
        std::vector<int> sent = factors;
        // Without the flag the start pixels are sent as counted within each camera. With it they
        // are first turned into positions that include the cameras' start offsets, and factors and
        // X factor are each written on request.
        if (!PageFlag(124)) {
            result = m_ptrScanner->WriteLensCorrection(n, sent.data(), positions.data());
        } else {
            m_ptrScanner->AddCameraStartOffsets(divisions, positions.data(), absolute.data());
            if (m_bSaveFactors) {
                Log_Msg("Save Lens Correction Factors");
                result = m_ptrScanner->WriteLensCorrection(n, sent.data(), absolute.data());
            }
            if (m_bSaveXFactor)
                SaveXFactor();
        }
        // The same factors are written again for other resolutions with the start pixels scaled to
        // match: 938 becomes 1876 for 1200 dpi and, if the scanner was at 300 dpi, also 469 for
        // that mode.
        if (m_bSaveFactors && m_bAllResolutions) {
            int dpi = 0;
            m_ptrScanner->ReadDpiMode(&dpi);
            std::vector<int> scaled(room, 0);
            m_ptrScanner->WriteDpiMode(1200);
            for (size_t i = 0; i < room; ++i)
                scaled[i] = positions[i] * 2;
            m_ptrScanner->AddCameraStartOffsets(divisions, scaled.data(), absolute.data());
            sent = factors;
            m_ptrScanner->WriteLensCorrection(n, sent.data(), absolute.data());
            if (dpi == 300) {
                m_ptrScanner->WriteDpiMode(300);
                for (size_t i = 0; i < room; ++i)
                    scaled[i] = positions[i] / 2;
                m_ptrScanner->AddCameraStartOffsets(divisions, scaled.data(), absolute.data());
                sent = factors;
                m_ptrScanner->WriteLensCorrection(n, sent.data(), absolute.data());
            }
            int chosen = 0;
            result = m_ptrScanner->CIS_SelectNearestModeForDPI(600, &chosen);
        }
        if (result != 0) {
            ReportErrorCode(static_cast<QlnResult>(result), m_ptrScanner->GetHandle(),
                            "m_ptrScanner->SetLensCorrectionFactor");
            Log_Msg_Hex("m_ptrScanner->SetLensCorrectionFactor", result);
            ok = false;
        }
    }
    // After Calculate's loop the index stands one past the last camera, so it is set back to a
    // valid one.
    m_iCamera = 0;
    return ok;
}

int CLensCorrection::SaveXFactor()
{
    if (!m_ptrScanner)
        return -1;
    CScaling& scaling = m_ptrScanner->Scaling();
    int v = 0;
    scaling.GetX_ThousandsOfAPercent(v, CScaling::Other);
    // Thousandths of a percent as a ratio, limited to one percent either way: 500 gives 1.005.
    const double revu = std::clamp(1.0 + v / 100000.0, 0.99, 1.01);
    // The scaling already set under Other is divided out so that it does not count twice. With
    // m_dXFactor = 1.007 and 1.005 the result is about 199 thousandths of a percent.
    const double value = (m_dXFactor / revu - 1.0) * 100000.0;
    // Limited before the cast, because converting a double beyond the int range is undefined.
    const int factor = static_cast<int>(std::clamp(value, -1.0e9, 1.0e9));
    const int result = scaling.SetX_ThousandsOfAPercent(factor, CScaling::Calibration);
    Log("m_dXFactor = %10.6f", m_dXFactor);
    Log("dRevuFactor = %10.6f", revu);
    Log_Msg_Int("iXAxisFactor_1000", factor);
    return result;
}

// Loads the scanner's stored factors and start pixels into the camera data. If they cannot be
// read, neutral factors and the plain index positions are used instead and the method still
// returns true.
bool CLensCorrection::GetOldLensCorrectionValues()
{
    if (!m_ptrScanner)
        return false;
    const int cameras = CameraCount();
    constexpr int kAreas = CLensCameraData::kDivisions;
    std::vector<int> factors, positions;
    try {
        factors.assign(static_cast<size_t>(cameras) * kAreas, CLensCameraData::kNeutralFactor);
        positions.resize(static_cast<size_t>(cameras) * kAreas);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = static_cast<int>(i);
    int count = kAreas;
    const int result = m_ptrScanner->GetLensCorrectionAreaCount(count, factors, positions);
    if (result != 0) {
        char text[512] = {};
        GetErrorCodeText(static_cast<QlnResult>(result), m_ptrScanner->GetHandle(), text, sizeof text,
                         "CLensCorrection::GetOldLensCorrectionValues()");
        Log_Msg(std::string("CLensCorrection::GetOldLensCorrectionValues() ") + text);
        // A failed call may have left part of its values behind, so both lists are set back to
        // their defaults.
        std::fill(factors.begin(), factors.end(), CLensCameraData::kNeutralFactor);
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = static_cast<int>(i);
    }
    for (int c = 0; c < cameras; ++c)
        for (int j = 0; j < kAreas; ++j) {
            const size_t at = static_cast<size_t>(c * kAreas + j);
            m_Camera[c].ptr_iCorrectionFactor[static_cast<size_t>(j)] = factors[at];
            m_Camera[c].ptr_iStartPixel[static_cast<size_t>(j)] = MakeEven(positions[at]);
        }
    return true;
}

void CLensCorrection::SetTestFactors()
{
    const int bytes = m_Picture.m_BiC[0];
    if (bytes <= 0)
        return;
    for (auto& camera : m_Camera)
        for (int j = 0; j < CLensCameraData::kDivisions; ++j) {
            camera.ptr_iCorrectionFactor[static_cast<size_t>(j)] = 10000;
            // Start pixels a sixteenth of m_BiC[0] apart, made even: 5184 gives 0, 324, 648 and so
            // on, the same for every camera.
            camera.ptr_iStartPixel[static_cast<size_t>(j)] = MakeEven(static_cast<int>(j * bytes * 0.0625));
        }
}

namespace {

// The shared body of both FlatField overloads, which differ in whether black bytes are signed. A
// negative black value gives a negative offset and so brightens its column. All checks and
// allocations come before the first pixel is changed, so a refused call leaves the picture
// untouched.
template <class Black>
bool FlatFieldPicture(CPicture& picture, double gain, int divisor, std::span<const Black> black,
                      std::span<const uint8_t> white)
{
    if (divisor == 0 || !picture.HoldsPicture() || picture.GetBytesPerSample() != 1)
        return false;
    // Counted in samples, not pixels: in an RGB picture each colour of a column has its own black
    // and white value.
    const int64_t line = static_cast<int64_t>(picture.m_iWidth) * picture.GetBytesPerPixel();
    if (line <= 0 || static_cast<int64_t>(black.size()) < line || static_cast<int64_t>(white.size()) < line)
        return false;
    std::vector<double> offset, scale;
    try {
        offset.resize(static_cast<size_t>(line));
        scale.resize(static_cast<size_t>(line));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int64_t x = 0; x < line; ++x) {
        const size_t at = static_cast<size_t>(x);
        // With black 20, divisor 4, white 200 and gain 250 the offset is 5 and the scale 1.25, so
        // a sample of 105 becomes 125.
        offset[at] = static_cast<double>(black[at]) / divisor;
        // A white value of 0 would divide by zero; its column becomes 0 throughout.
        scale[at] = white[at] != 0 ? gain / white[at] : 0.0;
    }
    for (int64_t y = 0; y < picture.m_iHeight; ++y) {
        uint8_t* row = picture.m_Buffer + y * line;
        for (int64_t x = 0; x < line; ++x) {
            const size_t at = static_cast<size_t>(x);
            const double v = (row[x] - offset[at]) * scale[at];
            // Clamped before the cast, since a double outside the byte range has no defined
            // conversion. The fraction is dropped.
            row[x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    return true;
}

}  // namespace

bool CLensCorrection::FlatField(double gain, int divisor, std::span<const uint8_t> black,
                                std::span<const uint8_t> white)
{
    if (!FlatFieldPicture(m_Picture, gain, divisor, black, white))
        return false;
    ScanDebugPicture();
    return true;
}

bool CLensCorrection::FlatField(double gain, int divisor, std::span<const int8_t> black,
                                std::span<const uint8_t> white)
{
    if (!FlatFieldPicture(m_Picture, gain, divisor, black, white))
        return false;
    ScanDebugPicture();
    return true;
}
