// Connects the entries with the library's other parts that are linked in: the
// error texts and error report, and the scanner wrapper (the process's scanner
// object and its keep-alive).
#include <memory>

#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "core/handle_table.h"
#include "models/conf_mgr.h"
#include "neighbours_internal.h"
#include "scanner/basic_sti_scanner.h"

#if QLN_API_WITH_ERRORS
#include "errors/error_report.h"
#include "errors/library_error_texts.h"
#endif
#if QLN_API_WITH_WRAPPER
#include "wrapper/scanner_wrapper_file.h"
#include "wrapper/wrapper_environment.h"
#endif

namespace qln::lowlevel::api {
namespace {

int LocalNumber(int handle) {
    const int n = ScannerHandleTable().ResolveScannerHandle(handle);
    return (n >= 0 && n < kLocalScanners) ? n : -1;
}

#if QLN_API_WITH_ERRORS
// The error report's ways to the scanner; its callers hold the API lock.
int ReportHardwareType(int handle) {
    const int n = LocalNumber(handle);
    return (n >= 0 && g_pScanner) ? g_pScanner->scanGetHardwareType(n) : 0;
}
int ReportGetLastAsc(int handle) {
    const int n = LocalNumber(handle);
    return (n >= 0 && g_pScanner) ? g_pScanner->scanGetLastAsc(n) : 0;
}
int ReportSetLastAsc(int handle, int value) {
    const int n = LocalNumber(handle);
    return (n >= 0 && g_pScanner) ? g_pScanner->scanSetLastAsc(n, value) : -115;
}
int ReportReceiveDiagnostic(int handle, void* buffer, int length) {
    const int n = LocalNumber(handle);
    return (n >= 0 && g_pScanner) ? g_pScanner->scanReceiveDiagnostic(n, static_cast<uint8_t*>(buffer), length) : -115;
}
int ReportInquiry(int handle, void* buffer, int length) {
    const int n = LocalNumber(handle);
    return (n >= 0 && g_pScanner) ? g_pScanner->scanInquiry(n, static_cast<uint8_t*>(buffer), length) : -115;
}
int ReportInquiryPage(int handle, void* buffer, int length, int page) {
    const int n = LocalNumber(handle);
    return (n >= 0 && g_pScanner) ? g_pScanner->scanInquiryPage(n, static_cast<uint8_t*>(buffer), length, page) : -115;
}
void ReportCrowdedHandle(const char* name, const char* text) {
    WriteErrorReportEntry(name, 0, kReportLibraryError, "", nullptr, 0, text);
}
#endif

#if QLN_API_WITH_WRAPPER
// What the wrapper reads of the entries' state.
class ApiWrapperEnvironment final : public IWrapperEnvironment {
public:
    bool HasPipeline(int n) override { return Record(n) && Record(n)->pSWScanner; }
    bool HasConfigurationManager(int n) override { return Record(n) && Record(n)->pConfMgr; }
    bool SupportsKeepAlive(int n) override { return HasConfigurationManager(n) && Record(n)->pConfMgr->SupportsKeepAlive(); }
    bool SupportsFlashFilesOnDisc(int n) override {
        return HasConfigurationManager(n) && Record(n)->pConfMgr->SupportsFlashFilesOnDisc();
    }
    void PipelineLog(int n, bool isError, const std::string& text, std::optional<int> value) override {
        CPipral* p = Record(n) ? Record(n)->pSWScanner : nullptr;
        if (!p)
            return;
        if (value)
            p->Log(isError, text.c_str(), *value);
        else
            p->Log(isError, text.c_str());
    }
    uint64_t CloseCount(int n) override {
        IPipelineDriver* driver = PipelineDriver();
        return driver ? driver->CloseCount(n) : 0;
    }
    int OpenCount(int n) override { return (n >= 0 && n < kLocalScanners) ? g_iScannerOpenCount[static_cast<size_t>(n)] : 0; }
    bool DataProcessingOn() override { return api::DataProcessingOn(); }
    bool ScanningApplicationFlag() override { return g_bApplicationInControl.load(); }
    int ApiHandleOf(int n) override { return ScannerHandleTable().ConvertToApiScannerHandle(n); }
    CThreadLock& ApiLock() override { return api::ApiLock(); }

private:
    static ScannerPipelineRecord* Record(int n) {
        return (n >= 0 && n < kPipelineRecords) ? &g_ScannerInfo[n] : nullptr;
    }
};
#endif

}  // namespace

void ConnectNeighbours() {
    ApiNeighbours& nb = Neighbours();
#if QLN_API_WITH_ERRORS
    ErrorReportScannerAccess access;
    access.getHardwareType = &ReportHardwareType;
    access.getLastAsc = &ReportGetLastAsc;
    access.setLastAsc = &ReportSetLastAsc;
    access.receiveDiagnostic = &ReportReceiveDiagnostic;
    access.inquiry = &ReportInquiry;
    access.inquiryPage = &ReportInquiryPage;
    SetErrorReportScannerAccess(access);
    ScannerHandleTable().SetReportFunction(&ReportCrowdedHandle);
    if (!nb.logQlnError)
        nb.logQlnError = [](int n) { LogQlnError(n, nullptr); };
    if (!nb.resetErrorTexts)
        nb.resetErrorTexts = [] { ResetErrorTexts(); };
#endif
#if QLN_API_WITH_WRAPPER
    // Never destroyed: the wrapper's keep-alive thread may still use it while
    // the process runs its exit-time destructors.
    static ApiWrapperEnvironment* const environment = new ApiWrapperEnvironment;
    SetWrapperEnvironment(environment);
    if (!nb.sendKeepAlive)
        nb.sendKeepAlive = [](int n) {
            if (auto* w = dynamic_cast<CScannerWrapper*>(g_pScanner))
                w->SendKeepAlive(n);
        };
    if (!nb.forwardFlashCommandsToScanner)
        nb.forwardFlashCommandsToScanner = [](int) {
            if (auto* w = dynamic_cast<CScannerWrapperFile*>(g_pScanner)) {
                w->FlashOnDisc() = false;
                w->AllowForwardOfFlashCommandsToFW() = true;
            }
        };
#endif
    (void)nb;
}

std::unique_ptr<QlnLowLevelScannerInterface> WrapScannerObject(std::unique_ptr<QlnLowLevelScannerInterface> object) {
#if QLN_API_WITH_WRAPPER
    if (object)
        return std::make_unique<CScannerWrapperFile>(object.release());
#endif
    return object;
}

}  // namespace qln::lowlevel::api
