#include "api/api_state.h"

#include <cstring>
#include <mutex>

#include "api/library_startup.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "platform/process.h"
#include "neighbours_internal.h"
#include "scanner/basic_sti_scanner.h"

qln::lowlevel::QlnLowLevelScannerInterface* g_pScanner = nullptr;
int g_iLibraryOpenCount = 0;
std::array<int, 100> g_iScannerOpenCount{};
std::atomic<uint32_t> g_dwMyProcessId{0};
std::atomic<bool> g_bScanOpenLib2{false};
std::atomic<bool> g_bApplicationInControl{false};
std::atomic<int> g_iIpTimeoutSecs{3};
std::atomic<bool> g_bEnforceDns{false};
std::atomic<bool> g_bAnalogOffsetAdjusted{false};

namespace qln::lowlevel::api {
namespace {

std::mutex g_objectMutex;
// Never destroyed: deleting a scanner object joins its command thread, which
// must not happen in the process's static destruction (the library's unload).
std::shared_ptr<QlnLowLevelScannerInterface>& g_object = *new std::shared_ptr<QlnLowLevelScannerInterface>;
std::mutex g_factoryMutex;
ScannerObjectFactory g_factory;
std::atomic<int> g_dataProcessing{-1};
std::mutex g_textMutex;
char g_callbackText[2][200] = {};
std::mutex g_flashBaseMutex;
std::filesystem::path g_flashBase;
std::atomic<int> g_closeBootType{0};

}  // namespace

CThreadLock& ApiLock() {
    static CThreadLock lock;
    return lock;
}

std::shared_ptr<QlnLowLevelScannerInterface> ScannerObject() {
    std::lock_guard<std::mutex> lock(g_objectMutex);
    return g_object;
}

void SetScannerObject(std::shared_ptr<QlnLowLevelScannerInterface> object) {
    std::shared_ptr<QlnLowLevelScannerInterface> old;
    {
        std::lock_guard<std::mutex> lock(g_objectMutex);
        old = std::move(g_object);
        g_object = std::move(object);
        g_pScanner = g_object.get();
    }
    // The old object (and its command thread) ends here unless an entry
    // without the API lock still uses it; then it ends with that entry.
}

void SetScannerObjectFactory(ScannerObjectFactory factory) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<QlnLowLevelScannerInterface> CreateScannerObject() {
    ScannerObjectFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    BasicSTIScannerConfig config;
    config.testBeforeScan = GetLibrarySettings().udpTestBeforeScan;
    config.storedUnitSpeed = [](int index) -> int16_t {
        if (!g_pReservationStorage)
            return 0;
        return g_pReservationStorage->GetUnitScanSpeed(ScannerHandleTable().ConvertToApiScannerHandle(index));
    };
    return WrapScannerObject(std::make_unique<BasicSTIScanner>(std::move(config)));
}

ApiNeighbours& Neighbours() {
    static ApiNeighbours neighbours;
    return neighbours;
}

int DataProcessingSwitch() { return g_dataProcessing.load(); }
bool DataProcessingOn() { return g_dataProcessing.load() != 0; }

const char* CallbackText(int which) {
    return (which == 0 || which == 1) ? g_callbackText[which] : "";
}

std::filesystem::path FlashOnDiscBase() {
    std::lock_guard<std::mutex> lock(g_flashBaseMutex);
    return g_flashBase;
}

int CloseBootType() { return g_closeBootType.load(); }

int ApiHandleOf(int scannerValue) {
    if (scannerValue >= 100)
        return scannerValue;
    return ScannerHandleTable().ConvertToApiScannerHandle(scannerValue);
}

bool LibReservedByOther() {
    return g_pReservationStorage && g_pReservationStorage->IsLibReservedByOther();
}

namespace detail {

void SetDataProcessingSwitch(int value) { g_dataProcessing = value; }

void SetCallbackTexts(const char* text1, const char* text2) {
    std::lock_guard<std::mutex> lock(g_textMutex);
    const char* texts[2] = {text1, text2};
    for (int i = 0; i < 2; ++i) {
        // Longer caller texts are cut to the field.
        const char* t = texts[i] ? texts[i] : "";
        const size_t n = strnlen(t, sizeof g_callbackText[i] - 1);
        std::memcpy(g_callbackText[i], t, n);
        g_callbackText[i][n] = '\0';
    }
}

void SetFlashOnDiscBase(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(g_flashBaseMutex);
    g_flashBase = folder;
}

void SetCloseBootType(int type) { g_closeBootType = type; }

void ResetEntryState() {
    SetScannerObject(nullptr);
    g_iLibraryOpenCount = 0;
    g_iScannerOpenCount.fill(0);
    g_dwMyProcessId = 0;
    g_bScanOpenLib2 = false;
    g_bApplicationInControl = false;
    g_iIpTimeoutSecs = 3;
    g_bEnforceDns = false;
    g_bAnalogOffsetAdjusted = false;
    g_dataProcessing = -1;
    SetCallbackTexts("", "");
    SetFlashOnDiscBase({});
    g_closeBootType = 0;
    ScannerHandleTable().Clear();
}

}  // namespace detail
}  // namespace qln::lowlevel::api
