/*
 * Holds the process-wide state that the API entries share and builds the scanner object from the
 * transports compiled into the library. Entries serialise on ApiLock(); an entry that works
 * without it takes a counted reference from ScannerObject(), so a replacement by
 * SetScannerObject() cannot delete the object under it. CreateScannerObject() only builds an
 * object: it becomes the current one when it is handed to SetScannerObject(). The setters in
 * detail change the remaining switches, and ResetEntryState() puts the state back to its initial
 * values.
 */
#include "api/api_state.h"

#include <cstring>
#include <mutex>

#include "api/library_startup.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "platform/process.h"
#include "neighbours_internal.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_list.h"
#include "lowlevel/settings/data_folders.h"
#if QLN_API_WITH_ETHERNET
#include "ethernet/ethernet_scanner.h"
#include "ethernet/network_discovery.h"
#endif
#if QLN_API_WITH_SCSI
#include "scsi/scsi_sti_scanner.h"
#endif
#if QLN_API_WITH_USB
#include "usbsti/usb_sti_scanner.h"
#endif
#if QLN_API_WITH_USBSERVICE
#include "usbservice_client/cy_usb_scanner.h"
#endif
#if QLN_API_WITH_GIGABIT
#include "gigabit/gigabit_protocol.h"
#endif
#if QLN_API_WITH_SPEEDTEST
#include "speedtest/scan_speed_tests.h"
#endif
#if QLN_API_WITH_ACCOUNTING
#include "accounting/accounting.h"
#include "api/api_entries.h"
#endif

// Raw mirror of g_object, written together with it in SetScannerObject(). It keeps nothing alive,
// so use it under the API lock and take ScannerObject() elsewhere.
qln::lowlevel::QlnLowLevelScannerInterface* g_pScanner = nullptr;
// Not atomic, unlike the flags below, so its users need a common lock; the same goes for the open
// counts of the scanners.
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
// -1 is the initial value and counts as on: DataProcessingOn() is false for 0 alone.
std::atomic<int> g_dataProcessing{-1};
std::mutex g_textMutex;
char g_callbackText[2][200] = {};
std::mutex g_flashBaseMutex;
std::filesystem::path g_flashBase;
std::atomic<int> g_closeBootType{0};

}  // namespace

// Built on the first call, so it is ready even for code that runs during static initialisation.
// The lock must be re-entrant, because the backup entries hold it while they call other entries
// that take it again.
CThreadLock& ApiLock() {
    static CThreadLock lock;
    return lock;
}

// The copy raises the use count under the mutex; from then on the caller's reference keeps the
// object alive.
std::shared_ptr<QlnLowLevelScannerInterface> ScannerObject() {
    std::lock_guard<std::mutex> lock(g_objectMutex);
    return g_object;
}

void SetScannerObject(std::shared_ptr<QlnLowLevelScannerInterface> object) {
    // Declared outside the locked block so that the old object is released after the mutex.
    // Deleting it inside would make ScannerObject() callers wait until its command thread has been
    // joined.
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
    // The factory is copied and then called without the mutex, so a factory may itself call
    // SetScannerObjectFactory() without a deadlock.
    ScannerObjectFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
#if QLN_API_WITH_ACCOUNTING
    // The scan records read the scanner's counters and identity through the
    // library's own entries, whichever scanner object is in place.
    AccountingEnvironment accounting;
    accounting.scannerEntries = &ApiScannerEntries();
    accounting.dataProcessingOn = [] { return DataProcessingOn(); };
    SetAccountingEnvironment(std::move(accounting));
#endif
    // An installed factory replaces all that follows: its object is returned as it is, without
    // WrapScannerObject().
    if (factory)
        return factory();
    BasicSTIScannerConfig config;
    config.testBeforeScan = GetLibrarySettings().udpTestBeforeScan;
    // The storage is asked by API handle, hence the conversion of the index. The pointer is tested
    // on each call, and without a storage the speed is 0.
    config.storedUnitSpeed = [](int index) -> int16_t {
        if (!g_pReservationStorage)
            return 0;
        return g_pReservationStorage->GetUnitScanSpeed(ScannerHandleTable().ConvertToApiScannerHandle(index));
    };
#if QLN_API_WITH_ETHERNET
    auto ethernet = std::make_unique<CEthernetScanner>();
    // Kept because the owning pointer moves into config and then into the scanner, while the
    // object itself stays where it is and is needed again below.
    CEthernetScanner* eth = ethernet.get();
    config.ethernet = std::move(ethernet);
    auto discovery = std::make_unique<CNetworkDiscovery>();
#else
    auto discovery = std::make_unique<CNoNetworkDiscovery>();
#endif
#if QLN_API_WITH_SCSI
    config.scsiSti = std::make_unique<ScsiSTIScanner>();
#endif
#if QLN_API_WITH_USB
    config.usbSti = std::make_unique<UsbSTIScanner>();
#endif
#if QLN_API_WITH_USBSERVICE
    config.usbService = std::make_unique<CYUsbScanner>();
#endif
    config.listSource =
        std::make_unique<CScannerList>(ScannerListSettings::FromIni(LibraryIniPath()), std::move(discovery));
    // The error_code overload does not throw, so a log file that is absent or cannot be removed
    // does no harm.
    config.deleteGbeLog = [] {
        std::error_code ignored;
        std::filesystem::remove(GetGigabitLogFilePath(), ignored);
    };
#if QLN_API_WITH_GIGABIT
    gigabit::GigabitConfig gigabitConfig;
    gigabitConfig.ringBytes = gigabit::RingBytesForSetting(GetLibrarySettings().udpBufferSizeMb);
    config.protocolFactory = gigabit::MakeGigabitProtocolFactory(std::move(gigabitConfig));
#endif
#if QLN_API_WITH_SPEEDTEST
    std::unique_ptr<BasicSTIScanner> scanner = MakeScannerWithSpeedTests(std::move(config));
#else
    auto scanner = std::make_unique<BasicSTIScanner>(std::move(config));
#endif
#if QLN_API_WITH_ETHERNET
    // The callback belongs to an object that the scanner owns, so it captures a plain pointer; an
    // owning one would form a cycle that never frees either.
    BasicSTIScanner* s = scanner.get();
    eth->SetGigabitPropertiesSource([s](int i) { return s->GigabitProperties(i); });
    // Reads the flag once, at creation; a later change of g_bApplicationInControl does not reach
    // this object through this line.
    eth->SetOpenedByScanningApplication(g_bApplicationInControl.load());
#endif
    return WrapScannerObject(std::move(scanner));
}

ApiNeighbours& Neighbours() {
    static ApiNeighbours neighbours;
    return neighbours;
}

int DataProcessingSwitch() { return g_dataProcessing.load(); }
bool DataProcessingOn() { return g_dataProcessing.load() != 0; }

// An index other than 0 or 1 gives an empty text, never null. The result points into the shared
// field and is not a copy, so a later SetCallbackTexts() changes what it shows.
const char* CallbackText(int which) {
    return (which == 0 || which == 1) ? g_callbackText[which] : "";
}

std::filesystem::path FlashOnDiscBase() {
    std::lock_guard<std::mutex> lock(g_flashBaseMutex);
    return g_flashBase;
}

int CloseBootType() { return g_closeBootType.load(); }

int ApiHandleOf(int scannerValue) {
    // Values from 100 up are taken as API handles already: 100 comes back unchanged, while 99 is
    // looked up in the handle table as a local number.
    if (scannerValue >= 100)
        return scannerValue;
    return ScannerHandleTable().ConvertToApiScannerHandle(scannerValue);
}

namespace {
// A counter, not a flag, so that guards can nest: two give 2, the end of the inner one leaves 1,
// and LibraryOwnCall() stays true until the outer one ends. Other threads are not affected.
thread_local int t_ownCalls = 0;
}  // namespace

bool LibraryOwnCall() { return t_ownCalls > 0; }
CLibraryOwnCall::CLibraryOwnCall() { ++t_ownCalls; }
CLibraryOwnCall::~CLibraryOwnCall() { --t_ownCalls; }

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
        // The bound leaves room for the terminator: a text of 250 characters gives 199 and the
        // zero goes to index 199, one of 5 gives 5. No byte beyond the bound is read.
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

// The installed scanner object factory is not reset and serves the next CreateScannerObject() too.
void ResetEntryState() {
    // Goes first, while the handle table that the stored-speed callback uses is still filled.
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
