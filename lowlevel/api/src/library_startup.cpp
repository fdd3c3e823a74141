#include "api/library_startup.h"

#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "lowlevel/settings/lib_thread.h"
#include "lowlevel/settings/library_ini.h"
#include "neighbours_internal.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/profile_ini.h"
#if QLN_API_WITH_ERRORS
#include "errors/library_error_texts.h"
#include "errors/resource_texts.h"
#include "lowlevel/settings/installed_product.h"
#include "platform/notify.h"
#endif

namespace qln::lowlevel::api {
namespace {

std::mutex g_startMutex;
std::atomic<bool> g_started{false};
LibrarySettings g_settings;
std::string g_iniPath;
#if QLN_API_WITH_ERRORS
// The process's record of the language catalogue; checked once per process.
CResourceModule g_resourceModule;

// The translated message texts of the user's language, from the catalogue
// beside the installed scanning application; the language in force.
std::string PrepareLanguage() {
    ResourceTextsSetup setup;
    const std::filesystem::path& app = GetScanningAppExePath();
    if (!app.empty())
        setup.languageFolder = (app.parent_path() / "Language").string();
    setup.languageCode = UserLanguageCode();
    setup.warn = [](const std::string& text) { plat::Notify(plat::NotifyKind::Warning, "", text); };
    const ResourceTextsOutcome out = PrepareResourceTexts(setup, g_resourceModule);
    if (!out.cataloguePath.empty())
        TraceLine(2, " Language catalogue '", out.cataloguePath, "'", out.inUse ? " in use" : " not used");
    return out.language;
}
#else
std::string PrepareLanguage() { return "en-US"; }
#endif

// Runs the unload work when the process ends or the library is unloaded. Made
// at the first start-up, so it is destroyed before the objects it relies on.
struct UnloadHook {
    ~UnloadHook() { ShutdownLibrary(); }
};

}  // namespace

std::string TraceTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return text;
}

std::string TraceDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[16] = {};
    std::strftime(text, sizeof text, "%m/%d/%y", &tm);
    return text;
}

std::string LibraryFilePath() {
    const std::string folder = plat::ModuleFolderOf(reinterpret_cast<const void*>(&ComputeLibraryIniPath));
    return folder + "/libQlnLowLevel64.so";
}

const LibrarySettings& GetLibrarySettings() { return g_settings; }
const std::string& LibraryIniPath() { return g_iniPath; }
bool LibraryStarted() { return g_started.load(std::memory_order_acquire); }

bool EnsureLibraryStarted() {
    if (g_started.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> lock(g_startMutex);
    if (g_started.load(std::memory_order_relaxed))
        return true;
    // The unload takes the API lock: the lock is made first, so it outlives the hook.
    ApiLock();
    static UnloadHook unloadHook;

    g_iScannerOpenCount.fill(0);
    InitPipelineRecords();
    g_dwMyProcessId = plat::CurrentProcessId();

    g_iniPath = ComputeLibraryIniPath();
    g_settings = ReadLibrarySettings(g_iniPath);
    g_iTraceLevel = g_settings.traceLevel;

    if (g_iTraceLevel.load() >= 1) {
        BuildProcessTag();
        OpenTraceStream(TraceFilePath(), true);
        TraceLine(1, " Dll loaded at ", TraceTime(), " on ", TraceDate());
        TraceLine(1, " Dll path '", LibraryFilePath(), "'");
        TraceLine(4, " Ini file '", g_iniPath, "'");
    }

    auto* storage = new CReservationStorage();
    if (!storage->IsPresent()) {
        delete storage;
        TraceLine(1, " Unable to create the reservation storage");
        return false;
    }
    g_pReservationStorage = storage;
    storage->SetAccountingRetention(g_settings.logDays);
    ConnectNeighbours();

    const ::ReservationKey key = storage->ReadReservationKey();
    TraceLine(1, " Shared Reservation key ", static_cast<int>(key[0]), ",", static_cast<int>(key[1]), ",",
              static_cast<int>(key[2]), ",", static_cast<int>(key[3]), ",", static_cast<int>(key[4]), ",",
              static_cast<int>(key[5]), ",");
    if (key == ::ReservationKey{}) {
        const uint8_t* made = GetReservationKeyImpl();
        ::ReservationKey k{};
        std::memcpy(k.data(), made, 6);
        storage->WriteReservationKey(k);
    }
    TraceLine(1, " Selected language: ", PrepareLanguage());
    g_started.store(true, std::memory_order_release);
    return true;
}

void ShutdownLibrary() {
    std::lock_guard<std::mutex> lock(g_startMutex);
    if (!g_started.load())
        return;
    const uint32_t pid = plat::CurrentProcessId();
    // The entries check the storage under the API lock; it goes under the
    // lock, so a thread still inside an entry (a client's call, the
    // keep-alive thread) never meets it half gone.
    if (std::lock_guard<CThreadLock> apiLock(ApiLock()); CReservationStorage* storage = g_pReservationStorage) {
        // The units this process still holds go back to the other processes.
        // The scanners themselves are not closed here: that needs the command
        // thread, which must not be waited for while the library unloads.
        for (int h = kFirstApiHandle; h <= kLastApiHandle; ++h)
            if (storage->GetUnitOwner(h) == pid)
                storage->ReleaseUnitIfOwned(h, pid, false);
        if (!ScannerObject())
            ResetAllPipelineRecords();
        storage->ReleaseLibByProcess(pid);
        storage->Close();
        g_pReservationStorage = nullptr;
        delete storage;
    }
    if (g_iTraceLevel.load() >= 1) {
        TraceLine(1, " Dll unloaded at ", TraceTime(), " on ", TraceDate());
        if (CTraceStream* t = GetTraceStream())
            t->Write(std::string(74, '-') + "\n");
    }
    CloseTraceStream();
    g_iTraceLevel = 0;
    g_started.store(false, std::memory_order_release);
}

void ResetLibraryForTests() {
    {
        std::lock_guard<CThreadLock> lock(ApiLock());
        SetScannerObject(nullptr);
        ResetAllPipelineRecords();
    }
    ShutdownLibrary();
    detail::ResetEntryState();
    SetThreadCallback(nullptr);
#if QLN_API_WITH_ERRORS
    g_resourceModule = CResourceModule{};
    SetMessageStringLoader(nullptr);
#endif
}

}  // namespace qln::lowlevel::api
