// Scans into a picture against the network scanner emulator.
#include <gtest/gtest.h>

#include <iostream>

#include "ScannerEmulatorRig.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

namespace scannertest {
namespace {

class ScanEmulator : public EmulatorFixture {
protected:
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust = nullptr)
    {
        OpenStation(adjust);
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_scan.m_ptrScanner = &m_s;
        m_scan.m_ptrPic = &m_pic;
    }
    int Scan(double width, double length, int dpi, int kind)
    {
        return m_scan.Scan(0, 0, width, length, dpi, kind, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText();
        EmulatorFixture::TearDown();
    }

    CPicture m_pic;
    CScan m_scan;
};

struct SizeCase {
    const char* name;
    int kind;
    int length;  // picture buffer
    int picData;
    int received;
};

class ScanSizes : public ScanEmulator, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ScanSizes, EightByThreeInchesAt300Dpi)
{
    Open();
    const SizeCase& c = GetParam();
    EXPECT_EQ(Scan(8, 3, 300, c.kind), 0);
    EXPECT_EQ(m_pic.m_iLength, c.length);
    EXPECT_EQ(m_pic.m_PicData, c.picData);
    EXPECT_EQ(m_pic.m_iWidth, 2400);
    EXPECT_EQ(m_pic.m_iHeight, 900);
    EXPECT_EQ(m_pic.m_iReceived, c.received);
    EXPECT_EQ(m_scan.m_Width, 2400);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScanSizes,
                         ::testing::Values(SizeCase{"Grey", 2, 2376000, PIC_GRAY, 2400 * 900},
                                           SizeCase{"Colour", 3, 3 * 2376000, PIC_RGB, 3 * 2400 * 900}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanEmulator, EndOfMediumOnScanIsRetriedOnce)
{
    Open();
    qlnemu::Faults faults;
    faults.senseOpcode = 0x1B;
    faults.senseAsc = 0x3B;
    faults.senseAscq = 0x09;
    faults.senseCount = 1;
    m_emulator->SetFaults(0, faults);
    ASSERT_EQ(m_s.ReserveScanner(false), 0);
    const uint64_t start = Now();
    EXPECT_EQ(Scan(1, 1, 100, 2), 0);
    EXPECT_GE(Now() - start, 2000u);
    EXPECT_EQ(m_pic.m_iHeight, 100);
    EXPECT_NE(LogText().find("CScan::Scan_Do : EOM - MovePaperToWindow"), std::string::npos);
}

TEST_F(ScanEmulator, ColourOnAMonochromeScannerGivesAGreyPicture)
{
    Open([](qlnemu::ScannerSettings& s) { s.colourCapability = 0; });
    EXPECT_EQ(Scan(1, 1, 100, 3), 0);
    // The scanner sent grey lines: one byte per pixel of the 100-pixel line.
    EXPECT_EQ(m_pic.m_iReceived, 100 * 100);
}

TEST_F(ScanEmulator, TimingLogRecordsEveryReadWithData)
{
    Open();
    m_scan.m_bTiming = true;
    EXPECT_EQ(Scan(2, 2, 200, 2), 0);
    const ScanSpeedLog& log = m_scan.m_ScanSpeed;
    EXPECT_EQ(log.m_Length, 440);
    EXPECT_EQ(log.m_BytePerPix, 1);
    EXPECT_EQ(log.m_Width, 400);
    ASSERT_GT(log.m_Index, 0);
    int64_t total = 0;
    for (int i = 0; i < log.m_Index; ++i)
        total += log.m_Entries[static_cast<size_t>(i)].bytes;
    EXPECT_EQ(total, 400 * 400);
    const std::string path = m_root.sub("speed.txt");
    m_scan.WriteScanSpeedFile(path);
    CScan back;
    back.ReadScanSpeedFile(path);
    EXPECT_EQ(back.m_ScanSpeed.m_Index, log.m_Index);
    EXPECT_EQ(back.CountReadStalls(), m_scan.CountReadStalls());
}

}  // namespace
}  // namespace scannertest
