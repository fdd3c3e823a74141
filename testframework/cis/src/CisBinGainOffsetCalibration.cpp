/*
 * Finds gain and offset values for the CIS cameras by a binary search over repeated scans. Run
 * makes its passes by calling Step until the phase is idle again; a Step sends the current table,
 * scans, and lets MeasureAverages measure the picture and correct the table for the next scan. The
 * offset search comes first, then the gain search, then one checking scan, with m_iPhase carrying
 * the state from step to step. Both scan methods leave their picture in m_ContScan, where the
 * averages are taken.
 */
#include "cis/CisBinGainOffsetCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CAdjust.h"
#include "calport/CGainOffset.h"
#include "cis/CisGainOffsetCalibration.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace {

constexpr int kPaperReadySeconds = 90;
constexpr const char* kChannelNames[4] = {"R", "G", "B", "K"};
constexpr const char* kChannelWords[4] = {"Red", "Green", "Blue", "Gray"};

int Round(double x) { return static_cast<int>(std::lround(std::clamp(x, -1e9, 1e9))); }

std::string Format(const char* format, auto... values)
{
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Returns a reference into the table, so callers change it in place. The channel selects the
// block. Nothing is bounds-checked here; callers keep the camera below Cameras() and the channel
// between FirstChannel() and LastChannel().
int16_t& Value(CGainOffset* table, int camera, int block, int value)
{
    return table->Data()[camera].values[block * cis::kBlockValues + value];
}

}  // namespace

CCisBinGainOffsetCalibration::CCisBinGainOffsetCalibration(CScanner* scanner)
    : m_ContScan(scanner), m_pScanner(scanner), m_CameraStats(cis::kMaxCameras)
{
    m_ContScan.m_ptrScanner = scanner;
    m_iCameraCount = scanner ? scanner->GetCameraCount() : 0;
    const int tables = std::clamp(m_iCameraCount, 0, cis::kMaxCameras);
    m_pGainOffset = new CGainOffset(tables);
    m_pPreviousGainOffset = new CGainOffset(tables);
}

CCisBinGainOffsetCalibration::~CCisBinGainOffsetCalibration()
{
    delete m_pGainOffset;
    delete m_pOriginalGainOffset;
    delete m_pPreviousGainOffset;
}

// The loop bound for everything indexed by camera: it respects the scanner's count, the size of
// the gain and offset table and the fixed size of m_CameraStats, and a negative count becomes 0.
int CCisBinGainOffsetCalibration::Cameras() const
{
    return std::clamp(std::min(m_iCameraCount, m_pGainOffset ? m_pGainOffset->Count() : 0), 0, cis::kMaxCameras);
}

// Aims at the middle of the white patch, or at 10.0 without one. A patch with top 2.0 and height
// 1.0 gives 2.5, which becomes 3000 for PositionPaper.
double CCisBinGainOffsetCalibration::ScanPositionY() const
{
    const CSheetArea& white = m_SheetInfo.WhitePatch;
    return white.m_bPresent ? white.m_dTop + white.m_dHeight / 2.0 : 10.0;
}

bool CCisBinGainOffsetCalibration::HasCalculationList()
{
    return m_pScanner->InquiryPages().GetFlag(PageC1, 124, 0, false);
}

// Lets InitCalculations set up the list and then overrides the eLGO entry, so the override has to
// come second. The scan methods pass false before the scan and true after it.
void CCisBinGainOffsetCalibration::EnableDefaultList(bool lgo, const char* operation, int line)
{
    AddList list;
    m_pScanner->InitCalculations(&list);
    list.entry[AddList::eLGO] = lgo;
    m_pScanner->EnableCalculations(&list, cis::CallerText(operation, __FILE__, line));
}

// The step limit counts across passes, and its error takes precedence over firstError. A stop at
// the refeed takes precedence over both.
int CCisBinGainOffsetCalibration::Run()
{
    m_pScanner->WriteTextToLog("CisBinGainOffsetCalibration");
    // Clearing the pointer makes Initialize read the scanner's values anew and start the search
    // from 128.
    delete m_pOriginalGainOffset;
    m_pOriginalGainOffset = nullptr;

    const int firstPass = m_pScanner->InquiryPages().GetUInt8(PageC1, 8, 0) == 2 ? 1 : 0;
    const int lastPass = m_pScanner->IsColorScanner() ? 1 : 0;
    int result = 0;
    int firstError = 0;
    int steps = 0;
    for (int pass = firstPass; pass <= lastPass; ++pass) {
        // A cancel ends the run: the next pass would clear it and scan again.
        if (m_bCancelled || steps >= m_iMaxSteps)
            break;
        m_bColorPass = pass == lastPass;
        // Idle makes the first Step of the pass call Initialize. MeasureAverages sets it again
        // after the checking scan, so idle means both not started and done.
        m_iPhase = kIdle;
        for (;;) {
            result = Step();
            ++steps;
            if (m_iPhase == kIdle || result != 0 || steps >= m_iMaxSteps || m_bCancelled)
                break;
        }
        // A later pass that succeeds does not hide an earlier pass's error.
        if (result != 0 && firstError == 0)
            firstError = result;
        // A cancel or a scanner that is gone ends the run before another pass.
        if (result != 0 && m_pScanner->PaperWaitStop(result) != 0)
            break;
    }
    if (steps >= m_iMaxSteps && m_iPhase != kIdle) {
        Log_Msg("ERROR_GAIN_OFFSET_CALIBRATION_MAX_LOOP_EXCEEDED");
        result = static_cast<int>(ToQlnResult(1150));
    } else if (firstError != 0) {
        result = firstError;
    }
    // Needed after failures too, since DoScan can return on a failed read or a cancel without
    // stopping the scan itself.
    m_pScanner->StopScan();
    if (m_bUseContinuousScan) {
        const int stop = m_pScanner->PaperWaitStop(m_pScanner->RefeedPaper(true));
        // A cancel or a lost scanner at the refeed is the result, whatever came before.
        if (stop != 0)
            result = stop;
    }
    return result;
}

// The first Step of a pass initialises and goes on to measure in the same call. The table has to
// reach the scanner before the scan, because MeasureAverages judges the picture as the effect of
// the values in m_pGainOffset.
int CCisBinGainOffsetCalibration::Step()
{
    int result = 0;
    if (m_iPhase == kIdle) {
        result = Initialize();
        if (result != 0) {
            Log_Msg_Hex("Initialize: failed", result);
            return result;
        }
    }
    result = m_pScanner->SendGainOffset(m_pGainOffset, -1);
    if (result != 0) {
        Log_Msg_Hex("SendValuesToScanner: failed", result);
        return result;
    }
    result = m_bUseContinuousScan ? DoScan() : DoScan_E0();
    if (result != 0) {
        Log_Msg_Hex(m_bUseContinuousScan ? "DoScan: failed" : "DoScan_E0: failed", result);
        RestoreOriginalIfCancelled();
        return result;
    }
    result = MeasureAverages();
    if (result != 0) {
        Log_Msg_Hex("MeasureAverages: failed", result);
        return result;
    }
    return CheckCancel();
}

// Prepares a pass. The original values are read once per Run, so a second pass keeps the table
// left by the first, and a cancel there still restores the state from before the run.
int CCisBinGainOffsetCalibration::Initialize()
{
    m_iLoop = 0;
    CCamera::ResetGlobalCameraFailed();
    if (!m_pOriginalGainOffset) {
        m_pOriginalGainOffset = new CGainOffset(m_pGainOffset->Count());
        const int result = m_pScanner->ReadGainOffset(m_pOriginalGainOffset);
        if (result != 0) {
            // Nothing read is nothing to give back.
            delete m_pOriginalGainOffset;
            m_pOriginalGainOffset = nullptr;
            return result;
        }
        m_pGainOffset->Set_Gain(128, 128);
        m_pGainOffset->Set_Offset(128, 128);
    }
    // From 128 the steps 64, 32, 16, 8, 4, 2 and 1 add up to 127, so seven corrections stay within
    // 1 to 255.
    m_iStepGain = m_iStepOffset = 64;
    std::fill(m_CameraStats.begin(), m_CameraStats.end(), CameraStats{});
    m_bCancelled = false;
    m_iPhase = kOffsetPhase;
    m_bPositionPaper = true;
    return 0;
}

// The continuous variant: it drops the first kDiscardedReads reads, then reads until a block
// without CIS noise arrives. A cancel is polled after each successful read, so it need not wait
// for the end of the scan.
int CCisBinGainOffsetCalibration::DoScan()
{
    CScanner& s = *m_pScanner;
    m_ContScan.m_ptrScanner = m_pScanner;
    s.Adjust().Disable(AdjustOption(0));
    const bool list = HasCalculationList();
    if (list)
        EnableDefaultList(false, "CCisBinGainOffsetCalibration::DoScan", __LINE__);
    if (m_bPositionPaper) {
        m_bPositionPaper = false;
        s.PositionPaper(static_cast<int>(ScanPositionY() * 1200));
        if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0) {
            // Result 120 stands for a cancel. Other stops leave the flag false, so Step does not
            // send the original values back.
            m_bCancelled = stop == static_cast<int>(ToQlnResult(120));
            return stop;
        }
    }
    // The offset is searched with both light rows off, so that the dark level is measured; gain
    // and check scans run with them on.
    const bool lampsOff = m_iPhase == kOffsetPhase;
    m_ContScan.m_bLightOffRow1 = lampsOff;
    m_ContScan.m_bLightOffRow2 = lampsOff;
    m_ContScan.m_bFourfoldGain = false;
    if (m_ContScan.SetScanWindow(m_bColorPass ? 3 : 2) != 0)
        return static_cast<int>(ToQlnResult(980));

    auto cancelled = [&] {
        if (!CCancel::IsCancelRequested())
            return false;
        CCancel::SetCancelled();
        m_bCancelled = true;
        Log_Msg("CCancel::IsCancelRequested() PCABC 3");
        return true;
    };
    for (int i = 0; i < kDiscardedReads; ++i) {
        const int result = m_ContScan.ReadNext();
        if (result != 0)
            return result;
        if (cancelled())
            return static_cast<int>(ToQlnResult(120));
    }
    int result = 0;
    // A scanner that never sends a clean block cannot hold the step.
    for (int reads = 0;; ++reads) {
        if (reads == CContScanPicture::kMaxReadsWithoutLines) {
            Log_Msg_Int("CCisBinGainOffsetCalibration::DoScan: no block without CIS noise after reads", reads);
            result = static_cast<int>(ToQlnResult(993));
            // Leaves the loop rather than the method, so that StopScan below still runs.
            break;
        }
        result = m_ContScan.ReadNext();
        if (result != 0)
            break;
        if (cancelled())
            return static_cast<int>(ToQlnResult(120));
        if (m_ContScan.m_Pic.m_iReceived > 0 && m_ContScan.BufferWithoutCISNoise())
            break;
    }
    s.StopScan();
    if (result != 0)
        return result;
    if (list)
        EnableDefaultList(true, "CCisBinGainOffsetCalibration::DoScan", __LINE__);
    s.Adjust().AdjustAndStitch(AdjustOption(1));
    m_ContScan.PrepareBuffers();
    return 0;
}

// Makes one complete scan per step, writing into the picture of m_ContScan so that MeasureAverages
// can treat both variants alike. A failed scan still switches the calculation list back on before
// its result is returned.
int CCisBinGainOffsetCalibration::DoScan_E0()
{
    CScanner& s = *m_pScanner;
    CScan scan;
    scan.m_ptrScanner = m_pScanner;
    scan.m_ptrPic = &m_ContScan.m_Pic;
    const int width = s.InquiryPages().GetInt32(PageC1, 28, 0);
    const int resolution = s.GetResolution();
    s.Adjust().Disable(AdjustOption(0));
    const bool list = HasCalculationList();
    if (list)
        EnableDefaultList(false, "CCisBinGainOffsetCalibration::DoScan_E0", __LINE__);
    if (m_bPositionPaper) {
        m_bPositionPaper = false;
        s.PositionPaper(static_cast<int>(ScanPositionY() * 1200));
        if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0) {
            m_bCancelled = stop == static_cast<int>(ToQlnResult(120));
            return stop;
        }
    }
    s.m_bPaperHandlingOff = true;
    const int result = scan.Scan(0, ScanPositionY(), width / 1200.0, 0.2, resolution, m_bColorPass ? 3 : 2, false,
                                 255, 0, 255, 224, 1.0, 0, 0, -1);
    if (list)
        EnableDefaultList(true, "CCisBinGainOffsetCalibration::DoScan_E0", __LINE__);
    s.Adjust().AdjustAndStitch(AdjustOption(1));
    m_ContScan.m_ptrScanner = m_pScanner;
    m_ContScan.PrepareBuffers();
    return result;
}

// Turns pixel ranges counted per camera into positions in the joined line by adding the pixels of
// the cameras before: if camera 0 has 5000 pixels, a first pixel of 20 in camera 1 becomes 5020.
// The sums come from the picture, so this runs after the first scan.
int CCisBinGainOffsetCalibration::ReadStartStop()
{
    m_CisStart.assign(cis::kMaxCameras, 0);
    m_CisStop.assign(cis::kMaxCameras, 0);
    int firsts[cis::kMaxCameras] = {};
    int lasts[cis::kMaxCameras] = {};
    const int result = m_pScanner->ReadCameraPixelRanges(firsts, lasts, Cameras());
    if (result != 0) {
        // Empty vectors mean not read yet, so the next MeasureAverages tries again instead of
        // working with zeros.
        m_CisStart.clear();
        m_CisStop.clear();
        return result;
    }
    for (int k = 0; k < cis::kMaxCameras; ++k) {
        const int base = std::max(m_ContScan.m_Pic.SumCameraPixels(k - 1), 0);
        m_CisStart[static_cast<size_t>(k)] = firsts[k] + base;
        m_CisStop[static_cast<size_t>(k)] = lasts[k] + base;
    }
    return 0;
}

// Measures, logs, then moves the search one step. The logs come before the correction, so a row
// pairs the averages with the values that produced them. A complete pass takes seven offset scans,
// seven gain scans and one check, 15 in all.
int CCisBinGainOffsetCalibration::MeasureAverages()
{
    if (m_CisStart.empty()) {
        const int result = ReadStartStop();
        if (result != 0)
            return result;
        LogStartStop();
    }
    const CPicture& pic = m_ContScan.m_Pic;
    const int lineLength = std::max(std::min(m_ContScan.m_iLineLength, pic.m_iWidth), 0);
    const bool cisRange = m_iPhase == kOffsetPhase && !m_pScanner->IsType7Or8();
    for (int k = 0; k < Cameras(); ++k) {
        int from = m_CisStart[static_cast<size_t>(k)];
        int to = m_CisStop[static_cast<size_t>(k)];
        if (cisRange) {
            const int base = pic.SumCameraPixels(k - 1);
            from = base + m_pScanner->GetCisStart(k);
            to = base + m_pScanner->GetCisStop(k);
        }
        // Keeps the range inside the line and not inverted: with a line of 1000, a range of 1200
        // to 1500 becomes 1000 to 1000 and counts no pixels.
        from = std::clamp(from, 0, lineLength);
        to = std::clamp(to, from, lineLength);
        CameraStats& stats = m_CameraStats[static_cast<size_t>(k)];
        for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
            uint32_t* histogram = stats.histogram[ch];
            std::fill(histogram, histogram + 256, 0u);
            const uint8_t* line = m_ContScan.GetColorBuffer(ch == 3 ? 3 : ch);
            if (!line)
                to = from;
            double sum = 0.0;
            int minimum = 255;
            int maximum = 0;
            for (int p = from; p < to; ++p) {
                const uint8_t v = line[p];
                ++histogram[v];
                sum += v;
                minimum = std::min<int>(minimum, v);
                maximum = std::max<int>(maximum, v);
            }
            // Without pixels the starting values 255 and 0 would be left crossed, so both become
            // 0; the mean is then 0 / 1 = 0.
            const int n = to - from;
            if (n <= 0)
                minimum = maximum = 0;
            stats.minimum[ch] = minimum;
            stats.maximum[ch] = maximum;
            stats.mean[ch] = sum / (n < 2 ? 1 : n);
        }
    }

    char line[96];
    std::snprintf(line, sizeof line, "--- Loop %i (StepOffset=%i, StepGain=%i) ---", m_iLoop, m_iStepOffset,
                  m_iStepGain);
    TheLog().WriteLine(0, LogWithTimeStamp, line);
    LogCurrentAverage();
    LogMinMax();
    LogHistograms();

    if (m_iPhase == kOffsetPhase || m_iPhase == kGainPhase) {
        for (int k = 0; k < Cameras(); ++k)
            for (int ch = FirstChannel(); ch <= LastChannel(); ++ch)
                for (int v : {cis::kOddGain, cis::kOddOffset, cis::kEvenGain, cis::kEvenOffset})
                    Value(m_pPreviousGainOffset, k, ch, v) = Value(m_pGainOffset, k, ch, v);
        for (int k = 0; k < Cameras(); ++k) {
            const CameraStats& stats = m_CameraStats[static_cast<size_t>(k)];
            for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
                if (m_iPhase == kOffsetPhase) {
                    // One pixel below kOffsetMin is enough to raise the offset, even if the mean
                    // has reached its target. Three scans judged up, down, up take an offset from
                    // 128 to 192, 160 and 176. Odd and even values move by the same delta.
                    const bool up = stats.minimum[ch] < kOffsetMin || stats.mean[ch] < kOffsetTarget;
                    const int delta = up ? m_iStepOffset : -m_iStepOffset;
                    for (int v : {cis::kOddOffset, cis::kEvenOffset})
                        Value(m_pGainOffset, k, ch, v) = static_cast<int16_t>(Value(m_pGainOffset, k, ch, v) + delta);
                } else {
                    // The mirror case: a single pixel above kGainMax lowers the gain, however far
                    // the mean is below its target.
                    const bool down = stats.maximum[ch] > kGainMax || stats.mean[ch] > kGainTarget;
                    const int delta = down ? -m_iStepGain : m_iStepGain;
                    for (int v : {cis::kOddGain, cis::kEvenGain})
                        Value(m_pGainOffset, k, ch, v) = static_cast<int16_t>(Value(m_pGainOffset, k, ch, v) + delta);
                }
            }
        }
        // The reference picks the step size of the running phase, so m_iStepGain is still 64 when
        // the gain search begins.
        int& step = m_iPhase == kOffsetPhase ? m_iStepOffset : m_iStepGain;
        step /= 2;
        if (step == 0) {
            // Needs the phase constants to follow one another as offset, gain, check. The last
            // correction, by 1, was made after the measurement, so the table is sent once more.
            ++m_iPhase;
            const int result = m_pScanner->SendGainOffset(m_pGainOffset, -1);
            if (result != 0)
                return result;
        }
    } else if (m_iPhase == kCheckPhase) {
        CheckCameras();
        m_iPhase = kIdle;
    }
    ++m_iLoop;
    return 0;
}

// One bad channel fails the camera: a pixel at either end of the byte range, or a mean above
// kGainMax. A camera without pixels has minimum 0 and fails too. The outcome goes to the global
// camera flags, not into the result of the run.
void CCisBinGainOffsetCalibration::CheckCameras()
{
    for (int k = 0; k < Cameras(); ++k) {
        const CameraStats& stats = m_CameraStats[static_cast<size_t>(k)];
        bool failed = false;
        for (int ch = FirstChannel(); ch <= LastChannel(); ++ch)
            failed |= stats.maximum[ch] == 255 || stats.minimum[ch] == 0 || stats.mean[ch] > kGainMax;
        if (failed)
            CCamera::SetGlobalCameraFailed(k);
    }
}

// Does nothing when no original values are held. The result of the send is dropped, so the caller
// still returns the cancel.
void CCisBinGainOffsetCalibration::RestoreOriginalIfCancelled()
{
    if (m_bCancelled && m_pOriginalGainOffset) {
        Log_Msg("Restore Original GainOffset values");
        m_pScanner->SendGainOffset(m_pOriginalGainOffset, -1);
    }
}

int CCisBinGainOffsetCalibration::CheckCancel()
{
    int result = 0;
    if (CCancel::IsCancelRequested()) {
        m_bCancelled = true;
        CCancel::SetCancelled();
        Log_Msg("CANCEL:: CCancel::IsCancelRequested() detected in CCisBinGainOffsetCalibration.");
        result = static_cast<int>(ToQlnResult(120));
    }
    RestoreOriginalIfCancelled();
    return result;
}

// Prints the odd values for the even ones too, since both start at 128 and get the same changes.
// The %7c heading matches the seven characters of %3d/%3d.
void CCisBinGainOffsetCalibration::LogCurrentAverage() const
{
    CLogger& log = TheLog();
    log.WriteLine(0, LogNoTimeStamp, "Gain/Offset - Current Average:");
    std::string head = "    ";
    for (int k = 0; k < Cameras(); ++k)
        head += Format("%7c ", 'A' + k);
    head += "- ";
    for (int k = 0; k < Cameras(); ++k)
        head += Format("%3c ", 'A' + k);
    head += "Target";
    log.WriteLine(0, LogNoTimeStamp, head.c_str());
    const bool offsets = m_iPhase == kOffsetPhase;
    for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
        std::string row = Format("%-4s", kChannelNames[ch]);
        for (int k = 0; k < Cameras(); ++k)
            row += Format("%3d/%3d ", Value(m_pGainOffset, k, ch, cis::kOddGain),
                          Value(m_pGainOffset, k, ch, cis::kOddOffset));
        row += "- ";
        for (int k = 0; k < Cameras(); ++k)
            row += Format("%3d ", Round(m_CameraStats[static_cast<size_t>(k)].mean[ch]));
        row += offsets ? Format("(%d Offset)", kOffsetTarget) : Format("(%d Gain)", kGainTarget);
        log.WriteLine(0, LogNoTimeStamp, row.c_str());
    }
}

void CCisBinGainOffsetCalibration::LogMinMax() const
{
    CLogger& log = TheLog();
    log.WriteLine(0, LogNoTimeStamp, "Min/Max:");
    std::string head = "    ";
    for (int k = 0; k < Cameras(); ++k)
        head += Format("%7c ", 'A' + k);
    head += "Target";
    log.WriteLine(0, LogNoTimeStamp, head.c_str());
    const bool offsets = m_iPhase == kOffsetPhase;
    for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
        std::string row = Format("%-4s", kChannelNames[ch]);
        for (int k = 0; k < Cameras(); ++k) {
            const CameraStats& stats = m_CameraStats[static_cast<size_t>(k)];
            row += Format("%3d/%3d ", Round(stats.minimum[ch]), Round(stats.maximum[ch]));
        }
        row += offsets ? Format("(%d OffsetMin)", kOffsetMin) : Format("(%d GainMax)", kGainMax);
        log.WriteLine(0, LogNoTimeStamp, row.c_str());
    }
}

void CCisBinGainOffsetCalibration::LogHistograms() const
{
    CLogger& log = TheLog();
    log.WriteLine(2, LogNoTimeStamp, "Histograms:");
    for (int k = 0; k < Cameras(); ++k)
        for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
            std::string row = std::string("Camera ") + static_cast<char>('A' + k) + "\t" + kChannelWords[ch] + "\t";
            for (uint32_t count : m_CameraStats[static_cast<size_t>(k)].histogram[ch])
                row += std::to_string(count) + "\t";
            log.WriteLine(2, LogNoTimeStamp, row.c_str());
        }
}

// The size test guards against vectors that are still empty, in which case the row has no numbers.
void CCisBinGainOffsetCalibration::LogStartStop() const
{
    CLogger& log = TheLog();
    log.WriteLine(0, LogNoTimeStamp, "Start/Stop:");
    std::string head;
    for (int k = 0; k < Cameras(); ++k)
        head += Format("%13c ", 'A' + k);
    log.WriteLine(0, LogNoTimeStamp, head.c_str());
    std::string row;
    for (int k = 0; k < Cameras() && static_cast<size_t>(k) < m_CisStart.size(); ++k)
        row += Format("%6d/%6d ", m_CisStart[static_cast<size_t>(k)], m_CisStop[static_cast<size_t>(k)]);
    log.WriteLine(0, LogNoTimeStamp, row.c_str());
}
