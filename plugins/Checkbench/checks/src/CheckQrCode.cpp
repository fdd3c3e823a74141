#include "checkbench/checks/CheckQrCode.h"

#include <cstring>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

std::string_view QrTextTaken(std::string_view text) { return text.substr(0, std::min(text.size(), kQrTextLimit)); }

bool QrTextEndsWithSerial(std::string_view serial, std::string_view text)
{
    if (serial.empty() || text.size() < serial.size()) return false;
    return text.substr(text.size() - serial.size()) == serial;
}

std::string SerialFromBytes(const char (&bytes)[kSerialLength])
{
    return std::string(bytes, strnlen(bytes, kSerialLength));
}

QlnResult CCheckQrCodeJob::ReadSerial(std::string& serial)
{
    serial.clear();
    if (m_pScanner == nullptr) return ToQlnResult(kQrMismatchError);
    char bytes[kSerialLength] = {};
    const int result = m_pScanner->ReadSerialNumber(bytes);
    if (result != 0) return static_cast<QlnResult>(result);
    serial = SerialFromBytes(bytes);
    return 0;
}

void CCheckQrCodeJob::SetResult(QlnResult result)
{
    m_result = result;
    if (m_pResults != nullptr) m_pResults->m_iResult = static_cast<int32_t>(result);
}

void CCheckQrCodeJob::OnScannedTextChanged(std::string_view whole)
{
    const std::string_view text = QrTextTaken(whole);
    m_bScanned = m_bScanned || !text.empty();
    if (m_pResults != nullptr) m_pResults->m_strText.assign(text);
    std::string serial;
    const QlnResult read = ReadSerial(serial);
    SetResult(read);
    if (read != 0) {
        Log_Msg("Cant read Serial number");
        return;
    }
    if (QrTextEndsWithSerial(serial, text)) {
        SetResult(0);
        return;
    }
    Log_Msg("ERROR::Serial number is not equal to SN in QR Code");
    Log_Msg_Txt("txtSerial", serial);
    Log_Msg_Txt("txtQR_Code", std::string(text));
    SetResult(ToQlnResult(kQrMismatchError));
}

void CCheckQrCodeJob::PassWithoutLabel()
{
    SetResult(0);
    if (m_pResults != nullptr) m_pResults->m_strText.clear();
}

void CCheckQrCodeJob::Abandon()
{
    if (!m_bScanned) SetResult(ToQlnResult(kQrMismatchError));
}

}  // namespace qln::checkbench
