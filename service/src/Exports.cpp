// The exported C functions: each makes the service object on first use
// (OpenLibrary and CloseLibrary excepted) and lets no exception out. Hosts
// call them from several threads: one lock keeps the object and its state
// to one export at a time.
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "Sharedstate/Logger.h"
#include "service/FidelloService.h"
#include "service/FidelloServiceExports.h"
#ifdef QLN_SERVICE_OPERATOR_QT
#include "operator/LibraryOperatorPrompt.h"
#endif

namespace {

// Null while the library is loaded and after CloseLibrary. Never destroyed
// at exit: what it would close may be gone by then.
std::atomic<CFidelloService*> g_service{nullptr};
// Recursive: a host callback on the thread of an export may call the
// exports again.
std::recursive_mutex g_lock;
// How deep this thread is in the exports, and whether a CloseLibrary from a
// callback inside one of them waits for the outermost to return.
thread_local int t_exportDepth = 0;
bool g_closeDeferred = false;

// Held by CancelTest while it reaches the object, and by the close while it
// takes the object away: a cancel never waits for the export lock, which a
// running plug-in item's RunTest holds until the item returns.
std::mutex g_cancelLock;

// CloseLibrary refused on a thread inside one of the service's callbacks.
constexpr int64_t kCloseRefusedInCallback = -1;

CFidelloService& Service()
{
    if (g_service.load() == nullptr)
        g_service = new CFidelloService;
    return *g_service.load();
}

// On a worker's thread inside one of its callbacks the object lives at least
// until the callback returns (closing waits for the run's end), and the
// host's thread may hold the lock while it waits for that run: the object is
// used without the lock. Null elsewhere.
CFidelloService* ServiceInWorkerCallback()
{
    return CWorkerBinding::InHostCallback() && t_exportDepth == 0 ? g_service.load() : nullptr;
}

void CloseService()
{
    CFidelloService* service = nullptr;
    {
        std::lock_guard<std::mutex> cancelling(g_cancelLock);
        service = g_service.exchange(nullptr);
    }
    g_closeDeferred = false;
    delete service;
#ifdef QLN_SERVICE_OPERATOR_QT
    // A closed library leaves no thread behind; the next box starts one.
    qln::op::EndGuiThread();
#endif
}

// Holds the lock for one export; the outermost carries out a close that a
// callback inside it asked for.
class CExportScope {
public:
    CExportScope() : m_lock(g_lock) { ++t_exportDepth; }
    ~CExportScope()
    {
        if (--t_exportDepth == 0 && g_closeDeferred) {
            try {
                CloseService();
            } catch (...) {
                Log_Msg("CloseLibrary: caught an exception while closing after a callback");
            }
        }
    }
    CExportScope(const CExportScope&) = delete;
    CExportScope& operator=(const CExportScope&) = delete;

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// The body's result, or the failure's when the body throws.
template <typename Body, typename Fail>
auto Guarded(const char* name, Fail&& fail, Body&& body) -> decltype(body())
{
    try {
        CExportScope scope;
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
    if (CWorkerBinding::InHostCallback() && t_exportDepth == 0) {
        // A worker's thread: the run it carries waits for this callback, and
        // the worker cannot be unloaded under its own thread. The lock is not
        // taken either: the host's thread may hold it waiting for that run.
        Log_Msg("CloseLibrary: refused inside a callback on the worker's thread; "
                "call it once the callback has returned");
        return kCloseRefusedInCallback;
    }
    return Guarded("CloseLibrary", kZero, [] {
        if (CWorkerBinding::InHostCallback()) {
            // Inside a callback on the host's own thread, within an export
            // that still uses the object: closed as that export returns.
            Log_Msg("CloseLibrary: inside a callback, closing once it has returned");
            g_closeDeferred = g_service.load() != nullptr;
            return int64_t{0};
        }
        CloseService();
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
    // A run that ends inside RunTest is told once the service object is left
    // alone and the lock given back: the host may close the library there.
    // A plug-in item's failure is also RunTest's value.
    CRunEndReport owed;
    const int64_t result = Guarded("RunTest", kZero, [&] {
        return static_cast<int64_t>(Service().RunTest(scannerIndex, brandIndex, testIndex, owed));
    });
    owed.Deliver();
    return result;
}

int64_t CancelTest(void)
{
    if (CFidelloService* service = ServiceInWorkerCallback()) {
        try {
            service->CancelTest();
        } catch (...) {
            Log_Msg("CancelTest: caught an exception");
        }
        return int64_t{0};
    }
    // Not under the export lock: the run to be cancelled may hold it (a
    // plug-in item runs inside RunTest). Without an object there is nothing
    // to cancel.
    try {
        std::lock_guard<std::mutex> cancelling(g_cancelLock);
        if (CFidelloService* service = g_service.load())
            service->CancelTest();
    } catch (const std::exception& e) {
        Log_Msg(std::string("CancelTest: caught an exception: ") + e.what());
    } catch (...) {
        Log_Msg("CancelTest: caught an exception");
    }
    return int64_t{0};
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
