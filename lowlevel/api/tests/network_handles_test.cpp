// Several network scanners open at once through the C entries, each on an
// emulator on loopback of its own or all of them behind one address on ports
// of their own: every scanner the walk hands out is a handle that the
// reservation and command entries take, and the commands sent through it reach
// that scanner and no other.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "emulator/scanner_emulator.h"
#include "emulator_rig.h"
#include "platform/process.h"

namespace qln::lowlevel::scantest {
namespace {

constexpr uint8_t kTestUnitReady = 0x00, kReserve = 0x16, kRelease = 0x17, kInquiry = 0x12;

std::vector<int> WalkHandles() {
    std::vector<int> out;
    int h = 0, open = 0;
    for (int first = 1; scanGetNextScanner(&h, &open, first) == 0; first = 0)
        out.push_back(h);
    return out;
}

// Commands with this opcode that scanner i of the rig received.
size_t CommandsSent(EmulatorRig& rig, size_t i, uint8_t opcode) {
    size_t n = 0;
    for (const auto& entry : rig.emulator(i).CommandLog())
        if (entry.kind == qlnemu::LogKind::Command && entry.scanner == rig.ScannerOn(i) && entry.opcode() == opcode)
            ++n;
    return n;
}

// Reserves, uses (an inquiry, a status read and a test unit ready) and
// releases scanner i through its handle; only its own emulator sees it.
void UseThroughOwnHandle(EmulatorRig& rig, size_t count, size_t i, int handle) {
    SCOPED_TRACE(::testing::Message() << "scanner " << i + 1 << " of " << count << ", handle " << handle);
    for (size_t k = 0; k < count; ++k)
        rig.emulator(k).ClearCommandLog();
    ASSERT_EQ(scanReserveUnit(handle), 0);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(handle), plat::CurrentProcessId());
    uint8_t inquiry[36] = {};
    EXPECT_EQ(scanInquiry(handle, inquiry, sizeof inquiry), 0);
    uint8_t status = 0xFF;
    int received = 0;
    EXPECT_EQ(scanRead(handle, &status, 1, 0x80, 0, &received), 0);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(scanTestUnitReady(handle), 0);
    ASSERT_EQ(scanReleaseUnit(handle), 0);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(handle), 0u);
    for (size_t k = 0; k < count; ++k) {
        const size_t expected = k == i ? 1 : 0;
        EXPECT_EQ(CommandsSent(rig, k, kReserve), expected) << "scanner " << k + 1;
        EXPECT_EQ(CommandsSent(rig, k, kRelease), expected) << "scanner " << k + 1;
        EXPECT_EQ(CommandsSent(rig, k, kTestUnitReady), expected) << "scanner " << k + 1;
        EXPECT_EQ(CommandsSent(rig, k, kInquiry) != 0, k == i) << "scanner " << k + 1;
    }
}

struct Layout {
    size_t count;
    bool oneAddress;
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.count << (l.oneAddress ? " at one address" : " apart"); }

class NetworkScannersAtOnce : public ::testing::TestWithParam<Layout> {};

TEST_P(NetworkScannersAtOnce, EachIsReservedUsedAndReleasedThroughItsOwnHandle) {
    const size_t count = GetParam().count;
    EmulatorRig rig(count, nullptr, 0, nullptr, GetParam().oneAddress);
    ASSERT_EQ(scanOpenLib(), 0);
    const std::vector<int> handles = WalkHandles();
    ASSERT_EQ(handles.size(), count);
    EXPECT_EQ(std::set<int>(handles.begin(), handles.end()).size(), count) << "distinct handles";
    EXPECT_EQ(handles[0], kFirstApiHandle) << "the first scanner of a new storage";
    for (size_t i = 0; i < count; ++i) {
        EXPECT_GE(handles[i], kFirstApiHandle) << "scanner " << i + 1;
        EXPECT_EQ(ScannerHandleTable().ResolveScannerHandle(handles[i]), static_cast<int>(i) + 1);
    }
    // The first scanner at an address is known by the address alone, the
    // others behind it by address and port.
    for (size_t i = 0; i < count; ++i) {
        const bool later = GetParam().oneAddress && i > 0;
        const std::string key = "127.0.0." + std::to_string(GetParam().oneAddress ? 1 : i + 1) +
                                (later ? ":" + std::to_string(rig.emulator(i).CommandPort(rig.ScannerOn(i))) : "");
        EXPECT_EQ(g_pReservationStorage->FindOrAddScannerName(key.c_str()), handles[i]) << key;
    }
    for (int h : handles)
        ASSERT_EQ(scanOpenScanner(h), 0) << h;
    // The walk of opened scanners hands out the same handles.
    EXPECT_EQ(WalkHandles(), handles);
    for (size_t i = 0; i < count; ++i)
        UseThroughOwnHandle(rig, count, i, handles[i]);

    // Closing the first leaves the others usable through their handles.
    ASSERT_EQ(scanCloseScanner(handles[0]), 0);
    for (size_t i = 1; i < count; ++i)
        UseThroughOwnHandle(rig, count, i, handles[i]);
    for (size_t i = 1; i < count; ++i)
        EXPECT_EQ(scanCloseScanner(handles[i]), 0);
    EXPECT_EQ(scanCloseLib(), 0);

    // The list built by the next open gives every scanner its handle again.
    ASSERT_EQ(scanOpenLib(), 0);
    EXPECT_EQ(WalkHandles(), handles);
    EXPECT_EQ(scanCloseLib(), 0);
}

INSTANTIATE_TEST_SUITE_P(TwoAndThree, NetworkScannersAtOnce,
                         ::testing::Values(Layout{2, false}, Layout{3, false}, Layout{2, true}, Layout{3, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.count) +
                                    (info.param.oneAddress ? "ScannersAtOneAddress" : "ScannersAtTheirOwnAddresses");
                         });

}  // namespace
}  // namespace qln::lowlevel::scantest
