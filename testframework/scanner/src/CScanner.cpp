// CScanner: construction, the error state, the library and the scanner,
// reservation, and the scanner's identity.
#include "scanner/CScanner.h"

#include <cctype>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "ScannerInternal.h"
#include "QlnLowLevel.h"
#include "calport/CStoredCalibration.h"
#include "environment/StandardFolders.h"

using namespace scannerimpl;

namespace {
// The OEM brand whose scanners carry its own name (the environment's OEM
// table) and the prefix of its models.
constexpr int kOemFirmType = 2;
constexpr char kOemModelPrefix[] = "QZ7";
}  // namespace

namespace {
// One reservation per deliverable through this class (internal linkage: each
// deliverable that compiles the class has its own). Atomic: a station
// that works two scanners from two threads reserves and releases both.
std::atomic<bool> g_bScannerReserved{false};

constexpr char kNestingError[] = "This may never happen, is a programming error";

// The caller identification in its zero-filled 41-byte buffer.
struct CallerText {
    // The copy stops at 40 characters, so the last byte stays zero and the text is terminated
    // however long the identification is.
    char text[41] = {};
    CallerText() { std::memcpy(text, QLN_CALLER_TEST_SUITE, std::min(sizeof text - 1, sizeof QLN_CALLER_TEST_SUITE - 1)); }
};

// Each suffix carries its own leading blank, so GetModelName can append it directly. An unlisted
// code gives an empty suffix, not an error.
const char* ModelSuffix(int code)
{
    switch (code) {
    case 0: return " Default";
    case 1: return " RV7510";
    case 2: return " RV7530";
    case 3: return " RV7550";
    case 4: return " RV7590";
    case 5: return " RV7520";
    case 6: return " PZ3190";
    case 11: return " TN8736";
    case 12: return " TN8744S";
    case 24: return " Test";
    default: return "";
    }
}

// Joins all digits into one number and skips everything between them: "1.05" gives 105, and a text
// without digits, such as the "Not found" of the firmware getters, gives 0.
int DigitsOf(const std::string& text)
{
    int value = 0;
    for (const char c : text)
        if (c >= '0' && c <= '9') {
            // Stops before the next digit could overflow. The limit is 214748363, and 214748363 *
            // 10 + 9 = 2147483639 still fits an int32_t; further digits are dropped.
            if (value > (INT32_MAX - 9) / 10)
                break;
            value = value * 10 + (c - '0');
        }
    return value;
}
}  // namespace

// Nothing is opened here. The handle of -1 and the two cleared opened flags keep the destructor
// from closing anything, and the selected resolution of -1 makes GetResolution answer from the
// inquiry page. Members are initialised in the order the class declares them, whatever the order
// of this list.
CScanner::CScanner()
    : m_CameraMotorState{3, 3, 3, 3, 3, 3, 3, 3},
      m_bPaperHandlingOff(false),
      m_SelectedResolution(-1),
      m_bFixedFeedResolution(false),
      m_bYResolutionOverridePending(false),
      m_YResolutionOverride(-1),
      m_bReportNoPaper(false),
      m_bUse_CIS_LightOff(false),
      m_bUse_CIS_LightOff_Row2(false),
      m_bCheckLightOffRows(true),
      m_WindowKind(0),
      m_XResolution(0),
      m_YResolution(0),
      m_XOffset(0),
      m_YOffset(0),
      m_Width(0),
      m_Length(0),
      m_Threshold(0),
      m_WindowValue52(0),
      m_WindowValue56(0),
      m_WindowByte68(0),
      m_bWindowColourFlag(false),
      m_WindowByte82(0),
      m_ErrorNo(0),
      m_hScanner(-1),
      m_bLibraryOpened(false),
      m_bScannerOpened(false),
      m_ScanCount(0),
      m_BlackLevelLoggedScanCount(0),
      m_bNoFirmwareTrace(false),
      m_ScannerInterface(m_hScanner),
      m_InquiryPages(m_ScannerInterface),
      m_Ghost(m_ScannerInterface),
      m_Diagnostics(m_ScannerInterface),
      m_Adjust(m_ScannerInterface, m_InquiryPages, m_Diagnostics),
      m_EdgeAdjust(m_ScannerInterface, m_InquiryPages),
      m_ColorMatrix(m_ScannerInterface),
      m_Scaling(m_ScannerInterface),
      m_Linearity(m_ScannerInterface),
      m_bCorrectionTableSelected(false),
      m_MotorClockStart(plat::TickCount64()),
      m_bCalculationsInitialised(false)
{
}

CScanner::~CScanner()
{
    // What this object opened in the scanner library it gives back: the
    // library keeps its threads and connections while any open is left.
    if (m_bLibraryOpened) {
        // The scanner goes before the library that holds it. A handle that came through
        // AttachHandle does not set this flag, so it stays with whoever opened it.
        if (m_bScannerOpened)
            ScanFwd_CloseScanner(m_hScanner);
        ScanFwd_CloseLib();
    }
    m_scanners.clear();
    m_InquiryPages.Clear();
    m_LensCorrectionFactors.clear();
    m_LensCorrectionPositions.clear();
}

// Stores a library result in m_ErrorNo in the form callers compare against: a check condition is
// replaced by the scanner's last ASC, and the various forms of a broken connection become the one
// code QLN_SCAN_CONNECTION_LOST. Call it directly on the result, since the ASC belongs to the last
// command on the handle.
int CScanner::Rule(int result)
{
    m_ErrorNo = result;
    if (m_ErrorNo == kCheckCondition)
        m_ErrorNo = scannerimpl::RealAsc(m_hScanner);
    else if (scannerimpl::IsLostConnectionResult(m_ErrorNo))
        m_ErrorNo = QLN_SCAN_CONNECTION_LOST;
    return m_ErrorNo;
}

// ---- library and scanner ----

int CScanner::OpenLibrary()
{
    Log_Msg("CScanner::OpenLibrary");
    m_ErrorNo = 0;
    int result = 0;
    // An open this object already holds is not repeated, so the single ScanFwd_CloseLib in
    // CloseLibrary or in the destructor balances it. After a failed open the flag stays false and
    // the next call tries again.
    if (!m_bLibraryOpened) {
        const CallerText caller;
        result = Rule(ScanFwd_OpenLib2(caller.text));
        if (result == 0)
            m_bLibraryOpened = true;
    }
    Log_Msg_Int("CScanner::OpenLibrary. m_ErrorNo", result);
    return m_ErrorNo;
}

// Unlike OpenLibrary this opens on every call, keeps the result unmapped and leaves
// m_bLibraryOpened as it was. CloseLibrary and the destructor therefore do not count this open.
int CScanner::OpenLibraryDirect()
{
    const CallerText caller;
    m_ErrorNo = ScanFwd_OpenLib2(caller.text);
    return m_ErrorNo;
}

int CScanner::OpenScanner(int scannerId, bool bApplyDataProcessing)
{
    Log_Msg_Txt("CScanner::OpenScanner. bApplyDataProcessing=", bApplyDataProcessing ? "TRUE" : "FALSE");
    // The cached pages and lens corrections describe the scanner used before. Kept, they would
    // answer the type, family and camera count questions for the wrong device.
    ClearInquiryPages();
    if (const int result = OpenLibrary(); result != 0)
        return result;
    ScanFwd_ApplyDataProcessing(bApplyDataProcessing ? 1 : 0);
    // A positive id is opened as given; zero or a negative one means the first scanner the library
    // finds.
    if (scannerId > 0) {
        m_hScanner = scannerId;
    } else {
        m_hScanner = 0;
        int info = 0;
        Rule(ScanFwd_GetNextScanner(&m_hScanner, &info, 1));
        Log_Msg_Int("CScanner::OpenScanner - scanGetNextScanner. m_ErrorNo", m_ErrorNo);
        if (m_ErrorNo != 0)
            return m_ErrorNo;
    }
    Log_Msg_Int("CScanner::OpenScanner. hScanner=", m_hScanner);
    ForgetGeometryCaches(m_hScanner);
    // A failure here needs no close, as the scanner was not opened. The library stays open and is
    // given back by CloseLibrary or the destructor.
    if (Rule(ScanFwd_OpenScanner(m_hScanner)) != 0) {
        Log_Msg_Int("CScanner::OpenScanner - scanOpenScanner. m_ErrorNo=", m_ErrorNo);
        return m_ErrorNo;
    }

    // A scanner in its self-test mode cannot be used; a failed one-byte read
    // is no error here, the state is read again below.
    uint8_t state = 0;
    int received = 0;
    m_ErrorNo = ScanFwd_Read(m_hScanner, &state, 1, kStatusType, 0, &received);
    // The byte counts only if one arrived; without this test the zero that state was set to would
    // be taken for an answer.
    if (received >= 1 && state == 7) {
        m_ErrorNo = Error(1023);
        Log_Msg_Int("CScanner::OpenScanner - IsScannerInSelfTestMode. m_ErrorNo=", m_ErrorNo);
        // m_bScannerOpened is still false at this point, so neither CloseScanner nor the
        // destructor would close the scanner. Each failing exit after the open has to do it
        // itself.
        ScanFwd_CloseScanner(m_hScanner);
        return m_ErrorNo;
    }

    // State 10 is waited out for at most 10 s; a scanner still in it is
    // opened anyway.
    const uint64_t start = NowMs();
    int current = 0;
    GetScannerState(current);
    // Polls about every 100 ms. An error from the ready test ends the wait early and is handled
    // below, whereas running out of time leaves no error and the open goes on.
    while (current == 10 && m_ErrorNo == 0) {
        m_ErrorNo = ScanFwd_TestUnitReady(m_hScanner);
        if (m_ErrorNo != 0)
            break;
        Sleep(100);
        if (NowMs() - start >= 10000)
            break;
        GetScannerState(current);
    }
    // Maps whatever the state reads or the ready test left in m_ErrorNo, so a check condition is
    // reported as its ASC.
    if (Rule(m_ErrorNo) != 0) {
        Log_Msg_Int("CScanner::OpenScanner - GetRealError. m_ErrorNo=", m_ErrorNo);
        ScanFwd_CloseScanner(m_hScanner);
        return m_ErrorNo;
    }
    Log_Msg_Int("CScanner::OpenScanner - scanOpenScanner. m_ErrorNo", 0);
    // Set as the last step, once every check has passed. From here on CloseScanner and the
    // destructor are responsible for the close.
    m_bScannerOpened = true;
    return 0;
}

int CScanner::CloseScanner(bool bCloseLibrary)
{
    Log_Msg("CScanner::CloseScanner");
    if (m_bScannerOpened) {
        Rule(ScanFwd_CloseScanner(m_hScanner));
        Log_Msg_Int("CScanner::OpenScanner - scanCloseScanner. m_ErrorNo", m_ErrorNo);
        // Cleared before the result is looked at, so a failed close is not tried a second time by
        // the destructor. The early return that follows keeps the library open and the reservation
        // flag unchanged.
        m_bScannerOpened = false;
        if (m_ErrorNo != 0)
            return m_ErrorNo;
    }
    // The library ends a reservation with the scanner.
    g_bScannerReserved = false;
    if (bCloseLibrary)
        m_ErrorNo = CloseLibrary();
    return m_ErrorNo;
}

// When the library refuses to close, m_bLibraryOpened stays true, so a later call or the
// destructor tries again. With no open held it does nothing and returns 0.
int CScanner::CloseLibrary()
{
    Log_Msg("CScanner::CloseLibrary");
    m_ErrorNo = 0;
    int result = 0;
    if (m_bLibraryOpened) {
        result = Rule(ScanFwd_CloseLib());
        if (result == 0)
            m_bLibraryOpened = false;
    }
    Log_Msg_Int("CScanner::CloseLibrary. m_ErrorNo", result);
    return m_ErrorNo;
}

// Works in two passes: it first gathers all ids from the library, then opens each scanner briefly
// to read its name and hardware type. It leaves the library open and m_hScanner on the last
// scanner visited, so do not call it while this object is working with a scanner.
int CScanner::RegisterAllScanners()
{
    Log_Msg("CScanner::RegisterAllScanners");
    m_scanners.clear();
    if (const int result = OpenLibrary(); result != 0) {
        Log_Msg_Int("CScanner::RegisterAllScanners. OpenLibrary failed:", result);
        return result;
    }
    m_ErrorNo = ScanFwd_RescanScsiBus();
    // A scanner still open keeps the library's list; that list is used.
    if (m_ErrorNo == QLN_SCAN_ALREADY_OPEN)
        m_ErrorNo = 0;
    if (m_ErrorNo != 0) {
        Log_Msg_Int("CScanner::RegisterAllScanners. scanRescanScsiBus failed:", m_ErrorNo);
        return m_ErrorNo;
    }
    std::vector<int> ids;
    int first = 1;
    for (;;) {
        int id = 0;
        int info = 0;
        // Any nonzero result ends the listing. QLN_SCAN_NO_SCANNER is the normal end and is turned
        // into 0 after the loop; another code is a real error and is returned.
        if (Rule(ScanFwd_GetNextScanner(&id, &info, first)) != 0)
            break;
        ids.push_back(id);
        // The flag is 1 for the first request and 0 for those after it, which makes the library go
        // on from the last scanner instead of starting over.
        first = 0;
    }
    if (m_ErrorNo == QLN_SCAN_NO_SCANNER)
        m_ErrorNo = 0;
    Log_Msg_Int("CScanner::RegisterAllScanners - scanGetNextScanner. m_ErrorNo", m_ErrorNo);
    Log_Msg_Int("CScanner::RegisterAllScanners. scanGetNextScanner count", static_cast<int>(ids.size()));
    if (m_ErrorNo != 0)
        return m_ErrorNo;
    for (const int id : ids) {
        // A scanner that fails to open ends the registration with its error. Entries added before
        // it stay in m_scanners.
        if (const int result = OpenScanner(id, false); result != 0) {
            Log_Msg_Int("CScanner::RegisterAllScanners. OpenScanner failed:", result);
            return result;
        }
        RegisteredScanner entry;
        entry.id = id;
        // Name and hardware type are asked from the scanner behind m_hScanner, so both have to be
        // read before the close below.
        entry.name = GetScannerName();
        entry.hardwareType = static_cast<int>(ScanFwd_GetHardwareType(m_hScanner));
        m_scanners.push_back(entry);
        if (const int result = CloseScanner(false); result != 0) {
            Log_Msg_Int("CScanner::RegisterAllScanners. CloseScanner failed:", result);
            return result;
        }
    }
    Log_Msg_Int("CScanner::RegisterAllScanners. m_scanners.size()", static_cast<int>(m_scanners.size()));
    return m_ErrorNo;
}

// An empty list starts a registration, so with no scanner connected each call searches again. A
// failure is seen in m_ErrorNo, not in the count.
int CScanner::GetRegisteredScannerCount()
{
    if (m_scanners.empty())
        RegisterAllScanners();
    return static_cast<int>(m_scanners.size());
}

int CScanner::RescanScsiBus()
{
    m_ErrorNo = ScanFwd_RescanScsiBus();
    return m_ErrorNo;
}

// The next GetRegisteredScannerCount finds the list empty and registers anew.
void CScanner::ResetScannerList()
{
    m_scanners.clear();
    ClearInquiryPages();
}

void CScanner::ClearInquiryPages()
{
    m_InquiryPages.Clear();
    m_LensCorrectionFactors.clear();
    m_LensCorrectionPositions.clear();
}

// Takes over a handle opened elsewhere without marking it as opened here, so closing it remains
// the job of whoever opened it. The caches are dropped because they belong to the previous handle.
void CScanner::AttachHandle(int hScanner)
{
    ClearInquiryPages();
    m_hScanner = hScanner;
}

// A handle set by AttachHandle counts as open as well, although m_bScannerOpened says nothing
// about it.
bool CScanner::IsOpen() const { return m_bScannerOpened || m_hScanner > 0; }

int CScanner::ReserveScanner(bool bCheckNesting)
{
    Log_Msg("CScanner::ReserveScanner");
    // The flag is shared by all CScanner objects of the deliverable. With bCheckNesting, a
    // reservation made through another object therefore counts as nested too.
    if (bCheckNesting && g_bScannerReserved) {
        Log_Msg("Trying to reserve the scanner more than once (nested). This may never happen, is a programming error.");
        // Throws a plain const char*, so a handler for std::exception does not catch it; callers
        // need one for const char* or a catch-all.
        throw static_cast<const char*>(kNestingError);
    }
    m_ErrorNo = ScanFwd_ReserveUnit(m_hScanner);
    // The flag follows the scanner's answer: a refused reservation leaves it as it was.
    if (m_ErrorNo == 0)
        g_bScannerReserved = true;
    return m_ErrorNo;
}

int CScanner::ReleaseScanner(bool bCheckNesting)
{
    Log_Msg("CScanner::ReleaseScanner");
    // Without bCheckNesting the release is sent whether or not a reservation is known, which is
    // how ChangeUsbMode uses it.
    if (bCheckNesting && !g_bScannerReserved) {
        Log_Msg("Trying to release the scanner without it being reserved. This may never happen, is a programming error.");
        throw static_cast<const char*>(kNestingError);
    }
    m_ErrorNo = ScanFwd_ReleaseUnit(m_hScanner);
    if (m_ErrorNo == 0)
        g_bScannerReserved = false;
    return m_ErrorNo;
}

bool CScanner::IsScannerReserved() { return g_bScannerReserved; }

namespace scannerimpl {

namespace {

// The socket errors that mean a network scanner's connection is gone: reset,
// aborted, shut down, timed out, the host or the net down.
bool IsLostConnectionSocketError(int error)
{
    switch (error) {
    case 10050:
    case 10052:
    case 10053:
    case 10054:
    case 10057:
    case 10058:
    case 10060:
    case 10064:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The library can hand out a socket error in place of an ASC. Translating it here means that a
// check condition caused by a broken network connection also ends up as QLN_SCAN_CONNECTION_LOST.
int RealAsc(int handle)
{
    const int asc = ScanFwd_GetLastAsc(handle);
    return IsLostConnectionSocketError(asc) ? QLN_SCAN_CONNECTION_LOST : asc;
}

bool IsLostConnectionResult(int result)
{
    // Accepts the code that is already mapped, so a result may pass through the mapping twice.
    if (result == QLN_SCAN_CONNECTION_LOST)
        return true;
    // The library's result of a socket error in its system-error form.
    const uint32_t bits = static_cast<uint32_t>(result);
    // The upper half 0x8007 marks a system error and the lower half is its number: 0x80072746 has
    // 0x2746 = 10054, a reset connection, and counts as lost.
    return (bits & 0xFFFF0000u) == 0x80070000u && IsLostConnectionSocketError(static_cast<int>(bits & 0xFFFFu));
}

}  // namespace scannerimpl

// Applies the mapping of Rule to a code that was stored raw, as ReserveScanner, ReleaseScanner and
// RescanScsiBus do.
int CScanner::GetRealError()
{
    if (m_ErrorNo == kCheckCondition)
        m_ErrorNo = scannerimpl::RealAsc(m_hScanner);
    else if (scannerimpl::IsLostConnectionResult(m_ErrorNo))
        m_ErrorNo = QLN_SCAN_CONNECTION_LOST;
    return m_ErrorNo;
}

// Maps the caller's own result in place and leaves m_ErrorNo alone, for methods that return a
// result without recording it.
void CScanner::GetRealError(int& result)
{
    if (result == kCheckCondition)
        result = scannerimpl::RealAsc(m_hScanner);
    else if (scannerimpl::IsLostConnectionResult(result))
        result = QLN_SCAN_CONNECTION_LOST;
}

bool CScanner::IsConnectionLost(int result)
{
    if (result == kCheckCondition)
        result = scannerimpl::RealAsc(m_hScanner);
    return scannerimpl::IsLostConnectionResult(result);
}

// Decides whether a wait for paper has to end the whole operation. It returns 0 to go on,
// Error(120) for a cancel, or the mapped connection error. Any other wait result also gives 0 and
// is left to the caller.
int CScanner::PaperWaitStop(int waitResult)
{
    // Cancelling is tested first, so it wins when the connection is gone as well. A cancel seen
    // only in the wait result is recorded through SetCancelled too, so that other code asking
    // CCancel learns of it.
    if (waitResult == Error(120) || CCancel::IsCancelRequested()) {
        CCancel::SetCancelled();
        Log_Msg_Hex("CScanner::PaperWaitStop: cancelled at a paper wait", waitResult);
        return Error(120);
    }
    if (IsConnectionLost(waitResult)) {
        Log_Msg_Hex("CScanner::PaperWaitStop: the scanner is gone", waitResult);
        int lost = waitResult;
        GetRealError(lost);
        return lost;
    }
    return 0;
}

int CScanner::GetLastAsc() { return ScanFwd_GetLastAsc(m_hScanner); }

int CScanner::BackupCalibration(const char* name)
{
    CStoredCalibration stored(m_ScannerInterface, m_Diagnostics);
    // The layout has to be set before Backup runs, as it tells the stored calibration how many
    // cameras, profile pixels and DPI modes this scanner has.
    stored.SetWorkingLayout(WorkingCalibrationLayout());
    return stored.Backup(name ? name : "");
}

CWorkingCalibration::Layout CScanner::WorkingCalibrationLayout()
{
    // A pipeline scanner's driver answers the calibration buffers itself
    // from its stored calibration: its backup is the stored calibration.
    CWorkingCalibration::Layout layout;
    if (IsPipralScanner())
        return layout;
    // The limit of 8 matches the counts array below; a page claiming more cameras would otherwise
    // make the assign read past its end.
    layout.cameras = std::clamp(GetCameraCount(), 0, 8);
    int counts[8] = {};
    // The queries below may change m_ErrorNo. Collecting the layout is not meant to report errors,
    // so the old value is put back at the end; if the pixel counts fail, profilePixels simply
    // stays empty.
    const int saved = m_ErrorNo;
    if (layout.cameras > 0 && GetCameraPixelCountsArray(counts) == 0)
        layout.profilePixels.assign(counts, counts + layout.cameras);
    // Each DPI mode keeps a linearity table of its own.
    if (const int modes = GetDpiModeCount(); modes > 1)
        for (int mode = 0; mode < modes; ++mode)
            layout.dpiModes.push_back(GetDpiOfMode(mode));
    m_ErrorNo = saved;
    return layout;
}

int CScanner::RemoveCalibrationBackup(const char* name)
{
    CStoredCalibration stored(m_ScannerInterface, m_Diagnostics);
    return stored.RemoveBackup(name ? name : "");
}

int CScanner::ChangeUsbMode(bool flag, uint8_t qualifier)
{
    // The scanner is sent 1 for true and 2 for false, not 1 and 0.
    uint8_t data = flag ? 1 : 2;
    if (Rule(ScanFwd_Send(m_hScanner, &data, 1, 140, qualifier)) != 0)
        return m_ErrorNo;
    // The reservation is given back before the USB connection is renewed. The result of the
    // release is not looked at, and m_ErrorNo ends up holding that of the reconnect.
    ReleaseScanner(false);
    Sleep(100);
    m_ErrorNo = m_Diagnostics.ReconnectUSB();
    return m_ErrorNo;
}

// The order of steps matters: stored calibration, release, cold reboot, wait until ready, reserve
// again, working values, and last the removal of the backup. Each failure returns at once with the
// backup still there. On success the scanner is left reserved, even if it was not reserved on
// entry.
int CScanner::RestoreCalibration(const char* name, bool removeBackup)
{
    Log_Msg("RestoreCalibration");
    CStoredCalibration stored(m_ScannerInterface, m_Diagnostics);
    const std::string folder = name ? name : "";
    if (const int result = stored.RestoreStored(folder); result != 0)
        return result;
    // The scanner starts again from its restored flash; what its start-up
    // does not bring back of the working values is written after it. The
    // backup goes only once everything is back: a failed restore keeps it.
    // A step before may have given the scanner back already.
    if (g_bScannerReserved)
        if (const int result = ReleaseScanner(false); result != 0)
            return result;
    if (const int result = m_Diagnostics.ColdReboot(); result != 0)
        return m_ErrorNo = result;
    // The reservation and the working values below need a scanner that answers again, so nothing
    // is sent until the reboot has finished.
    if (const int result = WaitForScannerReadyAfterReboot(60, false); result != 0)
        return result;
    Log_Msg("CScanner::ReserveScanner");
    m_ErrorNo = ScanFwd_ReserveUnit(m_hScanner);
    if (m_ErrorNo != 0)
        return m_ErrorNo;
    // The reservation was made directly on the library, so the shared flag is set by hand. Without
    // it a later ReleaseScanner(true) would throw.
    g_bScannerReserved = true;
    if (const int result = stored.RestoreWorking(folder); result != 0)
        return m_ErrorNo = result;
    if (removeBackup) {
        Log_Msg("Doing RemoveBackup");
        if (const int result = stored.RemoveBackup(folder); result != 0)
            return result;
    } else {
        Log_Msg("Not doing RemoveBackup");
    }
    return 0;
}

// ---- identity ----

std::string CScanner::GetScannerName()
{
    char buffer[256] = {};
    // Asking for 255 characters keeps the last byte of the buffer for the terminator. Only kEFail
    // gives the substitute name; after another error the text is whatever the buffer holds, empty
    // if nothing was written.
    const int result = ScanFwd_GetScannerNameToDisplay(m_hScanner, buffer, 255);
    if (result == kEFail)
        return "Unknown Scanner";
    buffer[255] = 0;
    return buffer;
}

// The caller owns the returned array and has to free it with delete[].
char* CScanner::GetScannerNameCopy()
{
    const std::string name = GetScannerName();
    char* copy = new char[name.size() + 1];
    std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

std::string CScanner::GetScannerNameWithConnection()
{
    const std::string name = GetScannerName();
    switch (GetHardwareType()) {
    case 1: return name + " ( USB )";
    case 4: return name + " ( ETHERNET )";
    case 5: return name + " ( USBCY )";
    default: return name + " ( UNKNOWN )";
    }
}

int CScanner::GetGeneration() { return m_InquiryPages.GetInt32(PageC0, 60, 0); }
int CScanner::GetScannerType() { return m_InquiryPages.GetInt32(PageC1, 4, 0); }
bool CScanner::IsColorScanner() { return m_InquiryPages.GetUInt8(PageC1, 8, 0) != 0; }
int CScanner::GetCameraCount() { return m_InquiryPages.GetUInt8(PageC1, 19, 0); }

// Every set bit of the byte stands for one DPI mode: 00000101 gives 2. A page without the byte, or
// a byte of 0, counts as one mode, so the result is at least 1.
int CScanner::GetDpiModeCount()
{
    const int bits = __builtin_popcount(m_InquiryPages.GetUInt8(PageC1, 125, 1));
    return bits < 1 ? 1 : bits;
}

int CScanner::GetScannerFamily()
{
    const int family = m_InquiryPages.GetUInt8(PageC1, 128, 255);
    // 255 is what comes back when the page has no family byte. A pipeline scanner then counts as
    // family 0, while other scanners keep 255, which matches none of the family tests below.
    return family == 255 && IsPipralScanner() ? 0 : family;
}

int CScanner::GetResolution()
{
    // A mode chosen through WriteDpiMode overrides the resolution of the inquiry page. Values of 0
    // or less mean that nothing is chosen.
    if (m_SelectedResolution > 0)
        return m_SelectedResolution;
    return m_InquiryPages.GetInt32(PageC3, 8, 0);
}

int CScanner::GetScannerWidthInches()
{
    // The page holds the width in 1/1200 inch, and adding 0.5 rounds to the nearest inch: 43000 /
    // 1200 = 35.83 gives 36.
    const double inches = static_cast<double>(m_InquiryPages.GetInt32(PageC1, 28, 0)) / 1200.0;
    return static_cast<int>(inches + 0.5);
}

double CScanner::GetPage196Byte56() { return m_InquiryPages.GetUInt8(PageC4, 56, 0); }
int CScanner::GetHardwareType() { return static_cast<int>(ScanFwd_GetHardwareType(m_hScanner)); }
int CScanner::GetColourModeConstant() { return IsColorScanner() ? 25 : 40; }

bool CScanner::IsType7Or8()
{
    const int t = GetScannerType();
    return t == 7 || t == 8;
}
bool CScanner::IsType3Or8Or9()
{
    const int t = GetScannerType();
    return t == 3 || t == 8 || t == 9;
}
bool CScanner::IsFamily11() { return GetScannerFamily() == 11; }
bool CScanner::IsFamily15or16()
{
    const int f = GetScannerFamily();
    return f == 15 || f == 16;
}
bool CScanner::IsFamily28To30()
{
    const int f = GetScannerFamily();
    return f >= 28 && f <= 30;
}
bool CScanner::IsFamily39() { return GetScannerFamily() == 39; }
bool CScanner::IsFamily5() { return GetScannerFamily() == 5; }
bool CScanner::IsFamily53To55()
{
    const int f = GetScannerFamily();
    return f >= 53 && f <= 55;
}
// IsMerrowOrZendra and IsFamilyGroup2 are built on this group, so a family added here changes the
// answer of all three.
bool CScanner::IsFamilyGroup0()
{
    const int f = GetScannerFamily();
    return (f >= 28 && f <= 30) || (f >= 40 && f <= 42) || (f >= 49 && f <= 52);
}
bool CScanner::IsMerrowOrZendra() { return IsFamilyGroup0() || IsFamily39(); }
bool CScanner::IsFamilyGroup2() { return IsFamilyGroup0() || IsFamily39() || IsFamily5(); }
bool CScanner::IsCanonVorbel_CIS()
{
    const int f = GetScannerFamily();
    return f == 12 || f == 13 || f == 18 || (f >= 24 && f <= 27) || (f >= 33 && f <= 35) || (f >= 53 && f <= 55);
}
// Cameras are numbered from 0: with four cameras, camera 3 is the last.
bool CScanner::IsLastCamera(int camera) { return GetCameraCount() == camera + 1; }
bool CScanner::IsPipralScanner() { return m_InquiryPages.GetFlag(PageC1, 124, 0, false); }
// A scanner whose page lacks the byte reads as 0 and so counts as not 'R'.
bool CScanner::IsModelKindNotR() { return m_InquiryPages.GetUInt8(PageC0, 65, 0) != 'R'; }
bool CScanner::UsesPcAidedCalibration() { return m_InquiryPages.GetUInt8(PageC1, 68, 0) >= 2; }
bool CScanner::IsScannerNameUnknown() { return GetScannerName().rfind("Scanner UNKNOWN", 0) == 0; }

bool CScanner::IsOemOrUnknownName()
{
    // The OEM firm's name of the environment's OEM table, followed by a
    // blank, as written, in capitals and in small letters; its models'
    // three-character prefix in either case; or a scanner not known.
    const std::string name = GetScannerName();
    const std::string firm = qln::environment::GetOemName(kOemFirmType);
    std::string upper = firm, lower = firm;
    // The cast to unsigned char is required: std::toupper is undefined for a negative value, which
    // a plain char above 127 can be.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& prefix : {firm + " ", upper + " ", lower + " ", std::string(kOemModelPrefix),
                                      std::string("qz7"), std::string("Scanner UNKNOWN")})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Writes up to 255 bytes, so area must hold that many. The callers here pass zeroed arrays and
// therefore read zeros after a failed command; the error stays in m_ErrorNo.
int CScanner::ReadBuffer14(uint8_t* area)
{
    m_ErrorNo = 0;
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area, 1, 14, 0, 255);
    return m_ErrorNo;
}

int CScanner::GetModelText(char* text)
{
    uint8_t area[256] = {};
    ReadBuffer14(area);
    const char* prefix = m_InquiryPages.GetUInt8(PageC0, 65, 0) == 'p' ? "SUL" : "SUI";
    // Turns the number in the first byte into a letter, 1 into 'A' and 2 into 'B', so kind 'p'
    // with 2 gives "SULB". After a failed read the byte is 0 and the letter becomes '@'. The
    // caller's text must hold 33 characters.
    std::snprintf(text, 33, "%s%c", prefix, static_cast<char>(area[0] + 64));
    return m_ErrorNo;
}

// The code at position + 2 supplies both the letter and the suffix. With kind 'R', position 0 and
// a code of 1 the text is "SUIA RV7510"; other kinds than 'R' and 'p' get no suffix. The caller's
// text must hold 33 characters.
int CScanner::GetModelName(int position, char* text)
{
    uint8_t area[256] = {};
    ReadBuffer14(area);
    const uint8_t kind = m_InquiryPages.GetUInt8(PageC0, 65, 0);
    const char* prefix = kind == 'p' ? "SUL" : "SUI";
    const int at = position + 2;
    // The bound is 255 because ReadBuffer14 fetches that many bytes. A position outside the area
    // gives code 0 instead of reading beyond it.
    const int code = at >= 0 && at < 255 ? area[at] : 0;
    const char* suffix = kind == 'R' || kind == 'p' ? ModelSuffix(code) : "";
    std::snprintf(text, 33, "%s%c%s", prefix, static_cast<char>(code + 64), suffix);
    return m_ErrorNo;
}

int CScanner::GetModelByte1()
{
    uint8_t area[256] = {};
    ReadBuffer14(area);
    return area[1];
}

int CScanner::ReadBuffer145Byte1()
{
    uint8_t area[2] = {};
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area, 1, 145, 0, 2);
    return area[1];
}

int CScanner::ReadBuffer145Entry(int index, void* destination)
{
    if (index < 0)
        return m_ErrorNo = kParameterError;
    // Room for a header of two bytes and index + 1 entries of at most 32 bytes: index 2 reads 2 +
    // 3 * 32 = 98 bytes.
    const int length = index * 32 + 34;
    std::vector<uint8_t> area(static_cast<size_t>(length), 0);
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area.data(), 1, 145, 0, length)) != 0)
        return m_ErrorNo;
    const int n = area[0];
    // An entry longer than 32 bytes would lie outside the area read.
    if (n > 32)
        return m_ErrorNo = kParameterError;
    // The first byte read is the real entry length. With a length of 20, entry 2 starts at 2 * 20
    // + 2 = 42. The destination must have room for up to 32 bytes.
    std::memcpy(destination, area.data() + index * n + 2, static_cast<size_t>(n));
    return m_ErrorNo;
}

int CScanner::WriteBuffer145(const void* data)
{
    // Drops the cached page before the write, so that the next question to it is answered by the
    // scanner and not from old data.
    m_InquiryPages.Clear(PageC7);
    uint8_t area[32];
    // Exactly 32 bytes are taken from data, whatever its content; a shorter source would be read
    // past its end.
    std::memcpy(area, data, sizeof area);
    return ScanFwd_WriteBuffer(m_hScanner, area, 1, 145, 0, 32);
}

int CScanner::ReadSerialNumber(char* text)
{
    uint8_t area[12] = {};
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area, 1, 40, 0, 12);
    // Copies 12 bytes without a terminator, and does so after a failed read as well. The caller
    // has to provide the room and end the text; GetSerialNumber returns a finished string instead.
    std::memcpy(text, area, sizeof area);
    return m_ErrorNo;
}

std::string CScanner::GetSerialNumber()
{
    char area[13] = {};
    if (ScanFwd_ReadBuffer(m_hScanner, area, 1, 40, 0, 12) != 0)
        return "";
    area[12] = 0;
    return area;
}

int CScanner::WriteSerialNumber(const char* text, int k)
{
    uint8_t area[12] = {};
    // A longer text is cut to 12 bytes and a shorter one is filled up with zeros. A null text
    // writes 12 zeros.
    if (text)
        std::memcpy(area, text, std::min<size_t>(std::strlen(text), sizeof area));
    int result = ScanFwd_WriteBuffer(m_hScanner, area, 1, 40 + k, 0, 12);
    GetRealError(result);
    return result;
}

// Prefers the longer text of one page and falls back to the four characters of another. When both
// are missing the caller gets "Not found", which GetFirmwareBuild turns into 0.
std::string CScanner::GetFirmwareBuildText()
{
    const std::string text = m_InquiryPages.GetString(PageC7, 4, 10, "Not found");
    if (text != "Not found")
        return text;
    return m_InquiryPages.GetString(PageC0, 28, 4, "Not found");
}

std::string CScanner::GetFirmwareRevisionText()
{
    const std::string text = m_InquiryPages.GetString(PageC7, 60, 40, "Not found");
    if (text != "Not found")
        return text;
    return m_InquiryPages.GetString(PageInquiry, 32, 4, "Not found");
}

int CScanner::GetFirmwareBuild() { return DigitsOf(GetFirmwareBuildText()); }
int CScanner::GetFirmwareRevision() { return DigitsOf(GetFirmwareRevisionText()); }

int CScanner::GetFirmwarePixelOffset(int kind)
{
    if (GetGeneration() != 6)
        return 0;
    const int r = GetFirmwareRevision();
    const int b = GetFirmwareBuild();
    // The whole chain of "or" is the condition of -6. Revision 9 with build 360 gives 0, while
    // revision 10, build 392, or a build below 352 gives -6. Firmware texts that were not found
    // count as 0 and so also give -6.
    if (kind == 2)
        return r < 9 || b < 352 || r == 10 || b == 392 ? -6 : 0;
    if (kind == 3)
        return (r >= 9 && b >= 352) || (r != 10 && b != 392) ? -1 : 0;
    return 0;
}

int CScanner::ReadUsageStatistics(UsageStatistics* record)
{
    *record = UsageStatistics{};
    uint8_t area[168] = {};
    int received = 0;
    Rule(ScanFwd_Read(m_hScanner, area, 168, 130, 0, &received));
    // Keeps a count above the area from making the has() test accept bytes that were not read.
    if (received > 168)
        received = 168;
    // A field is filled only when the answer reaches past its last byte.
    auto has = [received](int last) { return received > last; };
    auto i32 = [&area](int at) { return static_cast<int32_t>(BE32(area + at)); };
    auto i16 = [&area](int at) { return static_cast<int16_t>(BE16(area + at)); };
    // The field is 32 bytes without a sure terminator, so one is added behind it; out needs 33
    // characters.
    auto text = [&area](char* out, int at) {
        std::memcpy(out, area + at, 32);
        out[32] = 0;
    };
    if (has(4)) record->iNumberOfScans = i32(1);
    if (has(8)) record->iNumberOfScansWithExtendedThickness = i32(5);
    if (has(12)) record->iTotalLengthOfScannedDocuments_Inch = i32(9);
    if (has(16)) record->iTotalLengthDocumentsMovement_Inch = i32(13);
    if (has(20)) record->iTotalTime_MotorCurrent_Sec = i32(17);
    if (has(24)) record->iTotalTime_LightOn_Sec = i32(21);
    if (has(28)) record->iTotalTime_PowerUp_Sec = i32(25);
    if (has(32)) record->iTotalTime_PowerDown_Sec = i32(29);
    if (has(36)) record->iNumber_OfErrors = i32(33);
    if (has(38)) record->iNumber_WritsToFlash = i16(37);
    if (has(40)) record->iNumber_Calibrations = i16(39);
    if (has(72)) text(record->txtLastCalibrationTimeStamp, 41);
    if (has(76)) record->iNumber_DocumentLoads = i32(73);
    if (has(80)) record->iNumber_ColdBoots = i32(77);
    if (has(84)) record->iNumber_WarmBoots = i32(81);
    if (has(88)) record->iNumber_Boots = i32(85);
    if (has(120)) text(record->txtBornOnDate, 89);
    if (has(124)) record->iOOB_Time_left = i32(121);
    // Thirteen two-byte values from offset 125 on; the last, at 149, needs byte 150. A shorter
    // answer fills the leading ones and leaves the rest at zero.
    for (int i = 0; i < 13; ++i)
        if (has(126 + 2 * i)) record->iTemperature_Area[i] = i16(125 + 2 * i);
    if (has(154)) record->iSelftest_temperature_accumulated = i32(151);
    if (has(156)) record->iNo_of_Selftest_temperature_adds = i16(155);
    return m_ErrorNo;
}

int CScanner::ReadStatistics(void* buffer, int* received)
{
    *received = 0;
    // Hands over the raw record that ReadUsageStatistics decodes; the buffer must hold 256 bytes.
    m_ErrorNo = ScanFwd_Read(m_hScanner, buffer, 256, 130, 0, received);
    return m_ErrorNo;
}

int CScanner::GetLampOnTimeSeconds(int* seconds)
{
    uint8_t area[256] = {};
    int received = 0;
    m_ErrorNo = ScanFwd_Read(m_hScanner, area, 256, 130, 0, &received);
    *seconds = static_cast<int>(BE32(area + 21));
    return m_ErrorNo;
}

int CScanner::GetBornOnDate(char* text)
{
    uint8_t area[121] = {};
    int received = 0;
    const int result = ScanFwd_Read(m_hScanner, area, 121, 130, 0, &received);
    // Text is filled only from a complete answer. A shorter one returns 0 with text untouched, so
    // the caller should set it beforehand. The 32 bytes are copied without a terminator.
    if (result == 0 && received == 121) {
        if (text == nullptr)
            return kParameterError;
        std::memcpy(text, area + 89, 32);
    }
    return result;
}

// ---- DPI modes ----

int CScanner::ModeBit(int mode)
{
    // Finds the bit of the mode-th set bit, counted from the lowest. For 00001101, modes 0, 1 and
    // 2 are bits 0, 2 and 3; mode 3 does not exist and gives 8, which is no bit of the byte.
    const uint8_t bits = m_InquiryPages.GetUInt8(PageC1, 125, 1);
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (bits & (1 << bit)) {
            if (n == mode)
                return bit;
            ++n;
        }
    return 8;
}

int CScanner::ModeResolution(int bit)
{
    // Byte 3 of an inquiry page is its length, so this tells whether the page is long enough to
    // bring a table of resolutions, two bytes per bit from offset 135. Bit 2, for example, is read
    // at 139, and an entry of 0 counts as 600. Shorter pages use the fixed values below.
    if (m_InquiryPages.GetUInt8(PageC1, 3, 0) >= 136) {
        const int value = m_InquiryPages.GetUInt16(PageC1, static_cast<uint8_t>(135 + 2 * bit), 600);
        return value == 0 ? 600 : value;
    }
    switch (bit) {
    case 0: return 300;
    case 2: return 1200;
    case 3: return 508;
    default: return 600;
    }
}

int CScanner::GetDpiOfMode(int mode)
{
    // With a single mode the answer is the scanner's resolution, whatever the mode number. A
    // pipeline scanner goes through its mode bits even then.
    if (!IsPipralScanner() && GetDpiModeCount() <= 1)
        return GetResolution();
    return ModeResolution(ModeBit(mode));
}

int CScanner::GetHighestDpi()
{
    const int count = GetDpiModeCount();
    return count < 2 ? GetResolution() : GetDpiOfMode(count - 1);
}

int CScanner::FindDpiModeIndex(int dpi, int* index)
{
    // Finding no mode is reported by an index of -1, not by the return value. If two modes share a
    // resolution, the higher index is given.
    m_ErrorNo = 0;
    *index = -1;
    const int count = GetDpiModeCount();
    for (int mode = 0; mode < count; ++mode)
        if (GetDpiOfMode(mode) == dpi)
            *index = mode;
    return 0;
}

// Looks for the mode of GetResolution without asking the scanner. When no mode matches, index is
// left untouched, so the caller has to set it first.
int CScanner::GetCurrentDpiModeIndex(int* index)
{
    m_ErrorNo = 0;
    const int resolution = GetResolution();
    const int count = GetDpiModeCount();
    for (int mode = 0; mode < count; ++mode)
        if (GetDpiOfMode(mode) == resolution)
            *index = mode;
    return 0;
}

int CScanner::ReadDpiMode(int* dpi)
{
    uint8_t area[2] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, 224, 0, 2)) == 0)
        *dpi = BE16(area);
    return m_ErrorNo;
}

// Asks the scanner itself for its active resolution, unlike GetCurrentDpiModeIndex. A scanner with
// one mode gives 0, a value that matches no mode gives -1, and a failed read is seen in m_ErrorNo.
int CScanner::GetDpiModeIndex()
{
    uint8_t area[2] = {};
    Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, 224, 0, 2));
    const int count = GetDpiModeCount();
    if (count <= 1)
        return 0;
    const int value = BE16(area);
    for (int mode = 0; mode < count; ++mode)
        if (GetDpiOfMode(mode) == value)
            return mode;
    return -1;
}

int CScanner::WriteDpiMode(int dpi)
{
    if (GetDpiModeCount() <= 1)
        return 0;
    // From here GetResolution answers with the new value. On a scanner with a single mode the
    // method has already returned, and nothing is remembered or sent.
    m_SelectedResolution = dpi;
    uint8_t area[2];
    PutBE16(area, static_cast<uint32_t>(dpi));
    return Rule(ScanFwd_WriteBuffer(m_hScanner, area, 1, 224, 0, 2));
}

int CScanner::CIS_SelectModeForDPI(int dpi)
{
    m_ErrorNo = 0;
    const int count = GetDpiModeCount();
    if (count > 1) {
        int chosen = 0;
        // Runs from the last mode to the first and overwrites the choice, so the lowest mode that
        // is high enough remains. With modes 300, 600 and 1200 a request for 400 takes 1200, then
        // 600, and ends at 600.
        for (int mode = count - 1; mode >= 0; --mode) {
            const int resolution = GetDpiOfMode(mode);
            if (resolution >= dpi)
                chosen = resolution;
        }
        if (chosen == 0)
            Log_Msg_Int("ERROR:: illigal DPI mode requested CIS_SelectModeForDPI", dpi);
        m_ErrorNo = WriteDpiMode(chosen);
    }
    return Rule(m_ErrorNo);
}

int CScanner::CIS_SelectNearestModeForDPI(int dpi, int* chosen)
{
    m_ErrorNo = 0;
    *chosen = dpi;
    const int count = GetDpiModeCount();
    if (count > 1) {
        int best = 9999;
        int choice = 0;
        for (int mode = count - 1; mode >= 0; --mode) {
            const int resolution = GetDpiOfMode(mode);
            const int distance = resolution > dpi ? resolution - dpi : dpi - resolution;
            // Equality lets the lower mode win a tie: for 450 with modes 300 and 600 both are 150
            // away, and 300, visited last, is taken.
            if (distance <= best) {
                best = distance;
                choice = resolution;
            }
        }
        if (choice == 0) {
            Log_Msg_Int("ERROR:: illigal DPI mode requested CIS_SelectModeForDPI", dpi);
            m_ErrorNo = WriteDpiMode(0);
        } else {
            *chosen = choice;
            m_ErrorNo = WriteDpiMode(choice);
        }
    }
    return Rule(m_ErrorNo);
}

// ---- camera geometry and stitching (the virtual slots) ----

int CScanner::ReadItem235(uint8_t* area, int item, int length)
{
    area[0] = 0;
    // The item number travels in the second byte of the same buffer that receives the answer, so
    // area needs at least length bytes and its content is replaced.
    area[1] = static_cast<uint8_t>(item);
    return Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, 235, 0, length));
}

int CScanner::ReadCisStartStop(int* starts, int* stops)
{
    const int cameras = GetCameraCount();
    // Two header bytes, then four per camera: a two-byte start and a two-byte pixel count.
    std::vector<uint8_t> area(static_cast<size_t>(cameras) * 4 + 2, 0);
    if (ReadItem235(area.data(), 6, static_cast<int>(area.size())) != 0)
        return m_ErrorNo;
    // The callers' arrays hold the eight cameras A-H; a page that claims
    // more cameras fills no more than those.
    for (int i = 0; i < cameras && i < 8; ++i) {
        starts[i] = BE16(&area[static_cast<size_t>(2 + 4 * i)]);
        // The stop is the last pixel itself: a start of 100 with a count of 50 gives 149.
        stops[i] = starts[i] + BE16(&area[static_cast<size_t>(4 + 4 * i)]) - 1;
    }
    return m_ErrorNo;
}

// Same layout as one camera entry of ReadCisStartStop. After an error start and stop keep their
// old values.
int CScanner::ReadStartStop(bool second, int* start, int* stop)
{
    uint8_t area[6] = {};
    if (ReadItem235(area, second ? 4 : 2, 6) != 0)
        return m_ErrorNo;
    *start = BE16(area + 2);
    *stop = *start + BE16(area + 4) - 1;
    return m_ErrorNo;
}

int CScanner::ReadCameraPixelRanges(int* firsts, int* lasts, int count)
{
    // Passing 0 through Rule also clears an error left in m_ErrorNo by an earlier call.
    if (count <= 0)
        return Rule(0);
    std::vector<uint8_t> area(static_cast<size_t>(count) * 4, 0);
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area.data(), 1, 146, 0, count * 4)) != 0)
        return m_ErrorNo;
    for (int i = 0; i < count; ++i) {
        firsts[i] = BE16(&area[static_cast<size_t>(4 * i)]);
        // This buffer holds the last pixel directly, not a count as in item 235, so nothing is
        // added to it.
        lasts[i] = BE16(&area[static_cast<size_t>(4 * i + 2)]);
    }
    return m_ErrorNo;
}

int CScanner::GetStitchValues(int values[7])
{
    uint8_t area[7] = {};
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area, 1, 1, 0, 7);
    // The bytes are signed, so 0xFE is -2. After a failed read that delivered nothing all seven
    // values are 0, and the error has to be taken from the return value.
    for (int i = 0; i < 7; ++i)
        values[i] = static_cast<int8_t>(area[i]);
    return m_ErrorNo;
}

// ---- free functions ----

bool IsBit2Set(int value) { return (value & 0x04) != 0; }

// Works on a bare handle without a CScanner, so the result is the library's own and is neither
// mapped nor recorded.
int ObjectPositionOnHandle(int handle, int function, int position)
{
    return ScanFwd_ObjectPosition(handle, function, position);
}

void PauseOneMinute() { Sleep(60000); }
