// "68. Check USB 3": the scanner is switched to USB 3 and reopened under its
// identifier, a 4 MiB pattern written to it is read back as often as the
// settings say, and the scanner is switched back to USB 2 and reopened; the
// handle it then has goes to the host's results record, so that the host goes
// on with the scanner. The check runs on its own thread; its progress texts
// go to the report callback ("ADD:", "ADS:", "ADR:", "ADY:" and the text).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "errors/QlnResult.h"

class CScanner;
class CResults_CheckUSB3;
namespace qln::worker {
struct CheckUSB3ParamRecord;
}

namespace qln::checkbench {

using qln::worker::CheckUSB3ParamRecord;

inline constexpr int kMemoryLow = 118;
inline constexpr int kUsb3NotAchieved = 1142;
inline constexpr int kUsb3ReadDataWrong = 1143;
inline constexpr int kUsb3ReadSizeWrong = 1144;
inline constexpr int kUsb3NoScanner = 1145;

inline constexpr int kUsb3PatternBytes = 4 * 1024 * 1024;
inline constexpr int kUsb3WritePiece = 0xFFFC;
inline constexpr int kUsb3PatternBuffer = 21;
inline constexpr uint8_t kUsb3EchoWindow = 254;
inline constexpr int kUsb3ReadCalls = 10;
inline constexpr int kUsb3MaxErrors = 100;
inline constexpr int kUsb3OpenTries = 5;
inline constexpr int kUsb3DefaultPasses = 10;
// Status record byte that tells the connection kind (3: USB 3).
inline constexpr int kConnectionKindByte = 78;

// Byte i of the test pattern.
inline uint8_t Usb3PatternByte(std::size_t i) { return static_cast<uint8_t>(i + (i >> 8)); }
// The pattern into `out` (any length, from byte 0 on).
void FillUsb3Pattern(uint8_t* out, std::size_t length);
// Bytes of `received` that differ from the pattern at their place.
std::size_t CountPatternDifferences(const uint8_t* received, std::size_t length, const uint8_t* pattern);

class CCheckUSB3 {
public:
    using Report = std::function<void(const std::string& line)>;

    CCheckUSB3(std::unique_ptr<CScanner> scanner, const CheckUSB3ParamRecord* settings, CResults_CheckUSB3* results);
    ~CCheckUSB3();
    CCheckUSB3(const CCheckUSB3&) = delete;
    CCheckUSB3& operator=(const CCheckUSB3&) = delete;

    QlnResult ChangeToUSB3(bool toUsb3);
    QlnResult DoCheck();
    QlnResult DataTransitionTest();
    // A found error: the results record's last error; with AlwaysUseError the
    // check's result, else the operator decides (Yes keeps it). `differing`
    // is the pass's count of wrong bytes for the question, -1 none.
    void KeepError(QlnResult code, long long differing = -1);

    void SetReport(Report report) { m_report = std::move(report); }
    QlnResult Result() const { return m_Result; }
    void SetResult(QlnResult result) { m_Result = result; }
    CResults_CheckUSB3* Results() const { return m_pResults; }
    int StartingHandle() const { return m_iStartHandle; }
    CScanner* Scanner() const { return m_pScanner.get(); }
    // Hands the wrapper the check ends with back to the item.
    std::unique_ptr<CScanner> TakeScanner();

    // Tests: the next pattern or read buffer allocation fails.
    static void FailNextAllocationForTesting(bool fail);

private:
    void Send(const char* command, const std::string& text);
    void ReplaceWrapper();
    void ReserveAgain();
    int Passes() const;
    bool AlwaysUseError() const;

    int m_iStartHandle = -1;
    QlnResult m_Result = 0;
    const CheckUSB3ParamRecord* m_pSettings;
    CResults_CheckUSB3* m_pResults;
    std::unique_ptr<CScanner> m_pScanner;
    Report m_report;
    // The scanner's identifier, read before the switch.
    int m_iScannerId = -1;
};

}  // namespace qln::checkbench
