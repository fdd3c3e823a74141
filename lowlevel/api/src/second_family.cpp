// The second family of library entries: scanOpenLib2 with the caller's
// identification, host callbacks, library-wide switches, the reservation key,
// the reservation table dump and the close with a reboot request.
#include <cstring>
#include <filesystem>
#include <system_error>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/handle_table.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "lowlevel/settings/lib_thread.h"
#include "models/conf_mgr.h"

namespace qln::lowlevel::api {
namespace {

constexpr int kParameterError = -100;
constexpr int kInternalError = -115;

void CheckHeap() {
    if (IPipralLibrary* lib = PipralLibrary())
        lib->CheckHeap();
}

// Exact comparison with a fixed text; reads the caller's text no further than
// the fixed text's length and its terminating zero.
template <size_t N>
bool SameText(const char* text, const char (&fixed)[N]) {
    return text && std::strncmp(text, fixed, N) == 0;
}

}  // namespace

int ScanOpenLib2(const char* callerText) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    CheckHeap();
    TraceApiCalled("scanOpenLib2");
    CEntryLines lines("scanOpenLib2()");
    std::lock_guard<CThreadLock> lock(ApiLock());
    g_bScanOpenLib2 = false;
    if (SameText(callerText, kTestSuiteCallerText))
        g_bScanOpenLib2 = true;
    else if (SameText(callerText, kApplicationCallerText))
        g_bApplicationInControl = true;
    const int rc = ScanOpenLib();
    CheckHeap();
    return lines.Return(rc, 2);
}

int SetCallBacks(const tCallbacks& callbacks) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    CheckHeap();
    TraceApiCalled("setCallBacks");
    CEntryLines lines("setCallBacks()", 2, "setCallBacks() ");
    detail::SetCallbackTexts(callbacks.text1, callbacks.text2);
    SetThreadCallback(callbacks.startThread);
    if (IPipralLibrary* lib = PipralLibrary())
        lib->SetCallBacks(callbacks);
    CheckHeap();
    return lines.Return(0, 2);
}

int SetFlashOnDiscBase(int, const char* folder) {
    if (!folder || !*folder)
        return kParameterError;
    const std::filesystem::path path(folder);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec)
        return kParameterError;
    detail::SetFlashOnDiscBase(path);
    return 0;
}

int ScanApplyDataProcessing(int on) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    CheckHeap();
    TraceApiCalled("scanApplyDataProcessing");
    CEntryLines lines("scanApplyDataProcessing()", 2, "scanApplyDataProcessing() ");
    {
        std::lock_guard<CThreadLock> lock(ApiLock());
        detail::SetDataProcessingSwitch(on != 0 ? 1 : 0);
    }
    CheckHeap();
    return lines.Return(0, 2);
}

const uint8_t* GetReservationKey() {
    EnsureLibraryStarted();
    return GetReservationKeyImpl();
}

int ScanCloseScannerAndReboot(int hScanner, int bootType) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    CheckHeap();
    TraceApiCalled("scanCloseScannerAndReboot");
    CEntryLines lines("scanCloseScannerAndReboot()", 2, "scanCloseScannerAndReboot() ");
    std::lock_guard<CThreadLock> lock(ApiLock());
    const int n = ScannerHandleTable().ResolveScannerHandle(hScanner);
    if (n < 0 && hScanner >= 0)
        return lines.Result(kParameterError);
    detail::SetCloseBootType(bootType);
    const int rc = ScanCloseScanner(hScanner);
    detail::SetCloseBootType(0);
    CheckHeap();
    return lines.Result(rc);
}

}  // namespace qln::lowlevel::api

int SendRebootRequest(int localScanner, int bootType) {
    using namespace qln::lowlevel::api;
    if (!g_pScanner)
        return kInternalError;
    uint8_t list[5] = {};
    int length = 0;
    switch (bootType) {
    case 1: {
        const uint8_t warm[5] = {0x00, 0x00, 0x00, 0x01, 0x01};
        std::memcpy(list, warm, 5);
        length = 5;
        break;
    }
    case 2: {
        const uint8_t cold[4] = {0x00, 0x03, 0x00, 0x00};
        std::memcpy(list, cold, 4);
        length = 4;
        break;
    }
    case 3: {
        const uint8_t plain[4] = {0x00, 0x02, 0x00, 0x00};
        std::memcpy(list, plain, 4);
        length = 4;
        break;
    }
    default:
        return kInternalError;
    }
    return g_pScanner->scanSendDiagnostic(localScanner, list, length);
}

void ApplyImageProcessingSettings(CConfMgr* confMgr) {
    using namespace qln::lowlevel::api;
    if (!confMgr)
        return;
    const LibrarySettings& s = GetLibrarySettings();
    switch (s.colourFringe) {
    case 1:
        confMgr->AdjustCFC(false, 0);
        break;
    case 2:
        confMgr->AdjustCFC(true, 1);
        break;
    case 3:
        confMgr->AdjustCFC(true, 2);
        break;
    default:
        break;
    }
    if (s.liveAlignmentOff)
        confMgr->DisableLA();
    if (s.lcmOff)
        confMgr->DisableLCM();
}
