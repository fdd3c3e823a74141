// The data-in commands that the transports' fuzz targets drive over their
// scripted devices, chosen by one byte of the input. The caller's buffer is
// exactly the requested length (cut to the largest length each command can
// carry), so the sanitizers see every write beyond it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scanner/scanner_transport.h"

namespace qln::lowlevel::testing {

// command 0: an image read (with `type` as the expected bytes per line), 1:
// another read of data type `type`, 2: READ BUFFER, 3: an inquiry page, 4:
// RECEIVE DIAGNOSTIC, 5: GET BUFFER STATUS, 6: INQUIRY, 7: TEST UNIT READY and
// RESERVE UNIT. Returns the count a read reported (-1 for the other commands).
inline int RunDataInFuzzCommand(IScannerTransport& scanner, TransportCall call, int command, uint32_t length,
                                uint8_t type) {
    std::vector<uint8_t> buffer(length);
    int received = -1;
    switch (command) {
    case 0:
        scanner.SetExpectedBytesPerLine(type);
        (void)scanner.Read(call, buffer, 0x00, 0, received);
        break;
    case 1:
        (void)scanner.Read(call, buffer, type, 0, received);
        break;
    case 2:
        (void)scanner.ReadBuffer(call, buffer, 2, type, 0);
        break;
    case 3:
        buffer.resize(std::min<size_t>(length, 255));
        (void)scanner.InquiryPage(call, buffer, type);
        break;
    case 4:
        buffer.resize(std::min<size_t>(length, 0xFFFF));
        (void)scanner.ReceiveDiagnostic(call, buffer);
        break;
    case 5:
        buffer.resize(std::min<size_t>(length, 0xFFFF));
        (void)scanner.GetBufferStatus(call, buffer);
        break;
    case 6:
        buffer.resize(std::min<size_t>(length, 255));
        (void)scanner.Inquiry(call, buffer);
        break;
    default:
        (void)scanner.TestUnitReady(call);
        (void)scanner.ReserveUnit(call);
        break;
    }
    return received;
}

}  // namespace qln::lowlevel::testing
