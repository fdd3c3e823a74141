// SET WINDOW on a pipeline scanner: the pipeline takes the client's window
// first and rewrites it into the window the firmware gets.
#include <algorithm>
#include <cstring>
#include <exception>

#include "api/api_state.h"
#include "api/internal_entries.h"
#include "diaglogs/buffer_logs.h"
#include "io_common.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/special_flash_service.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/scan_transfers.h"
#include "lowlevel/pipedriver/readiness.h"

namespace qln::lowlevel::pipedriver {
namespace {

using io::kCheckCondition;
using io::kInternalError;
using io::kInvalidParameter;
using io::kOk;
using io::Target;

int FailureTail(const Target& t, const uint8_t* window, int length, int rc) {
    TraceLine(1, " Error in g_pScanner->scanSetWindow");
    t.Log(true, "Error: in scanSetWindow");
    diag::LogSetWindowBuffer(window, length);
    return rc;
}

int Refuse(const Target& t) {
    t.Log(true, "Error: invalid parameter received in setWindow");
    SetLastAscForHandle(t.n, kInvalidParameter);
    return kCheckCondition;
}

int SetWindowSteps(const Target& t, const uint8_t* client, int length) {
    // The window buffer holds 256 bytes: a longer window cannot be rewritten
    // and is refused before anything changes.
    if (length > kWindowBufferSize) {
        const int rc = Refuse(t);
        TraceLine(1, " Error in setting window buffer in Pipral");
        diag::LogSetWindowBuffer(client, kWindowBufferSize);
        return FailureTail(t, client, kWindowBufferSize, rc);
    }
    int rc = WaitForScannerStatus(t.n, "scanSetWindow");
    uint8_t window[kWindowBufferSize] = {};
    if (length > 0)
        std::memcpy(window, client, static_cast<size_t>(length));
    int minimum = 0, maximum = 0;
    t.pipe->GetSetWindowSizes(minimum, maximum);
    // A maximum beyond the buffer would send bytes that are not there.
    const int windowLength = std::min(std::max(length, maximum), kWindowBufferSize);

    api::ScannerPipelineRecord& rec = *t.rec;
    rec.iLightCycleMode = window[83];
    rec.iNrCycles = window[83] != 0 ? window[84] : 1;
    rec.iCycleSkipMask = diag::ReadBE32(window, 85);

    if (rc == kOk) {
        rc = t.pipe->SetWindowBuffer(window, windowLength);
        if (rc == kInvalidParameter)
            rc = Refuse(t);
    }
    if (rc != kOk) {
        TraceLine(1, " Error in setting window buffer in Pipral");
        diag::LogSetWindowBuffer(window, windowLength);
        return FailureTail(t, window, windowLength, rc);
    }

    if (rec.bLightCycleSupport) {
        // A lamp position that cannot be read stays unknown (the flash files
        // of no lamp position are loaded: the cycles get their defaults);
        // it stops the window only when the light-cycle data are not sent
        // again, since their transfer decides whether the scanner can scan.
        uint8_t position = 255;
        rc = ReadLampPositions(t.n, position);
        rec.iLampPosition = position;
        if (rc != kOk)
            t.Log(false, "Error reading lamp position ", rc);
        // The mode's calibration into the data sets, and the light-cycle
        // data of the first scanned cycle to the scanner (not again right
        // after an offset adjustment, which did so itself).
        if (!::g_bAnalogOffsetAdjusted.load()) {
            const int loaded = LoadLightCycleModeFromFlash(t.n);
            if (loaded != kOk)
                t.Log(false, "Error LoadLightCycleModeFromFlash", loaded);
            rc = SendLightCycleModeDataToScanner(t.n);
            if (rc != kOk)
                t.Log(false, "Error SetLightCycleModeData", rc);
        }
        if (rc != kOk)
            return FailureTail(t, window, windowLength, rc);
    }

    rc = g_pScanner ? g_pScanner->scanSetWindow(t.n, window, windowLength) : kInternalError;
    if (rc != kOk && g_pScanner) {
        // The scanner's sense code tells why; a refusal without one stays a
        // failure.
        const int asc = g_pScanner->scanGetLastAsc(t.n);
        if (asc != 0)
            rc = asc;
    }
    t.Log(false, "scanSetWindow in FW");
    if (rc == kOk)
        return kOk;
    t.Log(true, "Error: in g_pScanner->scanSetWindow");
    return FailureTail(t, window, windowLength, rc);
}

}  // namespace

int Pipral_scanSetWindow(int n, const uint8_t* window, int length) {
    const Target t(n);
    if (!t.pipe || !window || length < 0)
        return kInternalError;
    try {
        return SetWindowSteps(t, window, length);
    } catch (...) {
        // Every way through the body returns; only an exception ends here.
    }
    ReportPipelineException();
    t.Log(true, "Error in Pipral_scanSetWindow");
    TraceLine(1, " Caught ERROR in Pipral_scanSetWindow");
    return kInternalError;
}

}  // namespace qln::lowlevel::pipedriver
