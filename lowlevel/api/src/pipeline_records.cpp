#include <atomic>
#include <cstdio>
#include <cstring>

#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/pipeline_driver.h"
#include "api/special_flash.h"
#include "core/trace_stream.h"

#if QLN_API_WITH_PIPEDRIVER
#include "lowlevel/pipedriver/pipeline_driver.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/special_flash_service.h"
#endif

namespace qln::lowlevel::api {

ScannerPipelineRecord g_ScannerInfo[kPipelineRecords];

namespace {
std::atomic<IPipelineDriver*> g_driver{nullptr};
std::atomic<ISpecialFlashService*> g_specialFlash{nullptr};

void ClearRecord(ScannerPipelineRecord& r) {
    r = ScannerPipelineRecord{};
}
}  // namespace

IPipelineDriver* PipelineDriver() { return g_driver.load(); }
void SetPipelineDriver(IPipelineDriver* driver) { g_driver = driver; }
ISpecialFlashService* SpecialFlashService() { return g_specialFlash.load(); }
void SetSpecialFlashService(ISpecialFlashService* service) { g_specialFlash = service; }

void InitPipelineRecords() {
#if QLN_API_WITH_PIPEDRIVER
    if (!PipelineDriver())
        SetPipelineDriver(&pipedriver::ThePipelineDriver());
    if (!SpecialFlashService())
        SetSpecialFlashService(&pipedriver::TheSpecialFlashService());
    if (!CommandPipeline())
        SetCommandPipeline(&pipedriver::ThePipelineCommands());
#endif
    if (IPipelineDriver* d = PipelineDriver()) {
        d->InitPipelineRecords();
        return;
    }
    for (auto& r : g_ScannerInfo)
        ClearRecord(r);
}

void ResetAllPipelineRecords() {
    if (IPipelineDriver* d = PipelineDriver()) {
        d->ResetAllPipelineRecords();
        return;
    }
    // Without a driver no pipeline can have been built; only the marks remain.
    for (auto& r : g_ScannerInfo)
        ClearRecord(r);
}

int ReadInquiryPage(int localScanner, uint8_t* buffer, int page) {
    std::memset(buffer, 0, kInquiryPageSize);
    const int rc = INTERNAL_scanInquiryPage(localScanner, buffer, kInquiryPageSize, static_cast<uint8_t>(page));
    if (rc != 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", page);
        TraceLine(1, " Error in scanInquiryPage : 0x", hex);
    }
    return rc;
}

void PipelineLog(bool error, const char* text) {
    if (IPipralLibrary* lib = PipralLibrary())
        lib->Log(error, text);
}

}  // namespace qln::lowlevel::api

void LogScanReturnCode(int localScanner, int result, const char* entryName) {
    using namespace qln::lowlevel::api;
    // Only a CHECK CONDITION is reported here; every other result has been
    // traced by the entry's own return line.
    if (result != 2)
        return;
    const char* name = entryName ? entryName : "";
    char text[500];
    if (localScanner == -1) {
        std::snprintf(text, sizeof text, "%s returned SCSI_STATUS_CHECK_CONDITION", name);
    } else {
        const int sense = g_pScanner ? g_pScanner->scanGetLastAsc(localScanner) : 0;
        std::snprintf(text, sizeof text, "%s returned SCSI_STATUS_CHECK_CONDITION; scanGetLastAsc(hScanner = %d): %d",
                      name, localScanner, sense);
    }
    TraceLine(1, " ", text);
    if (localScanner >= 0 && localScanner <= 98 && g_ScannerInfo[localScanner].pSWScanner)
        g_ScannerInfo[localScanner].pSWScanner->Log(false, text);
}
