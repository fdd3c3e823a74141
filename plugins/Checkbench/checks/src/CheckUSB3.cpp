/*
 * Switches a scanner to USB 3, writes a known pattern to it, reads that back several times and
 * compares it, then switches back to USB 2. DoCheck sets the order: the data test runs only if the
 * first switch gave 0, and the switch back only if a scanner handle is still attached. The steps
 * share m_Result, where 0 means no error so far, and KeepError decides whether a detected fault
 * ends up there. The scanner wrapper is replaced along the way, and TakeScanner hands the last one
 * to the caller. Progress goes out as text lines with a four-character tag, which the receiver
 * interprets.
 */
#include "checkbench/checks/CheckUSB3.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

constexpr std::size_t kLineMax = 511;
constexpr int kStatusLength = 255;
constexpr std::size_t kCompareBlock = 4096;

std::atomic<bool> g_failAllocation{false};

std::unique_ptr<uint8_t[]> Allocate(std::size_t bytes)
{
    // The exchange clears the flag as it reads it, so one request makes exactly one allocation
    // fail.
    if (g_failAllocation.exchange(false)) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

void LogStep(int step) { Log_Msg("CCheckUSB3::ChangeToUSB3 " + std::to_string(step)); }

std::string PassLine(int pass, int passes, int received)
{
    char text[kLineMax + 1];
    std::snprintf(text, sizeof text, "%d/%d Read %d BYTES without errors", pass, passes, received);
    return text;
}

std::string PassErrorLine(int pass, int passes, int received, int errors)
{
    char text[kLineMax + 1];
    std::snprintf(text, sizeof text, "%d/%d Read %d BYTES %d errors", pass, passes, received, errors);
    return text;
}

}  // namespace

// The byte at offset i is (i + (i >> 8)) & 0xFF. At offset 770 the run number is 3 and the
// position in the run is 2, so the byte is 5. Neighbouring runs therefore differ, and data
// displaced by one run does not match. The source array holds 512 bytes because the largest shift,
// 255, plus a full run of 256 reads up to index 510.
void FillUsb3Pattern(uint8_t* out, std::size_t length)
{
    // Every 256-byte run is 0..255 shifted by its run number: one run made,
    // then each run a rotation of it.
    uint8_t run[512];
    for (int i = 0; i < 512; ++i) run[i] = static_cast<uint8_t>(i);
    for (std::size_t at = 0; at < length; at += 256) {
        const std::size_t n = std::min<std::size_t>(256, length - at);
        std::memcpy(out + at, run + ((at >> 8) & 0xFF), n);
    }
}

// Returns the number of differing bytes, and 0 for a length of 0. The last block may be short:
// 5000 bytes are compared as 4096 and then 904. Both buffers must hold at least length bytes.
std::size_t CountPatternDifferences(const uint8_t* received, std::size_t length, const uint8_t* pattern)
{
    // The bytes mostly agree: blocks are compared whole and only a block that
    // differs is walked.
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < length; at += kCompareBlock) {
        const std::size_t n = std::min(kCompareBlock, length - at);
        if (std::memcmp(received + at, pattern + at, n) == 0) continue;
        for (std::size_t i = at; i < at + n; ++i) wrong += received[i] != pattern[i];
    }
    return wrong;
}

void CCheckUSB3::FailNextAllocationForTesting(bool fail) { g_failAllocation = fail; }

CCheckUSB3::CCheckUSB3(std::unique_ptr<CScanner> scanner, const CheckUSB3ParamRecord* settings,
                       CResults_CheckUSB3* results)
    : m_pSettings(settings), m_pResults(results), m_pScanner(std::move(scanner))
{
}

CCheckUSB3::~CCheckUSB3() = default;

// Leaves the check without a scanner. The other methods use m_pScanner without testing it in most
// places, so this belongs after the last of them.
std::unique_ptr<CScanner> CCheckUSB3::TakeScanner() { return std::move(m_pScanner); }

// The tag counts towards the limit of kLineMax characters, and longer lines are cut. The callback
// runs on the thread that called Send, and without a callback the line is dropped.
void CCheckUSB3::Send(const char* command, const std::string& text)
{
    std::string line = std::string(command) + text;
    if (line.size() > kLineMax) line.resize(kLineMax);
    if (m_report) m_report(line);
}

bool CCheckUSB3::AlwaysUseError() const { return m_pSettings != nullptr && m_pSettings->AlwaysUseError; }

int CCheckUSB3::Passes() const { return m_pSettings != nullptr ? m_pSettings->Times4Mb : kUsb3DefaultPasses; }

// Records the code as the extra result in every case, even if the operator then declines it.
// m_Result is set only if the settings demand it or the answer is Yes; otherwise it keeps its
// former value, so callers test m_Result afterwards to learn the decision. A negative count leaves
// the number of bytes out of the question.
void CCheckUSB3::KeepError(QlnResult code, long long differing)
{
    if (m_pResults != nullptr) m_pResults->m_iExtraResult = static_cast<int32_t>(code);
    if (AlwaysUseError()) {
        m_Result = code;
        return;
    }
    qln::op::Prompt prompt;
    prompt.caption = "USB3 Error Keep";
    prompt.text = "Keep Error ?";
    if (differing >= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Keep Error ? (%lld bytes differ)", differing);
        prompt.text = text;
    }
    prompt.buttons = qln::op::Buttons::YesNo;
    prompt.defaultAnswer = qln::op::Answer::Yes;
    // A kept error is the check's result whether or not the host gave a
    // results record.
    if (qln::op::Ask(prompt) == qln::op::Answer::Yes) m_Result = code;
}

// Moves the handle to a new wrapper, or -1 if there was no wrapper. The new one is already
// attached when the assignment destroys the old one, and raw pointers to the old wrapper are
// invalid from then on.
void CCheckUSB3::ReplaceWrapper()
{
    const int handle = m_pScanner != nullptr ? m_pScanner->GetHandle() : -1;
    auto fresh = std::make_unique<CScanner>();
    fresh->AttachHandle(handle);
    m_pScanner = std::move(fresh);
}

void CCheckUSB3::ReserveAgain()
{
    try {
        m_pScanner->ReserveScanner(true);
    } catch (const char* why) {
        // The switch could not give the reservation back: the scanner stays
        // reserved as it was.
        Log_Msg(std::string("CCheckUSB3: ") + why);
    }
}

// Returns 0 or the error left in m_Result, which it overwrites from the start; a caller that needs
// an earlier result must keep its own copy. The scanner's handle may be different afterwards,
// because the device is closed, looked up again by identifier and reopened.
QlnResult CCheckUSB3::ChangeToUSB3(bool toUsb3)
{
    LogStep(1);
    const int handle = m_pScanner->GetHandle();
    // The scanner is found again by its identifier after it has come back.
    int id = -1;
    int rc = ScanFwd_GetScannerId(handle, &id);
    m_pScanner->GetRealError(rc);
    if (rc != 0) {
        Log_Msg_Int("CCheckUSB3::ChangeToUSB3 scanGetScannerId", rc);
        m_Result = rc;
        return m_Result;
    }
    m_iScannerId = id;
    m_Result = m_pScanner->ChangeUsbMode(toUsb3, 0);
    if (m_Result != 0) return m_Result;
    LogStep(2);
    plat::SleepMs(2000);
    LogStep(3);
    // Only the handle switched is closed: the library and the host's other
    // scanners stay as they are.
    rc = ScanFwd_CloseScanner(handle);
    m_pScanner->GetRealError(rc);
    // This value does not stop the sequence. Each try in the loop below sets m_Result anew.
    m_Result = rc;
    LogStep(4);
    LogStep(5);
    // The wrapper must not go on holding the closed handle; it stays at -1 until a reopen
    // succeeds.
    m_pScanner->AttachHandle(-1);
    plat::SleepMs(100);
    LogStep(6);
    bool open = false;
    for (int attempt = 1; attempt <= kUsb3OpenTries && !open; ++attempt) {
        LogStep(7);
        int found = -1;
        int isOpen = 0;
        int h = 0;
        // A first value of 1 starts the listing from the beginning and 0 continues it, so each try
        // sees a fresh list. A nonzero return ends the listing.
        for (int first = 1; ScanFwd_GetNextScanner(&h, &isOpen, first) == 0; first = 0) {
            int other = -1;
            if (ScanFwd_GetScannerId(h, &other) == 0 && other == id) {
                found = h;
                break;
            }
        }
        if (found > 0) {
            // The handle is opened in the host's library as the host had it
            // (its library stays open and its data processing as it chose): a
            // wrapper that opened it would close it again when it goes.
            rc = ScanFwd_OpenScanner(found);
            m_pScanner->GetRealError(rc);
            m_Result = rc;
            if (rc == 0) m_pScanner->AttachHandle(found);
        } else {
            Log_Msg_Int("CCheckUSB3::ChangeToUSB3 no scanner listed with the identifier", id);
            m_Result = 0;
        }
        LogStep(8);
        // Only a listed scanner that also opened ends the tries. Not being listed leaves m_Result
        // at 0, so the error code alone would not tell the two cases apart.
        open = found > 0 && m_Result == 0;
        if (!open) plat::SleepMs(1000);
    }
    if (!open) {
        // Whether the library could not open it or did not list it: the
        // scanner did not come back.
        const QlnResult openError = m_Result;
        if (openError != 0) Log_Msg_Int("CCheckUSB3::ChangeToUSB3 the last open", openError);
        // Cleared so that a nonzero value after KeepError can only mean that the error was kept.
        // If it was declined, the code of the last open is restored, which is 0 when the scanner
        // was not listed on the last try.
        m_Result = 0;
        KeepError(ToQlnResult(kUsb3NoScanner));
        if (m_Result == 0) m_Result = openError;
    }
    LogStep(9);
    if (m_Result != 0) return m_Result;
    LogStep(10);
    if (!open) return m_Result;
    LogStep(11);
    uint8_t status[kStatusLength] = {};
    int received = 0;
    m_pScanner->ReadStatus(status, received, kStatusLength);
    // The length is tested first, so a status too short to contain the byte counts as not achieved
    // instead of being read as 0. The switch back to USB 2 is not tested this way. The message is
    // sent whatever the operator answers.
    if (toUsb3 && (received <= kConnectionKindByte || status[kConnectionKindByte] != 3)) {
        KeepError(ToQlnResult(kUsb3NotAchieved));
        Send("ADR:", "Error: USB3 connection not achieved.");
    }
    LogStep(12);
    return m_Result;
}

QlnResult CCheckUSB3::DoCheck()
{
    m_iStartHandle = m_pScanner->GetHandle();
    ReplaceWrapper();
    Send("ADD:", "Connect USB3");
    // Kept in a local because the data test and the switch back both write to m_Result.
    const QlnResult usb3 = ChangeToUSB3(true);
    plat::SleepMs(1000);
    ReserveAgain();
    QlnResult data = 0;
    if (usb3 != 0) {
        if (m_pResults != nullptr) m_pResults->m_iResult = static_cast<int32_t>(usb3);
    } else {
        Send("ADD:", "Connect USB3::OK");
        data = DataTransitionTest();
    }
    ReplaceWrapper();
    QlnResult usb2 = 0;
    // A scanner that never came back has nothing to switch back.
    if (m_pScanner->GetHandle() > 0) {
        Send("ADD:", "Connect USB2");
        usb2 = ChangeToUSB3(false);
        plat::SleepMs(1000);
        if (usb2 == 0) Send("ADD:", "Connect USB2::OK");
        ReserveAgain();
    } else {
        Log_Msg("CCheckUSB3: no scanner to switch back to USB 2");
    }
    // A data error outranks an error from the switch back, and either outranks the first switch.
    // If the first switch fails with A and the switch back with B, the result is B; if the switch
    // back succeeds, it is A.
    const QlnResult combined = data != 0 ? data : usb2;
    if (combined != 0) {
        m_Result = combined;
        if (m_pResults != nullptr) m_pResults->m_iResult = static_cast<int32_t>(combined);
        return m_Result;
    }
    m_Result = usb3;
    const int handle = m_pScanner->GetHandle();
    if (m_pResults != nullptr) m_pResults->m_iNewScannerHandle = handle;
    if (handle != m_iStartHandle) {
        Log_Msg_Int("USB2 handle changed.", handle);
        Send("ADY:", "Info: USB2 handle changed.");
    }
    return m_Result;
}

// Expects m_Result to be 0 on entry, since the passes read it to decide whether all has gone well.
// The pattern buffer serves twice, as the data written and as the reference for each comparison.
QlnResult CCheckUSB3::DataTransitionTest()
{
    Send("ADD:", "Do USB3 Data Transition Test");
    std::unique_ptr<uint8_t[]> pattern = Allocate(kUsb3PatternBytes);
    if (!pattern) {
        m_Result = ToQlnResult(kMemoryLow);
        return m_Result;
    }
    FillUsb3Pattern(pattern.get(), kUsb3PatternBytes);
    Send("ADD:", "Transfer test data.");
    const int h = m_pScanner->GetHandle();
    // The last piece is shortened to what remains. A failed write does not stop the loop; its code
    // stays in m_Result unless a later failure replaces it.
    for (int offset = 0; offset < kUsb3PatternBytes; offset += kUsb3WritePiece) {
        const int length = std::min(kUsb3WritePiece, kUsb3PatternBytes - offset);
        int rc = ScanFwd_WriteBuffer(h, pattern.get() + offset, 1, kUsb3PatternBuffer, offset, length);
        if (rc != 0) {
            m_pScanner->GetRealError(rc);
            Log_Msg_Int("scanWriteBuffer", rc);
            Log_Msg_Hex("scanWriteBuffer", rc);
            m_Result = rc;
        }
    }
    uint8_t window = kUsb3EchoWindow;
    if (int rc = ScanFwd_Scan(h, &window, 1); rc != 0) {
        m_pScanner->GetRealError(rc);
        Log_Msg_Int("scanScan", rc);
        Log_Msg_Hex("scanScan", rc);
        m_Result = rc;
    }
    std::unique_ptr<uint8_t[]> readBack = Allocate(kUsb3PatternBytes);
    if (readBack) {
        int passes = Passes();
        if (passes < 0) {
            Log_Msg_Int("CCheckUSB3: no passes for Times4Mb", passes);
            passes = 0;
        }
        if (m_pResults != nullptr) {
            m_pResults->m_iExpected4MbTransfers = passes;
            m_pResults->m_iSucceeded4MbTransfers = 0;
        }
        long long errors = 0;
        for (int pass = 1; pass <= passes; ++pass) {
            int received = 0;
            int rc = 0;
            // Repeats the read only while it succeeds with no data. An error or the first bytes
            // end the calls, and received is reset so that it belongs to the last call alone.
            for (int call = 0; call < kUsb3ReadCalls; ++call) {
                received = 0;
                rc = ScanFwd_Read(h, readBack.get(), kUsb3PatternBytes, 0, 0, &received);
                if (rc != 0 || received != 0) break;
            }
            if (rc != 0) {
                m_pScanner->GetRealError(rc);
                Log_Msg_Int("scanRead", rc);
                Log_Msg_Hex("scanRead", rc);
                m_Result = rc;
            }
            // Only what came is compared, and never more than the buffer holds.
            received = std::clamp(received, 0, kUsb3PatternBytes);
            const bool shortRead = received != kUsb3PatternBytes;
            if (shortRead) {
                Log_Msg_Int("ERROR_CHECK_USB3_TASK_FAILED_USB3_READ_BUFFER_SIZE_CORRECT: BUFFER_SIZE", kUsb3PatternBytes);
                Log_Msg_Int("ERROR_CHECK_USB3_TASK_FAILED_USB3_READ_BUFFER_SIZE_CORRECT: Received", received);
            }
            const std::size_t wrong =
                CountPatternDifferences(readBack.get(), static_cast<std::size_t>(received), pattern.get());
            errors += static_cast<long long>(wrong);
            // One question a pass, after its comparison.
            if (wrong > 0)
                KeepError(ToQlnResult(kUsb3ReadDataWrong), static_cast<long long>(wrong));
            else if (shortRead)
                KeepError(ToQlnResult(kUsb3ReadSizeWrong));
            // m_Result may also hold a failed write or scan from before the passes. In that case
            // the first pass already reports the error line and ends the loop.
            if (m_Result == 0) {
                Send("ADS:", PassLine(pass, passes, received));
                if (m_pResults != nullptr) ++m_pResults->m_iSucceeded4MbTransfers;
            } else {
                // The running total is 64 bits wide and is capped to fit the int that the text is
                // built from.
                Send("ADS:", PassErrorLine(pass, passes, received, static_cast<int>(std::min<long long>(errors, INT32_MAX))));
                break;
            }
            // Differences the operator declined to keep still add up, so the passes end once the
            // total reaches the limit.
            if (errors >= kUsb3MaxErrors) break;
        }
    }
    Send("ADD:", "Do USB3 Data Transition Test DONE.");
    return m_Result;
}

}  // namespace qln::checkbench
