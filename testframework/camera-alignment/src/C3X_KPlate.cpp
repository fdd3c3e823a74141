// K-plate detection: the positions of both K-plates, their first two dark
// lines, and the white and black levels sent to the scanner.
#include <algorithm>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/C3X.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"
#include "src/LineAccess.h"

using qln::camalign::Format;
using qln::camalign::LineOf;
using qln::camalign::LineView;

namespace {

// Result code of Save_PatchValues for a white patch that has no summed values.
constexpr int kLinesNotFound = 983;
constexpr int kBlackPatchTooHigh = 990;
// A black area this narrow leaves nothing once five pixels are dropped at
// either end.
constexpr int kNarrowestBlackArea = 10;
// Blocks of this many bytes or fewer carry no line to measure.
constexpr int kShortRead = 100;
// The levels are summed once the count of stable blocks is above this, so from 50 on.
constexpr int kStableScans = 49;
// The comparison comes before the counter is raised and the block that ends the loop is summed
// too, so a full run sums twelve blocks.
constexpr int kSummedScans = 10;
constexpr int kMaxLoops = 1000;

// All failures of Find_Position give the same error code, so the log text is the one place where
// the reason can be seen.
int NotFound(const char* why)
{
    Log_Msg(std::string("C3X_KPlate::Find_Position ERROR_3X_K_NOT_FOUND (") + why + ")", true);
    return ERROR_3X_K_NOT_FOUND;
}

// The tables for black areas and patch sums have eight camera entries, hence the upper limit.
int CameraCount(CScanner& scanner) { return std::clamp(scanner.GetCameraCount(), 0, 8); }

}  // namespace

C3X_KPlate::C3X_KPlate() { Reset(); }

// A position of -1 means not found, and the searches below test for negative values. The patch
// sums have to be cleared before a new calibration, since Find_WhitePatchIntensity only adds to
// them.
void C3X_KPlate::Reset()
{
    std::fill_n(&m_dLines_Center[0][0], 4, -1.0);
    std::fill_n(&m_dLines_Start[0][0], 4, -1.0);
    std::fill_n(&m_dLines_Stop[0][0], 4, -1.0);
    m_iStart_Camera_A = -1;
    m_iStop_Camera_A = -1;
    m_iStart_EndCamera = -1;
    m_iStop_EndCamera = -1;
    std::fill_n(&m_dWhitePatchIntensity_Sum[0][0], 2 * 4, 0.0);
    std::fill_n(&m_iWhitePatchIntensity_Count[0][0], 2 * 4, 0);
    std::fill_n(&m_dBlackPatchIntensity_Sum[0][0], 8 * 4, 0.0);
    std::fill_n(&m_iBlackPatchIntensity_Count[0][0], 8 * 4, 0);
}

// The dark level comes from the camera's black area and the light level from a white reference.
// From there the walk goes inward, from the left end to the right and from the right end to the
// left, and the start of the third dark dip is taken as the inner limit of the plate. The first
// two dips are the lines that Find_Lines looks for.
int C3X_KPlate::Find_Position(CContScan& contScan, int iCamera, int eSide)
{
    CScanner& scanner = *contScan.m_ptrScanner;
    const CPicture& pic = contScan.m_Pic;
    const bool left = eSide == 0;
    int blackStart[8] = {}, blackStop[8] = {};
    if (scanner.ReadCisStartStop(blackStart, blackStop) != 0)
        return NotFound("black areas not read");
    if (iCamera < 0 || iCamera >= CameraCount(scanner))
        return NotFound("no such camera");
    const int off = pic.SumCameraPixels(iCamera - 1);
    const int iStart = off + blackStart[iCamera] + 5;
    const int iStop = off + blackStop[iCamera] - 5;
    Log_Msg("C3X_KPlate::Find_Position", true);
    Log_Msg(Format("iCamera %d, eSide %d, iStart %d, iStop %d", iCamera, eSide, iStart, iStop));
    // An area of ten pixels, say 0 to 9, would be averaged from 5 to 4 and so be empty; eleven
    // pixels leave exactly one.
    if (blackStop[iCamera] - blackStart[iCamera] + 1 <= kNarrowestBlackArea) {
        Log_Msg(Format("C3X_KPlate::Find_Position black area of camera %c has %d pixels", 'A' + iCamera,
                       blackStop[iCamera] - blackStart[iCamera] + 1));
        return NotFound("black area");
    }
    const LineView q = LineOf(contScan, 1);
    int iBlack = 0;
    if (!q.IntMean(iStart, iStop, iBlack))
        return NotFound("black area outside the line");

    const int dpi = pic.m_iResolution;
    // Pixel distances around the white reference double at the high resolution, so that they cover
    // about the same stretch of the plate.
    int f = dpi == scanner.GetHighestDpi() ? 2 : 1;
    if (scanner.IsMerrowOrZendra())
        f = dpi >= 1200 ? 2 : 1;
    const int w = pic.m_iWidth;
    int whiteStart = 0, whiteEnd = 0;
    if (left) {
        // With f = 1 the left reference runs from 3 to 13 pixels behind the black area, or from 3
        // to 103 on family 11. The right one runs from 10 to 5 pixels before the picture width.
        whiteStart = blackStop[iCamera] + 3 * f;
        whiteEnd = blackStop[iCamera] + (scanner.IsFamily11() ? 103 : 13) * f;
    } else {
        whiteStart = w - 10 * f;
        whiteEnd = w - 5 * f;
    }
    int iWhite = 0;
    if (!q.IntMean(whiteStart, whiteEnd, iWhite))
        return NotFound("white reference outside the line");
    // Two thirds of the way from black to white: black 20 and white 200 give 20 + 360 / 3 = 140.
    // Pixels at or below this count as dark.
    const int iLimit = iBlack + ((iWhite - iBlack) * 2) / 3;
    Log_Msg(Format("iBlack[%d..%d] %d, iWhite[%d..%d] %d, iLimit %d", iStart, iStop, iBlack, whiteStart, whiteEnd,
                   iWhite, iLimit));
    // Such a low limit means that the white reference is hardly lighter than black, and dips could
    // not be told from the plate.
    if (iLimit <= 14)
        return NotFound("iLimit");
    // With a resolution of 0 the run length n would be 0 as well, and an empty run counts as dark
    // at every position.
    if (dpi <= 0)
        return NotFound("no resolution");

    const int step = left ? 1 : -1;
    // Start value for the case that no light pixel turns up in the loop: the dip search then
    // begins just behind the stretch already walked.
    int pos = whiteStart + step * (dpi + 1);
    for (int k = 0; k <= dpi; ++k) {
        const int p = whiteStart + step * k;
        if (!q.Holds(p))
            return NotFound("walk leaves the line");
        if (q[p] > iLimit) {
            // The dip search has to begin on the light plate, or the dark stretch before it would
            // be counted as the first dip.
            pos = p + step;
            break;
        }
    }

    int dipsLeft = 3;
    bool inDip = false;
    // Length of the dark run that makes a dip: 4 pixels at 600 dpi. Shorter dark specks are passed
    // over.
    const int n = dpi / 125;
    for (;;) {
        if (!inDip) {
            bool dark = true;
            for (int j = 0; j < n && dark; ++j) {
                const int p = pos + j * step;
                if (!q.Holds(p))
                    return NotFound("walk leaves the line");
                dark = q[p] <= iLimit;
            }
            if (dark) {
                Log_Msg(Format("Dib_Starting: iDipLeft %d, eSide %d, index %d ", dipsLeft, eSide, pos));
                inDip = true;
                // The break comes before pos moves on, so pos stays on the first dark pixel of the
                // third dip.
                if (--dipsLeft == 0)
                    break;
            }
        } else {
            if (!q.Holds(pos) || !q.Holds(pos + 2 * step))
                return NotFound("walk leaves the line");
            // A dip ends only when this pixel and the one two further on are both light, so a
            // single light pixel within a line does not split it into two dips.
            if (q[pos] > iLimit && q[pos + 2 * step] > iLimit)
                inDip = false;
        }
        pos += step;
        // The walk gives up more than dpi pixels beyond the start of the black area, counted to
        // the right for the left plate and to the left for the right plate.
        if (left ? pos > iStart + dpi : pos < iStart - dpi)
            return NotFound("1");
    }

    if (left) {
        m_iStart_Camera_A = blackStop[0] + 5;
        m_iStop_Camera_A = pos;
        Log_Msg(Format("m_iStart_Camera_A %d, m_iStop_Camera_A %d", m_iStart_Camera_A, m_iStop_Camera_A));
    } else {
        m_iStart_EndCamera = pos;
        m_iStop_EndCamera = w - 1;
        if (scanner.IsFamily11() && m_iStop_EndCamera > 1000) {
            // If the scanner sets no mode, -1 stays and nothing is taken off. Modes 0, 1 and 2
            // shorten the right end by 4, 8 and 12 pixels.
            int mode = -1;
            scanner.GetCurrentDpiModeIndex(&mode);
            if (mode >= 0 && mode <= 2)
                m_iStop_EndCamera -= 4 * mode + 4;
        }
        Log_Msg(Format("m_iStart_EndCamera %d, m_iStop_EndCamera %d", m_iStart_EndCamera, m_iStop_EndCamera));
    }
    return ERROR_3X_NONE;
}

// Needs the limits that Find_Position has stored for the same side; while they are still -1 the
// first search fails. Any side other than 0 means the right plate, so the caller's side 2 becomes
// index 1 here.
int C3X_KPlate::Find_Lines(CContScan& contScan, int iCamera, int iSide, int iColor)
{
    const int s = iSide != 0 ? 1 : 0;
    const int start = s == 0 ? m_iStart_Camera_A : m_iStart_EndCamera;
    const int stop = s == 0 ? m_iStop_Camera_A : m_iStop_EndCamera;
    const LineView q = LineOf(contScan, iColor);
    int lo = 255, hi = 0;
    for (int i = std::max(start, 0); i < std::min(stop, q.length); ++i) {
        lo = std::min<int>(lo, q[i]);
        hi = std::max<int>(hi, q[i]);
    }
    // Halfway between the darkest and the lightest pixel of the plate: 30 and 210 give 120.
    const int iLimit = (lo + hi) / 2;
    Log_Msg("C3X_KPlate::Find_Lines", true);
    Log_Msg(Format("iCamera %d, iColor %d, iSide %d, iStart %d, iStop %d, iLimit %d", iCamera, iColor, s, start, stop,
                   iLimit));
    const auto fail = [] {
        Log_Msg(Format("C3X_KPlate::Find_Lines eError %d", ERROR_3X_K_NOT_FOUND), true);
        return ERROR_3X_K_NOT_FOUND;
    };
    // The search runs on a gray picture of this one line, so the caller's
    // picture is never changed.
    CPicture* copy = qln::camalign::GrayLineCopy(q, contScan.m_Pic.m_iResolution);
    if (!copy)
        return fail();
    CPicture& line = *copy;
    // The line tables are written only on a hit, so a failed search keeps what stood there. The
    // right end of the search is cut to the line's last pixel.
    const auto search = [&](int from, int k) {
        double centre = -1.0;
        if (from < 0 || stop < from ||
            !line.FindCenterOfVerticalLine(0, from, std::min(stop, q.length - 1), static_cast<uint8_t>(iLimit), 0, 0,
                                           0, centre))
            return false;
        m_dLines_Center[s][k] = centre;
        m_dLines_Start[s][k] = line.m_dLineStart;
        m_dLines_Stop[s][k] = line.m_dLineEnd;
        return true;
    };
    const auto logFirst = [&] {
        Log_Msg(Format("m_dLines_Center[%d][0] %f, m_dLines_Start[%d][0] %f, m_dLines_Stop[%d][0] %f", s,
                       m_dLines_Center[s][0], s, m_dLines_Start[s][0], s, m_dLines_Stop[s][0]));
    };
    if (!search(start, 0))
        return fail();
    logFirst();
    // The second search begins three pixels right of the first centre, with the fraction cut off:
    // a centre of 120.7 gives 123. If it fails, the first line stays stored although the method
    // reports an error.
    if (!search(static_cast<int>(m_dLines_Center[s][0] + 3.0), 1))
        return fail();
    logFirst();
    return ERROR_3X_NONE;
}

// Reads blocks from the scanner until the black level has been low often enough, then adds the
// white patches of both ends and the black patch of each camera to the sums. Find_Position must
// have run for both plates. An RGB block fills colours 0 to 2 and a gray one colour 3.
void C3X_KPlate::Find_WhitePatchIntensity(CContScan& contScan)
{
    CScanner& scanner = *contScan.m_ptrScanner;
    const CPicture& pic = contScan.m_Pic;
    const int cameras = CameraCount(scanner);
    int blackStart[8] = {}, blackStop[8] = {};
    if (scanner.ReadCisStartStop(blackStart, blackStop) != 0)
        Log_Msg("C3X_KPlate::Find_WhitePatchIntensity: black areas not read");
    Log_Msg("C3X_KPlate::Find_WhitePatchIntensity", true);
    for (int i = 0; i < cameras; ++i)
        Log_Msg(Format("iStart_BlackPatch[%d] %d, iStop_BlackPatch[%d] %d", i, blackStart[i], i, blackStop[i]));

    const bool family11 = scanner.IsFamily11();
    // On family 11 the ends of a patch are left out of the mean. At 285 dpi 4 and 2 pixels go,
    // otherwise 8 and 4: 100..140 becomes 108..136.
    const auto narrow = [&](int& start, int& stop) {
        if (!family11)
            return;
        const bool at285 = pic.m_iResolution == 285;
        start += at285 ? 4 : 8;
        stop -= at285 ? 2 : 4;
    };
    int loops = 0, stableCount = 0, countScan = 0;
    bool done = false;
    while (!done) {
        // Emergency stop for a scan that never settles. The flag is tested at the head of the
        // loop, so the block of this pass is still read and used.
        if (loops > kMaxLoops)
            done = true;
        ++loops;
        contScan.ReadNext();
        bool stable = true;
        // pic refers to the scan's own picture, so the length has to be read after ReadNext to
        // belong to the new block.
        const int received = pic.m_iReceived;
        Log_Msg(Format("DoScan_2 done=%d iReceived=%d", done ? 1 : 0, received));
        if (received > kShortRead) {
            // Decided once per block, before the stable count is raised, so a block is either
            // judged for stability or summed as a whole.
            const bool summing = stableCount > kStableScans;
            if (summing) {
                if (countScan > kSummedScans)
                    done = true;
                ++countScan;
                Log_Msg(Format("BlackIsStable=%d iCountScan=%d done=%d", 1, countScan, done ? 1 : 0));
            } else {
                Log_Msg(Format("BlackIsStable=%d iCountScan=%d done=%d", 0, countScan, done ? 1 : 0));
            }
            static constexpr int kRgb[] = {0, 1, 2};
            static constexpr int kGray[] = {3};
            const std::span<const int> colours = pic.IsRGB() ? std::span<const int>(kRgb) : std::span<const int>(kGray);
            for (int side = 0; side < 2; ++side)
                for (const int colour : colours) {
                    int start = side == 0 ? m_iStart_Camera_A : m_iStart_EndCamera;
                    int stop = side == 0 ? m_iStop_Camera_A : m_iStop_EndCamera;
                    narrow(start, stop);
                    double value = 0.0;
                    if (start < 0 || stop < 0)
                        Log_Msg(Format("WARNING: No whitepatch side %d, color %d", side, colour));
                    else {
                        value = LineOf(contScan, colour).Average(start, stop);
                        Log_Msg(Format("WhitePatchIntensity=%f", value));
                    }
                    if (summing) {
                        double& sum = m_dWhitePatchIntensity_Sum[side][colour];
                        int& count = m_iWhitePatchIntensity_Count[side][colour];
                        sum += value;
                        ++count;
                        Log_Msg(Format("iStart %d, iStop %d, m_dWhitePatchIntensity_Sum[%d][%d] %.2f, "
                                       "m_iWhitePatchIntensity_Count[%d][%d] %d: %.2f",
                                       start, stop, side, colour, sum, side, colour, count, sum / count));
                    } else {
                        Log_Msg(Format("iStart %d, iStop %d, WhitePatchIntensity[%d][%d] %.2f", start, stop, side,
                                       colour, value));
                    }
                }
            for (int i = 0; i < cameras; ++i)
                for (const int colour : colours) {
                    // The black limits count from the camera's first pixel; the pixels of the
                    // cameras before it turn them into positions in the whole line.
                    const int off = pic.SumCameraPixels(i - 1);
                    int start = off + blackStart[i];
                    int stop = off + blackStop[i];
                    narrow(start, stop);
                    const double value = LineOf(contScan, colour).Average(start, stop);
                    if (summing) {
                        double& sum = m_dBlackPatchIntensity_Sum[i][colour];
                        int& count = m_iBlackPatchIntensity_Count[i][colour];
                        sum += value;
                        ++count;
                        Log_Msg(Format("iStart %d, iStop %d, m_dBlackPatchIntensity_Sum[%c][%d] %.2f, "
                                       "m_iBlackPatchIntensity_Count[%d][%d] %d: %.2f",
                                       start, stop, 'A' + i, colour, sum, i, colour, count, sum / count));
                    } else {
                        // One colour of one camera above the limit makes the whole block unstable.
                        // This is judged only while waiting; during summing the level is no longer
                        // compared.
                        if (value > m_dKPlateBlackMaxVal)
                            stable = false;
                        Log_Msg(Format("iStart %d, iStop %d, BlackPatchIntensity[%c][%d] %.2f", start, stop, 'A' + i,
                                       colour, value));
                    }
                }
            // An unstable block does not set the count back, so the 50 stable blocks need not come
            // in a row.
            if (stable)
                ++stableCount;
        } else {
            // A block too short to measure counts as stable too, so it brings the summing nearer
            // but never adds to the sums.
            ++stableCount;
        }
        Log_Msg(Format("iCount_loop %d, BlackLevelIsStableCount %d", loops, stableCount));
    }
    // A negative warning count turns this check off. The warning changes nothing else, and the
    // sums stay as they are.
    if (m_iBlackLevelStableWarningCount >= 0 && stableCount < m_iBlackLevelStableWarningCount) {
        Log_Msg("Warning: Check BlackPatchIntensity values above!");
        plat::Notify(plat::NotifyKind::Warning, "", "Check log file BlackLevelIsStableCount value!");
    }
}

// Turns the sums into means and sends them to the scanner, white per side and then black per
// camera. A colour scanner needs counts for colours 0 to 3, so both an RGB and a gray run of
// Find_WhitePatchIntensity must come first, with no Reset between them.
QlnResult C3X_KPlate::Save_PatchValues(CScanner& scanner)
{
    static const char* const kSide[] = {"LEFT", "RIGHT"};
    // A scanner without colour has only the gray channel 3; its other white values are sent as
    // -1.0.
    const int first = scanner.IsColorScanner() ? 0 : 3;
    for (int side = 0; side < 2; ++side) {
        double v[4] = {-1.0, -1.0, -1.0, -1.0};
        for (int colour = first; colour <= 3; ++colour) {
            const int count = m_iWhitePatchIntensity_Count[side][colour];
            // This test keeps the division below from meeting a zero count. When the right side
            // fails here, the left side's values have already gone to the scanner.
            if (count == 0) {
                Log_Msg(Format("WhitePatchIntensity_Count==0 side=%s iColor=%d", kSide[side], colour));
                return ToQlnResult(kLinesNotFound);
            }
            v[colour] = m_dWhitePatchIntensity_Sum[side][colour] / count;
        }
        Log_Msg(Format("White Patch %s Value R:%3.2f G:%3.2f B:%3.2f M:%3.2f", kSide[side], v[0], v[1], v[2], v[3]));
        // A white level the scanner refuses is no reason to stop the step.
        scanner.WritePatchValues(side == 1, v[0], v[1], v[2], v[3]);
    }
    // Black counts rise together for all cameras and for the three colours of an RGB block, so
    // camera A's red count serves for all of them and its gray count for gray. A count of 0
    // becomes 1, and the mean of a channel that was not measured is then 0.
    const int cR = m_iBlackPatchIntensity_Count[0][0] != 0 ? m_iBlackPatchIntensity_Count[0][0] : 1;
    const int cM = m_iBlackPatchIntensity_Count[0][3] != 0 ? m_iBlackPatchIntensity_Count[0][3] : 1;
    double r[8] = {}, g[8] = {}, b[8] = {}, m[8] = {};
    const int cameras = CameraCount(scanner);
    for (int i = 0; i < cameras; ++i) {
        r[i] = m_dBlackPatchIntensity_Sum[i][0] / cR;
        g[i] = m_dBlackPatchIntensity_Sum[i][1] / cR;
        b[i] = m_dBlackPatchIntensity_Sum[i][2] / cR;
        m[i] = m_dBlackPatchIntensity_Sum[i][3] / cM;
        Log_Msg(Format("Camera %c", 'A' + i));
        Log_Msg(Format("Black Patch Value R:%3.2f G:%3.2f B:%3.2f M:%3.2f", r[i], g[i], b[i], m[i]));
        Log_Msg_Double("Used limit value, m_dKPlateBlackMaxVal", m_dKPlateBlackMaxVal);
        // The first camera above the limit ends the method: it is marked as failed, later cameras
        // are not looked at, and no black values are written for any camera. The white values were
        // written before this point.
        if (r[i] > m_dKPlateBlackMaxVal || g[i] > m_dKPlateBlackMaxVal || b[i] > m_dKPlateBlackMaxVal ||
            m[i] > m_dKPlateBlackMaxVal) {
            Log_Msg_Double("ERROR_K_PLATE_CALIBRATION_BLACK_PATCH_TOO_HIGH, m_dKPlateBlackMaxVal", m_dKPlateBlackMaxVal);
            CCamera::SetGlobalCameraFailed(i);
            return ToQlnResult(kBlackPatchTooHigh);
        }
    }
    return static_cast<QlnResult>(scanner.WritePatchValuesPerCamera(r, g, b, m));
}
