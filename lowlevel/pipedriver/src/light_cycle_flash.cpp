/*
 * Fills the data sets of a light-cycle scanner from its flash files, one file per cycle, and reads
 * the lamp position from the scanner. The loader works from the pipeline record, so the mode, lamp
 * position, cycle count and skip mask must be set there before it is called. File selection and
 * area reads go through an interface; the overload without one supplies the library's own
 * implementation.
 */
#include "lowlevel/pipedriver/light_cycle_flash.h"

#include <cstdio>
#include <string>

#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/pipeline_driver.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/special_flash_service.h"
#include "platform/clock.h"
#include "scanner/scanner_interface.h"
#if QLN_API_WITH_WRAPPER
#include "wrapper/scanner_wrapper_file.h"
#endif

namespace qln::lowlevel::pipedriver {
namespace {

constexpr int kOk = 0;
constexpr int kInternalError = -115;
constexpr int kCheckCondition = 2;
constexpr int kInvalidParameter = 9730;
constexpr int kAreas = 4;
// Passed as an area number to mean all areas; it equals the count above, but the two have
// different roles.
constexpr int kAllAreas = 4;
constexpr int kStatusLength = 98;

// Indexed by area number, so the order must match the numbers handed to ReadArea.
const char* const kAreaText[kAreas] = {"eLPF", "eRest", "eSF", "eFSLP"};

bool Valid(int n) { return n >= 0 && n < api::kPipelineRecords; }

// Indexes the record table without a check, so callers test Valid(n) first.
void Log(int n, bool error, const std::string& text) {
    if (CPipral* pipe = api::g_ScannerInfo[n].pSWScanner)
        pipe->Log(error, text.c_str());
    else
        api::PipelineLog(error, text.c_str());
}

// The library's scanner object selects the file; the special-flash service
// reads the areas.
class LibraryFlashIo final : public ILightCycleFlashIo {
public:
    // Works on the global scanner object, not on a pipeline number. Without the wrapper build, or
    // with another kind of scanner, it returns false and the loader falls back to defaults.
    bool SelectFlashFile(int, int mode, int cycle, int position, bool& exists) override {
        exists = false;
#if QLN_API_WITH_WRAPPER
        if (auto* wrapper = dynamic_cast<CScannerWrapperFile*>(g_pScanner)) {
            bool ok = false;
            exists = wrapper->SetFlashFile(mode, cycle, position, ok);
            return ok;
        }
#else
        (void)mode;
        (void)cycle;
        (void)position;
#endif
        return false;
    }
    int ReadArea(int n, int area, int cycle) override { return ReadSpecialFlashAreaOf(n, area, cycle); }
};

}  // namespace

int LoadLightCycleModeFromFlash(int n) {
    LibraryFlashIo io;
    return LoadLightCycleModeFromFlash(n, io);
}

int LoadLightCycleModeFromFlash(int n, ILightCycleFlashIo& io) {
    if (!Valid(n))
        return kInternalError;
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
    // Both values must match: the same mode with the lamp moved from 1 to 2 loads again.
    if (rec.iLightCycleMode == rec.iLoadedLightCycleMode && rec.iLampPosition == rec.iLoadedLampPosition)
        return kOk;
    auto* col = static_cast<pipral::IScannerDataCol*>(rec.pScannerDataCol);
    int rc = kOk;
    for (int c = 0; c < rec.iNrCycles && rc == kOk; ++c) {
        bool exists = false;
        const bool selected = io.SelectFlashFile(n, rec.iLightCycleMode, c, rec.iLampPosition, exists);
        // The mask holds one bit per cycle: 0x5 skips cycles 0 and 2. The bound keeps the shift
        // within 32 bits, so cycles from 32 on cannot be skipped.
        const bool skipped = c < 32 && (rec.iCycleSkipMask & (1u << c)) != 0;
        // A missing file is no error: the cycle gets defaults, so no values of the previous mode
        // remain, and rc stays kOk.
        if (!selected || !exists || skipped) {
            pipral::IScannerData* set = col && c < col->GetNrScannerData() ? col->GetScannerData(c) : nullptr;
            if (set)
                set->SetDefaultsForAllModes(kAllAreas);
            continue;
        }
        for (int sf = 0; sf < kAreas && rc == kOk; ++sf) {
            const uint64_t start = plat::TickCount64();
            Log(n, false, std::string("LoadFlash start, sf: ") + kAreaText[sf] +
                              ", lightCycleMode: " + std::to_string(rec.iLightCycleMode) +
                              ", cycleNr: " + std::to_string(c));
            // A failed read ends both loops; later cycles are then neither loaded nor reset to
            // defaults.
            rc = io.ReadArea(n, sf, c);
            char text[96];
            std::snprintf(text, sizeof text, "LoadFlash done cycle %d flash %d %ums", c, sf,
                          static_cast<unsigned>(plat::TickCount64() - start));
            Log(n, false, text);
            if (rc != kOk) {
                std::snprintf(text, sizeof text, "Error in LoadFromFlashFile %d sf %d", c, sf);
                Log(n, true, text);
            }
        }
    }
    // Remembered also after a failure: the same window is not tried again
    // until the mode or the lamp position changes.
    rec.iLoadedLightCycleMode = rec.iLightCycleMode;
    rec.iLoadedLampPosition = rec.iLampPosition;
    return rc;
}

int ReadLampPositions(int n, uint8_t& position) {
    // 255 marks an unknown position and stays in place on every failure.
    position = 255;
    if (!Valid(n))
        return kInternalError;
    uint8_t status[kStatusLength] = {};
    int received = 0;
    int rc = INTERNAL_scanRead(n, status, kStatusLength, 0x80, 0, &received);
    if (rc == kOk) {
        // Byte 97 is used only if all 98 bytes arrived and byte 28 is at least 98.
        if (received < kStatusLength || status[28] < kStatusLength)
            rc = kInvalidParameter;
        else
            position = status[97] & 0x03;
    } else if (rc == kCheckCondition && g_pScanner) {
        rc = g_pScanner->scanGetLastAsc(n);
    }
    char text[64];
    std::snprintf(text, sizeof text, "ReadLampPositions: %d, ret: %d", position, rc);
    Log(n, false, text);
    return rc;
}

}  // namespace qln::lowlevel::pipedriver
