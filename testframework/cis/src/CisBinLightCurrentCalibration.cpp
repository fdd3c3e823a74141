// The CIS bin light current calibration: a binary search per camera and
// channel for the current that gives the target average.
#include "cis/CisBinLightCurrentCalibration.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "calport/CInquiryPages.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

using namespace cislight;

namespace {

constexpr int kWarmUpReads = 20;
// The middle of the byte range: with steps from 64 down to 1 the search reaches 1 to 255.
constexpr int kStartCurrent = 128;
constexpr int kStartStep = 64;
// The final check: an average within this share of the target passes.
constexpr double kAverageTolerance = 0.05;
constexpr char kChannelLetters[4] = {'R', 'G', 'B', 'M'};

}  // namespace

// The value -1 marks currents and averages that have not been set. m_pActiveContScan points at the
// member m_ContScan, which must not be deleted, so the destructor asks m_bOwnsActiveContScan
// first.
CCisBinLightCurrentCalibration::CCisBinLightCurrentCalibration(CScanner* scanner)
    : m_pScanner(scanner),
      m_ContScan(scanner),
      m_pActiveContScan(&m_ContScan),
      m_iCameraCount(scanner ? scanner->GetCameraCount() : 0)
{
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = 0; k < kChannels; ++k) {
            m_iLightCurrent[c][k] = -1;
            m_iBestCurrent[c][k] = -1;
            m_dAverage[c][k] = -1.0;
        }
}

CCisBinLightCurrentCalibration::~CCisBinLightCurrentCalibration()
{
    if (m_bOwnsActiveContScan)
        delete m_pActiveContScan;
}

int CCisBinLightCurrentCalibration::Cameras() const { return std::clamp(m_iCameraCount, 0, kMaxCameras); }

double CCisBinLightCurrentCalibration::SheetPosition() const
{
    if (m_SheetInfo.WhitePatch.m_bPresent)
        return m_SheetInfo.WhitePatch.m_dTop + m_SheetInfo.WhitePatch.m_dHeight / 2.0;
    return 10.0;
}

// The cameras share one line, so ClipRange also gets the pixel count of the cameras before this
// one; camera 0 has offset 0. The scan's own scanner is preferred over m_pScanner.
PixelRange CCisBinLightCurrentCalibration::CameraRange(const CContScan& scan, int camera, int length) const
{
    CScanner* s = scan.m_ptrScanner ? scan.m_ptrScanner : m_pScanner;
    const long long offset = camera > 0 ? scan.m_Pic.SumCameraPixels(camera - 1) : 0;
    return ClipRange(offset, s->GetCameraStartPixel(camera), s->GetCameraStopPixel(camera), length);
}

// RunLoop returns the number of steps. The lambda can drop Step's return value because the same
// value is in m_iResult. A complete search takes ten steps; reaching kLoopLimit replaces whatever
// result the last step left.
int CCisBinLightCurrentCalibration::Run()
{
    m_pScanner->WriteTextToLog("CisBinLightCurrentCalibration");
    const int steps = RunLoop([this] { Step(); }, m_bFinished, m_bCancelled, m_iResult);
    if (steps >= kLoopLimit) {
        Log_Msg("ERROR_LIGHT_LEVEL_CALIBRATION_MAX_LOOP_EXCEEDED");
        m_iResult = ResultOf(1042);
    }
    m_pScanner->StopScan();
    if (m_bUseContinuousScan) {
        const int stop = m_pScanner->PaperWaitStop(m_pScanner->RefeedPaper(true));
        // A cancel or a lost scanner at the refeed is the result, whatever came before.
        if (stop != 0)
            m_iResult = stop;
    }
    return m_iResult;
}

// Starts a search. Since m_bFinished turns false here, later steps go on with it instead of
// starting over. The state is reset even if the send failed, and that failure is what is returned.
int CCisBinLightCurrentCalibration::InitializeStep()
{
    m_iLoopCount = 0;
    CCamera::ResetGlobalCameraFailed();
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = 0; k < 3; ++k) {
            m_iLightCurrent[c][k] = kStartCurrent;
            m_iBestCurrent[c][k] = kStartCurrent;
        }
    const int result = SendGain0Offset120(m_pActiveContScan);
    m_iStep = kStartStep;
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = FirstChannel(); k <= LastChannel(); ++k)
            m_dAverage[c][k] = 0.0;
    m_bFinished = false;
    m_bCancelled = false;
    m_bPositionPaper = true;
    return m_iResult = result;
}

int CCisBinLightCurrentCalibration::Initialize() { return InitializeStep(); }

// Holds gain at 0 and offset at 120 on the cameras, so that the light current is what changes from
// scan to scan. A negative camera count is taken as 0.
int CCisBinLightCurrentCalibration::SendGain0Offset120(CContScan* scan)
{
    CScanner* s = scan && scan->m_ptrScanner ? scan->m_ptrScanner : m_pScanner;
    CGainOffset values(std::max(0, s->GetCameraCount()));
    values.Set_Gain(0, 0);
    values.Set_Offset(120, 120);
    return m_iResult = s->SendGainOffset(&values, -1);
}

// m_iResult has to start at 0, because the read loops of DoScan run just as long as it is 0. A set
// m_bFinished means that no search is under way, so the step begins one.
int CCisBinLightCurrentCalibration::Step()
{
    m_iResult = 0;
    m_pActiveContScan = &m_ContScan;
    if (m_bFinished) {
        const int result = InitializeStep();
        if (result != 0) {
            Log_Msg_Hex("Initialize: failed", result);
            return m_iResult = result;
        }
    }
    int result = SendValuesToScanner(m_pActiveContScan);
    if (result != 0) {
        Log_Msg_Hex("SendValuesToScanner: failed", result);
        return m_iResult = result;
    }
    result = m_bUseContinuousScan ? DoScan() : DoScan_E0();
    if (result != 0) {
        Log_Msg_Hex("DoScan_E0: failed", result);
        return m_iResult = result;
    }
    result = MeasureAverages(m_pActiveContScan);
    if (result != 0) {
        Log_Msg_Hex("MeasureAverages: failed", result);
        return m_iResult = result;
    }
    PollCancel();
    return m_iResult;
}

// Reads continuously until one usable block has arrived. Problems are gathered in m_iResult, which
// is checked again after StopScan, so a cancel noticed in the same read as the clean block still
// counts.
int CCisBinLightCurrentCalibration::DoScan()
{
    CScanner& s = *m_pScanner;
    m_ContScan.m_ptrScanner = m_pScanner;
    s.Adjust().Disable(AdjustNoWait);
    const bool switching = s.InquiryPages().GetFlag(PageC1, 124, 0, false);
    auto enable = [&](bool on, int line) {
        AddList list;
        s.InitCalculations(&list);
        list.entry[2] = on;
        s.EnableCalculations(&list, std::string("CCisBinLightCurrentCalibration::DoScan") + " (" + __FILE__ +
                                        " line " + std::to_string(line) + ")");
    };
    if (switching)
        enable(false, __LINE__);
    if (m_bPositionPaper) {
        m_bPositionPaper = false;
        s.PositionPaper(static_cast<int>(SheetPosition() * 1200));
        if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kStandardWaitSeconds, false)); stop != 0)
            return m_iResult = stop;
    }
    const int kind = static_cast<int>(m_bColor ? ScanModeType::RGB : ScanModeType::Gray);
    if (m_ContScan.SetScanWindow(kind) != 0)
        m_iResult = ResultOf(980);

    auto pollCancel = [&] {
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            Log_Msg("CCancel::IsCancelRequested() PCABC 3");
            m_iResult = ResultOf(120);
        }
    };
    // A failed read ends the reading; a result at the end of the warm-up
    // (window, read or cancel) is returned at once.
    for (int i = 0; i < kWarmUpReads && m_iResult == 0; ++i) {
        const int result = m_ContScan.ReadNext();
        if (result != 0) {
            m_iResult = result;
            break;
        }
        pollCancel();
    }
    if (m_iResult != 0)
        return m_iResult;
    // One buffer without CIS noise; a scanner that never delivers one ends
    // the scan as one without data.
    for (int reads = 0; m_iResult == 0; ++reads) {
        if (reads >= CContScanPicture::kMaxReadsWithoutLines) {
            Log_Msg("CCisBinLightCurrentCalibration::DoScan no block without CIS noise");
            m_iResult = ResultOf(993);
            break;
        }
        const int result = m_ContScan.ReadNext();
        if (result != 0) {
            m_iResult = result;
            break;
        }
        const bool clean = m_ContScan.m_Pic.m_iReceived > 0 && m_ContScan.BufferWithoutCISNoise();
        pollCancel();
        if (clean)
            break;
    }
    s.StopScan();
    if (m_iResult != 0)
        return m_iResult;
    if (switching)
        enable(true, __LINE__);
    s.Adjust().AdjustAndStitch(AdjustWait);
    return m_iResult;
}

// Makes one complete scan into the picture of m_ContScan. The steps after the scan run for a
// failed one too, and the failure is returned at the end.
int CCisBinLightCurrentCalibration::DoScan_E0()
{
    CScanner& s = *m_pScanner;
    CScan scan;
    scan.m_ptrScanner = m_pScanner;
    scan.m_ptrPic = &m_ContScan.m_Pic;
    const double y = SheetPosition();
    const double width = s.InquiryPages().GetInt32(PageC1, 28, 0);
    const int resolution = s.GetResolution();
    s.Adjust().Disable(AdjustNoWait);
    const bool switching = s.InquiryPages().GetFlag(PageC1, 124, 0, false);
    auto enable = [&](bool on, int line) {
        AddList list;
        s.InitCalculations(&list);
        list.entry[2] = on;
        s.EnableCalculations(&list, std::string("CCisBinLightCurrentCalibration::DoScan_E0") + " (" + __FILE__ +
                                        " line " + std::to_string(line) + ")");
    };
    if (switching)
        enable(false, __LINE__);
    // The first scan of a search leaves the scanner's paper handling as it is; later scans switch
    // it off, so that they measure the same place.
    if (m_bPositionPaper)
        m_bPositionPaper = false;
    else
        s.m_bPaperHandlingOff = true;
    m_iResult = scan.Scan(0, y, width / 1200.0, 0.2, resolution, m_bColor ? 3 : 2, false, 255, 0, 255, 224, 1.0, 0,
                          0, -1);
    if (switching)
        enable(true, __LINE__);
    s.Adjust().AdjustAndStitch(AdjustWait);
    m_ContScan.m_ptrScanner = m_pScanner;
    m_ContScan.PrepareBuffers();
    return m_iResult;
}

// Measures, then corrects the currents for the next scan. Measurements 1 to 7 move them by 64, 32,
// 16, 8, 4, 2 and 1; number 8 sees the outcome and LastCorrection changes it by 1; number 9 lets
// DetermineBestValues choose; number 10 sends the final values and checks the cameras. The log and
// the best values must be taken before the currents change, or they would not match the averages.
int CCisBinLightCurrentCalibration::MeasureAverages(CContScan* scan)
{
    const int length = std::max(0, scan->m_iLineLength);
    for (int c = 0; c < Cameras(); ++c) {
        const PixelRange range = CameraRange(*scan, c, length);
        for (int k = FirstChannel(); k <= LastChannel(); ++k) {
            // Channel 3 measures the grey buffer, which the scan keeps in
            // the green one.
            const uint8_t* line = scan->GetColorBuffer(k == 3 ? 1 : k);
            double sum = 0.0;
            int highest = 0;
            int lowest = 255;
            // Without a buffer or pixels the maximum stays 0 and the minimum 255.
            if (line)
                for (int p = range.first; p < range.last; ++p) {
                    sum += line[p];
                    highest = std::max<int>(highest, line[p]);
                    lowest = std::min<int>(lowest, line[p]);
                }
            m_dAverage[c][k] = sum / range.Divisor();
            m_dMax[c][k] = highest;
            m_dMin[c][k] = lowest;
        }
    }
    if (m_iResult != 0)
        return m_iResult;

    Log_Msg_Int("LightCurrentCalibration Loop", m_iLoopCount);
    std::string header = "    ";
    char text[64];
    for (int c = 0; c < Cameras(); ++c)
        header += Format(text, "   %c", 'A' + c);
    header += " - ";
    for (int c = 0; c < Cameras(); ++c)
        header += Format(text, "   %c", 'A' + c);
    Log_Msg(header);
    for (int k = FirstChannel(); k <= LastChannel(); ++k) {
        std::string row(1, kChannelLetters[k]);
        row += "   ";
        for (int c = 0; c < Cameras(); ++c)
            row += Format(text, " %3d", m_iLightCurrent[c][k]);
        row += " - ";
        for (int c = 0; c < Cameras(); ++c)
            row += Format(text, " %3.0f", m_dAverage[c][k]);
        Log_Msg(row);
    }

    // Overwritten on the first seven measurements, so what stays is the seventh: the current
    // before the last step of 1, with its average and maximum.
    if (m_iLoopCount < 7)
        for (int c = 0; c < kMaxCameras; ++c)
            for (int k = FirstChannel(); k <= LastChannel(); ++k) {
                m_iBestCurrent[c][k] = m_iLightCurrent[c][k];
                m_dBestAverage[c][k] = m_dAverage[c][k];
                m_dBestMax[c][k] = m_dMax[c][k];
            }

    for (int c = 0; c < Cameras(); ++c)
        for (int k = FirstChannel(); k <= LastChannel(); ++k) {
            int32_t& current = m_iLightCurrent[c][k];
            // The brightest pixel decides first, and the average counts just when that pixel lies
            // within the limits. With a maximum above m_dMaxLimit the current drops even if the
            // average is still under the target.
            if (m_dMax[c][k] > m_dMaxLimit)
                current -= m_iStep;
            else if (m_dMax[c][k] < m_dMinLimit)
                current += m_iStep;
            else if (m_dAverage[c][k] <= m_dTargetAverage)
                current += m_iStep;
            else
                current -= m_iStep;
            // Keeps the current in the byte range in which it is sent. From the eighth measurement
            // on the step is 0 and nothing moves here.
            current = ClampByte(current);
        }

    ++m_iLoopCount;
    Log_Msg_Int("m_iLoopCount", m_iLoopCount);
    m_iStep /= 2;

    // At count 7 the step has just become 0, but the last change has not been measured yet, so one
    // more scan comes before LastCorrection.
    if (m_iStep == 0 && m_iLoopCount != 7) {
        if (m_iLoopCount == 8) {
            LastCorrection();
        } else if (m_iLoopCount == 9) {
            DetermineBestValues();
        } else {
            // Has to be set before the send, since SendValuesToScanner uses this flag to choose
            // the final selector and to store the currents in the record.
            m_bFinished = true;
            m_iResult = SendValuesToScanner(&m_ContScan);
            if (m_iResult == 0)
                for (int c = 0; c < Cameras(); ++c) {
                    // Judges the tenth measurement. With a target of 200 an average from 190 to
                    // 210 passes, and the extremes must lie within the limits too. A failure marks
                    // the camera in the global flags and leaves m_iResult at 0.
                    bool failed = false;
                    for (int k = FirstChannel(); k <= LastChannel(); ++k)
                        failed = failed || m_dMax[c][k] > m_dMaxLimit || m_dMin[c][k] < m_dMinLimit ||
                                 std::fabs(m_dAverage[c][k] - m_dTargetAverage) >
                                     kAverageTolerance * m_dTargetAverage;
                    if (failed)
                        CCamera::SetGlobalCameraFailed(c);
                }
        }
    }
    return m_iResult;
}

// Tries the neighbouring value towards the target: an average at or above it lowers the current by
// 1, a lower one raises it by 1.
void CCisBinLightCurrentCalibration::LastCorrection()
{
    Log_Msg("LastCorrection()");
    for (int c = 0; c < Cameras(); ++c)
        for (int k = 0; k < 3; ++k) {
            int32_t& current = m_iLightCurrent[c][k];
            current = ClampByte(m_dAverage[c][k] >= m_dTargetAverage ? current - 1 : current + 1);
        }
}

// Prefers an average at or above the target. Say the target is 200 and the seventh measurement
// gave 203 at current 151: the step of 1 leads to 150 with 201, LastCorrection to 149 with 198.
// That is below the target, so the current returns to 151, provided its maximum was under
// m_dMaxLimit.
void CCisBinLightCurrentCalibration::DetermineBestValues()
{
    Log_Msg("DetermineBestValues()");
    for (int c = 0; c < Cameras(); ++c)
        for (int k = 0; k < 3; ++k)
            if (m_dAverage[c][k] < m_dTargetAverage && m_dBestAverage[c][k] >= m_dTargetAverage &&
                m_dBestMax[c][k] < m_dMaxLimit)
                m_iLightCurrent[c][k] = m_iBestCurrent[c][k];
}

// The format has eight camera columns, so kMaxCameras must be at least 8; cameras that are not
// present are printed too.
void CCisBinLightCurrentCalibration::LogCurrentRows(const int32_t (&v)[kMaxCameras][3])
{
    char text[200];
    Log_Msg("Cam\tA\tB\tC\tD\tE\tF\tG\tH");
    const char letters[3] = {'R', 'G', 'B'};
    for (int k = 0; k < 3; ++k)
        Log_Msg(Format(text, "%c\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d", letters[k], v[0][k], v[1][k], v[2][k],
                       v[3][k], v[4][k], v[5][k], v[6][k], v[7][k]));
}

// During the search it sends the block and returns. At the end the currents are also stored: the
// record is read from the scanner, changed and written back, so that its other contents are kept.
// The panchromatic currents follow last.
int CCisBinLightCurrentCalibration::SendValuesToScanner(CContScan* scan)
{
    int32_t currents[kMaxCameras][3];
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = 0; k < 3; ++k)
            currents[c][k] = m_iLightCurrent[c][k];
    uint8_t block[kBlockBytes];
    BuildBlock(currents, Cameras(), block);
    if (!m_pScanner)
        return m_iResult;
    m_iResult = m_pScanner->Send_PanChromatic_ValuesToScanner(block, m_bFinished ? kSelectorFinal : kSelectorLoop);
    if (!m_bFinished)
        return m_iResult;
    uint8_t record[kRecordBytes] = {};
    int result = m_pScanner->GetLightCurrents(record);
    if (result != 0) {
        Log_Msg_Hex("GetLightCurrents: failed", result);
        return m_iResult = result;
    }
    PutIntoRecord(currents, Cameras(), record);
    result = m_pScanner->SetLightCurrents(record, kSelectorLoop);
    if (result != 0) {
        Log_Msg_Hex("SetLightCurrents: failed", result);
        return m_iResult = result;
    }
    Log_Msg("Send to scanner: Light Levels");
    Log_Msg_Int("DPI", scan ? scan->m_Pic.m_iResolution : 0);
    LogCurrentRows(currents);
    result = Send_PanChromatic_ValuesToScanner(scan);
    if (result != 0)
        Log_Msg_Hex("Send_PanChromatic_ValuesToScanner: failed", result);
    return m_iResult = result;
}

// Derives the panchromatic currents as weighted shares that add up to 1: 150, 160 and 100 become
// 45, 96 and 10.
int CCisBinLightCurrentCalibration::Send_PanChromatic_ValuesToScanner(CContScan* scan)
{
    CScanner* s = scan && scan->m_ptrScanner ? scan->m_ptrScanner : m_pScanner;
    uint8_t record[kRecordBytes] = {};
    int result = s->GetLightCurrents(record);
    if (result != 0) {
        Log_Msg_Hex("GetLightCurrents: failed", result);
        return m_iResult = result;
    }
    int32_t pan[kMaxCameras][3] = {};
    uint8_t block[kBlockBytes] = {};
    const double weights[3] = {0.3, 0.6, 0.1};
    for (int c = 0; c < Cameras(); ++c)
        for (int k = 0; k < 3; ++k) {
            pan[c][k] = ClampByte(RoundToInt(m_iLightCurrent[c][k] * weights[k]));
            // Six bytes per camera, two per channel, with the value in the second and the first
            // left 0: green of camera 1 goes to byte 6 + 2 + 1 = 9.
            block[6 * c + 2 * k + 1] = static_cast<uint8_t>(pan[c][k]);
        }
    result = s->SetPanchromaticLightCurrents(block, kSelectorLoop);
    if (result != 0) {
        Log_Msg_Hex("SetPanchromaticLightCurrents: failed", result);
        return m_iResult = result;
    }
    Log_Msg("Send to scanner: Light Pan Chromatic Levels");
    Log_Msg_Int("DPI", scan ? scan->m_Pic.m_iResolution : 0);
    LogCurrentRows(pan);
    return m_iResult = result;
}

// Runs at the end of a Step and can replace a result of 0 with the cancel, which is why Step
// returns m_iResult after it.
void CCisBinLightCurrentCalibration::PollCancel()
{
    if (CCancel::IsCancelRequested()) {
        m_bCancelled = true;
        CCancel::SetCancelled();
        m_iResult = ResultOf(120);
        Log_Msg("CANCEL:: CCancel::IsCancelRequested() detected in CCisBinLightCurrentCalibration.");
    }
}
