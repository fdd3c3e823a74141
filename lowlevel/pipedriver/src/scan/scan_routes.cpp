#include "lowlevel/pipedriver/scan_routes.h"

#include <filesystem>

#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/analog_offset_hooks.h"

#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/clock.h"
#include "platform/profile_ini.h"
#include "scanner/scanner_interface.h"

namespace qln::lowlevel::pipedriver {

// The drain's own result (how the previous scan ended) is not the next
// command's business; a pipeline or retriever that does not stop is (-115).
int CScanRoutes::WaitForPipelineStopped(int n, api::CApiLockAccess* lock) {
    return WaitForPipelineAndRetrieverStopped(n, lock);
}

int CScanRoutes::AdjustAnalogOffsetBeforeWindow(int n, const uint8_t* window, int length) {
    return pipedriver::AdjustAnalogOffsetBeforeWindow(n, window, length);
}

int CScanRoutes::WaitForScannerStatusBeforeScan(int n, const char* caller) { return WaitForScannerStatus(n, caller); }

int CScanRoutes::SetWindow(int n, uint8_t* window, int length) { return Pipral_scanSetWindow(n, window, length); }

int CScanRoutes::Scan(int n, uint8_t* windowList, int length) { return Pipral_scanScan(n, windowList, length); }

int CScanRoutes::Send(int n, uint8_t* data, int length, uint8_t dataType, uint16_t qualifier, int& passOn,
                      api::CApiLockAccess& lock, int cycleInst) {
    if (dataType != 0x80 || (qualifier != 1 && qualifier != 2))
        return Pipral_scanSend(n, data, length, dataType, qualifier, passOn, cycleInst);
    // A stop: sent to the scanner once more, then the pipeline is drained
    // with the API lock passed on; the entry does not send it again.
    passOn = 0;
    const int rc = StopScan(n, &lock);
    return rc == kScanCheckCondition ? kScanOk : rc;  // end of data is how a drain ends
}

int CScanRoutes::Read(int n, uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier, int* received,
                      int& passOn, api::CApiLockAccess& lock) {
    if (!api::g_ScannerInfo[n].pSWScanner) {
        // A scan pipeline bound without a pipeline object serves the image
        // reads only.
        if (dataType != 0 || qualifier >= ScanStateOf(n).iNrCycleInstances)
            return kScanOk;
        passOn = 0;
        return Pipral_scanReadImageAndMetaData(n, qualifier, buffer, length, received, nullptr, 0, nullptr, &lock);
    }
    return Pipral_scanRead(n, buffer, length, dataType, qualifier, received, passOn, &lock);
}

int CScanRoutes::ReadImageAndMetaData(int n, uint8_t cycleNr, uint8_t* image, int imageLength, int* imageCount,
                                      uint8_t* metadata, int metadataLength, int* metadataCount,
                                      api::CApiLockAccess& lock) {
    return Pipral_scanReadImageAndMetaData(n, cycleNr, image, imageLength, imageCount, metadata, metadataLength,
                                           metadataCount, &lock);
}

int CScanRoutes::GetPermanentPixelGainOffset(int, int& value) {
    value = 1;
    return kScanOk;
}

int CScanRoutes::GetStitchedImageRequested(int, bool& requested) {
    requested = false;
    return kScanOk;
}

int CScanRoutes::HandOverStop(int n, uint16_t qualifier) {
    return pipedriver::HandOverStop(n, qualifier, StopFrom::kEntry, nullptr);
}

// Read from the Pipral.ini of the fixed folder, not the product's.
int CScanRoutes::StaticBlackCorrectionSetting() {
    const std::filesystem::path folder = GetFixedPipralFolder();
    return folder.empty() ? 0 : plat::ini::GetInt("PROCESSOR", "STATIC_BCO", 0, (folder / "Pipral.ini").string());
}

}  // namespace qln::lowlevel::pipedriver
