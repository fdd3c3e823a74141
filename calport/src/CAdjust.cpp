/*
 * Starts a scanner adjustment, waits for it by polling the scanner's status, and turns the final
 * status bits into an error code. Cancellation and a time limit both end the wait early. A second
 * class reads and writes four signed edge values as big-endian 16-bit words and can put back a set
 * it read earlier, which needs Remember to have been called before Restore.
 */
#include "calport/CAdjust.h"

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"

namespace {
constexpr int kStatusLength = 21;
constexpr int kLockFailed = -1001;
constexpr int kMediumNotPresent = 0x3A81;
constexpr int kMinPolls = 5;
constexpr int kUserCancelled = 120;
constexpr int kRestoreUserSettingsFailed = 1035;
}  // namespace

bool CAdjust::IsSoftwareScanner() { return m_inquiry.GetFlag(PageC1, 124, 0, false); }

int CAdjust::SendAndWait(AdjustType type, AdjustOption option)
{
    uint8_t data[4] = {static_cast<uint8_t>(type >> 24), static_cast<uint8_t>(type >> 16),
                       static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    const int result = m_scanner.ScanSend(data, sizeof data, 0xFF, 0);
    if (result != 0 || option != AdjustWait)
        return result;
    plat::SleepMs(500);
    return WaitToFinish();
}

int CAdjust::WaitToFinish()
{
    if (IsSoftwareScanner())
        return 0;
    Log_Msg("CAdjust::WaitToFinish", true);
    uint8_t status[kStatusLength] = {};
    int polls = 0;
    int code = 0;
    const uint64_t start = plat::TickCount64();
    // The status starts as zeros, so its busy bit (bit 0 of byte 6) looks clear before anything
    // was read; without the minimum of kMinPolls the loop would not run at all. With the
    // one-second sleep in each pass, a wait without errors lasts at least about five seconds.
    while (code == 0 && ((status[6] & 0x01) != 0 || polls < kMinPolls)) {
        if (plat::TickCount64() - start >= kMaxWaitMs) {
            Log_Msg("CAdjust::WaitToFinish: the scanner is still adjusting, giving up");
            code = kAdjustTimeOut;
            break;
        }
        int received = 0;
        code = m_scanner.ScanRead(status, kStatusLength, 0x80, 0, received);
        Log_Msg_Hex("Scanner Status", status[6]);
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            Log_Msg("CCancel::IsCancelRequested()");
            return static_cast<int>(ToQlnResult(kUserCancelled));
        }
        plat::SleepMs(1000);
        ++polls;
        // A failed lock says nothing about the adjustment, so it counts as still busy. Setting the
        // bit keeps the loop going even when this was the fifth poll; the next read replaces it.
        if (code == kLockFailed) {
            status[6] = 1;
            code = 0;
            Log_Msg("Adjust ErrorNO == STI_ERROR_LOCK_FAILED");
        }
        if (code == kMediumNotPresent)
            code = 0;
    }
    Log_Msg("Scanner Status DONE-------------------", true);
    if (code != 0)
        TheLog().WriteLineFormat(0, "Adjust error: 0x%X (%d)", static_cast<unsigned>(code), code);
    // The diagnostic errors are asked for only once the scanner is no longer busy. They change the
    // code only when there are some and bit 2 of byte 6 is clear.
    if ((status[6] & 0x01) == 0 && polls >= 2) {
        const std::vector<CDiagnostics::Result> errors = m_diagnostics.ReceiveDiagnosticErrors();
        if (!errors.empty() && (status[6] & 0x04) == 0) {
            const uint8_t b7 = status[7];
            // The highest set bit among the lower four wins, and byte 8 is looked at after byte 7,
            // so it overrides it. Byte 7 = 0x0A gives 37364; with byte 8 = 0x01 as well the result
            // is 37153.
            if (b7 != 0)
                code = (b7 & 0x08) ? 37364 : (b7 & 0x04) ? 37363 : (b7 & 0x02) ? 37362 : (b7 & 0x01) ? 37361 : code;
            const uint8_t b8 = status[8];
            if (b8 != 0)
                code = (b8 & 0x04) ? 37155 : (b8 & 0x02) ? 37154 : (b8 & 0x01) ? 37153 : code;
        }
    }
    const int result = m_scanner.GetRealError(code);
    if (result != 0)
        TheLog().WriteLineFormat(0, "Adjust diagnostics error: 0x%X (%d)", static_cast<unsigned>(result), result);
    return result;
}

bool CEdgeAdjust::IsSoftwareScanner() { return m_inquiry.GetFlag(PageC1, 124, 0, false); }
bool CEdgeAdjust::HasNonFlashFunction() { return m_inquiry.GetUInt8(PageC1, 115, 0) != 0; }

int CEdgeAdjust::Get(int& a, int& b, int& c, int& d)
{
    uint8_t data[8] = {};
    const int result = m_scanner.ScanReadBuffer(data, 1, 8, 0, sizeof data);
    int* out[4] = {&a, &b, &c, &d};
    // The cast to int16_t restores the sign: the bytes FF FE become 0xFFFE and then -2.
    for (int i = 0; i < 4; ++i)
        *out[i] = static_cast<int16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    return result;
}

int CEdgeAdjust::Set(int a, int b, int c, int d)
{
    const int in[4] = {a, b, c, d};
    uint8_t data[8];
    for (int i = 0; i < 4; ++i) {
        data[2 * i] = static_cast<uint8_t>(in[i] >> 8);
        data[2 * i + 1] = static_cast<uint8_t>(in[i]);
    }
    // Only the write has two buffer numbers; Get reads buffer 8 on every scanner.
    const uint8_t id = HasNonFlashFunction() && !IsSoftwareScanner() ? 0x48 : 8;
    return m_scanner.ScanWriteBuffer(data, 1, id, 0, sizeof data);
}

int CEdgeAdjust::Get(EdgeAdjust& v) { return Get(v.values[0], v.values[1], v.values[2], v.values[3]); }
int CEdgeAdjust::Set(const EdgeAdjust& v) { return Set(v.values[0], v.values[1], v.values[2], v.values[3]); }

int CEdgeAdjust::Remember()
{
    m_isRemembered = true;
    m_remembered = EdgeAdjust{};
    return Get(m_remembered);
}

int CEdgeAdjust::Restore()
{
    // Without an earlier Remember nothing is sent, since m_remembered would not hold the scanner's
    // values.
    if (!m_isRemembered)
        return static_cast<int>(ToQlnResult(kRestoreUserSettingsFailed));
    return Set(m_remembered);
}
