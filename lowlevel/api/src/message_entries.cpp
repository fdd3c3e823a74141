// Frames of the error-code and message entries (no API lock); the bodies are
// the error texts part's.
#include "api/api_entries.h"

#if QLN_API_WITH_ERRORS
#include "api/library_startup.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "errors/message_entries.h"

namespace qln::lowlevel::api {
namespace {

template <typename Body>
uint32_t Framed(const char* apiName, const char* entryName, Body&& body) {
    EnsureLibraryStarted();
    TraceApiCalled(apiName);
    CEntryLines lines(entryName);
    const uint32_t rc = body();
    TraceLine(rc == 0 ? 2 : 1, " ", TraceDashes(), "Return value from ", entryName, "  : ", rc);
    return rc;
}

}  // namespace

uint32_t ScanErrorReturnCode2QlnResult(int code) {
    TraceApiCalled("scanErrorReturnCode2QlnResult");
    return scanErrorReturnCode2QlnResultImpl(code);
}

uint32_t ScanAscAscq2QlnResult(int sense) {
    TraceApiCalled("scanAscAscq2QlnResult");
    return scanAscAscq2QlnResultImpl(sense);
}

uint32_t ScanDiagnosticsErrorCode2QlnResult(int code) {
    TraceApiCalled("scanDiagnosticsErrorCode2QlnResult");
    return scanDiagnosticsErrorCode2QlnResultImpl(code);
}

uint32_t ScanGetErrorMessageFromQlnResult(uint32_t resultCode, char* buffer, int length, int preferFirstMap) {
    return Framed("scanGetErrorMessageFromQlnResult", "scanGetErrorMessageFromQlnResult() ", [&] {
        return scanGetErrorMessageFromQlnResultImpl(resultCode, buffer, length, preferFirstMap);
    });
}

uint32_t ScanGetErrorMessageFromQlnResultUnicode(int hScanner, uint32_t resultCode, uint16_t* buffer, int length,
                                                  int preferFirstMap) {
    return Framed("scanGetErrorMessageFromQlnResultUnicode", "scanGetErrorMessageFromQlnResultUnicode() ", [&] {
        return scanGetErrorMessageFromQlnResultUnicodeImpl(hScanner, resultCode, reinterpret_cast<char16_t*>(buffer),
                                                           length, preferFirstMap);
    });
}

uint32_t ScanGetErrorMessage(int sense, char* buffer, int length) {
    return Framed("scanGetErrorMessage", "scanGetErrorMessage() ",
                  [&] { return scanGetErrorMessageImpl(sense, buffer, length); });
}

uint32_t ScanGetErrorMessageUnicode(int hScanner, int sense, uint16_t* buffer, int length) {
    return Framed("scanGetErrorMessageUnicode", "scanGetErrorMessageUnicode() ", [&] {
        return scanGetErrorMessageUnicodeImpl(hScanner, sense, reinterpret_cast<char16_t*>(buffer), length);
    });
}

uint32_t ScanGetDiagnosticsErrorMessage(int code, char* buffer, int length) {
    return Framed("scanGetDiagnosticsErrorMessage", "scanGetDiagnosticsErrorMessage() ",
                  [&] { return scanGetDiagnosticsErrorMessageImpl(code, buffer, length); });
}

uint32_t ScanGetDiagnosticsErrorMessageUnicode(int hScanner, int code, uint16_t* buffer, int length) {
    return Framed("scanGetDiagnosticsErrorMessageUnicode", "scanGetDiagnosticsErrorMessageUnicode() ", [&] {
        return scanGetDiagnosticsErrorMessageUnicodeImpl(hScanner, code, reinterpret_cast<char16_t*>(buffer), length);
    });
}

uint32_t ScanGetErrorNextErrorMessage(char* buffer, int length, int restart, int preferFirstMap) {
    EnsureLibraryStarted();
    TraceApiCalled("scanGetErrorNextErrorMessage");
    return scanGetErrorNextErrorMessageImpl(buffer, length, restart, preferFirstMap);
}

uint32_t ScanGetErrorNextErrorMessageUnicode(int hScanner, uint16_t* buffer, int length, int restart,
                                              int preferFirstMap) {
    EnsureLibraryStarted();
    TraceApiCalled("scanGetErrorNextErrorMessage");
    return scanGetErrorNextErrorMessageUnicodeImpl(hScanner, reinterpret_cast<char16_t*>(buffer), length, restart,
                                                   preferFirstMap);
}

}  // namespace qln::lowlevel::api
#endif
