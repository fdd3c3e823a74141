/*
 * Sends diagnostic commands to the scanner and decodes the answers of its tests. The commands go
 * through SendCommand, which puts a four-byte head before the parameters; a test is started by one
 * call and its answer fetched by a separate Receive call. The error list is fetched in two reads,
 * the first for its length and the second for the entries.
 */
#include "calport/CDiagnostics.h"

#include <algorithm>
#include <cerrno>

#include "Sharedstate/Logger.h"

namespace {
constexpr int kEntrySize = 64;
constexpr int kTextSize = 62;
}  // namespace

int CDiagnostics::SendCommand(uint16_t code, const std::vector<uint8_t>& parameters)
{
    // The head holds the code and the parameter length, both big-endian, and does not count
    // itself: one parameter byte gives a length of 1 and a list of five bytes.
    std::vector<uint8_t> list(4 + parameters.size());
    list[0] = static_cast<uint8_t>(code >> 8);
    list[1] = static_cast<uint8_t>(code);
    list[2] = static_cast<uint8_t>(parameters.size() >> 8);
    list[3] = static_cast<uint8_t>(parameters.size());
    std::copy(parameters.begin(), parameters.end(), list.begin() + 4);
    return m_scanner.ScanSendDiagnostic(list.data(), static_cast<uint16_t>(list.size()));
}

int CDiagnostics::SendDiagnostic(DiagnosticsType type) { return SendCommand(type, {}); }

int CDiagnostics::EnterTestMode()
{
    Log_Msg("CScanner::EnterTestMode");
    return SendDiagnostic(TestMode);
}

int CDiagnostics::ExitTest() { return SendCommand(Exit, {0x00}); }

int CDiagnostics::ExitTestMode()
{
    Log_Msg("CScanner::ExitTestMode");
    // Leaving takes two commands: test mode is entered first, then Exit is sent with parameter 1.
    // When entering fails, Exit is not sent. WarmReboot is this same sequence.
    const int entered = EnterTestMode();
    if (entered != 0) {
        // errno is saved before the first log call, because logging may itself change it.
        const int error = errno;
        Log_Msg_Int("EnterTestMode failed ", entered);
        Log_Msg_Hex("GetLastError ", error);
        return entered;
    }
    return SendCommand(Exit, {0x01});
}

int CDiagnostics::WarmReboot() { return ExitTestMode(); }
int CDiagnostics::ColdReboot() { return SendDiagnostic(ColdBoot); }
int CDiagnostics::ReconnectUSB() { return SendDiagnostic(UsbReconnect); }
int CDiagnostics::EnterOriginalGuideSensorTest() { return SendDiagnostic(OriginalGuideSensorTest); }
int CDiagnostics::EnterCalibrateATACTest() { return SendDiagnostic(CalibrateATACTest); }

int CDiagnostics::EnterLampTest(bool on) { return SendCommand(LampTest, {static_cast<uint8_t>(on ? 1 : 0), 0x00, 0x00}); }

int CDiagnostics::EnterMotorTest(bool flag)
{
    return SendCommand(MotorTest, {static_cast<uint8_t>(flag ? 0x02 : 0x00), 0x00, 0xFF, 0xFF});
}

int CDiagnostics::EnterAutoGuideCurrentTest(uint8_t first, uint8_t second)
{
    return SendCommand(AutoGuideCurrentTest, {first, second});
}

int CDiagnostics::EnterLifeTest(uint16_t a, uint16_t b, uint8_t c, uint8_t d, LifeTestMode mode)
{
    // The mode travels first although it is the last argument; a and b follow as big-endian 16-bit
    // values.
    return SendCommand(LifeTest, {static_cast<uint8_t>(mode), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a),
                                  static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b), c, d});
}

int CDiagnostics::ReceiveTestResult(uint8_t* buffer, uint16_t length)
{
    return m_scanner.ScanReceiveDiagnostic(buffer, length);
}

int CDiagnostics::ReceiveLampTestResult(bool& good, int& value)
{
    uint8_t answer[7] = {};
    const int result = m_scanner.ScanReceiveDiagnostic(answer, sizeof answer);
    // The answer starts as zeros, so a read that fails without filling it reports the lamp as not
    // good, with value 0.
    value = answer[5];
    good = answer[6] == 1;
    return result;
}

int CDiagnostics::ReceiveAutoGuideCurrentTestResult(AutoGuideCurrentTestResult& r)
{
    uint8_t answer[12] = {};
    const int result = m_scanner.ScanReceiveDiagnostic(answer, sizeof answer);
    r.MaxCurrentUp = answer[5];
    r.LimitCurrentUp = answer[6];
    r.MaxCurrentDown = answer[7];
    r.LimitCurrentDown = answer[8];
    r.TestCount = answer[9];
    r.LatestUpCurrent = answer[10];
    r.LatestDownCurrent = answer[11];
    // The three flags are bits 4, 5 and 6 of byte 4; the currents and the count are single bytes
    // from byte 5 on.
    r.NoAutoGuideSupport = (answer[4] & 0x10) != 0;
    r.CommunicationError = (answer[4] & 0x20) != 0;
    r.HwSafetyOn = (answer[4] & 0x40) != 0;
    return result;
}

std::vector<CDiagnostics::Result> CDiagnostics::ReceiveDiagnosticErrors()
{
    int result = 0;
    return ReceiveDiagnosticErrors(result);
}

// Returns the scanner's pending errors; `result` receives the first non-zero code of the two
// reads, so an empty list with result 0 means that the scanner reported no errors.
std::vector<CDiagnostics::Result> CDiagnostics::ReceiveDiagnosticErrors(int& result)
{
    static const char* const kLine = "CDiagnostics::ReceiveDiagnosticErrors. ScanReceiveDiagnostic = 0x%X (%i)";
    uint8_t head[4] = {};
    int code = m_scanner.ScanReceiveDiagnostic(head, sizeof head);
    result = code;
    if (code != 0)
        TheLog().WriteLineFormat(0, kLine, static_cast<unsigned>(code), code);
    // The length counts the bytes after the head. Only whole entries are taken: 130 bytes give two
    // entries of 64, and the last two bytes are left out. A head that stayed zero after a failed
    // read gives no entries and no second read.
    const int length = head[2] << 8 | head[3];
    const int count = length / kEntrySize;
    std::vector<Result> results;
    if (count == 0)
        return results;
    // The head and the list together must fit the 16-bit length of the command.
    const int total = std::min(length + 4, 0xFFFF);
    // The second read starts from the head again, so entry i begins at byte 4 + 64 * i. Even the
    // largest length, 0xFFFF, gives 1023 entries ending at byte 65476, within the capped total.
    std::vector<uint8_t> list(static_cast<size_t>(total), 0);
    code = m_scanner.ScanReceiveDiagnostic(list.data(), static_cast<uint16_t>(total));
    if (result == 0)
        result = code;
    if (code != 0)
        TheLog().WriteLineFormat(0, kLine, static_cast<unsigned>(code), code);
    for (int i = 0; i < count && 4 + kEntrySize * (i + 1) <= total; ++i) {
        uint8_t* entry = list.data() + 4 + kEntrySize * i;
        entry[kEntrySize - 1] = 0;
        Result r;
        r.code = entry[0] << 8 | entry[1];
        r.text.assign(reinterpret_cast<const char*>(entry + 2), kTextSize);
        r.result = m_scanner.ScanDiagnosticsErrorCode2QlnResult(r.code);
        results.push_back(std::move(r));
    }
    return results;
}

std::string CDiagnostics::CombineText(const std::vector<Result>& results)
{
    std::string text;
    for (const Result& r : results) {
        text += r.text;
        text += '\n';
    }
    return text;
}
