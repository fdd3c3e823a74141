// The test station's camera geometry: start/stop positions, patch areas,
// pixel counts, the low-pass table, lens correction and refused item reads.
#include "emulator/scanner_emulator.h"
#include "emulator_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace emutest;

namespace {

using Bytes = std::vector<std::uint8_t>;

class StationGeometry : public ::testing::Test {
protected:
    void Start(const std::function<void(qlnemu::ScannerSettings&)>& adjust = nullptr) {
        qlnemu::EmulatorSettings settings;
        settings.discovery = false;
        settings.scanners[0].cameraCount = 2;
        settings.scanners[0].widthUnits = 8000;
        if (adjust) adjust(settings.scanners[0]);
        m_emu = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emu->Start(), 0);
        m_client = std::make_unique<TestClient>(m_emu->CommandPort(0));
    }
    Result ReadBuffer(std::uint8_t id, std::uint32_t length) { return m_client->Exchange(ReadBufferCmd(id, 0, length)); }
    Result WriteBuffer(std::uint8_t id, const Bytes& data) {
        return m_client->Exchange(WriteBufferCmd(id, 0, static_cast<std::uint32_t>(data.size())), data);
    }
    Result Read(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length) {
        return m_client->Exchange(ReadCmd(type, qualifier, length));
    }
    Result Send(std::uint8_t type, std::uint16_t qualifier, const Bytes& data) {
        return m_client->Exchange(SendCmd(type, qualifier, static_cast<std::uint32_t>(data.size())), data);
    }

    std::unique_ptr<qlnemu::CScannerEmulator> m_emu;
    std::unique_ptr<TestClient> m_client;
};

TEST_F(StationGeometry, StartStopIsWrittenSixBytesACameraAndReadFour) {
    Start();
    const Result first = ReadBuffer(146, 8);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.data, (Bytes{0x00, 0x10, 0x0F, 0x9F, 0x0F, 0xB0, 0x1F, 0x3F}));  // 16-3999, 4016-7999
    ASSERT_EQ(WriteBuffer(146, {0x00, 0x10, 1, 0x0F, 0x9F, 1, 0x0F, 0xA0, 1, 0x1F, 0x2F, 1}).result, 0);
    EXPECT_EQ(ReadBuffer(146, 8).data, (Bytes{0x00, 0x10, 0x0F, 0x9F, 0x0F, 0xA0, 0x1F, 0x2F}));
    // A length that is no whole number of 6-byte records is refused and changes nothing.
    EXPECT_EQ(WriteBuffer(146, {0, 1, 1, 0}).lastAsc, 0x2600);
    EXPECT_EQ(ReadBuffer(146, 8).data, (Bytes{0x00, 0x10, 0x0F, 0x9F, 0x0F, 0xA0, 0x1F, 0x2F}));
    // The second area gives each camera's start offset.
    EXPECT_EQ(ReadBuffer(152, 8).data, (Bytes{0, 0, 0x0F, 0x9F, 0, 2, 0x1F, 0x3F}));
}

class PatchRows : public StationGeometry, public ::testing::WithParamInterface<bool> {};

TEST_P(PatchRows, WhiteBlackAndOnRequestASecondWhiteRow) {
    Start([](qlnemu::ScannerSettings& s) { s.secondWhitePatch = GetParam(); });
    const std::uint32_t rows = GetParam() ? 3 : 2;
    const Result r = ReadBuffer(151, 2 * 2 * 12 * rows);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.data.size(), 2u * 2 * 12 * rows);
    // Camera B's black record: row 1, camera 1; start 4000 + 300, value 8.5.
    EXPECT_EQ(Bytes(r.data.begin() + 36, r.data.begin() + 42), (Bytes{0x10, 0xCC, 0x11, 0x2F, 0x08, 0x80}));
    if (GetParam()) {
        EXPECT_EQ(r.data[2 * 12 * 2 + 4], 0xC8);  // second white row, camera A, 200.0
    }
    for (std::size_t i = 2 * 12 * rows; i < r.data.size(); ++i) ASSERT_EQ(r.data[i], 0) << i;
    // Written as the wrapper writes it, read back as written.
    Bytes mine(r.data.size(), 0);
    mine[0] = 0x12;
    ASSERT_EQ(WriteBuffer(151, mine).result, 0);
    EXPECT_EQ(ReadBuffer(151, static_cast<std::uint32_t>(mine.size())).data, mine);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchRows, ::testing::Bool());

TEST_F(StationGeometry, PixelCountAndLowPassTable) {
    Start();
    EXPECT_EQ(ReadBuffer(156, 8).data, (Bytes{0, 0, 0, 0, 0, 0, 0x0F, 0xB0}));
    const Result lpf = Read(0xFF, 3, 16);
    ASSERT_EQ(lpf.result, 0);
    ASSERT_EQ(lpf.data.size(), 16u);
    EXPECT_EQ(static_cast<std::int8_t>(lpf.data[5]), 0);   // camera 1, colour 1
    EXPECT_EQ(static_cast<std::int8_t>(lpf.data[3]), -3);  // camera 0, colour 3
}

TEST_F(StationGeometry, LpfTableHas32BytesAboveFourCameras) {
    Start([](qlnemu::ScannerSettings& s) { s.cameraCount = 6; });
    EXPECT_EQ(Read(0xFF, 3, 32).data.size(), 32u);
}

TEST_F(StationGeometry, LensCorrectionDefaultsThenWhatWasSent) {
    Start();
    EXPECT_EQ(Read(0x83, 3, 1).data, Bytes{16});
    EXPECT_EQ(Read(0x83, 0, 1).data, Bytes{0});
    EXPECT_EQ(Read(0x83, 4, 1).data, Bytes{0});
    const Result table = Read(0x83, 2, 32 * 8);
    ASSERT_EQ(table.data.size(), 256u);
    // Area 17: camera 1, area 1: factor 100000, position 4000 + 250.
    EXPECT_EQ(Bytes(table.data.begin() + 136, table.data.begin() + 144),
              (Bytes{0x00, 0x01, 0x86, 0xA0, 0x00, 0x00, 0x10, 0x9A}));
    ASSERT_EQ(Send(0x83, 0, {1, 1}).result, 0);
    EXPECT_EQ(Read(0x83, 0, 1).data, Bytes{1});
    Bytes sent(256, 0);
    sent[3] = 7;
    ASSERT_EQ(Send(0x83, 2, sent).result, 0);
    EXPECT_EQ(Read(0x83, 2, 256).data, sent);
}

TEST_F(StationGeometry, ItemReadsAreRefusedOnRequestOnly) {
    Start();
    ASSERT_EQ(WriteBuffer(235, {0, 9, 2}).result, 0);
    EXPECT_EQ(ReadBuffer(235, 3).data, (Bytes{0, 9, 2}));
    qlnemu::Faults f;
    f.refuseItemReads = true;
    m_emu->SetFaults(0, f);
    EXPECT_EQ(ReadBuffer(235, 3).lastAsc, 0x2400);
    EXPECT_EQ(WriteBuffer(235, {0, 9, 1}).result, 0);  // writes still go through
    m_emu->SetFaults(0, qlnemu::Faults{});
    EXPECT_EQ(ReadBuffer(235, 3).data, (Bytes{0, 9, 1}));
}

}  // namespace

namespace {

// The user X and Y scalings are items 7 and 8 of 6 bytes each: the store
// keeps both, a read answers the one a test names, else the one written last.
TEST_F(StationGeometry, ItemsOfOneLengthAreKeptEachAndAnsweredAsNamed) {
    Start();
    const Bytes x{0, 7, 0, 0, 0, 125}, y{0, 8, 0xFF, 0xFF, 0xFF, 0xD8};
    ASSERT_EQ(WriteBuffer(235, y).result, 0);
    ASSERT_EQ(WriteBuffer(235, x).result, 0);
    EXPECT_EQ(ReadBuffer(235, 6).data, x) << "the last written";
    for (const auto& [item, answer] : {std::pair{8, y}, std::pair{7, x}}) {
        qlnemu::Faults f;
        f.itemAnswer = item;
        m_emu->SetFaults(0, f);
        EXPECT_EQ(ReadBuffer(235, 6).data, answer) << item;
    }
    qlnemu::Faults f;
    f.itemAnswer = 9;  // not kept: the last written of that length
    m_emu->SetFaults(0, f);
    EXPECT_EQ(ReadBuffer(235, 6).data, x);
    m_emu->SetFaults(0, qlnemu::Faults{});
}

}  // namespace
