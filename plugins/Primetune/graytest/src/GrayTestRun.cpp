// The gray test's run: reset, the stitch-wire scan and the stitch area scans
// of every use mode and colour pass, and the finish that restores the
// scanner whatever happened before it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "GrayTestLog.h"
#include "colourstitchlens/GrayTest.h"
#include "colourstitchlens/StitchAreaScan.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

using graytest::Left;
using graytest::Log;
using graytest::LogF;
using graytest::Right;

namespace {

// The identity matrix: while it is set, each colour channel passes through without a share of the
// others.
constexpr double kUnity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr int kPaperWaitSeconds = 90;
constexpr int kAdjustWaitMs = 1000;
constexpr int kStoredValuesWaitMs = 200;

// The overload with an error code does not throw when the removal fails, and a missing file is no
// error for it. The outcome is dropped on purpose of the caller's loop, which goes on to the next
// name.
void RemoveIfPresent(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

// The stitch areas a scanner of `cameras` cameras has, at most seven.
int StitchAreaCount(int cameras) { return std::clamp(cameras - 1, 0, 7); }

}  // namespace

// Gives nullptr before the first reset and for a mode index outside the allocated blocks. The
// bound has to use the same max(1, m_iModeCount) as the allocation in Reset. The pointer is valid
// until the next Reset, which deletes the blocks.
GrayTestModeResults* CGrayTest::CurrentResults()
{
    if (!m_pModeResults)
        return nullptr;
    // The reset allocates at least one block, also for a count of 0.
    const int blocks = std::max(1, m_iModeCount);
    if (m_iModeIndex < 0 || m_iModeIndex >= blocks)
        return nullptr;
    return &m_pModeResults[m_iModeIndex];
}

// Points at stitch area 0 of one side and one area in the current use mode, and callers index on
// from there up to kStitchAreas - 1. A null result means no results or an index out of range.
AreaColorValues* CGrayTest::Row(int side, int area)
{
    GrayTestModeResults* block = CurrentResults();
    if (!block || side < 0 || side > 1 || area < 0 || area >= GrayTestModeResults::kAreas)
        return nullptr;
    return &block->At(side, area, 0);
}

void CGrayTest::RemoveTiffFiles()
{
    char name[kFolderSize + 64];
    for (int n = 0; n < 3; ++n) {
        std::snprintf(name, sizeof name, "%sGrayTest_%d_StitchWires.tif", m_szFolder, n);
        RemoveIfPresent(name);
    }
    for (const char* kind : {"RGB", "Gray"}) {
        std::snprintf(name, sizeof name, "%sGrayTest_StitchArea_%c%c_%s.tif", m_szFolder, 'A', 'B', kind);
        RemoveIfPresent(name);
    }
    // Three modes, seven areas from AB to GH and two kinds make 42 names; those not on the disk
    // are passed over.
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 7; ++k)
            for (const char* kind : {"RGB", "Gray"}) {
                std::snprintf(name, sizeof name, "%sGrayTest_%d_StitchArea_%c%c_%s.tif", m_szFolder, n, Left(k),
                              Right(k), kind);
                RemoveIfPresent(name);
            }
}

// Has to run before DoTest_Impl, because it sets m_bCalibrate, counts the use modes and allocates
// the blocks the measurements go into. Finish is its counterpart and puts back the colour matrices
// remembered here.
void CGrayTest::Reset()
{
    m_iError = QLN_GRAY_TEST_NO_ERROR;
    RemoveTiffFiles();
    m_bCalibrate = !m_bVerifyOnly;
    m_iModeCount = 1;
    if (CScanner* s = m_pScanner) {
        if (!s->IsType7Or8())
            s->SetEnableGrayToneMatchValues(m_bVerifyOnly);
        // Remember has to come before Set; the other way round Finish would restore the unity
        // matrix and the scanner's own one would be lost.
        s->ColorMatrix().Remember(ColorMatrixNTSC);
        s->ColorMatrix().Remember(ColorMatrixSRGB);
        Log("Set Unity Matrix");
        s->ColorMatrix().Set(ColorMatrixNTSC, kUnity);
        s->ColorMatrix().Set(ColorMatrixSRGB, kUnity);
        // A type 7/8 scanner is measured once for each DPI mode, or once in all when the physical
        // resolution alone is asked for. Other scanners keep the count of 1.
        if (s->IsType7Or8())
            m_iModeCount = m_bUseMode_OnlyScanPhysicalDPI ? 1 : s->GetDpiModeCount();
    } else {
        Log("CGrayTest::Reset: no scanner");
    }
    m_iModeIndex = 0;
    // Pointers obtained earlier from Row or CurrentResults end their life here.
    delete[] m_pModeResults;
    // One block at least, so that the current block exists also when the
    // scanner reports no DPI mode (the scan loop then does not run).
    m_pModeResults = new GrayTestModeResults[static_cast<size_t>(std::max(1, m_iModeCount))];
}

// Saving and logging follow even when the scan failed. The return value is that of Scan alone, so
// a failure while saving shows up in m_iError and not in the result.
bool CGrayTest::DoTest_Impl()
{
    Log("CGrayTest::DoTest_Impl");
    const bool ok = Scan();
    if (m_bCalibrate)
        SaveGrayMatchingValues();
    WriteGrayTestLog();
    m_Pic.Free();
    return ok;
}

// The result is true whatever happened; the outcome of the test has to be read from m_iError.
// Finish runs after a failed test as well, since DoTest_Impl's result does not steer the sequence.
bool CGrayTest::RunAll()
{
    Reset();
    DoTest_Impl();
    Finish();
    return true;
}

// Relies on Reset having remembered both matrices. Without a scanner there is nothing to restore.
void CGrayTest::Finish()
{
    CScanner* s = m_pScanner;
    if (!s)
        return;
    s->LoadPaper(false);
    s->Q8_PaperReady(kPaperWaitSeconds, false);
    s->ColorMatrix().Restore(ColorMatrixNTSC);
    s->ColorMatrix().Restore(ColorMatrixSRGB);
    if (!m_bNoFinalAdjust)
        s->Adjust().AdjustAndStitch(AdjustWait);
    else
        s->Adjust().Enable(AdjustNoWait);
}

// Measures each use mode in turn: find the stitch positions, then scan and analyse every stitch
// area, once in gray and for colour scanners again in RGB. The first failure returns at once and
// leaves later areas and modes unmeasured; restoring the scanner is left to Finish.
bool CGrayTest::Scan()
{
    CScanner* scanner = m_pScanner;
    if (!scanner) {
        Log("CGrayTest::Scan: no scanner");
        m_iError = QLN_GRAY_TEST_SCANNER_ERROR_NO;
        return false;
    }
    CScanner& s = *scanner;
    const bool type78 = s.IsType7Or8();
    if (!type78) {
        s.Adjust().Enable(AdjustWait);
        plat::SleepMs(kAdjustWaitMs);
    }
    CInquiryPages& pages = s.InquiryPages();
    int adjust = 0;
    // Both page values have to agree before the scanner is asked to unstitch; otherwise it is
    // adjusted. A nonzero answer from either call ends the test before the first scan.
    if (pages.GetUInt8(PageC1, 3, 0) >= 88 && pages.GetFlag(PageC1, 91, 3, false)) {
        Log("Support_AdjustmentControl_0x08() = true");
        adjust = s.Adjust().OnlyUnstitch(AdjustWait);
    } else {
        adjust = s.Adjust().OnlyAdjust(AdjustWait);
    }
    if (adjust != 0) {
        Log("Adjust failed");
        m_iError = QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES;
        return false;
    }

    // Both windows end at the same place, 14 + 6 = 20 and 9 + 11 = 20; verifying starts higher up
    // and covers more.
    const double y = m_bCalibrate ? 14.0 : 9.0;
    const double length = m_bCalibrate ? 6.0 : 11.0;
    const int level = m_bGammaScan ? 235 : 214;
    const int stitchAreas = StitchAreaCount(s.GetCameraCount());
    char name[kFolderSize + 64];

    // With a mode count of 0 the loop is skipped and the scan still counts as successful.
    for (int i = 0; i < m_iModeCount; ++i) {
        if (type78) {
            const int res = s.GetDpiOfMode(i);
            LogF(*this, "iUseModeIndex = %d    iRes = %d", i, res);
            s.WriteDpiMode(res);
            // Stitch positions are counted in pixels and so belong to one resolution. Clearing the
            // first entry is enough to have them measured again, because the test below looks at
            // that entry alone.
            m_iStitchSpace[0] = -1;
            s.SetEnableGrayToneMatchValues(!m_bCalibrate);
        }
        // The page holds the width in 1/1200 units: 43200 gives 36.0.
        const double W = pages.GetInt32(PageC1, 28, 0) / 1200.0;
        const bool colour = s.IsColorScanner();
        const double B = pages.GetInt32(PageC1, 24, 0);
        int R = s.GetResolution();
        // For type 7/8 the resolution becomes a code, 600 turning into 406 and 1200 into 412. It
        // is read after WriteDpiMode, so it follows the mode just set.
        if (type78)
            R = R / 100 + 400;
        double wireY = 0.0;
        double wireLength = 1.0;
        if (type78) {
            wireY = m_bCalibrate ? 14.0 : 9.0;
        } else {
            // With R = 400, W = 36 and B = 2000000 the denominator is 5760000, and a colour
            // scanner gets 6600000 / 5760000, about 1.15. A denominator of 0 gives 0.0, which the
            // lower limit below raises to 0.1.
            const double denominator = static_cast<double>(R) * W * R;
            const double blockLength = denominator > 0 ? B * (colour ? 3 : 1) * 1.1 / denominator : 0.0;
            wireLength = std::max(0.1, blockLength);
        }

        Log("CGrayTest::Scan");
        // From here on Row and the picture names refer to this mode, so the index has to be set
        // before a picture is analysed.
        m_iModeIndex = i;
        CScan scan;
        scan.m_ptrScanner = &s;
        scan.m_ptrPic = &m_Pic;
        scan.m_bTiming = true;

        // Positions already known are reused, which saves the wire scan and the paper handling
        // after it.
        if (m_iStitchSpace[0] < 1) {
            scan.Scan(0, wireY, W, wireLength, R, colour ? 3 : 2, false, level, 0, 50, 0, 1.0, false, 0, -1);
            for (int k = 0; k < stitchAreas; ++k) {
                // The positions have to be taken now, while m_Pic still holds the wire scan; the
                // next scan uses the same picture.
                m_iStitchSpace[k] = m_Pic.SumCameraPixels(k);
                LogF(*this, "Stitch%c%c = %d", Left(k), Right(k), m_iStitchSpace[k]);
            }
            if (!type78) {
                s.LoadPaper(false);
                s.Q8_PaperReady(kPaperWaitSeconds, false);
            }
        }
        if (m_bVerifyOnly && pages.GetFlag(PageC1, 87, 1, false)) {
            if (!type78)
                s.SetEnableGrayToneMatchValues(true);
            plat::SleepMs(kStoredValuesWaitMs);
        }
        for (int k = 0; k < 7; ++k)
            LogF(*this, "m_iStitchSpace[%d] = %d", k, m_iStitchSpace[k]);
        if (!m_bNoPictureFiles) {
            std::snprintf(name, sizeof name, "%sGrayTest_StitchWires.tif", m_szFolder);
            m_Pic.WriteTiff(name);
        }

        // A colour scanner makes two passes, window type 2 for gray and then 3 for RGB; other
        // scanners make the gray pass alone.
        for (int p = 0; p < (colour ? 2 : 1); ++p) {
            const int windowType = p == 0 ? 2 : 3;
            const char* passName = p == 0 ? "Gray" : "RGB";
            if (!type78) {
                // The picture of this small scan is not analysed; the loop frees it before the
                // first stitch area.
                scan.Scan(0, 0, 2, 1, R, windowType, false, level, 0, 50, 0, 1.0, m_bGammaScan, 0, -1);
                for (int k = 0; k < stitchAreas; ++k) {
                    m_Pic.Free();
                    const double H = s.GetGeneration() >= 7 ? 6.0 : 2.0;
                    // Centres the window on the stitch: position 5100 at 600 dpi lies at 8.5, so a
                    // window 2 wide starts at 7.5 and one 6 wide at 5.5. A stitch closer to the
                    // edge than half the window gives a negative start and ends the test.
                    const double x = static_cast<double>(m_iStitchSpace[k]) / R - H / 2;
                    if (x < 0) {
                        Log("QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES : dX < 0");
                        m_iError = QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES;
                        return false;
                    }
                    scan.Scan(x, y, H, length, R, windowType, false, level, 0, 50, 0, m_bGammaScan ? 2.2 : 1.0,
                              m_bGammaScan, 0, -1);
                    std::snprintf(name, sizeof name, "%sGrayTest_%d_StitchArea_%c%c_%s.tif", m_szFolder,
                                  m_iModeIndex, Left(k), Right(k), passName);
                    if (!m_bNoPictureFiles)
                        m_Pic.WriteTiff(name);
                    if (!AnalyzePicture(k))
                        return false;
                    // Written under the same name again, so the file ends up showing the picture
                    // as AnalyzePicture left it. When the analysis fails, the picture from before
                    // it remains.
                    if (!m_bNoPictureFiles)
                        m_Pic.WriteTiff(name);
                }
            } else {
                CStitchAreaScan& area = *m_pStitchAreaScan;
                area.m_pScanner = &s;
                area.m_iDpi = R;
                area.m_iBandWidth = 2 * R;
                area.m_dWindowY = y;
                area.m_dWindowHeight = length;
                area.m_iWindowType = windowType;
                area.m_iRgbLevel = level;
                area.m_Scan.m_bTiming = true;
                area.m_bReloadPaper = false;
                Log("Pre SAS scan");
                // One run collects the pictures of all stitch areas; the loop below then takes
                // them over one by one.
                area.Run(true);
                Log("Post SAS scan");
                for (int k = 0; k < stitchAreas; ++k) {
                    m_Pic.Free();
                    // Without a picture for this area m_Pic stays freed and goes through the same
                    // steps. The source's buffer pointer is cleared before its Free, so the pixels
                    // m_Pic now holds are not released with it.
                    if (CPicture* source = area.GetPicture(k)) {
                        // The pixel buffer changes owner.
                        m_Pic.CopyDescription(*source);
                        m_Pic.m_Buffer = source->m_Buffer;
                        source->m_Buffer = nullptr;
                        source->Free();
                    }
                    std::snprintf(name, sizeof name, "%sGrayTest_%d_StitchArea_%c%c_%s.tif", m_szFolder,
                                  m_iModeIndex, Left(k), Right(k), passName);
                    if (!m_bNoPictureFiles)
                        m_Pic.WriteTiff(name);
                    if (!AnalyzePicture(k))
                        return false;
                    // Here the picture after the analysis gets a name of its own, so both states
                    // stay on the disk.
                    std::snprintf(name, sizeof name, "%sGrayTest_%d_StitchArea_%c%c_%s_NoDust.tif", m_szFolder,
                                  m_iModeIndex, Left(k), Right(k), passName);
                    if (!m_bNoPictureFiles)
                        m_Pic.WriteTiff(name);
                }
            }
        }
    }
    Log("Gray scan done");
    return true;
}
