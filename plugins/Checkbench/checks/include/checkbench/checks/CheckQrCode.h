// The job of "56. Check QR Code", without Qt: the scanned text a hand
// reader types, compared after every change with the scanner's serial
// number (buffer 40, at most 12 characters up to a zero byte).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/QlnResult.h"

class CScanner;
class CResults_Check_QR_Code;
namespace qln::worker {
struct QrCodeParamRecord;
}

namespace qln::checkbench {

using qln::worker::QrCodeParamRecord;

// The most characters of the scanned text that count.
inline constexpr std::size_t kQrTextLimit = 1023;
inline constexpr int kQrMismatchError = 1090;
inline constexpr std::size_t kSerialLength = 12;

// The text as far as it counts (its first 1023 characters).
std::string_view QrTextTaken(std::string_view text);
// True when the text ends with the serial, case counting. An empty serial
// matches nothing: a scanner whose serial is unknown cannot pass on it.
bool QrTextEndsWithSerial(std::string_view serial, std::string_view text);
// The serial's text from its 12 bytes: up to the first zero byte.
std::string SerialFromBytes(const char (&bytes)[kSerialLength]);

class CCheckQrCodeJob {
public:
    CCheckQrCodeJob(CScanner* scanner, const QrCodeParamRecord* settings, CResults_Check_QR_Code* results)
        : m_pScanner(scanner), m_pSettings(settings), m_pResults(results) {}

    // Reads the serial (empty on a failed read, whose code it returns).
    QlnResult ReadSerial(std::string& serial);
    // A change of the scanned text: the text (cut) into the record, the
    // serial read again and compared; the result into the job and record.
    void OnScannedTextChanged(std::string_view text);
    // "Scanner has no QR code": 0, and the record's text emptied.
    void PassWithoutLabel();
    // "E&xit QR code check" keeps the result of the last change (0 when
    // nothing was scanned).
    void Exit() {}
    // Escape and the close box end as Exit, but without any scan the
    // scanner has not shown its label: the mismatch.
    void Abandon();

    QlnResult Result() const { return m_result; }
    bool Scanned() const { return m_bScanned; }
    const QrCodeParamRecord* Settings() const { return m_pSettings; }
    CScanner* Scanner() const { return m_pScanner; }

private:
    void SetResult(QlnResult result);

    QlnResult m_result = 0;
    bool m_bScanned = false;
    CScanner* m_pScanner;
    const QrCodeParamRecord* m_pSettings;
    CResults_Check_QR_Code* m_pResults;
};

}  // namespace qln::checkbench
