// CScanner: the status record, the paper transport and the waits for paper.
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "ScannerInternal.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"

using namespace scannerimpl;

namespace {
// Both bits must be set, which accepts 0x30, 0x31 and 0x32. IsReadyOr49 leaves out 0x32, the sheet
// that is ready at its end.
bool IsReady(int status) { return (status & 0x30) == 0x30; }
bool IsReadyOr49(int status) { return status == 48 || status == 49; }

constexpr char kRemoveOriginal[] =
    "You must manually remove\nthe Extended Thick Original\nfrom the scanner, and then\ninsert this original when\n"
    "starting a new test.\n\nAfter removal of the Original\npress OK";

// Whether a status wait begun at start must give up: with error 120 when the
// user cancelled, with timeoutError once the standard wait has passed.
bool StandardWaitOver(uint64_t start, int timeoutError, int& error)
{
    // Cancelling is tested first, so it wins over a time-out reached in the same round. The error
    // argument is written only when true is returned.
    if (CCancel::IsCancelRequested()) {
        CCancel::SetCancelled();
        error = Error(120);
        return true;
    }
    if (ElapsedSeconds(start) > kStandardWaitSeconds) {
        error = timeoutError;
        return true;
    }
    return false;
}
}  // namespace

// The raw read beneath the status methods: it does not touch m_ErrorNo, so each caller decides
// whether to store the result, pass it through Rule or drop it.
int CScanner::StatusRead(uint8_t* buffer, int length, int& received)
{
    received = 0;
    return ScanFwd_Read(m_hScanner, buffer, length, kStatusType, 0, &received);
}

// Gives callers a record they can use even without a paper transport or while the scanner is busy.
// Methods that must see what the scanner really answered use StatusRead.
int CScanner::FixedStatusRead(uint8_t* buffer, int length, int& received)
{
    int result = StatusRead(buffer, length, received);
    if (result == kCheckCondition)
        result = scannerimpl::RealAsc(m_hScanner);
    // Comes before the busy step on purpose: a busy scanner reports calibrating even where the
    // paper status is otherwise fixed to ready.
    if (length > 1 && (m_bPaperHandlingOff || !HasPaperTransport()))
        buffer[1] = QLN_PS_READY;
    // Busy becomes success with a made-up record: byte 1 says calibrating, byte 6 is 1, and
    // received claims the full length. Byte 0 is not filled in, so the state stays as the read
    // left it.
    if (result == kBusy) {
        result = 0;
        if (length > 1)
            buffer[1] = QLN_PS_BASIC_CALIBRATING;
        if (length > 6)
            buffer[6] = 1;
        received = length;
    }
    return result;
}

bool CScanner::HasPaperTransport()
{
    // -1 is also the default for a missing value, and then the family decides: all but family 11
    // have a transport. Other negative values mean that there is none.
    const int32_t value = m_InquiryPages.GetInt32(PageC0, 191, -1);
    if (value >= 0)
        return true;
    if (value == -1)
        return GetScannerFamily() != 11;
    return false;
}

// ---- status readers ----

int CScanner::ReadStatus(uint8_t* buffer, int& received, int length)
{
    m_ErrorNo = FixedStatusRead(buffer, length, received);
    return m_ErrorNo;
}

// Goes through FixedStatusRead, so a busy scanner is no error here. Waits that accept only certain
// states then keep polling, because the cleared state byte is 0.
int CScanner::GetScannerState(int& state)
{
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = FixedStatusRead(record, 21, received);
    state = record[0];
    return m_ErrorNo;
}

// The error is left in m_ErrorNo only; a state of 0 may come from a failed read.
int CScanner::GetScannerStateByte()
{
    int state = 0;
    GetScannerState(state);
    return state;
}

// Uses the raw read, so busy is not turned into calibrating. If a read fails and leaves the record
// cleared, the result is 0, the same as no paper; check m_ErrorNo where the difference matters.
int CScanner::GetPaperStatus()
{
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = StatusRead(record, 21, received);
    return record[1];
}

bool CScanner::GetPaperStatusAndPosition(int& status, int& position)
{
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = StatusRead(record, 21, received);
    // A short record is marked with values that are no real answer, status 255 and position
    // -2147483647. The received length decides here, not the error code.
    if (received < 21) {
        status = 255;
        position = static_cast<int>(0x80000001u);
        return false;
    }
    status = record[1];
    position = static_cast<int>(BE32(record + 2));
    return true;
}

// Codes outside the list are still shown; 255, the marker of a short record, gives "Unknown paper
// status 0xFF".
std::string CScanner::PaperStatusName(int status)
{
    switch (status) {
    case 0x00: return "QLN_PS_NOT_PRESENT";
    case 0x10: return "QLN_PS_EJECTED";
    case 0x11: return "QLN_PS_INSERTED";
    case 0x12: return "QLN_PS_UNKNOWN";
    case 0x13: return "QLN_PS_JAMMED";
    case 0x14: return "QLN_PS_LID_OPEN";
    case 0x20: return "QLN_PS_LOADING";
    case 0x21: return "QLN_PS_MOVING";
    case 0x22: return "QLN_PS_POSITIONING";
    case 0x23: return "QLN_PS_EJECTING";
    case 0x24: return "QLN_PS_SCANNING";
    case 0x25: return "QLN_PS_BASIC_CALIBRATING";
    case 0x30: return "QLN_PS_READY";
    case 0x31: return "QLN_PS_READY_BUT_MOVED";
    case 0x32: return "QLN_PS_READY_AT_END";
    default: {
        char text[48];
        std::snprintf(text, sizeof text, "Unknown paper status 0x%X", static_cast<unsigned>(status));
        return text;
    }
    }
}

std::string CScanner::GetPaperStatusText() { return PaperStatusName(GetPaperStatus()); }

bool CScanner::IsPaperPresent()
{
    const int s = GetPaperStatus();
    // Jammed (19) and lid open (20) fall in the gap after 18 and do not count as paper present.
    // CanPaperBeLoaded uses the same ranges but also leaves out 37, calibrating.
    return (s >= 16 && s <= 18) || (s >= 32 && s <= 37) || (s >= 48 && s <= 50);
}

bool CScanner::IsNoPaper() { return GetPaperStatus() == 0; }

bool CScanner::IsPaperMissing() { return GetPaperStatus() == QLN_PS_NOT_PRESENT; }

bool CScanner::CanPaperBeLoaded()
{
    const int s = GetPaperStatus();
    char line[64];
    std::snprintf(line, sizeof line, "CScanner::CanPaperBeLoaded() PS = 0x%X", static_cast<unsigned>(s));
    Log_Msg(line);
    return (s >= 16 && s <= 18) || (s >= 32 && s <= 36) || (s >= 48 && s <= 50);
}

bool CScanner::IsExtendedThicknessMode()
{
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = StatusRead(record, 21, received);
    // The paper waits test the same bit of byte 6 themselves, since in this mode no transport
    // brings the sheet to ready and they would otherwise run into their limit.
    return (record[6] & 0x08) != 0;
}

// Works on the handle passed in and leaves m_ErrorNo alone, so it can be asked about a device
// other than the wrapper's own.
bool CScanner::IsScannerInSelfTestMode(int handle)
{
    uint8_t state = 0;
    int received = 0;
    ScanFwd_Read(handle, &state, 1, kStatusType, 0, &received);
    return received >= 1 && state == 7;
}

uint32_t CScanner::GetTimeSinceAdjust()
{
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = StatusRead(record, 21, received);
    // Bytes 9 to 12, highest first. EvaluateStatusFlags gives the value 0xFFFFFFFF a meaning of
    // its own, so it should not be taken for a plain duration.
    return BE32(record + 9);
}

int CScanner::GetTimeSinceAdjustRaw(int* value)
{
    uint8_t record[21] = {};
    int received = 0;
    Rule(StatusRead(record, 21, received));
    if (m_ErrorNo == kBusy)
        m_ErrorNo = 0;
    *value = static_cast<int>(BE32(record + 9));
    return m_ErrorNo;
}

int CScanner::GetStatusValue13(int* value)
{
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = StatusRead(record, 21, received);
    *value = static_cast<int>(BE32(record + 13));
    return m_ErrorNo;
}

int CScanner::GetWarmUpValue(int* value)
{
    *value = 0;
    uint8_t record[21] = {};
    int received = 0;
    const int result = StatusRead(record, 21, received);
    // Bytes 17 to 20 are used below, so all 21 must have arrived; otherwise the value stays at the
    // 0 set above.
    if (result != 0 || received < 21)
        return Rule(result);
    m_ErrorNo = 0;
    // These models give only two answers, taken from the state: 0xFFFF while it is 3, otherwise 0.
    if (IsMerrowOrZendra())
        *value = record[0] == 3 ? 0xFFFF : 0;
    else
        *value = static_cast<int>(BE32(record + 17));
    return m_ErrorNo;
}

int CScanner::GetAdjustedAndStitched(bool* adjusted, bool* stitched)
{
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = FixedStatusRead(record, 21, received);
    *stitched = (record[6] & 0x20) != 0;
    *adjusted = (record[6] & 0x40) != 0;
    // Without byte 84 stitching does not apply and counts as done, and adjusted is bit 0x02
    // instead of 0x40. A byte 6 of 0x02 then gives true for both, where the reading above gives
    // false for both.
    if (m_InquiryPages.GetUInt8(PageC1, 84, 0) == 0) {
        *stitched = true;
        *adjusted = (record[6] & 0x02) != 0;
    }
    return m_ErrorNo;
}

int CScanner::GetDiagnosticErrorFromStatus()
{
    m_ErrorNo = 0;
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = StatusRead(record, 21, received);
    if (m_ErrorNo != 0) {
        Rule(m_ErrorNo);
        // 0x3A81 is no diagnostic error. It is cleared, and the flags are still evaluated.
        if (m_ErrorNo == 0x3A81)
            m_ErrorNo = 0;
    }
    const int result = m_ErrorNo;
    // Bytes 7 and 8 are looked at only when bit 0 of byte 6 is clear and bit 2 is set; otherwise
    // the read's own result stands.
    if ((record[6] & 0x01) != 0 || (record[6] & 0x04) == 0)
        return result;
    int code = 0;
    // Later hits overwrite earlier ones, so the highest bit wins and byte 8 wins over byte 7. Byte
    // 7 = 0x05 gives 37363; with byte 8 = 0x02 as well, the result is 37154.
    for (int bit = 0; bit < 4; ++bit)
        if (record[7] & (1 << bit))
            code = 37361 + bit;
    for (int bit = 0; bit < 3; ++bit)
        if (record[8] & (1 << bit))
            code = 37153 + bit;
    if (code == 0)
        return result;
    m_ErrorNo = code;
    return m_ErrorNo;
}

bool CScanner::IsAdjustedAndStitched()
{
    uint8_t record[21] = {};
    int received = 0;
    Rule(StatusRead(record, 21, received));
    // A busy scanner counts as not adjusted: byte 6 = 1 has neither of the two bits tested below.
    // IsStatusFlag0Set answers true in the same case.
    if (m_ErrorNo == kBusy) {
        m_ErrorNo = 0;
        record[6] = 1;
    }
    return (record[6] & 0x60) == 0x60;
}

bool CScanner::IsStatusFlag0Set()
{
    uint8_t record[21] = {};
    int received = 0;
    Rule(StatusRead(record, 21, received));
    if (m_ErrorNo == kBusy) {
        m_ErrorNo = 0;
        return true;
    }
    return (record[6] & 0x01) != 0;
}

// True means that an adjustment or stitching is outstanding: the time field holds 0xFFFFFFFF, the
// adjusted bit is clear, or the stitched bit is clear on a scanner with byte 84. A busy second
// read also gives true, as its byte 6 is 1.
bool CScanner::EvaluateStatusFlags()
{
    uint8_t first[21] = {};
    int received = 0;
    Rule(StatusRead(first, 21, received));
    const uint32_t sinceAdjust = BE32(first + 9);
    uint8_t second[21] = {};
    m_ErrorNo = FixedStatusRead(second, 21, received);
    const bool byte84 = m_InquiryPages.GetUInt8(PageC1, 84, 0) != 0;
    const bool adjusted = (second[6] & (byte84 ? 0x40 : 0x02)) != 0;
    if (sinceAdjust == 0xFFFFFFFFu || !adjusted)
        return true;
    return byte84 && (second[6] & 0x20) == 0;
}

int CScanner::ReadGuideSensors(bool& upper, bool& roller, bool& lower)
{
    uint8_t record[32] = {};
    int received = 0;
    Rule(StatusRead(record, 32, received));
    // Busy is passed off as a full record, so the three outputs are written from the record as it
    // stands instead of keeping old values.
    if (m_ErrorNo == kBusy) {
        m_ErrorNo = 0;
        received = 32;
    }
    // If nothing was received, the outputs are left as they were, so the caller must have set them
    // beforehand.
    if (received > 0) {
        upper = (record[31] & 0x01) != 0;
        roller = (record[31] & 0x02) != 0;
        lower = (record[27] & 0x80) != 0;
    }
    return m_ErrorNo;
}

// True only for a sheet at status 48 whose length and kind are accepted. With readyOnly set to
// nonzero it is a different question: the answer is written back there and the return value is
// always false.
bool CScanner::CheckDocumentForLength(int maxInches, int* readyOnly, int kindMask, int& kind)
{
    kind = 0;
    uint8_t record[100] = {};
    int received = 0;
    m_ErrorNo = StatusRead(record, 100, received);
    if (m_ErrorNo != 0 || received < 100)
        return false;
    const int status = record[1];
    if (readyOnly != nullptr && *readyOnly != 0) {
        *readyOnly = status >= 48 && status <= 50;
        return false;
    }
    // The length fields reach up to byte 96. If byte 28 says they are not there, length and kind
    // go unchecked, kind stays 0, and status 48 is enough.
    if (record[28] >= 97) {
        // Kinds are single bits so that kindMask can combine them: 1 or 2 when byte 96 is set, 4
        // or 8 when it is not, the higher of each pair in extended thickness mode.
        const int k = (record[6] & 0x08) ? 2 : 1;
        const int32_t a = static_cast<int32_t>(BE32(record + 80));
        if (record[96] != 0) {
            kind = k;
            if (a != 0)
                return false;
        } else {
            kind = 4 * k;
        }
        const int64_t b = static_cast<int64_t>(static_cast<int32_t>(BE32(record + 88))) -
                          static_cast<int32_t>(BE32(record + 84));
        const int64_t c = static_cast<int32_t>(BE32(record + 92));
        // Whole inches are compared, at 1200 units each: with maxInches = 12, a length of 15599
        // counts as 12 and passes, while 15600 is 13 and fails. The 64-bit type keeps the
        // differences from overflowing.
        if (b / 1200 > maxInches || b / 1200 > (c - a) / 1200 || (kindMask & kind) == 0)
            return false;
    }
    return status == 48;
}

// ---- paper moves ----

int CScanner::PaperWaitTimeout(uint64_t start)
{
    (void)start;
    // The last read's error says more than a plain time-out, so it is preferred when there is one.
    return m_ErrorNo != 0 ? m_ErrorNo : Error(1185);
}

// Polls until the paper is ready or ejected, an error occurs or the time is over. A 0 does not
// prove that paper is ready: it is also returned without a transport, for reported no-paper states
// and in extended thickness mode.
int CScanner::Q8_PaperReady(int seconds, bool reportNoPaper)
{
    if (m_bPaperHandlingOff || !HasPaperTransport())
        return 0;
    if (m_onPaperWait)
        m_onPaperWait();
    const uint64_t start = NowMs();
    uint8_t record[21] = {};
    int received = 0;
    for (;;) {
        std::memset(record, 0, sizeof record);
        m_ErrorNo = StatusRead(record, 21, received);
        // A scanner that is gone answers nothing: its cleared record is no
        // "no paper" answer, and the wait ends with the loss at once.
        if (m_ErrorNo != 0 && IsConnectionLost(m_ErrorNo))
            break;
        const int status = record[1];
        if (m_bReportNoPaper || reportNoPaper) {
            if (status == 0 || status == 19 || status == 20 || (status == 18 && GetScannerFamily() == 4)) {
                // The request is used up here, so a caller that waits twice must set it again, as
                // SendRefeedCommand does.
                m_bReportNoPaper = false;
                Log_Msg("CScanner::Q8_PaperReady no paper");
                return 0;
            }
        }
        if (status == QLN_PS_UNKNOWN) {
            // Must be the variant without waiting, since LoadPaper(false) would call this method
            // again. An error of the load stays in m_ErrorNo and ends the loop below.
            LoadPaper(true);
            Sleep(1000);
        } else if (!IsReady(status)) {
            Sleep(200);
        }
        if ((record[6] & 0x08) && (status == 18 || status == 0))
            return 0;
        // What the scanner answered counts before the time: a ready paper
        // seen after the limit (the read itself took long, or another thread
        // let the time pass) is ready, not a time-out.
        if (IsReady(status) || m_ErrorNo != 0 || status == QLN_PS_EJECTED)
            break;
        if (ElapsedSeconds(start) > seconds) {
            Log_Msg("CScanner::Q8_PaperReady timeout");
            return PaperWaitTimeout(start);
        }
    }
    Rule(m_ErrorNo);
    char line[160];
    std::snprintf(line, sizeof line, "CScanner::Q8_PaperReady: iReceived=%d, buffer[1]=0x%X, m_ErrorNo=0x%X, Original position=%d",
                  received, static_cast<unsigned>(record[1]), static_cast<unsigned>(m_ErrorNo),
                  static_cast<int>(BE32(record + 2)));
    Log_Msg(line);
    return m_ErrorNo;
}

// Sends the load command unless the sheet is already ready at position 0. With noWait it returns
// right after the command, and the caller has to do its own waiting.
int CScanner::LoadPaper(bool noWait)
{
    if (m_bPaperHandlingOff || !HasPaperTransport())
        return 0;
    for (int i = 0; i < 20; ++i) {
        uint8_t record[32] = {};
        int received = 0;
        const int result = StatusRead(record, 32, received);
        if (result == 0 && received == 32 && record[1] == QLN_PS_READY && BE32(record + 2) == 0)
            return 0;
        // A sheet already on its way is given up to 20 pauses of 500 ms, about ten seconds, to
        // arrive. After that the command is sent all the same.
        if ((record[1] == QLN_PS_LOADING || record[1] == QLN_PS_MOVING) && !noWait) {
            Sleep(500);
            continue;
        }
        break;
    }
    if (Rule(ScanFwd_ObjectPosition(m_hScanner, 1, 0)) != 0)
        return m_ErrorNo;
    if (noWait)
        return 0;
    return Q8_PaperReady(kStandardWaitSeconds, false);
}

int CScanner::LoadPaperAndWait()
{
    if (m_bPaperHandlingOff || !HasPaperTransport())
        return 0;
    if (m_onPaperWait)
        m_onPaperWait();
    if (const int result = LoadPaper(false); result != 0)
        return Rule(result);
    // The scanner answers 0x3A82 while it still settles the document; the
    // repetition is bounded and can be cancelled.
    const uint64_t start = NowMs();
    Rule(ScanFwd_TestUnitReady(m_hScanner));
    while (m_ErrorNo == 0x3A82) {
        if (int over = 0; StandardWaitOver(start, Error(1185), over))
            return m_ErrorNo = over;
        Rule(ScanFwd_TestUnitReady(m_hScanner));
    }
    return m_ErrorNo;
}

// A sheet at status 50, ready at its end, is loaded again, because only 48 and 49 are accepted as
// loaded.
int CScanner::EnsurePaperLoaded()
{
    const int status = GetPaperStatus();
    if (IsReadyOr49(status))
        return 0;
    return LoadPaperAndWait();
}

int CScanner::MovePaperToWindow()
{
    uint8_t record[21] = {};
    int received = 0;
    m_ErrorNo = StatusRead(record, 21, received);
    // In extended thickness mode no move is sent, and 0 is returned.
    if (record[6] & 0x08)
        return 0;
    if (Rule(ScanFwd_ObjectPosition(m_hScanner, 2, 0)) != 0)
        return m_ErrorNo;
    return Q8_PaperReady(kStandardWaitSeconds, false);
}

int CScanner::PositionPaper(int position)
{
    if (IsPipralScanner()) {
        // The reset only prepares the move: its failure skips the black level log but does not
        // stop the positioning, whose result is the one returned.
        const int reset = Rule(ScanFwd_Send(m_hScanner, nullptr, 0, kStatusType, 2));
        Log_Msg("ResetScanSystem");
        DrainScanData();
        if (reset == 0)
            ReadAndLogBlackLevelStatus();
        Sleep(500);
    }
    return Rule(ScanFwd_ObjectPosition(m_hScanner, 2, position));
}

void CScanner::PositionObjectFunction3(int value) { m_ErrorNo = ScanFwd_ObjectPosition(m_hScanner, 3, value); }

int CScanner::UnloadPaper() { return Rule(ScanFwd_ObjectPosition(m_hScanner, 0, 0xFFFFFE)); }

int CScanner::UnloadPaperFull()
{
    m_ErrorNo = ScanFwd_ObjectPosition(m_hScanner, 0, 0xFFFFFF);
    return m_ErrorNo;
}

// A negative time means do not wait, 0 stands for the standard wait, and any other value is taken
// as seconds.
int CScanner::UnloadPaperAndWait(int seconds)
{
    if (Rule(ScanFwd_ObjectPosition(m_hScanner, 0, 0)) != 0 || seconds < 0)
        return m_ErrorNo;
    return Q8_PaperReady(seconds == 0 ? kStandardWaitSeconds : seconds, false);
}

int CScanner::SendRefeedCommand(bool wait)
{
    Rule(ScanFwd_Send(m_hScanner, nullptr, 0, kStatusType, 3));
    Sleep(100);
    if (wait) {
        // A wait that was cancelled, or saw the scanner go, is the refeed's
        // result: the caller must not take the paper as refed.
        m_bReportNoPaper = true;
        int ended = LoadPaperAndWait();
        if (ended != Error(120) && !IsConnectionLost(ended)) {
            // Set again because the wait inside LoadPaperAndWait clears the flag when it finds no
            // paper; without it the second wait would hold on for a sheet that is not there.
            m_bReportNoPaper = true;
            ended = Q8_PaperReady(kStandardWaitSeconds, false);
        }
        m_bReportNoPaper = false;
        if (ended == Error(120) || IsConnectionLost(ended))
            return ended;
    }
    return m_ErrorNo;
}

// Below generation 7 the refeed is made by leaving and re-entering the motor test, which works
// only from state 6. In other states nothing is moved and the state read's result is returned. The
// wait argument matters only for newer scanners.
int CScanner::RefeedPaper(bool wait)
{
    if (GetGeneration() < 7) {
        int state = 0;
        GetScannerState(state);
        if (state != 6)
            return m_ErrorNo;
        m_Diagnostics.ExitTest();
        Sleep(100);
        // The result of this step is the one reported; those of the two ExitTest calls are not
        // looked at.
        m_ErrorNo = m_Diagnostics.EnterMotorTest(true);
        Sleep(100);
        m_Diagnostics.ExitTest();
        Sleep(100);
        return m_ErrorNo;
    }
    return SendRefeedCommand(wait);
}

int CScanner::TestUnitReady() { return ScanFwd_TestUnitReady(m_hScanner); }

int CScanner::SetPositionInches(double inches, bool useBuffer)
{
    uint8_t value[4];
    // Converts to 1200 units per inch and cuts off the rest: 8.5 inches are sent as 10200.
    PutBE32(value, static_cast<uint32_t>(static_cast<int32_t>(inches * 1200)));
    if (useBuffer)
        return Rule(ScanFwd_WriteBuffer(m_hScanner, value, 1, 11, 0, 4));
    return Rule(ScanFwd_Send(m_hScanner, value, 4, kStatusType, 11));
}

int CScanner::GetPositionInches(double& inches)
{
    uint8_t value[4] = {};
    // On failure inches keeps its old value. The signed cast keeps positions below zero negative;
    // 10200 comes back as 8.5.
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, value, 1, 11, 0, 4)) == 0)
        inches = static_cast<int32_t>(BE32(value)) / 1200.0;
    return m_ErrorNo;
}

// Waits for status 48 or 49 with the standard limit. It has no check for a missing transport,
// unlike Q8_PaperReady, so the scanner itself must report ready.
int CScanner::WaitUntilPaperReady()
{
    if (m_onPaperWait)
        m_onPaperWait();
    const uint64_t start = NowMs();
    for (;;) {
        uint8_t record[21] = {};
        int received = 0;
        m_ErrorNo = StatusRead(record, 21, received);
        if (IsConnectionLost(m_ErrorNo))
            return GetRealError();
        const int status = record[1];
        // A failed read is asked again after the pause too, so the bound below
        // is reached also when the read keeps failing.
        if (!IsReadyOr49(status) || m_ErrorNo != 0)
            Sleep(200);
        // The transport cannot eject such an original. At status 18 the operator is asked to take
        // it out and the wait ends with 0 after OK; at status 0 it is already gone.
        if (record[6] & 0x08) {
            if (status == 18) {
                qln::op::ShowOk("", std::string(kRemoveOriginal) + "...");
                break;
            }
            if (status == 0)
                break;
        }
        if (IsReadyOr49(status) && m_ErrorNo == 0)
            break;
        // Without a bound a scanner that never gets ready would hold the
        // caller forever.
        if (int over = 0; StandardWaitOver(start, Error(1185), over))
            return m_ErrorNo = over;
    }
    return 0;
}

// Settled means ready, no paper or unknown (18), so unlike WaitUntilPaperReady an empty scanner
// ends this wait with 0.
int CScanner::WaitForPaperSettled(int seconds)
{
    if (m_onPaperWait)
        m_onPaperWait();
    const uint64_t start = NowMs();
    for (;;) {
        uint8_t record[21] = {};
        int received = 0;
        m_ErrorNo = StatusRead(record, 21, received);
        if (IsConnectionLost(m_ErrorNo))
            return GetRealError();
        const int status = record[1];
        // A failed read (its record stays cleared) waits too: without the
        // pause the loop would spin until the bound.
        if ((!IsReady(status) && status != 0) || m_ErrorNo != 0)
            Sleep(200);
        if (record[6] & 0x08) {
            if (status == 18) {
                qln::op::ShowOk("", std::string(kRemoveOriginal) + "..");
                return 0;
            }
            if (status == 0)
                return 0;
        }
        if (ElapsedSeconds(start) > seconds)
            return PaperWaitTimeout(start);
        if ((IsReady(status) || status == 0 || status == 18) && m_ErrorNo == 0)
            break;
    }
    return 0;
}

// Waits until the sheet is ready at its end (0x32). Ejected paper, an error or extended thickness
// mode end it too, so a result of 0 does not by itself mean that the end was reached.
int CScanner::PaperAtEnd(int seconds)
{
    const uint64_t start = NowMs();
    uint8_t record[21] = {};
    for (;;) {
        std::memset(record, 0, sizeof record);
        int received = 0;
        m_ErrorNo = StatusRead(record, 21, received);
        const int status = record[1];
        if (status == QLN_PS_READY_AT_END)
            break;
        const bool slept = !IsReadyOr49(status);
        if (slept)
            Sleep(200);
        if ((record[6] & 0x08) && (status == 18 || status == 0))
            return 0;
        if (ElapsedSeconds(start) > seconds)
            return PaperWaitTimeout(start);
        if (m_ErrorNo != 0 || status == QLN_PS_EJECTED)
            break;
        // Without a transport the sheet cannot move on, so inserted is as far as it gets.
        if (status == QLN_PS_INSERTED && (m_bPaperHandlingOff || !HasPaperTransport()))
            break;
        const int f = GetScannerFamily();
        // These families are also finished at 0x31, ready but moved; for the others that status
        // means that the wait goes on.
        const bool movedEnds = f == 15 || f == 16 || (f >= 24 && f <= 26) || (f >= 33 && f <= 35) || (f >= 53 && f <= 55);
        if (movedEnds && status == QLN_PS_READY_BUT_MOVED)
            break;
        // A sheet that stays ready without reaching its end is asked again
        // after the same pause: without it the loop spins on the status
        // (and never ends on a clock that only moves while it waits).
        if (!slept)
            Sleep(200);
    }
    char line[64];
    std::snprintf(line, sizeof line, "PaperAtEnd:: buffer[1]==%X", static_cast<unsigned>(record[1]));
    Log_Msg(line);
    return m_ErrorNo;
}

// Waits for state 4, 5 or 6. It uses the raw read, so even a busy answer ends the wait with that
// error.
int CScanner::WaitForScannerState()
{
    const uint64_t start = NowMs();
    for (;;) {
        uint8_t record[21] = {};
        int received = 0;
        m_ErrorNo = StatusRead(record, 21, received);
        if (m_ErrorNo != 0)
            return m_ErrorNo;
        const int state = record[0];
        if (state == 4 || state == 5 || state == 6)
            return m_ErrorNo;
        // Bounded and cancellable, so a scanner stuck in another state cannot
        // hold the caller.
        if (int over = 0; StandardWaitOver(start, kErrorTimeOutOnRequest, over))
            return m_ErrorNo = over;
        Sleep(200);
    }
}

// The text goes out without its terminating zero, and a null text is sent as length 0. The pause
// gives the scanner time before Rule evaluates the send's result.
int CScanner::SendTextCommand(const char* text, int milliseconds)
{
    const size_t length = text ? std::strlen(text) : 0;
    std::vector<uint8_t> data(text, text + length);
    m_ErrorNo = ScanFwd_Send(m_hScanner, data.data(), static_cast<int>(length), kTextCommandType, kTextCommandQualifier);
    if (milliseconds > 0)
        Sleep(static_cast<uint32_t>(milliseconds));
    return Rule(m_ErrorNo);
}

// Family 11 moves the paper by text command, the others by holding or releasing a key through
// m_Ghost. "go stop" is the same for both directions, so switching off either one stops the paper.
int CScanner::PaperBackward(bool on)
{
    if (IsFamily11()) {
        SendTextCommand(on ? "go back" : "go stop", 0);
        Sleep(100);
        return m_ErrorNo;
    }
    return m_Ghost.SetKey(CGhost::KeyBackward, on);
}

int CScanner::PaperForward(bool on)
{
    if (IsFamily11()) {
        SendTextCommand(on ? "go forward" : "go stop", 0);
        Sleep(100);
        return m_ErrorNo;
    }
    return m_Ghost.SetKey(CGhost::KeyForward, on);
}

void CScanner::LampOn()
{
    // A light-off request still waiting for its window keeps the lamp from being switched on;
    // SendSetWindowCommand clears both flags.
    if (m_bUse_CIS_LightOff || m_bUse_CIS_LightOff_Row2)
        return;
    SendTextCommand("lamp on", 100);
}

void CScanner::IgnoreMediumNotPresent(int& result)
{
    // The real code has to be fetched first, since a plain check condition does not show the
    // cause. The high byte is then compared, so 0x3A81 and 0x3A82 both become 0 while 0x3B09 is
    // kept.
    GetRealError(result);
    if (((result >> 8) & 0xFF) == 0x3A)
        result = 0;
}
