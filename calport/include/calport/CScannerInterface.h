// The one way Calport's classes reach a scanner: the scanner library's command
// entries, called through the library binding with the caller's scanner handle.
//
// The object keeps a reference to the caller's handle variable and reads it at
// every call, so it follows a later open. A CHECK CONDITION (2) never leaves
// this class: it is replaced by the scanner's sense code ASC x 256 + ASCQ.
// Without the library or one of its entries a transfer fails with the
// binding's -111 and leaves its buffer untouched.
#pragma once
#include <cstdint>

#include "calport/CalportExport.h"

class CALPORT_API CScannerInterface {
public:
    explicit CScannerInterface(int& handle) : m_handle(handle) {}

    int ScanInquiry(uint8_t* buffer, uint8_t allocationLength);
    int ScanInquiryPage(uint8_t* buffer, uint8_t allocationLength, uint8_t pageCode);
    int ScanRead(uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier, int& received);
    int ScanSend(uint8_t* data, int length, uint8_t dataType, uint16_t qualifier);
    int ScanReadBuffer(uint8_t* buffer, uint8_t mode, uint8_t bufferId, uint32_t offset, uint32_t length);
    int ScanWriteBuffer(uint8_t* data, uint8_t mode, uint8_t bufferId, uint32_t offset, uint32_t length);
    int ScanSendDiagnostic(uint8_t* parameters, uint16_t length);
    int ScanReceiveDiagnostic(uint8_t* buffer, uint16_t length);

    // 2 becomes the scanner's sense code; any other code is returned as it is.
    int GetRealError(int code);
    // The result code of a scanner diagnostics error code.
    int ScanDiagnosticsErrorCode2QlnResult(int diagnosticsCode);

private:
    int& m_handle;
};
