// The library's internal ways to the scanner: the special-flash code and the
// pipeline driver call these instead of the exported entries. They repeat the
// entry frame in a reduced form; the API lock is re-entrant, so they may be
// called with it held.
//
// "scanner" takes an API handle or a local scanner number (0..99).
#pragma once
#include <cstdint>

#include "pipeline/pipral.h"

int INTERNAL_ReserveUnitIfRequired(int apiHandle, bool* reservedNow);
int INTERNAL_scanReserveUnit(int apiHandle, int real);
int INTERNAL_scanReleaseUnit(int apiHandle, bool automaticOnly, uint32_t pid);
int INTERNAL_scanInquiryPage(int scanner, void* buffer, int length, uint8_t page);
int INTERNAL_scanRead(int scanner, void* buffer, int length, uint8_t dataType, uint16_t qualifier, int* received);
// READ image data (type 0, qualifier 0) for a data retriever: the API lock is
// held for the checks only, not for the transfer. stillCurrent, when given, is
// one of the checks (called with the local number under the lock): false
// gives -151 and no read.
int INTERNAL_scanReadImage(int scanner, void* buffer, int length, int* received,
                           bool (*stillCurrent)(int localScanner) = nullptr);
int INTERNAL_scanReadBuffer(int scanner, void* buffer, uint8_t mode, uint8_t bufferId, int offset, int length);
int INTERNAL_scanWriteBuffer(int scanner, void* buffer, uint8_t mode, uint8_t bufferId, int offset, int length);
int INTERNAL_scanSend(int scanner, void* buffer, int length, uint8_t dataType, uint16_t qualifier);
int INTERNAL_SetExpectedBytesPerLine(int scanner, int bytesPerLine);
int SetLastAscForHandle(int scanner, int value);
void ApplyImageProcessingSettings(CConfMgr* confMgr);
int SendRebootRequest(int localScanner, int bootType);
