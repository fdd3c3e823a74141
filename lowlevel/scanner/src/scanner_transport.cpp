/*
 * Supplies the answers of a transport that reaches no device: every operation returns
 * kHresultNotImplemented at once. Read and ReadImageData also report zero bytes received. Other
 * output arguments stay as the caller left them, so the result must be checked before they are
 * used.
 */
#include "scanner/scanner_transport.h"

#include "scanner/scanner_results.h"

namespace qln::lowlevel {

// This body belongs to the interface itself, so a transport without its own version gives this
// answer. The three int references are not written.
int IScannerTransport::GetScannerInfo(TransportCall, int&, int&, int&) { return kHresultNotImplemented; }

// The lock argument is ignored, so this call neither takes nor releases it.
int CNullTransport::OpenDevice(TransportCall, CDeviceLock&) { return kHresultNotImplemented; }
int CNullTransport::LockDevice(TransportCall, uint32_t) { return kHresultNotImplemented; }
int CNullTransport::TestUnitReady(TransportCall) { return kHresultNotImplemented; }
int CNullTransport::Inquiry(TransportCall, std::span<uint8_t>) { return kHresultNotImplemented; }
int CNullTransport::InquiryPage(TransportCall, std::span<uint8_t>, uint8_t) { return kHresultNotImplemented; }
int CNullTransport::Scan(TransportCall, std::span<const uint8_t>) { return kHresultNotImplemented; }
int CNullTransport::GetBufferStatus(TransportCall, std::span<uint8_t>) { return kHresultNotImplemented; }
int CNullTransport::Read(TransportCall, std::span<uint8_t>, uint8_t, uint16_t, int& received) {
    // Set despite the failure, so a caller that uses the count without the result does not see a
    // stale number.
    received = 0;
    return kHresultNotImplemented;
}
int CNullTransport::ReadImageData(TransportCall, uint8_t*, int, int* received, int, int) {
    // Here the count is a pointer and may be null, unlike the reference in Read.
    if (received)
        *received = 0;
    return kHresultNotImplemented;
}
int CNullTransport::Send(TransportCall, std::span<const uint8_t>, uint8_t, uint16_t) { return kHresultNotImplemented; }
int CNullTransport::SetWindow(TransportCall, std::span<const uint8_t>) { return kHresultNotImplemented; }
int CNullTransport::SetTiledThr(TransportCall, std::span<const uint8_t>) { return kHresultNotImplemented; }
int CNullTransport::ObjectPosition(TransportCall, uint32_t, uint32_t) { return kHresultNotImplemented; }
int CNullTransport::WriteBuffer(TransportCall, std::span<const uint8_t>, uint8_t, uint8_t, uint32_t) {
    return kHresultNotImplemented;
}
// There is no byte count here, so the result alone tells that the buffer was not filled.
int CNullTransport::ReadBuffer(TransportCall, std::span<uint8_t>, uint8_t, uint8_t, uint32_t) {
    return kHresultNotImplemented;
}
int CNullTransport::ReceiveDiagnostic(TransportCall, std::span<uint8_t>) { return kHresultNotImplemented; }
int CNullTransport::SendDiagnostic(TransportCall, std::span<const uint8_t>) { return kHresultNotImplemented; }
int CNullTransport::ReserveUnit(TransportCall) { return kHresultNotImplemented; }
int CNullTransport::ReleaseUnit(TransportCall) { return kHresultNotImplemented; }

}  // namespace qln::lowlevel
