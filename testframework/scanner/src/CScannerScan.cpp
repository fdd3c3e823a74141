// CScanner: the scan window, gamma and levels, the scan commands, the waits
// after a reboot or a model change, the black level and the firmware trace.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Sharedstate/Logger.h"
#include "QlnLowLevel.h"
#include "Sharedstate/RunFlags.h"
#include "ScannerInternal.h"
#include "calport/CGainOffset.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"

using namespace scannerimpl;

namespace {
// Shared by every CScanner of the process: added to the window's y on
// scanners without a software pipeline.
int g_windowCounter = 0;

// Byte 66 is read as one byte, so at most 255 bytes are ever sent from the block; a descriptor of
// 247 plus its 8 header bytes fills it exactly.
constexpr int kBlockSize = 255;
constexpr int kDrainBlock = 4 * 1024 * 1024;
// With the four count bytes in front, the text can end at index 0xFFFE at the latest, which leaves
// index 0xFFFF of the 0x10000 byte area for the terminator that DumpFirmwareTrace writes.
constexpr int kTraceRead = 0xFFFC;
constexpr char kSeparator[] =
    "-------------------------------------------------------------------------------------------------";

// The window fields are signed ints; these overloads convert them once here, so a negative value
// goes out in two's complement.
void PutBE16(uint8_t* p, int v) { scannerimpl::PutBE16(p, static_cast<uint32_t>(v)); }
void PutBE32(uint8_t* p, int v) { scannerimpl::PutBE32(p, static_cast<uint32_t>(v)); }
}  // namespace

// ---- window ----

void CScanner::SetWindowArea(int x, int y, int width, int length)
{
    m_XOffset = x;
    m_YOffset = y;
    m_Width = width;
    m_Length = length;
    // The counter moves before it is added: after a reset, windows at y = 100 get 101, 102 up to
    // 109, and the tenth gets 100 again. m_YOffset therefore need not equal the y that was passed
    // in.
    if (!IsPipralScanner()) {
        g_windowCounter = (g_windowCounter + 1) % 10;
        m_YOffset += g_windowCounter;
    }
}

// The next window after this call gets an offset of 1, not 0, because SetWindowArea counts up
// first.
void CScanner::ResetWindowCounter()
{
    g_windowCounter = 0;
}

// Both axes start at the requested value and only y is then replaced, first by the fixed feed
// resolution and after that by a pending override, which wins over it.
void CScanner::SetWindowResolution(int resolution)
{
    m_XResolution = resolution;
    m_YResolution = resolution;
    if (m_bFixedFeedResolution)
        m_YResolution = IsPipralScanner() ? 1200 : 800;
    // The override serves one window and is then cleared. On family 15 or 16 it is neither used
    // nor cleared, so it stays pending.
    if (m_bYResolutionOverridePending && !IsFamily15or16()) {
        m_YResolution = m_YResolutionOverride;
        m_YResolutionOverride = -1;
        m_bYResolutionOverridePending = false;
    }
}

// Stores a complete window description and sends it at once. The four unnamed parameters are
// accepted but have no effect.
int CScanner::SetScanWindow(int kind, int resolution, int x, int y, int width, int length, uint8_t threshold,
                            int value52, int, int, int, int value56, uint8_t byte68)
{
    // Everything is cleared first so that nothing of the previous window reaches the block. That
    // includes the colour flag and byte 82, for which this method has no parameter: both go out as
    // 0 from here.
    m_WindowKind = 0;
    m_XResolution = m_YResolution = 0;
    m_XOffset = m_YOffset = m_Width = m_Length = 0;
    m_Threshold = 0;
    m_WindowValue52 = m_WindowValue56 = 0;
    m_WindowByte68 = 0;
    m_bWindowColourFlag = false;
    m_WindowByte82 = 0;

    SetWindowArea(x, y, width, length);
    m_WindowKind = kind;
    SetWindowResolution(resolution);
    m_Threshold = threshold;
    m_WindowValue52 = value52;
    // The limit is tested before doubling, so the largest value that is doubled, 0x1FFFFF, becomes
    // 0x3FFFFE; 0x200000 and above are sent unchanged.
    if (IsMerrowOrZendra() && resolution == 1200 && value56 < 0x200000)
        value56 *= 2;
    m_WindowValue56 = value56;
    m_WindowByte68 = byte68;
    return SendSetWindowCommand();
}

// Builds the block from the stored window members. The scanner's own inquiry page decides how much
// of it is sent, so fields placed beyond that length are filled in but never leave the host.
int CScanner::SendSetWindowCommand()
{
    const int byte66 = m_InquiryPages.GetUInt8(PageC1, 66, 0);
    // The descriptor length is byte 66 - 8; a smaller byte 66 would wrap and
    // send bytes beyond the block.
    if (byte66 < 8) {
        Log_Msg_Int("CScanner::SendSetWindowCommand: invalid window descriptor length, page 193 byte 66", byte66);
        // The light-off requests are dropped on this path as well, so that a window which was
        // never sent cannot pass them on to the next one.
        m_bUse_CIS_LightOff = m_bUse_CIS_LightOff_Row2 = false;
        m_bCheckLightOffRows = true;
        return m_ErrorNo = kParameterError;
    }
    uint8_t block[kBlockSize] = {};
    // Block offsets count the 8 header bytes in front of the descriptor. With byte 66 = 76 the
    // descriptor is 68 long and bytes 0 to 75 are sent.
    int descriptor = byte66 - 8;
    PutBE16(block + 10, m_XResolution);
    PutBE16(block + 12, m_YResolution);
    PutBE32(block + 14, m_XOffset);
    PutBE32(block + 18, m_YOffset);
    PutBE32(block + 22, m_Width);
    PutBE32(block + 26, m_Length);
    switch (m_WindowKind) {
    case 1:
        block[31] = m_Threshold;
        block[33] = 0;
        block[34] = 1;
        block[40] = 0x80;
        break;
    case 2:
        block[33] = 2;
        block[34] = 8;
        break;
    // Kinds 3 and 4 differ only in byte 34; any kind outside 1 to 4 leaves bytes 33 and 34 at 0.
    case 3:
    case 4:
        block[33] = 5;
        block[34] = m_WindowKind == 3 ? 0x18 : 0x30;
        block[60] = 4;
        block[76] = m_bWindowColourFlag ? 1 : 0;
        if (byte66 >= 69)
            block[77] = 100;
        break;
    default:
        break;
    }
    PutBE32(block + 52, m_WindowValue52);
    PutBE32(block + 56, m_WindowValue56);
    block[68] = m_WindowByte68;
    block[82] = m_WindowByte82;
    if (m_bUse_CIS_LightOff || m_bUse_CIS_LightOff_Row2) {
        if (m_bUse_CIS_LightOff)
            block[80] |= 0x20;
        if (m_bUse_CIS_LightOff_Row2)
            block[80] |= 0x40;
        // The prompt only informs the operator: the window is sent afterwards with the flags as
        // they are. Clearing m_bCheckLightOffRows beforehand suppresses it for one window.
        if ((IsFamily11() || IsCanonVorbel_CIS()) && m_bCheckLightOffRows &&
            m_bUse_CIS_LightOff != m_bUse_CIS_LightOff_Row2)
            qln::op::ShowOk("", "m_bUse_CIS_LightOff != m_bUse_CIS_LightOff_Row2");
        // The light-off bits are in block byte 80, so at least 81 bytes must go out. With byte 66
        // = 80 the descriptor would be 72 and the send would stop at byte 79; raising it to 73
        // includes the bits.
        if (descriptor < 73)
            descriptor = 73;
    }
    block[7] = static_cast<uint8_t>(descriptor);
    const int result = Rule(ScanFwd_SetWindow(m_hScanner, block, descriptor + 8));
    // Light-off holds for one window, whatever the result of the send. LampOn tests the same two
    // flags, so it works again from here on.
    m_bUse_CIS_LightOff = false;
    m_bUse_CIS_LightOff_Row2 = false;
    m_bCheckLightOffRows = true;
    return result;
}

// Computes one curve of n entries and sends a table of three planes, where n comes from page C4
// with a floor of 512.
int CScanner::SendGammaCurve(double gamma, int brightness, int contrast)
{
    uint32_t n = m_InquiryPages.GetUInt32(PageC4, 36, 0);
    if (n < 512)
        n = 512;
    // The three planes are sent with one SEND, whose length has 24 bits.
    if (n > 0xFFFFFFu / 3) {
        Log_Msg_Int("CScanner::SendGammaCurve: gamma table too long", static_cast<int>(n > 0x7FFFFFFFu ? 0x7FFFFFFF : n));
        return m_ErrorNo = kParameterError;
    }
    CGammaCurve curve(static_cast<int>(n));
    curve.SetGamma(gamma);
    std::vector<uint8_t> table(static_cast<size_t>(n) * 3, 0);
    curve.GetBCCurve(table.data(), brightness, contrast);
    // GetBCCurve is called for the first plane only. Without colour support the other two stay
    // zero, yet the full 3 * n bytes are still sent.
    if (IsColorScanner() || m_InquiryPages.GetFlag(PageC1, 85, 0, false)) {
        std::memcpy(table.data() + n, table.data(), n);
        std::memcpy(table.data() + 2 * static_cast<size_t>(n), table.data(), n);
    }
    return Rule(ScanFwd_Send(m_hScanner, table.data(), static_cast<int>(3 * n), 3, 0));
}

// Sends the six values unscaled, each as four bytes with the lowest first; SetRGBLevels uses the
// same layout after scaling.
int CScanner::SetRGBLevelsRaw(int r, int g, int b, int r2, int g2, int b2)
{
    // With this flag set, Q8_PaperReady returns at once when there is no paper instead of waiting
    // for it. Apart from a lost connection the outcome of the wait is ignored, so levels can be
    // set on an empty scanner.
    m_bReportNoPaper = true;
    const int waited = Q8_PaperReady(kStandardWaitSeconds, false);
    m_bReportNoPaper = false;
    // Levels are not sent to a scanner that is gone.
    if (IsConnectionLost(waited))
        return m_ErrorNo = QLN_SCAN_CONNECTION_LOST;
    const int values[6] = {r, g, b, r2, g2, b2};
    uint8_t data[24];
    for (int i = 0; i < 6; ++i) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        data[4 * i] = static_cast<uint8_t>(v);
        data[4 * i + 1] = static_cast<uint8_t>(v >> 8);
        data[4 * i + 2] = static_cast<uint8_t>(v >> 16);
        data[4 * i + 3] = static_cast<uint8_t>(v >> 24);
    }
    return Rule(ScanFwd_Send(m_hScanner, data, 24, 250, 2));
}

int CScanner::SetRGBLevels(int r, int g, int b, int r2, int g2, int b2, bool waitForPaper)
{
    if (waitForPaper) {
        m_bReportNoPaper = true;
        const int waited = Q8_PaperReady(kStandardWaitSeconds, false);
        m_bReportNoPaper = false;
        if (IsConnectionLost(waited))
            return m_ErrorNo = QLN_SCAN_CONNECTION_LOST;
    }
    const int levels[6] = {r, g, b, r2, g2, b2};
    uint8_t data[24];
    for (int i = 0; i < 6; ++i) {
        // Scales so that 214 becomes 255 and rounds by adding one half: 100 gives 119.16 and is
        // sent as 119. There is no upper clamp; 255 becomes 304, which needs more than the lowest
        // byte.
        const uint32_t v = static_cast<uint32_t>(static_cast<int>(std::trunc(levels[i] * 255.0 / 214.0 + 0.5)));
        data[4 * i] = static_cast<uint8_t>(v);
        data[4 * i + 1] = static_cast<uint8_t>(v >> 8);
        data[4 * i + 2] = static_cast<uint8_t>(v >> 16);
        data[4 * i + 3] = static_cast<uint8_t>(v >> 24);
    }
    return Rule(ScanFwd_Send(m_hScanner, data, 24, 250, 2));
}

int CScanner::SetScanOptions9And19(uint8_t value9, unsigned int value19)
{
    // Tested before the first write, so a bad value19 leaves the scanner's option 9 and m_ErrorNo
    // untouched.
    if (value19 > 2)
        return kParameterError;
    uint8_t record[3] = {0, 9, value9};
    m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, record, 1, 235, 0, 3);
    uint8_t record19[3] = {0, 19, static_cast<uint8_t>(value19)};
    return Rule(ScanFwd_WriteBuffer(m_hScanner, record19, 1, 235, 0, 3));
}

// Logs the black level status still outstanding from the scan before, then starts the new scan. If
// that log cannot be read, no scan is started.
int CScanner::SendScanCommand(uint8_t windowId)
{
    if (const int result = ReadAndLogBlackLevelStatus(); result != 0)
        return m_ErrorNo = result;
    uint8_t windows[1] = {windowId};
    m_ErrorNo = ScanFwd_Scan(m_hScanner, windows, 1);
    // Counted even when the scan command failed. The new count is what makes
    // ReadAndLogBlackLevelStatus read again after this scan.
    ++m_ScanCount;
    Rule(m_ErrorNo);
    // Compared only after Rule has run, on the value then held in m_ErrorNo: 0x3B09 is turned into
    // error 1199, and 0x3A85 counts as success.
    if (m_ErrorNo == 0x3B09)
        m_ErrorNo = Error(1199);
    else if (m_ErrorNo == 0x3A85)
        m_ErrorNo = 0;
    return m_ErrorNo;
}

// Pending image data is drained even if the stop command failed. The command's own error is
// returned in preference to a black level error, since the log is read only after a successful
// stop.
int CScanner::StopScan()
{
    const int result = Rule(ScanFwd_Send(m_hScanner, nullptr, 0, kStatusType, 1));
    Log_Msg("StopScan");
    DrainScanData();
    if (result == 0)
        return m_ErrorNo = ReadAndLogBlackLevelStatus();
    return m_ErrorNo = result;
}

// Follows the same steps as StopScan with qualifier 2 in place of 1. PositionPaper repeats this
// sequence, but goes on after a failure.
int CScanner::ResetScanSystem()
{
    const int result = Rule(ScanFwd_Send(m_hScanner, nullptr, 0, kStatusType, 2));
    Log_Msg("ResetScanSystem");
    DrainScanData();
    if (result == 0)
        return m_ErrorNo = ReadAndLogBlackLevelStatus();
    return m_ErrorNo = result;
}

void CScanner::DrainScanData()
{
    // Bit 0x20 is clear in the start value, so a read that leaves the record untouched ends here
    // without draining. FixedStatusRead would not do: the states it puts into byte 1, ready (0x30)
    // and calibrating (0x25), both carry that bit.
    uint8_t record[2] = {0x80, 0x80};
    int received = 0;
    StatusRead(record, 2, received);
    if ((record[1] & 0x20) == 0)
        return;
    // Bounded: a scanner that keeps sending cannot hold the caller.
    std::unique_ptr<uint8_t[]> block(new uint8_t[kDrainBlock]);
    // The contents are thrown away; an error or an empty read means that nothing is left.
    for (int i = 0; i < kDrainMaxBlocks; ++i) {
        int got = 0;
        if (ScanFwd_Read(m_hScanner, block.get(), kDrainBlock, 0, 0, &got) != 0 || got <= 0)
            return;
    }
    Log_Msg_Int("CScanner::DrainScanData stopped after blocks", kDrainMaxBlocks);
}

// Returns the plain result and leaves m_ErrorNo alone, so the caller has to evaluate the error
// itself.
int CScanner::ReadImageData(void* buffer, int length, int& received)
{
    received = 0;
    return ScanFwd_Read(m_hScanner, buffer, length, 0, 0, &received);
}

// ---- waits after reboot ----

int CScanner::WaitForModeReadyAfterReboot(int seconds)
{
    Log_Msg("CScanner::WaitForModeReadyAfterReboot");
    // One count per 200 ms pause, so 10 seconds give 50 reads. The time spent in the reads comes
    // on top.
    int n = seconds * 5;
    char line[128];
    for (;;) {
        Sleep(200);
        uint8_t record[21] = {};
        int received = 0;
        m_ErrorNo = StatusRead(record, 21, received);
        std::snprintf(line, sizeof line, "CScanner::WaitForModeReadyAfterReboot read: m_ErrorNo %Xh, buffer[0] %d",
                      static_cast<unsigned>(m_ErrorNo), record[0]);
        Log_Msg(line);
        // Busy is expected while the scanner starts and only costs a count; any other error ends
        // the wait at once.
        if (m_ErrorNo == kBusy)
            m_ErrorNo = 0;
        else if (m_ErrorNo != 0)
            return m_ErrorNo;
        // This test precedes the state test, so the last read always ends as a time-out: 50 counts
        // leave 49 reads that can succeed.
        if (n <= 1) {
            Log_Msg("CScanner::WaitForModeReadyAfterReboot ERROR_TIME_OUT_ON_REQUEST");
            m_ErrorNo = kErrorTimeOutOnRequest;
            std::snprintf(line, sizeof line, "CScanner::WaitForModeReadyAfterReboot m_ErrorNo %Xh, buffer[0] %d",
                          static_cast<unsigned>(m_ErrorNo), record[0]);
            Log_Msg(line);
            return kErrorTimeOutOnRequest;
        }
        --n;
        if (record[0] == 4 || record[0] == 5) {
            std::snprintf(line, sizeof line, "CScanner::WaitForModeReadyAfterReboot m_ErrorNo %Xh, buffer[0] %d", 0u,
                          record[0]);
            Log_Msg(line);
            return 0;
        }
    }
}

// Polls every half second for state 3, 4 or 5. Unlike WaitForModeReadyAfterReboot it tolerates
// every read error until the count runs out, and it can be cancelled.
int CScanner::WaitForScannerReadyAfterReboot(int seconds, bool noSafeModeCheck)
{
    int n = 2 * seconds;
    int result = 0;
    int state = 0;
    for (;; --n) {
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            return m_ErrorNo = Error(120);
        }
        // With seconds = 10 the count starts at 20 and 19 polls are made; with seconds = 0 the
        // method times out without asking the scanner.
        if (n <= 1) {
            Log_Msg("CScanner::WaitForScannerReadyAfterReboot ERROR_TIME_OUT_ON_REQUEST");
            result = m_ErrorNo = kErrorTimeOutOnRequest;
            break;
        }
        result = GetScannerState(state);
        m_ErrorNo = result;
        if (result != 0 || (state != 3 && state != 4 && state != 5)) {
            Sleep(500);
            continue;
        }
        // After a cold reboot the scanner has to come up again, so polling resumes on what is left
        // of the count; the count is not restarted.
        if (!noSafeModeCheck && ColdRebootIfInSafeMode()) {
            Sleep(2000);
            continue;
        }
        break;
    }
    char line[128];
    std::snprintf(line, sizeof line, "CScanner::WaitForScannerReadyAfterReboot qlnResult %Xh, status %d",
                  static_cast<unsigned>(result), state);
    Log_Msg(line);
    return result;
}

bool CScanner::ColdRebootIfInSafeMode()
{
    uint8_t record[40] = {};
    int received = 0;
    const int result = StatusRead(record, 40, received);
    // Byte 38 may be judged only if it really arrived. The buffer starts cleared, so without the
    // two length conditions a short record would look like safe mode and reboot a healthy scanner.
    if (result == 0 && received >= 39 && record[28] >= 39 && record[38] == 0) {
        m_Diagnostics.ColdReboot();
        return true;
    }
    return false;
}

// Waits for state 4 outside safe mode. State 5 and states above 11 end with an error, 6 to 8 are
// answered with a warm reboot, and the rest are polled again.
int CScanner::WaitForScannerReadyAfterModelChange(int seconds)
{
    Log_Msg("WaitForScannerReadyAfterModelChange");
    const uint64_t start = NowMs();
    for (;;) {
        Sleep(1000);
        if (ElapsedSeconds(start) > seconds)
            return m_ErrorNo = kErrorTimeOutOnRequest;
        int state = 0;
        // This inner wait has the full time for itself, and the outer limit is tested only between
        // rounds, so the call can last longer than the given seconds.
        if (const int result = WaitForScannerStateRead(&state, seconds * 1000); result != 0)
            return result;
        Log_Msg_Int("status", state);
        if (state > 11)
            return m_ErrorNo = Error(846);
        if (state == 4) {
            if (ColdRebootIfInSafeMode()) {
                Log_Msg("In safe mode");
                continue;
            }
            break;
        }
        if (state == 5)
            return m_ErrorNo = Error(1012);
        if (state >= 6 && state <= 8) {
            // The reservation is given up before the reboot; if the release fails, the scanner is
            // not rebooted.
            if (IsScannerReserved())
                if (const int result = ReleaseScanner(true); result != 0)
                    return result;
            if (const int result = m_Diagnostics.WarmReboot(); result != 0)
                return m_ErrorNo = result;
        }
    }
    Log_Msg_Int("Scanner found after (seconds): ", ElapsedSeconds(start));
    // The loop itself does not look at the cancel request on every path, so one that is still open
    // is reported here even though the scanner was found.
    if (CCancel::IsCancelRequested()) {
        CCancel::SetCancelled();
        return m_ErrorNo = Error(120);
    }
    return 0;
}

// Retries until the state can be read, whatever the state is. The limit is tested only after a
// retry, so a failing scanner is asked at least twice, and the last read's error is returned.
int CScanner::WaitForScannerStateRead(int* state, int milliseconds)
{
    const uint64_t start = NowMs();
    int result = GetScannerState(*state);
    while (result != 0) {
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            return m_ErrorNo = Error(120);
        }
        Sleep(500);
        result = GetScannerState(*state);
        if (result != 0 && NowMs() - start > static_cast<uint64_t>(milliseconds))
            return result;
    }
    return 0;
}

int CScanner::WaitWhileState10()
{
    const uint64_t start = NowMs();
    while (NowMs() - start < 10000) {
        int state = 0;
        const int result = GetScannerState(state);
        if (result != 0 || state != 10)
            return result;
        if (const int tur = ScanFwd_TestUnitReady(m_hScanner); tur != 0)
            return m_ErrorNo = tur;
        Sleep(100);
    }
    // Reached after ten seconds in state 10. Both calls of the last round succeeded, so this
    // returns 0; the result alone does not tell the caller that the state was left.
    return m_ErrorNo;
}

// ---- black level and firmware trace ----

int CScanner::ReadAndLogBlackLevelStatus()
{
    // Reads once per scan: the count noted after a successful log is compared with m_ScanCount. A
    // failed read does not note it, so the next call tries again.
    if (!m_InquiryPages.GetFlag(PageC6, 90, 0, false) || m_BlackLevelLoggedScanCount == m_ScanCount)
        return 0;
    std::unique_ptr<char[]> text(new char[4096]());
    int received = 0;
    const int result = ScanFwd_Read(m_hScanner, text.get(), 4096, kStatusType, 224, &received);
    // The text is accepted only at its full 4096 bytes. A shorter one without an error is reported
    // as kCheckCondition, so the caller never sees 0 for it.
    if (result != 0 || received < 4096) {
        char line[128];
        std::snprintf(line, sizeof line, "ReadAndLogBlackLevelStatus ERROR: %d, asc %Xh, recieved %d", result,
                      static_cast<unsigned>(ScanFwd_GetLastAsc(m_hScanner)), received);
        Log_Msg(line);
        return result != 0 ? result : kCheckCondition;
    }
    text[4095] = 0;
    TheLog().WriteLine(0, text.get());
    m_BlackLevelLoggedScanCount = m_ScanCount;
    return 0;
}

// The length is handed to the read unchanged and compared with the received count, so it is in
// bytes, not in shorts. A scanner without the feature returns 0 with values[0] = 0, so there must
// be room for at least one value.
int CScanner::ReadBlackLevelValues(short* values, int length)
{
    values[0] = 0;
    if (!m_InquiryPages.GetFlag(PageC6, 90, 1, false))
        return 0;
    int received = 0;
    const int result = ScanFwd_Read(m_hScanner, values, length, kStatusType, 225, &received);
    if (result != 0 || received < length) {
        char line[128];
        std::snprintf(line, sizeof line, "ReadAndLogBlackLevelStatus ERROR: %d, asc %Xh, recieved %d", result,
                      static_cast<unsigned>(ScanFwd_GetLastAsc(m_hScanner)), received);
        Log_Msg(line);
        return result != 0 ? result : kCheckCondition;
    }
    return 0;
}

int CScanner::SetIgnoreBlackLevelErrors(bool ignoreErrors, bool ignoreBlackLevel)
{
    if (m_InquiryPages.GetFlag(PageC1, 175, 0, false)) {
        char line[48];
        std::snprintf(line, sizeof line, "Set IgnoreBlackLevelErrors %d", ignoreBlackLevel ? 1 : 0);
        Log_Msg(line);
        // The second byte carries both settings: ignoring both sends {1, 3}, only the black level
        // {0, 2}, only the errors {1, 1}.
        uint8_t data[2] = {static_cast<uint8_t>(ignoreErrors ? 1 : 0),
                           static_cast<uint8_t>(2 * (ignoreBlackLevel ? 1 : 0) + (ignoreErrors ? 1 : 0))};
        return m_ErrorNo = ScanFwd_Send(m_hScanner, data, 2, kStatusType, 208);
    }
    int result = 0;
    if (ignoreErrors) {
        SendTextCommand("ignore errors", 200);
        result = SendTextCommand("clear errors", 200);
    } else {
        Log_Msg("WARNING: Ignore errors cannot be deactivated with the current scanner firmware.");
    }
    // Here the scanner cannot do what was asked; the warning is the only trace, and the 0 returned
    // also replaces the result of the text commands above.
    if (ignoreBlackLevel) {
        Log_Msg("WARNING: Black level errors cannot be set to be ignored with the current scanner firmware.");
        m_ErrorNo = 0;
        return 0;
    }
    return result;
}

// The answer starts with a four-byte count, highest byte first, followed by the text. That count,
// not the received length, decides how much is logged.
int CScanner::DumpFirmwareTrace()
{
    if (m_bNoFirmwareTrace)
        return 0;
    std::unique_ptr<uint8_t[]> area(new uint8_t[0x10000]());
    int received = 0;
    Rule(ScanFwd_Read(m_hScanner, area.get(), kTraceRead, kTextCommandType, kTextCommandQualifier, &received));
    uint32_t n = BE32(area.get());
    // Taken from the raw byte because the clamp below removes the bit from n.
    const bool topBit = (area[0] & 0x80) != 0;
    if (n > 0xFFFB)
        n = 0xFFFB;
    char line[256];
    // Also taken when the read worked but no trace was there, so the log can say "failed" while 0
    // is returned.
    if (m_ErrorNo != 0 || n == 0 || topBit) {
        Log_Msg(kSeparator);
        std::snprintf(line, sizeof line,
                      "------------- FW trace - failed or no bytes read, m_ErrorNo: %d, iNrBytesRead: %d ----------",
                      m_ErrorNo, static_cast<int>(n));
        Log_Msg(line);
        Log_Msg(kSeparator);
        return m_ErrorNo;
    }
    Log_Msg(kSeparator);
    std::snprintf(line, sizeof line,
                  "---------------------------- FW trace - start, iNrBytesRead: %d ----------------------------",
                  static_cast<int>(n));
    Log_Msg(line);
    area[4 + n] = 0;
    TheLog().WriteLine(0, reinterpret_cast<const char*>(area.get() + 4));
    Log_Msg("--------------------------------- FW trace - end ------------------------------------------------");
    Log_Msg(kSeparator);
    return m_ErrorNo;
}
