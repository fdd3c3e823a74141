// Process-wide state of the library's exported entries: the API lock, the
// process's scanner object, the open counts and the caller marks, plus the
// seams through which the library's other parts (and tests) plug in.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "QlnLowLevel.h"
#include "lowlevel/settings/locks.h"
#include "platform/power.h"
#include "scanner/scanner_interface.h"

// The process's scanner object; null while the library is not open. Entries
// that run without the API lock use ScannerObject() instead, which keeps the
// object alive for the length of their call.
extern qln::lowlevel::QlnLowLevelScannerInterface* g_pScanner;
extern int g_iLibraryOpenCount;
extern std::array<int, 100> g_iScannerOpenCount;
extern std::atomic<uint32_t> g_dwMyProcessId;
extern std::atomic<bool> g_bScanOpenLib2;
extern std::atomic<bool> g_bApplicationInControl;
extern std::atomic<int> g_iIpTimeoutSecs;
extern std::atomic<bool> g_bEnforceDns;
extern std::atomic<bool> g_bAnalogOffsetAdjusted;

namespace qln::lowlevel::api {

inline constexpr int kLocalScanners = 100;  // local scanner numbers 0..99

// The caller-identification texts of scanOpenLib2, shared with the clients.
inline constexpr char kTestSuiteCallerText[] = QLN_CALLER_TEST_SUITE;
inline constexpr char kApplicationCallerText[] = QLN_CALLER_SCANNING_APPLICATION;
static_assert(sizeof kTestSuiteCallerText == 41 && sizeof kApplicationCallerText == 25);

CThreadLock& ApiLock();

// The scanner object for an entry that runs without the API lock (null when
// the library is not open).
std::shared_ptr<QlnLowLevelScannerInterface> ScannerObject();
// Installs (or, with null, removes) the process's scanner object; the old one
// is deleted once no entry uses it any more.
void SetScannerObject(std::shared_ptr<QlnLowLevelScannerInterface> object);

// Builds the scanner object of a new library open. The default builds the
// real scanner object; tests install one over scripted transports.
using ScannerObjectFactory = std::function<std::unique_ptr<QlnLowLevelScannerInterface>()>;
void SetScannerObjectFactory(ScannerObjectFactory factory);
std::unique_ptr<QlnLowLevelScannerInterface> CreateScannerObject();
// The process's scanner object around a scanner object (the wrapper when it
// is part of the library).
std::unique_ptr<QlnLowLevelScannerInterface> WrapScannerObject(std::unique_ptr<QlnLowLevelScannerInterface> object);

// Services of neighbouring parts of the library that the entries call where
// they are due; an unset member is skipped.
struct ApiNeighbours {
    std::function<void(int localScanner)> logQlnError;     // scanner error report
    std::function<void()> resetErrorTexts;                 // library error texts, at the last close
    std::function<void()> loadCommandTraceSettings;        // SCSI command trace, at open
    std::function<void(int localScanner)> sendKeepAlive;   // scanner wrapper
    // Scanner wrapper: flash commands go to the scanner while the flash files
    // on disc are brought in step at open.
    std::function<void(int localScanner)> forwardFlashCommandsToScanner;
};
ApiNeighbours& Neighbours();

// The data-processing switch: -1 (never set, counts as on), 0 off, 1 on.
int DataProcessingSwitch();
bool DataProcessingOn();
// The host thread callback stored by setCallBacks and the two callback texts.
const char* CallbackText(int which);
// Base folder of the flash files on disc (empty when not set).
std::filesystem::path FlashOnDiscBase();
// Boot type of the close in progress (scanCloseScannerAndReboot).
int CloseBootType();

// API handle of a local number for the reservation storage: values of 100 or
// more are handles already.
int ApiHandleOf(int scannerValue);
// True when the storage says that another live process holds the library.
bool LibReservedByOther();

// Marks the library's own use of its entries on this thread (a calibration
// restore erases the stored calibration through WRITE BUFFER): such calls may
// do what a client may do only in the test-suite mode.
bool LibraryOwnCall();
class CLibraryOwnCall {
public:
    CLibraryOwnCall();
    ~CLibraryOwnCall();
    CLibraryOwnCall(const CLibraryOwnCall&) = delete;
    CLibraryOwnCall& operator=(const CLibraryOwnCall&) = delete;
};

// Keeping the computer awake while a unit or the library is reserved: on takes
// the login manager's sleep inhibitor unless it is held (where no login manager
// runs, that is traced and the entry goes on), off gives it back. Called under
// the API lock.
void KeepSystemAwake(bool on);
bool SystemKeptAwake();
// The bus the inhibitor is asked on (null: the system bus); tests.
void SetSleepInhibitorBus(plat::power::ISleepInhibitorBus* bus);

// Puts every process-wide value of the entries back to its state at load and
// forgets the start-up, so that the next entry starts the library again. Only
// for tests: it deletes the scanner object (joining its thread).
void ResetLibraryForTests();

namespace detail {
void SetDataProcessingSwitch(int value);
void SetCallbackTexts(const char* text1, const char* text2);
void SetFlashOnDiscBase(const std::filesystem::path& folder);
void SetCloseBootType(int type);
void ResetEntryState();
}  // namespace detail

}  // namespace qln::lowlevel::api
