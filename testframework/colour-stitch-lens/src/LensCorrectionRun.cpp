// CLensCorrection: the ruler scan, a picture handed in, the run framed by the
// scanner's stitching steps and the thread form of that run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "calport/CInquiryPages.h"
#include "calport/CLinearity.h"
#include "colourstitchlens/LensCorrection.h"
#include "environment/PathHelpers.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

// Limit passed to each Q8_PaperReady call in the scan and stitch steps.
constexpr int kPaperWaitSeconds = 90;

// A null text becomes an empty string, and text longer than the target is cut to size - 1
// characters, so the result is terminated as long as size is not zero.
void CopyText(char* target, size_t size, const char* text)
{
    std::snprintf(target, size, "%s", text ? text : "");
}

}  // namespace

void CLensCorrection::SetFilePrefix(const char* folder, const char* name)
{
    CopyText(m_szFolder, sizeof m_szFolder, folder);
    CopyText(m_szName, sizeof m_szName, name);
}

// The adjustments build on one another, so their order matters: at resolution 200 with
// IsType3Or8Or9 true, top goes 19.5, 19.0, 18.0 and height 2.0, 2.5, 3.0. Without a scanner the
// window keeps its default values.
LensRulerWindow CLensCorrection::RulerWindow()
{
    LensRulerWindow w;
    if (!m_ptrScanner)
        return w;
    // The page value is divided by 1200, so 43200 gives a width of 36.0.
    w.width = m_ptrScanner->InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    w.top = 19.5;
    w.height = 2.0;
    if (m_ptrScanner->GetResolution() == 200) {
        w.top = 19.0;
        w.height = 2.5;
    }
    if (m_ptrScanner->IsType3Or8Or9()) {
        w.top -= 1.0;
        w.height += 0.5;
    }
    // This replaces top outright but keeps the height worked out so far; a ruler position from the
    // sheet info comes last and wins over every earlier top.
    if (m_ptrScanner->IsFamilyGroup2())
        w.top = 17.0;
    if (m_SheetInfo.Ruler.m_bPresent)
        w.top = m_SheetInfo.Ruler.m_dTop;
    return w;
}

void CLensCorrection::ScanDebugPicture()
{
    if (m_Picture.IsRGB())
        m_Picture.ExtractChannel(1);
    WriteDebugPicture(m_Picture, "here3", false);
}

// Returns -1 without a scanner, the stop code if the paper wait ended the run, or else the scan's
// code, which a failed scaling write can replace when the scan gave 0.
int CLensCorrection::ScanRuler()
{
    if (!m_ptrScanner)
        return -1;
    CScanner& scanner = *m_ptrScanner;
    if (scanner.Q8_PaperReady(kPaperWaitSeconds, true) != 0)
        scanner.RefeedPaper(true);
    m_Scan.m_ptrScanner = m_ptrScanner;
    m_Scan.m_ptrPic = &m_Picture;
    const LensRulerWindow w = RulerWindow();

    // A check-only run leaves the scanner's correction and X scaling untouched, yet still selects
    // table 1; table 0 is used only when both flags are off.
    const bool neutral = m_bNeutralDuringScan && !m_bCheckOnly;
    int rememberedX = 0;
    int table = m_bCheckOnly ? 1 : 0;
    if (neutral) {
        scanner.ReadLensCorrection();
        scanner.SetNeutralLensCorrection();
        // The calibration value must be read before it is set to 0, because rememberedX is what
        // goes back after the scan.
        scanner.Scaling().GetX_ThousandsOfAPercent(rememberedX, CScaling::Calibration);
        scanner.Scaling().SetX_ThousandsOfAPercent(0, CScaling::Calibration);
        table = 1;
    } else if (m_bNeutralDuringScan) {
        table = 1;
    }
    // A cancel or a lost scanner at the selection's paper wait scans nothing;
    // a neutral correction set above still goes back.
    const int stop = scanner.PaperWaitStop(scanner.SelectCorrectionTable(table));

    int mask = 0xE0;
    if (stop == 0 && PageFlag(124)) {
        scanner.EnableAllCalculations(true);
        mask = 0;
    }
    int result = stop;
    if (stop == 0) {
        result = m_Scan.Scan(w.left, w.top, w.width, w.height, scanner.GetResolution(), 2, false, 255, 0, 25, mask,
                             1.0, 0, 0, -1);
        // Paper is loaded again even after a failed scan; only a stop before the scan skips this.
        scanner.LoadPaperAndWait();
        scanner.Q8_PaperReady(kPaperWaitSeconds, true);
    }
    if (neutral) {
        // The scanner's own correction comes back whatever the scan did; a
        // failed scan keeps its code, else the restore's counts.
        const int restore = scanner.RestoreLensCorrection();
        const int written = scanner.Scaling().SetX_ThousandsOfAPercent(rememberedX, CScaling::Calibration);
        if (restore != 0)
            Log_Msg_Hex("LensCorr RestoreLensCorrection", restore);
        if (result == 0)
            result = written;
    }
    return result;
}

// The return code tells whether the steps ran, while m_bResult holds the outcome of Calculate. A
// missing given picture, for example, returns 0 with m_bResult false.
int CLensCorrection::Run()
{
    m_bResult = false;
    GetLocalDateTimeText(&m_szDate, &m_szTime);
    m_Scan.m_bAbort = false;
    m_Picture.Free();

    if (m_bPictureGiven) {
        CPicture* given = m_pGivenPicture;
        // The pointer is used once, so a further run in given-picture mode needs a new call to
        // MeasurePicture.
        m_pGivenPicture = nullptr;
        if (!given) {
            Log_Msg("No Picture");
            return 0;
        }
        // The description and the pixel buffer move over; the given picture
        // is left without them.
        m_Picture.CopyDescription(*given);
        m_Picture.m_Buffer = given->m_Buffer;
        m_Picture.m_iLength = given->m_iLength;
        m_Picture.m_iReceived = given->m_iReceived;
        // Cleared before Free, so that the buffer now held by m_Picture is not released along with
        // the given picture.
        given->m_Buffer = nullptr;
        given->Free();
    } else {
        if (!m_ptrScanner)
            return -1;
        CScanner& scanner = *m_ptrScanner;
        if (scanner.IsType3Or8Or9() && !scanner.IsType7Or8()) {
            // A first scan settles the scanner; its picture is not used.
            m_Scan.m_ptrScanner = m_ptrScanner;
            m_Scan.m_ptrPic = &m_Picture;
            m_Scan.Scan(1.0, 1.0, 4.0, 4.0, 100, 3, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
            scanner.LoadPaperAndWait();
            scanner.Q8_PaperReady(kPaperWaitSeconds, true);
            m_Picture.Free();
        }
        const int result = ScanRuler();
        // Written before the result is tested, so a failed scan also passes through here.
        ScanDebugPicture();
        if (result != 0)
            return result;
    }
    m_bResult = Calculate();
    return 0;
}

// Stitching surrounds the measurement: an active lost pixel mask is switched off and the scanner
// restitched before Run, then exactly one of three closing paths follows.
int CLensCorrection::RunWithStitch()
{
    if (!m_ptrScanner)
        return -1;
    CScanner& scanner = *m_ptrScanner;
    bool mask = false;
    if (scanner.Get_UseLostPixelMask(mask) == 0 && mask) {
        scanner.Set_UseLostPixelMask(false);
        scanner.Adjust().AdjustAndStitch(AdjustWait);
    }
    int r = Run();
    if (PageFlag(124)) {
        scanner.Adjust().AdjustAndStitch(AdjustWait);
        return r;
    }
    // The flag is off only while the scanner repositions and stitches, and is set again
    // afterwards. On this path the returned code is that of AdjustAndStitch, replacing the one
    // from Run.
    if (scanner.GetBuffer13Flag()) {
        scanner.SetBuffer13Flag(false);
        plat::SleepMs(100);
        scanner.PositionObjectFunction3(0);
        scanner.Q8_PaperReady(kPaperWaitSeconds, true);
        r = scanner.Adjust().AdjustAndStitch(AdjustWait);
        scanner.SetBuffer13Flag(true);
        plat::SleepMs(100);
        return r;
    }
    scanner.AutoStitchAndRestoreStitchValues(0);
    return r;
}

// Results travel back through the parameter block, since the thread's own return value is 0 in
// every case. Without a lens correction object m_iResult is -1; without a scanner in the block,
// the object keeps the one it already has.
uint32_t CLensCorrection::RunWithStitchThread(LensCorrectionThreadParameter* parameter)
{
    if (!parameter)
        return 0;
    int result = -1;
    if (parameter->m_pLensCorrection) {
        if (parameter->m_pScanner) {
            if (parameter->m_hScanner > 0)
                parameter->m_pScanner->AttachHandle(parameter->m_hScanner);
            parameter->m_pLensCorrection->m_ptrScanner = parameter->m_pScanner;
        }
        result = parameter->m_pLensCorrection->RunWithStitch();
    }
    parameter->m_iResult = result;
    // Cleared last, so that a thread which sees m_bBusy false can already read the finished
    // m_iResult. The block is not touched after this.
    parameter->m_bBusy.store(false);
    return 0;
}

// Run takes the pixel buffer out of the picture, so the caller keeps the object but not its
// pixels. A null picture ends with 0 and m_bResult false.
int CLensCorrection::MeasurePicture(CPicture* picture)
{
    m_bPictureGiven = true;
    m_pGivenPicture = picture;
    return Run();
}

QlnResult CLensCorrection::LoadDebugPicture()
{
    // Folder and file name are joined without a separator, so m_szFolder has to end with one.
    const std::string path = std::string(m_szFolder) + "~LastPic_here2.tif";
    return m_Picture.ReadTiff(path.c_str());
}
