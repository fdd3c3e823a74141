/*
 * Tells whether a scanner can take its next command, whether it is calibrated and which
 * resolutions and binning it reports. Readiness comes from a two-byte status read, which the two
 * waiting functions judge by different rules, and from the pipeline and its data retriever having
 * come to rest. The calibration checks walk the modes of the scanner data and read buffers back
 * from the scanner. Reported values are kept in the scanner's record until a close resets them.
 * The wait for the pipeline lets go of the API lock while it sleeps, so it has to notice a close
 * in between.
 */
#include "lowlevel/pipedriver/readiness.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/pipeline_driver.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "models/conf_mgr.h"
#include "platform/clock.h"

namespace qln::lowlevel::pipedriver {
namespace {

constexpr int kOk = 0;
constexpr int kInternalError = -115;
constexpr int kNoLightCycleMode = 57356;

bool Valid(int n) { return n >= 0 && n < api::kPipelineRecords; }

void PipeLog(int n, bool error, const std::string& text) {
    if (Valid(n) && api::g_ScannerInfo[n].pSWScanner)
        api::g_ScannerInfo[n].pSWScanner->Log(error, text.c_str());
    else
        api::PipelineLog(error, text.c_str());
}

// Result of a status read. Bytes of 4 and '2' are neither Ready nor Busy: CheckForScannerReady
// goes on waiting for the paper, while WaitForScannerStatus lets the command pass. The bytes start
// at 0, which also looks like a status, hence received is kept beside them.
struct Status {
    int rc = kInternalError;
    int received = 0;
    uint8_t b[2] = {};
    bool Two() const { return rc == kOk && received == 2; }
    bool StateReady() const { return b[0] == 4 || b[0] == 6; }
    // These are the characters, 48 and 49 in the log lines, not the numbers 0 and 1.
    bool PaperReady() const { return b[1] == '0' || b[1] == '1'; }
    // Ready to scan: the unit ready and the paper at the start.
    bool Ready() const { return StateReady() && PaperReady(); }
    // The command waits only while neither the unit nor the paper is ready:
    // after a scan the unit is ready with the paper at its end ('2'), and
    // the next window or scan must go on.
    bool Busy() const { return !StateReady() && !PaperReady(); }
};

Status ReadStatus(int n) {
    Status s;
    s.rc = INTERNAL_scanRead(n, s.b, 2, 0x80, 0, &s.received);
    return s;
}

pipral::IScannerData* FirstSet(int n) {
    auto* col = static_cast<pipral::IScannerDataCol*>(api::g_ScannerInfo[n].pScannerDataCol);
    return (col && col->GetNrScannerData() > 0) ? col->GetScannerData(0) : nullptr;
}

// Per mode of data set 0: reads `length` bytes of buffer `id`; the mode
// passes when a byte is non-zero. Stops at the first mode that fails.
int CheckBufferPerMode(int n, uint8_t id, int length, bool& flag, const char* logText) {
    // Starts as passed, so a set without modes passes and a failed read returns its code with the
    // flag still true: look at the result before the flag.
    flag = true;
    pipral::IScannerData* set = Valid(n) ? FirstSet(n) : nullptr;
    if (!set)
        return kInternalError;
    int rc = kOk;
    for (int m = 0; m < set->GetNrModes() && flag; ++m) {
        set->ApplyModeByIndex(m);
        std::vector<uint8_t> data(static_cast<size_t>(std::max(length, 0)), 0);
        if (!data.empty()) {
            rc = INTERNAL_scanReadBuffer(n, data.data(), 1, id, 0, length);
            if (rc != kOk)
                return rc;
        }
        flag = std::any_of(data.begin(), data.end(), [](uint8_t b) { return b != 0; });
    }
    if (api::g_ScannerInfo[n].pSWScanner)
        api::g_ScannerInfo[n].pSWScanner->Log(false, logText, flag);
    return rc;
}

}  // namespace

void ReportPipelineException() {
    if (IPipralLibrary* lib = PipralLibrary())
        (void)lib->Eval_Exception(kCppExceptionCode);
}

int CheckForPipralStopped(int n, api::CApiLockAccess* lock) {
    if (!Valid(n))
        return kOk;
    // The pipeline is used under the API lock (the entries call without it);
    // the waits below let go of it, and a close meanwhile frees the pipeline.
    std::optional<api::CApiLockAccess> own;
    if (!lock)
        lock = &own.emplace(api::ApiLock());
    // Taken under the lock, before the waits can let go of it. A changed count later means the
    // scanner was closed, and maybe opened again, so a mere look at the pointer would not do.
    const uint64_t closes = ClosesOf(n);
    auto closed = [&] {
        if (ClosesOf(n) == closes)
            return false;
        TraceLine(1, " Scanner ", n, " was closed while its pipeline was waited for");
        return true;
    };
    // A scan that was stopped early is drained first; how it ended is not
    // this wait's business.
    TryUnlock(n, lock);
    if (closed())
        return kScanClosed;
    if (!api::g_ScannerInfo[n].pSWScanner) {
        // A scan pipeline bound without a pipeline object: only its
        // retriever is waited for.
        for (int round = 0; round < 20 && IsRetrieverRunning(n); ++round) {
            if (lock)
                lock->Unlock();
            plat::SleepMs(100);
            if (lock)
                lock->Lock();
            if (closed())
                return kScanClosed;
        }
        return kOk;
    }
    // This reference is good as long as closed() has said false since the lock was last taken;
    // after each sleep it is asked before pipe is touched again.
    CPipral& pipe = *api::g_ScannerInfo[n].pSWScanner;
    bool idle = false;
    bool retrieverRuns = true;
    try {
        for (int round = 0; round < 20; ++round) {
            idle = pipe.IsIdle();
            if (!idle)
                pipe.Log(false, "Pipral not yet stopped");
            retrieverRuns = ThePipelineDriver().IsDataRetrieverRunning(n) || IsRetrieverRunning(n);
            if (retrieverRuns)
                pipe.Log(false, "g_hDataRetriever not yet stopped");
            // Both must hold in the same round. At most 20 rounds of 100 ms are waited, about 2
            // seconds plus the time for the lock.
            if (idle && !retrieverRuns)
                break;
            // The retriever takes the API lock per scanner call: it must not
            // wait for us while we wait for it.
            if (lock)
                lock->Unlock();
            plat::SleepMs(100);
            if (lock)
                lock->Lock();
            if (closed())
                return kScanClosed;
        }
        if (idle && !retrieverRuns)
            pipe.Log(false, "Pipral stopped and g_hDataRetriever stopped, ready now");
        else
            pipe.Log(true, "Error: Pipral not stopped and/or g_hDataRetriever not stopped, not ready. SHOULD NEVER OCCUR");
    } catch (...) {
        ReportPipelineException();
        pipe.Log(true, "Error in CheckForPipralStopped");
        TraceLine(1, " Caught ERROR in CheckForPipralStopped");
        return kInternalError;
    }
    // Every caller takes a result other than 0 as "not ready": a pipeline
    // that is idle is success, one that is still busy a failure.
    return idle && !retrieverRuns ? kOk : kInternalError;
}

bool CheckForScannerReady(int n, int seconds) {
    // One try per 200 ms sleep: 10 seconds give 50 tries.
    const int tries = seconds * 5;
    PipeLog(n, false, "CheckForScannerReady start, NrTriesMax" + std::to_string(tries));
    Status s = ReadStatus(n);
    if (s.rc != kOk)
        return false;
    if (s.received == 2 && s.b[0] == 5)
        return false;
    bool ready = false;
    for (int counter = 0;; ++counter) {
        // The judgement comes before the count, so the last status read still counts. With 0
        // seconds the first status alone decides.
        if (s.Ready()) {
            ready = true;
            break;
        }
        if (counter >= tries)
            break;
        s = ReadStatus(n);
        char text[64];
        std::snprintf(text, sizeof text, "buffer[0]: %d, buffer[1]: %d", s.b[0], s.b[1]);
        PipeLog(n, false, std::string("CheckForScannerReady wait, status : ") + text);
        plat::SleepMs(200);
    }
    if (ready)
        PipeLog(n, false, "CheckForScannerReady succeeded");
    else
        PipeLog(n, true, "Error: CheckForScannerReady failed, max number of seconds waited" + std::to_string(seconds));
    return ready;
}

int WaitForScannerStatus(int n, const char* callerText) {
    if (!Valid(n))
        return kInternalError;
    // A conversion of raw data sends nothing to the scanner, and a
    // simulated scanner has no status to wait for.
    if (ClientScanMode(n) == kClientScanModeConvert || api::g_ScannerInfo[n].iSimulated != 0)
        return kOk;
    Status s = ReadStatus(n);
    if (s.rc != kOk) {
        if (s.rc == kInternalError)
            PipeLog(n, true, "ret == SCSI_ERROR_QLN_DRIVER");
        return s.rc;
    }
    // Runs at most 50 rounds of 200 ms, about 10 seconds plus the reads. A reply of another length
    // than 2 is not waited on and the function returns kOk.
    for (int round = 0; s.received == 2 && s.Busy(); ++round) {
        if (round >= 50) {
            PipeLog(n, false, "Max number of tries done, stop the show");
            PipeLog(n, true, "ret == SCSI_ERROR_QLN_DRIVER");
            return kInternalError;
        }
        s = ReadStatus(n);
        char text[64];
        std::snprintf(text, sizeof text, ", status[0]: %d, status[1]: %d", s.b[0], s.b[1]);
        PipeLog(n, false, std::string("Read status before") + (callerText ? callerText : "") + text);
        plat::SleepMs(200);
        if (s.rc != kOk)
            return s.rc;
    }
    return kOk;
}

// False means down or unknown: a failed or short read is told apart in the log alone. The mark is
// bit 0x04 of the last of the 28 bytes, so a shorter reply cannot be judged.
bool IsATACUp(int n) {
    uint8_t data[28] = {};
    int received = 0;
    const int rc = INTERNAL_scanRead(n, data, sizeof data, 0x80, 0, &received);
    if (rc != kOk || received != 28) {
        PipeLog(n, true, "ATAC could not be determined");
        return false;
    }
    const bool up = (data[27] & 0x04) != 0;
    PipeLog(n, false, up ? "ATAC is UP" : "ATAC is DOWN");
    return up;
}

int CheckAlignment(int n, bool& aligned) {
    pipral::IScannerData* set = Valid(n) ? FirstSet(n) : nullptr;
    // One byte per camera is read for each mode. An invalid n gives length 0 here, and
    // CheckBufferPerMode then returns the error.
    return CheckBufferPerMode(n, 0x22, set ? set->GetNrCam() : 0, aligned, "CheckAlignment status");
}

int CheckStitching(int n, bool& stitched) {
    pipral::IScannerData* set = Valid(n) ? FirstSet(n) : nullptr;
    return CheckBufferPerMode(n, 0x01, set ? set->GetNrCam() - 1 : 0, stitched, "CheckStitching status");
}

int CheckProfiles(int n, bool& present) {
    present = true;
    if (!Valid(n))
        return kInternalError;
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    auto* col = static_cast<pipral::IScannerDataCol*>(rec.pScannerDataCol);
    if (!col)
        return kInternalError;
    if (rec.iNrLightCycleModes <= 0)
        return kOk;
    for (int s = 0; s < rec.iNrLightCycleModes && s < col->GetNrScannerData() && present; ++s) {
        pipral::IScannerData* set = col->GetScannerData(s);
        for (int m = 0; m < set->GetNrModes() && present; ++m) {
            set->ApplyModeByIndex(m);
            // A gray-only mode is checked for colour 3 alone, the others for 0 to 3.
            const bool grayOnly = set->GetModeSupport() == pipral::eGrayOnly;
            for (uint32_t base : {0x00000u, 0x10000u, 0x20000u, 0x30000u}) {
                for (int colour = grayOnly ? 3 : 0; colour <= 3 && present; ++colour) {
                    for (int c = 0; c < set->GetNrCam() && present; ++c) {
                        const int length = set->GetNrRealPixels(c);
                        // A camera too short for the compared range has no
                        // profile to judge: it counts as missing.
                        if (length <= 1100) {
                            present = false;
                            break;
                        }
                        std::vector<uint8_t> data(static_cast<size_t>(length), 0);
                        // The colour sits in the low byte and the camera above it: base 0x10000,
                        // colour 2, camera 1 give 65536 + 2 + 256 = 65794.
                        const int offset = static_cast<int>(base) + colour + 256 * c;
                        const int rc = INTERNAL_scanReadBuffer(n, data.data(), 1, 0x3A, offset, length);
                        if (rc != kOk)
                            return rc;
                        // The 101 bytes from 1000 to 1100 are compared with the first of them: a
                        // flat stretch, whatever its value, counts as no profile.
                        present = !std::all_of(data.begin() + 1000, data.begin() + 1101,
                                               [&](uint8_t b) { return b == data[1000]; });
                    }
                }
            }
        }
    }
    if (rec.pSWScanner)
        rec.pSWScanner->Log(false, "CheckProfiles status", present);
    return kOk;
}

int CheckCalibration(int n, bool& calibrated) {
    // aligned starts true because alignment is checked for LGO types 1 and 3 alone; for other
    // types it must not spoil the result.
    bool profiles = false, stitched = false, aligned = true;
    int rc = CheckProfiles(n, profiles);
    if (rc == kOk)
        rc = CheckStitching(n, stitched);
    pipral::IScannerData* set = (rc == kOk && Valid(n)) ? FirstSet(n) : nullptr;
    if (rc == kOk && set && (set->GetLGOType() == 1 || set->GetLGOType() == 3))
        rc = CheckAlignment(n, aligned);
    // After a failed read the flags may still be true, so the result code is part of the verdict.
    calibrated = rc == kOk && profiles && stitched && aligned;
    return rc;
}

namespace {

int ReportedResolution(int n, bool x) {
    if (!Valid(n))
        return -1;
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    int& cache = x ? rec.iReportedResolutionX : rec.iReportedResolutionY;
    // -1 means not worked out yet. The failures below return -1 without storing it, so a later
    // call tries again.
    if (cache != -1)
        return cache;
    pipral::IScannerData* set = FirstSet(n);
    if (!set || !rec.pConfMgr)
        return -1;
    int dpi = x ? set->GetMaxDpiX() : set->GetMaxDpiY();
    // The flag counts when the value is first worked out; a change afterwards shows after the next
    // close, which empties the cache.
    if (g_bScanOpenLib2.load()) {
        dpi = set->GetModeResolutionAtLeast(dpi);
        dpi = rec.pConfMgr->MatchDpiToPhysicalDpi(dpi);
    } else {
        dpi = rec.pConfMgr->MatchDpiToMarketingDpi(dpi);
    }
    cache = dpi;
    if (rec.pSWScanner)
        rec.pSWScanner->Log(false, x ? "Reported resolution X" : "Reported resolution Y", dpi);
    return dpi;
}

}  // namespace

int GetReportedResolutionX(int n) { return ReportedResolution(n, true); }
int GetReportedResolutionY(int n) { return ReportedResolution(n, false); }

uint8_t GetReportedBinningModes(int n) {
    if (!Valid(n))
        return 0;
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    // 255 marks the value as unknown, and a stored one returns here, so the choice of use mode
    // below happens on the first computation alone.
    if (rec.iReportedBinningModes != 255)
        return rec.iReportedBinningModes;
    pipral::IScannerData* set = FirstSet(n);
    if (!set)
        return 0;
    const uint8_t modes = set->GetBinningModes(GetReportedResolutionX(n));
    rec.iReportedBinningModes = modes;
    if (rec.pSWScanner) {
        rec.pSWScanner->Log(false, "Reported BinningModes", static_cast<int>(modes));
        const int maxDpi = set->GetMaxOpticalResolution();
        // Whole values are compared, not bits: 6 changes nothing. With a maximum of 1200, 2
        // selects 600 if the set has that mode and 1200 if not, 4 selects 1200.
        if (modes == 2)
            rec.pSWScanner->SetUseMode(set->HasMode(maxDpi / 2) ? maxDpi / 2 : maxDpi);
        else if (modes == 4)
            rec.pSWScanner->SetUseMode(maxDpi);
    }
    return modes;
}

bool IsBinningSupported(int n, int dpi) {
    const uint8_t modes = GetReportedBinningModes(n);
    // With modes at 6, the resolutions 285, 570, 600 and 1200 are supported and 300 is not.
    switch (dpi) {
    case 300:
        return (modes & 0x01) != 0;
    case 285:
    case 600:
        return (modes & 0x02) != 0;
    case 570:
    case 1200:
        return (modes & 0x04) != 0;
    default:
        return false;
    }
}

// Turns text in the order weekday, month, day, time, year, as asctime writes it, into
// day/month-year time; day 5 of "Mar" starts as 5/3-. An unknown month name becomes 0 and is no
// failure. Too few words, a result of 33 characters or more, or a buffer too small give "no time
// stamp", cut to fit, and false.
bool GetTimeStampTextFrom(const char* cTimeText, char* text, size_t size) {
    static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    std::string weekday, month, day, time, year;
    std::string result;
    std::istringstream in(cTimeText ? cTimeText : "");
    if (in >> weekday >> month >> day >> time >> year) {
        for (char& ch : month)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        int number = 0;
        for (int i = 0; i < 12; ++i)
            if (month == kMonths[i])
                number = i + 1;
        result = day + "/" + std::to_string(number) + "-" + year + " " + time;
    }
    if (result.empty() || result.size() >= 33 || result.size() >= size) {
        if (text && size > 0)
            std::snprintf(text, size, "%s", "no time stamp");
        return false;
    }
    std::snprintf(text, size, "%s", result.c_str());
    return true;
}

bool GetTimeStampText(char* text, size_t size) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64] = {};
    // The buffer has to hold the 26 characters asctime_r writes, terminator included; the newline
    // among them merely ends the year when the words are read.
    asctime_r(&local, buffer);
    return GetTimeStampTextFrom(buffer, text, size);
}

int FindLightCycleMode(int n, int mode, int& value) {
    if (!Valid(n))
        return kNoLightCycleMode;
    // The first entry with this mode wins; value is left untouched when there is none.
    for (const api::LightCycleMode& m : api::g_ScannerInfo[n].lightCycleModes) {
        if (m.mode == mode) {
            value = m.value;
            return kOk;
        }
    }
    return kNoLightCycleMode;
}

bool IsValidScanDataLength(int length) { return length == 1 || length == 2 || length == 6 || length == 7; }

const char* GlobalOrLocalText(int flag) { return flag != 0 ? "global" : "local"; }

void LogSFVChecksum(int n, int version, uint32_t* sums, int count, const uint8_t* data, size_t length) {
    // sums must have room for count entries; a version outside that range or missing data stores
    // and logs nothing.
    if (!data || !sums || version < 0 || version >= count)
        return;
    uint32_t sum = 0;
    // Bytes are added into 32 bits, so 200 and 100 give 300.
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    sums[version] = sum;
    char text[64];
    std::snprintf(text, sizeof text, "SFV: %d, CheckSum: %d", version, static_cast<int>(sum));
    PipeLog(n, false, text);
}

}  // namespace qln::lowlevel::pipedriver
