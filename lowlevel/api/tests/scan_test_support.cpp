/*
 * Scripts a scanner object for the scan entry tests and hands it to the library through the object
 * factory. Opening it puts two local scanners into the handle table, and the walk then gives out
 * their numbers. A read is recorded first and then takes the next scripted answer. The rig's
 * destructor resets the entry state, so nothing scripted reaches the next test.
 */
#include "scan_test_support.h"

#include <algorithm>

#include "core/handle_table.h"
#include "core/reservation_storage.h"

namespace qln::lowlevel::scantest {

int FakeScanner::scanOpenLib() {
    ScannerHandleTable().RegisterScannerHandle(g_pReservationStorage, "FAKE-1", 1);
    ScannerHandleTable().RegisterScannerHandle(g_pReservationStorage, "FAKE-2", 2);
    return 0;
}

int FakeScanner::scanGetNextScanner(int* index, int* isOpen, int first) {
    // The walk gives 1, then 2, then -117 until a call with first set starts it again.
    if (first)
        m_walk = 0;
    if (m_walk >= 2)
        return -117;
    *index = ++m_walk;
    *isOpen = 0;
    return 0;
}

int FakeScanner::scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) {
    Record({"Read", index, dataType, qualifier, {}});
    ReadStep step;
    {
        std::lock_guard<std::mutex> l(mx);
        if (!reads.empty()) {
            step = reads.front();
            reads.pop_front();
        }
    }
    // A negative length counts as 0. A step of 10 bytes read with length 4 copies 4, and the other
    // 6 are lost with the step.
    const size_t n = std::min(step.data.size(), static_cast<size_t>(std::max(length, 0)));
    std::copy_n(step.data.begin(), n, data);
    *received = static_cast<int>(n);
    if (step.lastAsc >= 0)
        lastAsc[index] = step.lastAsc;
    return step.result;
}

ScanRig::ScanRig(const std::string& iniText) : m_rig({}, iniText) {
    api::SetScannerObjectFactory([this]() -> std::unique_ptr<QlnLowLevelScannerInterface> {
        auto s = std::make_unique<FakeScanner>();
        // Ownership goes to the caller of the factory, so this pointer only observes.
        m_scanner = s.get();
        return s;
    });
}

ScanRig::~ScanRig() { api::ResetScanEntryStateForTests(); }

std::vector<uint8_t> MakeWindow(int dpi, uint32_t width, uint32_t length, bool colour, int bits) {
    std::vector<uint8_t> w(8 + 64, 0);
    w[7] = 64;
    // High byte first: 300 is stored as 0x01, 0x2C.
    auto be16 = [&](size_t at, uint32_t v) {
        w[at] = static_cast<uint8_t>(v >> 8);
        w[at + 1] = static_cast<uint8_t>(v);
    };
    auto be32 = [&](size_t at, uint32_t v) {
        be16(at, v >> 16);
        be16(at + 2, v & 0xFFFF);
    };
    be16(10, static_cast<uint32_t>(dpi));
    be16(12, static_cast<uint32_t>(dpi));
    be32(22, width);
    be32(26, length);
    w[33] = colour ? 5 : 2;
    w[34] = static_cast<uint8_t>(bits);
    return w;
}

}  // namespace qln::lowlevel::scantest
