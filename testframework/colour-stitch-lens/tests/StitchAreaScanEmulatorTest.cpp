// End to end: a stitch-area scan across the emulator's stitching sheet keeps
// one area picture per camera boundary over the window's height, each
// showing the sheet's horizontal line across its width and the boundary's
// diagonal crossing its middle column where the sheet puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "ScannerEmulatorRig.h"
#include "colourstitchlens/StitchAreaScan.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/stitching_sheet.h"
#include "pictures/Picture.h"

namespace {

namespace optics = qlnemu::optics;

constexpr int kDpi = 300;
constexpr int kBand = 300;
constexpr double kWindowY = 4.2;
constexpr double kWindowHeight = 4.0;

class StitchAreaScanEmulator : public scannertest::EmulatorFixture,
                               public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 4000);
        scannertest::EmulatorFixture::TearDown();
    }

    // The first row (from `from` on) whose gray value at column x lies below
    // the threshold; -1 when none does.
    static int FirstDarkRow(const CPicture& p, int x, int from, int threshold)
    {
        for (int y = std::max(from, 0); y < p.m_iHeight; ++y) {
            const uint8_t* px = p.m_Buffer + (static_cast<size_t>(y) * p.m_iWidth + x) * 3;
            if ((px[0] + px[1] + px[2]) / 3 < threshold)
                return y;
        }
        return -1;
    }
};

TEST_P(StitchAreaScanEmulator, OneAreaPicturePerBorderOfTheWindowsHeight)
{
    OpenStation([&](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(GetParam(), s));
        s.optics.sheet = optics::SheetKind::Stitching;
        s.optics.noise = false;
    });
    m_s.m_bUse_CIS_LightOff = false;
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    const int cameras = m_s.GetCameraCount();
    ASSERT_GE(cameras, 2);

    CStitchAreaScan scan;
    scan.m_pScanner = &m_s;
    scan.m_iBandWidth = kBand;
    scan.m_iDpi = kDpi;
    scan.m_dWindowY = kWindowY;
    scan.m_dWindowHeight = kWindowHeight;
    scan.m_iWindowType = 3;
    scan.m_bReloadPaper = false;
    ASSERT_EQ(scan.Run(false), 0);
    ASSERT_EQ(scan.m_iAreaCount, cameras - 1);

    const int lineRow = static_cast<int>(std::lround((optics::kStitchLineTopInch - kWindowY) * kDpi));
    const int diagonalRow =
        static_cast<int>(std::lround((optics::kStitchLineTopInch + optics::kStitchDiagonalDropInch - kWindowY) * kDpi));
    for (int a = 0; a < scan.m_iAreaCount; ++a) {
        SCOPED_TRACE(a);
        const CPicture& area = scan.m_pAreaPictures[a];
        ASSERT_TRUE(area.IsRGB());
        EXPECT_EQ(area.m_iWidth, kBand);
        EXPECT_NEAR(area.m_iHeight, kWindowHeight * kDpi, 2.0);
        // The line crosses the whole band, both cameras' halves.
        for (int x : {10, kBand / 2 - 10, kBand / 2 + 10, kBand - 10})
            EXPECT_NEAR(FirstDarkRow(area, x, 0, 100), lineRow, 6) << "column " << x;
        // Below it the boundary's diagonal, one row further down per column.
        const int atMiddle = FirstDarkRow(area, kBand / 2, lineRow + 20, 100);
        EXPECT_NEAR(atMiddle, diagonalRow, 8);
        const int left = FirstDarkRow(area, kBand / 2 - 15, lineRow + 20, 100);
        EXPECT_NEAR(atMiddle - left, 15, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, StitchAreaScanEmulator, ::testing::Values("ccd", "cis-current"));

}  // namespace
