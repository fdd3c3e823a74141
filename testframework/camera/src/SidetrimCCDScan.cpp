// The scans of the light path analysis: the light path scan of the whole
// sheet into the strips, the set-up of the live continuous scan, the sheet
// moves, the plain scans into m_Pic and the worker-thread jobs.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "camera/SidetrimCCD.h"
#include "environment/FileHelpers.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "fidello/TaskParamRecords.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace {

// ScanStreaming gives up on kPaperNone, and loads the sheet first for any other status that is not
// kPaperReady. WaitWhilePositioning keeps polling on the loading and positioning values.
constexpr int kPaperNone = 0;
constexpr int kPaperLoading = 32;
constexpr int kPaperPositioning = 34;
constexpr int kPaperReady = 48;
// Either code is the normal end of the block loop in ScanStreaming. Any other nonzero result is
// logged and notified as an error.
constexpr int kEndOfMedium = 0x3B09;
constexpr int kEndOfMediumToo = 0x3B0A;

// Both callers pause for 5000 ms straight after this send and do not look at its result.
int SendZeroSetUp(CScanner& scanner)
{
    uint8_t zeros[4] = {0, 0, 0, 0};
    return ScanFwd_Send(scanner.GetHandle(), zeros, 4, 255, 0);
}

}  // namespace

// A block of the light path scan holds the bytes the scanner had, which
// need not end with a whole line: the rest of its last line is kept and
// completed from the next block, so that every block's lines start at a
// line's first byte.
void CSidetrimCCD::BlockJoiner::Take(CPicture& block, CSidetrimCCD& owner)
{
    const int w = block.m_iWidth;
    const int64_t lineBytes = static_cast<int64_t>(w) * 3;
    // The clamp keeps a negative or oversized received count from driving the copy below past the
    // block's length.
    const int64_t got = std::clamp<int64_t>(block.m_iReceived, 0, std::max(block.m_iLength, 0));
    // A picture that is not RGB or has no buffer is passed on as it is, and the carry stays
    // untouched. The width test also protects the modulo below from a zero line size.
    if (!block.m_Buffer || w <= 0 || block.m_PicData != PIC_RGB) {
        block.CalcHeight();
        owner.AddLines(block);
        return;
    }
    // Whole lines go on without a copy, but only while nothing is carried. After a carry, even a
    // block of whole-line size starts in the middle of a line and has to be joined.
    if (m_Carry.empty() && got % lineBytes == 0) {
        block.CalcHeight();
        owner.AddLines(block);
        return;
    }
    // With w = 1000 a line takes 3000 bytes. A carry of 500 bytes and a block of 7000 make 7500:
    // two lines (6000 bytes) are passed on and 1500 bytes wait for the next block.
    m_Carry.insert(m_Carry.end(), block.m_Buffer, block.m_Buffer + got);
    const int64_t lines = static_cast<int64_t>(m_Carry.size()) / lineBytes;
    // The limit keeps lines * w * 3 within 32 bits, because the byte count is stored in the
    // int32_t m_iReceived below.
    if (lines > 0 && lines <= INT32_MAX / 3 / std::max(w, 1) &&
        m_Joined.CreateFilled(block.m_iResolution, w, static_cast<int>(lines), PIC_RGB, 0, 0, 0)) {
        std::memcpy(m_Joined.m_Buffer, m_Carry.data(), static_cast<size_t>(lines * lineBytes));
        m_Joined.m_iReceived = static_cast<int32_t>(lines * lineBytes);
        m_Joined.m_iHeight = static_cast<int32_t>(lines);
        m_Joined.m_iWidth = w;
        owner.AddLines(m_Joined);
    }
    // After the erase the carry begins at a line's first byte again. While no whole line has come
    // together, lines is 0, nothing is erased and the carry just grows.
    m_Carry.erase(m_Carry.begin(), m_Carry.begin() + lines * lineBytes);
}

void CSidetrimCCD::WaitWhilePositioning()
{
    // The sheet moves while the status reads loading or positioning; a
    // scanner that never leaves them is given up after 90 polls.
    for (int poll = 0; poll < kMaxPaperPolls; ++poll) {
        const int status = m_pScanner->GetPaperStatus();
        if (status != kPaperLoading && status != kPaperPositioning)
            return;
        // One second per poll bounds the wait at about 90 seconds. A timeout is logged but not
        // returned, so MoveSheetTo carries on after it.
        plat::SleepMs(1000);
    }
    Log_Msg("CSidetrimCCD: the paper status stayed at loading or positioning");
}

// Sends a command without payload. PrepareScanner repeats it on older scanners until the paper
// status reads ready.
int CSidetrimCCD::SendPaperSetUp() { return ScanFwd_Send(m_pScanner->GetHandle(), nullptr, 0, 137, 3); }

// Returns 0 when the continuous scan is set up, -1 without a scanner, or the code of SetScanWindow
// after reporting it. The paper is brought in and moved before levels and scan window are set.
int32_t CSidetrimCCD::PrepareScanner()
{
    if (!m_pScanner) {
        Log_Msg("ERROR::CSidetrimCCD::PrepareScanner no scanner");
        return -1;
    }
    CScanner& scanner = *m_pScanner;
    if (IsNewScanner()) {
        scanner.LoadPaper(true);
        plat::SleepMs(1000);
        scanner.Q8_PaperReady(90, false);
    } else {
        // Older scanners get the set-up again, up to kMaxPaperSetUps times, until the status reads
        // ready. The break comes before the log line, so a success on the last attempt logs
        // nothing. Without success the preparation still goes on.
        for (int attempt = 0; attempt < kMaxPaperSetUps; ++attempt) {
            SendPaperSetUp();
            plat::SleepMs(1000);
            scanner.Q8_PaperReady(90, false);
            if (scanner.GetPaperStatus() == kPaperReady)
                break;
            if (attempt + 1 == kMaxPaperSetUps)
                Log_Msg("CSidetrimCCD::PrepareScanner: no paper ready after 10 set-ups");
        }
    }
    m_ContScan.m_ptrScanner = m_pScanner;
    MoveSheetTo(12.0);
    SendZeroSetUp(scanner);
    plat::SleepMs(5000);
    // The three channels share one level: 193 on a colour scanner, 214 on the others.
    const int level = scanner.IsColorScanner() ? 193 : 214;
    scanner.SetRGBLevels(level, level, level, 0, 0, 0, false);
    scanner.EnableAllCalculations(false);
    const int result = m_ContScan.SetScanWindow(m_ContScan.m_eColor == 4 ? 2 : 3);
    if (result != 0) {
        ReportErrorCode(static_cast<QlnResult>(result), scanner.GetHandle(), "Cont Scan SetUpScan()");
        return result;
    }
    return 0;
}

// Positions are sent in 1/1200 inch, so 12.0 becomes 14400; the cast cuts off any fraction. The
// call blocks until the sheet has settled or the polls run out.
void CSidetrimCCD::MoveSheetTo(double inches)
{
    if (!m_pScanner)
        return;
    int result = ObjectPositionOnHandle(m_pScanner->GetHandle(), 2, static_cast<int>(inches * 1200));
    m_pScanner->GetRealError(result);
    // WaitWhilePositioning returns at the first status other than loading or positioning. A poll
    // taken before the status has changed would end the wait too early, so a short pause comes
    // first.
    plat::SleepMs(100);
    WaitWhilePositioning();
    plat::SleepMs(1000);
}

// Fills the front and rear strips, either from stored TIFF files or from a scan, then keeps a raw
// copy, normalises scanned strips and writes the results. m_bBusy is 1 for the duration, so each
// early return has to clear it.
void CSidetrimCCD::ScanStreaming()
{
    m_bBusy = 1;
    const std::string folder = GetLightPathFolder();
    const bool fromFolder = m_ptrLightPathSettings && m_ptrLightPathSettings->FlagC;
    const bool load = fromFolder || m_bLoadMode;
    // A load reads what the folder holds: it is emptied before scans only.
    if (!load && !folder.empty())
        DeleteFolderFiles(folder);
    if (load) {
        std::string front, rear;
        // A rear name takes precedence over the settings' LoadPath, which takes precedence over
        // the light path folder. The names are plain prefixes: "run1" gives
        // "run1_A2LightPath_Front.tif". With an empty rear name the front name is not used either.
        if (!m_sLightPathNameRear.empty()) {
            front = m_sLightPathNameFront + "_A2LightPath_Front.tif";
            rear = m_sLightPathNameRear + "_A2LightPath_Rear.tif";
        } else {
            const std::string base = fromFolder ? m_ptrLightPathSettings->LoadPath : folder;
            front = base + "_A2LightPath_Front.tif";
            rear = base + "_A2LightPath_Rear.tif";
        }
        // The height is zero before the read and again after a failed one, so the later tests for
        // m_iHeight > 0 skip a strip that was not loaded.
        m_FrontStrip.m_iHeight = m_RearStrip.m_iHeight = 0;
        if (m_FrontStrip.ReadTiff(front.c_str()) != 0)
            m_FrontStrip.m_iHeight = 0;
        if (m_RearStrip.ReadTiff(rear.c_str()) != 0)
            m_RearStrip.m_iHeight = 0;
    } else {
        if (!m_pScanner) {
            m_bBusy = 0;
            return;
        }
        CScanner& scanner = *m_pScanner;
        const int status = scanner.GetPaperStatus();
        if (status == kPaperNone) {
            m_bBusy = 0;
            return;
        }
        if (status != kPaperReady) {
            scanner.LoadPaperAndWait();
            scanner.Q8_PaperReady(90, false);
        }
        SendZeroSetUp(scanner);
        plat::SleepMs(5000);
        if (scanner.InquiryPages().GetUInt8(PageC1, 124, 0) & 0x01) {
            AddList list;
            scanner.InitCalculations(&list);
            // Cleared between the two calls, so that InitCalculations cannot overwrite it and
            // EnableCalculations gets the changed list.
            list.entry[2] = false;
            scanner.EnableCalculations(&list, std::string("CSidetrimCCD::ScanStreaming (") + __FILE__ + " line 340)");
        }
        // The page holds the width in 1/1200 inch: 43200 gives 36.0.
        const double width = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
        m_Scan.m_ptrScanner = m_pScanner;
        m_Scan.m_ptrPic = &m_Pic;
        int result = m_Scan.Scan(0.0, 0.5, width, 23.5, scanner.GetResolution(), 3, true, 255, 0, m_iScanSpeed,
                                 scanner.GetGeneration() <= 9 ? 0xE1 : 0xE0, 1.0, 0, 0, -1);
        // The strips start empty, before the first Take hands lines to AddLines.
        m_FrontStrip.m_iHeight = m_RearStrip.m_iHeight = 0;
        m_FrontStrip.m_iReceived = m_RearStrip.m_iReceived = 0;
        // The joiner lives for one scan only. An incomplete last line still in its carry is
        // dropped with it and cannot leak into the next scan.
        BlockJoiner joiner;
        if (result == 0)
            joiner.Take(m_Pic, *this);
        // Scan has already put the first block into m_Pic; each ReadBlock brings the next. The
        // loop ends on a nonzero result, which the end of the sheet is too.
        while (result == 0) {
            result = m_Scan.ReadBlock();
            if (result == 0)
                joiner.Take(m_Pic, *this);
        }
        // A failed scan does not return here: the lines received so far are still saved and
        // normalised below.
        if (result != kEndOfMedium && result != kEndOfMediumToo) {
            scanner.GetRealError(result);
            char text[64];
            std::snprintf(text, sizeof text, "ErrorNo = %d ( 0x%X )", result, static_cast<unsigned>(result));
            Log_Msg(text);
            plat::Notify(plat::NotifyKind::Error, "CSidetrimCCD::ScanStreaming", text);
        }
    }
    // The raw strips.
    const bool saveScans = m_ptrLightPathSettings && m_ptrLightPathSettings->SaveScans;
    std::string saveFolder = saveScans ? m_ptrLightPathSettings->OutputFolder : std::string();
    // File names are appended directly, so the separator has to be there: "out" becomes "out/".
    if (!saveFolder.empty() && saveFolder.back() != '/')
        saveFolder += '/';
    const auto writeRaw = [&](const CPicture& strip, const char* name, bool rear) {
        if (strip.m_iHeight <= 0)
            return;
        if (!folder.empty()) {
            const std::string path = folder + name;
            if (strip.WriteTiff(path.c_str()) == 0)
                (rear ? m_sSavedName1 : m_sSavedName2) = path;
        }
        if (!saveFolder.empty() && qln::environment::MakeDirectoryPath(saveFolder)) {
            const std::string path = saveFolder + name;
            if (strip.WriteTiff(path.c_str()) == 0)
                m_sSavedName2 = path;
        }
    };
    // The raw files and the m_Prev copies have to be taken before NormalizeLines, which works on
    // the strips themselves.
    writeRaw(m_FrontStrip, "_A2LightPath_Raw_Front.tif", false);
    writeRaw(m_RearStrip, "_A2LightPath_Raw_Rear.tif", true);
    m_PrevFrontStrip.Free();
    m_PrevRearStrip.Free();
    m_PrevFrontStrip.Copy(m_FrontStrip);
    m_PrevRearStrip.Copy(m_RearStrip);
    SetSearchLimits();
    // Loaded strips were stored normalised: a second pass would undo older
    // scanners' front strips (their first pixel is then the bright level,
    // which nothing rises above, so every pixel turns bright).
    if (!load) {
        NormalizeLines(m_FrontStrip, kFront);
        NormalizeLines(m_RearStrip, kRear);
    }
    if (!load && m_pScanner) {
        m_pScanner->StopScan();
        plat::SleepMs(1000);
        m_pScanner->LoadPaperAndWait();
    }
    // These are the names the load branch looks for, so a later load from the same folder finds
    // the normalised strips.
    if (!folder.empty()) {
        if (m_FrontStrip.m_iHeight > 0)
            m_FrontStrip.WriteTiff((folder + "_A2LightPath_Front.tif").c_str());
        if (m_RearStrip.m_iHeight > 0)
            m_RearStrip.WriteTiff((folder + "_A2LightPath_Rear.tif").c_str());
    }
    m_bBusy = 0;
}

// The steps build on each other: strips, then line edges, then centres. The result code is preset
// to the error value before the scan starts.
double CSidetrimCCD::ScanAndEvaluate()
{
    if (m_ptrResultCode)
        *m_ptrResultCode = kPresetError;
    ScanStreaming();
    FindLineEdges();
    const double value = CalcLineCentres();
    m_bLoaded = 0;
    return value;
}

int32_t CSidetrimCCD::MeasureMirrorCarriage()
{
    if (m_ptrResultCode)
        *m_ptrResultCode = kPresetError;
    // Cleared first, so that a fit from an earlier run cannot pass for one of this run.
    m_bTiltFitted[0] = m_bTiltFitted[1] = 0;
    ScanStreaming();
    // ScanStreaming has cleared the flag on its way out; it is set again for the evaluation.
    m_bBusy = 1;
    int32_t result = kPresetError;
    // The evaluation needs lines in both strips. With either one empty, kPresetError is returned.
    if (m_FrontStrip.m_iHeight > 0 && m_RearStrip.m_iHeight > 0) {
        FindLineEdges();
        CalcLineCentres();
        // Older scanners' evaluation fits no tilt: the mirror carriage is
        // judged on the same fit of their per-line offsets.
        if (!IsNewScanner()) {
            FitNewTilt(kFront, false);
            FitNewTilt(kRear, false);
        }
        result = EvaluateMirrorCarriage();
    }
    m_bLoaded = 0;
    if (m_ptrResultCode)
        *m_ptrResultCode = result;
    m_iCurrentLine = std::clamp(m_iCurrentLine, 0, std::max(m_RearStrip.m_iHeight - 1, 0));
    m_bBusy = 0;
    return result;
}

int32_t CSidetrimCCD::ScanAdjustPicture()
{
    if (!m_pScanner)
        return -1;
    CScanner& scanner = *m_pScanner;
    scanner.LoadPaperAndWait();
    // A nonzero stop value is returned to the caller before any scan is started.
    if (const int stop = scanner.PaperWaitStop(scanner.SelectCorrectionTable(0)); stop != 0)
        return stop;
    m_Scan.m_ptrScanner = m_pScanner;
    m_Scan.m_ptrPic = &m_Pic;
    const double width = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    const int result =
        m_Scan.Scan(0.0, 0.0, width, 24.0, scanner.GetResolution(), 3, false, 255, 0, m_iScanSpeed, 0, 1.0, 0, 0, -1);
    scanner.LoadPaperAndWait();
    // The height is worked out from the scan before NormalizeLines goes through the picture's
    // lines.
    m_Pic.CalcHeight();
    NormalizeLines(m_Pic, kFront);
    return result;
}

// Unlike ScanAdjustPicture, this uses a fixed width of 4.0 and a fixed speed of 50, and leaves
// m_Pic without height calculation or normalising.
int32_t CSidetrimCCD::ScanNarrowStrip()
{
    if (!m_pScanner)
        return -1;
    CScanner& scanner = *m_pScanner;
    scanner.LoadPaperAndWait();
    m_Scan.m_ptrScanner = m_pScanner;
    m_Scan.m_ptrPic = &m_Pic;
    const int result = m_Scan.Scan(0.0, 0.0, 4.0, 24.0, scanner.GetResolution(), 3, false, 255, 0, 50, 0xFD, 1.0, 0, 0, -1);
    scanner.LoadPaperAndWait();
    return result;
}

QlnResult CSidetrimCCD::LoadAdjustPicture()
{
    const std::string folder = DataFolder();
    // The joined path is a temporary that lives until the end of the full expression, so its
    // c_str() stays valid throughout ReadTiff.
    return m_Pic.ReadTiff(folder.empty() ? "" : (folder + "_SidetrimCCD.tif").c_str());
}

// ---------------------------------------------------------------- jobs

int32_t CSidetrimCCDJob::RunScanAndEvaluate()
{
    if (m_pSidetrim) {
        m_pSidetrim->ScanAndEvaluate();
        m_pSidetrim->m_bLoaded = 0;
    }
    m_iRunning.store(0);
    return 0;
}

int32_t CSidetrimCCDJob::RunMirrorCarriage()
{
    m_iResult = m_pSidetrim ? m_pSidetrim->MeasureMirrorCarriage() : static_cast<int32_t>(CSidetrimCCD::kPresetError);
    // The running flag is cleared last, so whoever reads 0 finds m_iResult already written.
    m_iRunning.store(0);
    return 0;
}

int32_t CSidetrimCCDJob::RunPrepare()
{
    // A missing object gives -1, the same value PrepareScanner returns without a scanner.
    m_iResult = m_pSidetrim ? m_pSidetrim->PrepareScanner() : -1;
    m_iRunning.store(0);
    return 0;
}

bool CSidetrimCCDJob::Start(Operation operation, CSidetrimCCD* object)
{
    // Waits for the previous job to finish. Assigning to a std::thread that is still joinable
    // would terminate the program, and the fields below must not change under a running worker.
    Join();
    m_iResult = 0;
    m_pSidetrim = object;
    m_pScanner = object ? object->m_pScanner : nullptr;
    m_hScanner = m_pScanner ? m_pScanner->GetHandle() : -1;
    // Set before the thread exists: set afterwards, it could overwrite the 0 of a worker that had
    // already finished and read as running forever.
    m_iRunning.store(1);
    try {
        // The worker uses this job and the object through plain pointers, so both must outlive it.
        // An operation other than Prepare and MirrorCarriage runs the scan and evaluation.
        m_thread = std::thread([this, operation] {
            if (operation == Operation::Prepare)
                RunPrepare();
            else if (operation == Operation::MirrorCarriage)
                RunMirrorCarriage();
            else
                RunScanAndEvaluate();
        });
    } catch (const std::system_error&) {
        // No worker was created that could clear the flag, so it is cleared here.
        m_iRunning.store(0);
        return false;
    }
    return true;
}

void CSidetrimCCDJob::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}
