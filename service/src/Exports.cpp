// The exported C functions: each makes the service object on first use
// (OpenLibrary and CloseLibrary excepted) and lets no exception out.
#include <exception>
#include <memory>

#include "Sharedstate/Logger.h"
#include "service/FidelloService.h"
#include "service/FidelloServiceExports.h"
#ifdef QLN_SERVICE_OPERATOR_QT
#include "operator/LibraryOperatorPrompt.h"
#endif

namespace {

// Null while the library is loaded and after CloseLibrary. Never destroyed
// at exit: what it would close may be gone by then.
CFidelloService* g_service = nullptr;

CFidelloService& Service()
{
    if (g_service == nullptr)
        g_service = new CFidelloService;
    return *g_service;
}

// The body's result, or the failure's when the body throws.
template <typename Body, typename Fail>
auto Guarded(const char* name, Fail&& fail, Body&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const std::exception& e) {
        Log_Msg(std::string(name) + ": caught an exception: " + e.what());
    } catch (...) {
        Log_Msg(std::string(name) + ": caught an exception");
    }
    return fail();
}

#ifdef QLN_SERVICE_OPERATOR_QT
// The boxes of the service and of what it runs reach the person at the
// station; the host only loads the library.
qln::op::CLibraryOperatorPrompt g_operatorPrompt;
#endif

constexpr auto kZero = [] { return int64_t{0}; };
constexpr auto kNull = [] { return static_cast<void*>(nullptr); };

}  // namespace

extern "C" {

int64_t OpenLibrary(void) { return 0; }

int64_t CloseLibrary(void)
{
    return Guarded("CloseLibrary", kZero, [] {
        CFidelloService* service = g_service;
        g_service = nullptr;
        delete service;
#ifdef QLN_SERVICE_OPERATOR_QT
        // A closed library leaves no thread behind; the next box starts one.
        qln::op::EndGuiThread();
#endif
        return int64_t{0};
    });
}

int GetScanners(char* buffer, int size)
{
    return Guarded("GetScanners", [&] { return CopyOutText({}, buffer, size); },
                   [&] { return Service().GetScannersXml(buffer, size); });
}

int GetTabLayout(int scannerIndex, int flag, char* buffer, int size)
{
    return Guarded("GetTabLayout", [&] { return CopyOutText({}, buffer, size); },
                   [&] { return Service().GetTabLayoutXml(scannerIndex, flag, buffer, size); });
}

int64_t RunTest(int scannerIndex, int brandIndex, int testIndex)
{
    return Guarded("RunTest", kZero, [&] {
        Service().RunTest(scannerIndex, brandIndex, testIndex);
        return int64_t{0};
    });
}

int64_t CancelTest(void)
{
    return Guarded("CancelTest", kZero, [] {
        Service().CancelTest();
        return int64_t{0};
    });
}

int GetErrorMessage(unsigned code, char* buffer, int size)
{
    return Guarded("GetErrorMessage", [&] { return CopyOutText(ErrorTableText(code), buffer, size); },
                   [&] { return Service().WorkerBinding().GetErrorMessage(code, buffer, size); });
}

int OpenLogFolder(int scannerIndex)
{
    return Guarded("OpenLogFolder", [] { return 0; }, [&] { return Service().OpenLogFolder(scannerIndex); });
}

void* SetCallbackErrorOccurred(FidelloErrorOccurredFn callback)
{
    return Guarded("SetCallbackErrorOccurred", kNull, [&] {
        Service().WorkerBinding().SetErrorOccurred(callback);
        return static_cast<void*>(&Service());
    });
}

void* SetCallbackProgress(FidelloProgressFn callback)
{
    return Guarded("SetCallbackProgress", kNull, [&] {
        Service().WorkerBinding().SetProgress(callback);
        return static_cast<void*>(&Service());
    });
}

void* SetCallbackChangeSheet(FidelloChangeSheetFn callback)
{
    return Guarded("SetCallbackChangeSheet", kNull, [&] {
        Service().WorkerBinding().SetChangeSheet(callback);
        return static_cast<void*>(&Service());
    });
}

void* SetCallbackNeedIt8Ref(FidelloNeedIt8RefFn callback)
{
    return Guarded("SetCallbackNeedIt8Ref", kNull, [&] {
        Service().WorkerBinding().SetNeedIt8Ref(callback);
        return static_cast<void*>(&Service());
    });
}

}  // extern "C"
