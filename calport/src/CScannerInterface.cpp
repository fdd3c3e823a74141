/*
 * Passes scanner commands to the ScanFwd functions with the handle of this object. The command
 * methods run their result through GetRealError, so callers see 0 for success or one number that
 * tells the cause. Buffers belong to the caller and have to be at least as long as the length
 * passed along.
 */
#include "calport/CScannerInterface.h"

#include "binding/ScanFwd.h"

namespace {
constexpr int kCheckCondition = 2;
}

// A check condition only says that sense data exists, so the additional sense code of the last
// command is returned in its place. It has to be fetched before another command goes out on the
// handle. Other codes, 0 included, pass unchanged.
int CScannerInterface::GetRealError(int code)
{
    return code == kCheckCondition ? ScanFwd_GetLastAsc(m_handle) : code;
}

int CScannerInterface::ScanInquiry(uint8_t* buffer, uint8_t allocationLength)
{
    return GetRealError(ScanFwd_Inquiry(m_handle, buffer, allocationLength));
}

int CScannerInterface::ScanInquiryPage(uint8_t* buffer, uint8_t allocationLength, uint8_t pageCode)
{
    return GetRealError(ScanFwd_InquiryPage(m_handle, buffer, allocationLength, pageCode));
}

int CScannerInterface::ScanRead(uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier, int& received)
{
    return GetRealError(ScanFwd_Read(m_handle, buffer, length, dataType, qualifier, &received));
}

int CScannerInterface::ScanSend(uint8_t* data, int length, uint8_t dataType, uint16_t qualifier)
{
    return GetRealError(ScanFwd_Send(m_handle, data, length, dataType, qualifier));
}

int CScannerInterface::ScanReadBuffer(uint8_t* buffer, uint8_t mode, uint8_t bufferId, uint32_t offset,
                                      uint32_t length)
{
    // ScanFwd takes signed numbers, so offset and length have to stay below 2^31.
    return GetRealError(ScanFwd_ReadBuffer(m_handle, buffer, mode, bufferId, static_cast<int>(offset),
                                           static_cast<int>(length)));
}

int CScannerInterface::ScanWriteBuffer(uint8_t* data, uint8_t mode, uint8_t bufferId, uint32_t offset,
                                       uint32_t length)
{
    return GetRealError(ScanFwd_WriteBuffer(m_handle, data, mode, bufferId, static_cast<int>(offset),
                                            static_cast<int>(length)));
}

int CScannerInterface::ScanSendDiagnostic(uint8_t* parameters, uint16_t length)
{
    return GetRealError(ScanFwd_SendDiagnostic(m_handle, parameters, length));
}

int CScannerInterface::ScanReceiveDiagnostic(uint8_t* buffer, uint16_t length)
{
    return GetRealError(ScanFwd_ReceiveDiagnostic(m_handle, buffer, length));
}

int CScannerInterface::ScanDiagnosticsErrorCode2QlnResult(int diagnosticsCode)
{
    return static_cast<int>(ScanFwd_DiagnosticsErrorCode2QlnResult(diagnosticsCode));
}
