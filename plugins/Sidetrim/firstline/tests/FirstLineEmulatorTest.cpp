// The first-line calibration dialog on the emulator's cis-level station that
// keeps a first-line offset, the first-line sheet in it and the first line
// 24/1200 inch late: "&Do &Test" finds the error, "Save Calib." writes it
// into buffer 15, and an offset beyond half an inch is refused and logged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "cis/A2CalibrateFirstLine.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "errors/ErrorTables.h"
#include "sidetrim/firstline/A2CalibrateFirstLineDialog.h"

namespace {

using Dialog = sidetrim::CA2CalibrateFirstLine_Dialog;
constexpr int kErrorUnits = 24;

class FirstLineDialogOnTheStation : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        controlstest::App();
        StartStation("QLNEMU-A2", "A2L000000002", [](qlnemu::ScannerSettings& s) {
            s.optics.sheet = qlnemu::optics::SheetKind::FirstLine;
            s.optics.firstLine = true;
            s.optics.firstLineErrorUnits = kErrorUnits;
            s.optics.cameras = 2;
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
        });
        HookLibrary("a2.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_cal.m_pScanner = &m_s;
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << Log().substr(Log().size() > 20000 ? Log().size() - 20000 : 0);
        qlntest::EmulatorStationTest::TearDown();
    }
    std::string Log() const
    {
        std::ifstream in(m_root.sub("a2.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    }
    int32_t Buffer15()
    {
        uint8_t b[4] = {};
        EXPECT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), b, 1, 15, 0, 4), 0);
        return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    }

    CA2CalibrateFirstLine m_cal;
};

TEST_F(FirstLineDialogOnTheStation, FindsTheErrorSavesItAndRefusesAnOffsetBeyondHalfAnInch)
{
    Dialog d(m_cal);
    d.resize(640, 480);
    d.show();
    QApplication::processEvents();
    d.OnInitDialog();
    d.OnDoTest();
    ASSERT_EQ(d.LastResult(), 0) << d.findChild<QLabel*>(QString::number(Dialog::kElapsed))->text().toStdString();
    ASSERT_GT(m_cal.m_iLines, 0);
    const int dpi = m_cal.m_Pic.m_iResolution;
    ASSERT_EQ(dpi, 300);
    // The station's truth per column: the row of the line's top (first-line
    // error, camera y offsets and tilt), from the window's top 1.2 inch
    // before the first line. The page offset that puts the line its distance
    // before the first line on average is the error plus the cameras' mean y
    // offset; the calibration cannot tell the two apart.
    const auto model = m_emulator->OpticalModel(0);
    ASSERT_NE(model, nullptr);
    const int width = m_cal.m_Pic.m_iWidth;
    ASSERT_GT(width, 0);
    // The last column holds the calibration's row means.
    double sum = 0;
    for (int x = 0; x < width - 1; ++x) {
        const double truth = (model->FirstLinePageRow((x + 0.5) / dpi, dpi) + 1.2) * dpi;
        sum += truth;
        // The station draws a sharp edge sampled at the rows' centres: a
        // column's edge is known to its row only.
        EXPECT_NEAR(m_cal.m_pColumnEdges[static_cast<size_t>(x)], truth, 0.55) << x;
    }
    const double truthOffset = 1.2 - sum / (width - 1) / dpi - m_cal.m_dLineDistance;
    EXPECT_NEAR(truthOffset, kErrorUnits / 1200.0, 2.0 / 1200);
    // The found row is the columns' mean, so the offset is within half a
    // picture line (2/1200 inch at 300 dpi) of the truth's.
    EXPECT_NEAR(m_cal.m_dCalculatedOffset, truthOffset, 0.5 / dpi);
    const double found = m_cal.m_dCalculatedOffset;
    d.OnSaveCalib();
    EXPECT_EQ(d.LastResult(), 0);
    EXPECT_EQ(Buffer15(), static_cast<int32_t>(-found * 1200));

    // Half an inch and more is refused; the scanner keeps the saved offset.
    m_cal.m_dCalculatedOffset = 0.52;
    d.OnSaveCalib();
    EXPECT_EQ(d.LastResult(), static_cast<int>(ToQlnResult(1098)));
    EXPECT_NE(Log().find("ERROR::ScanLine::InchOffset too large"), std::string::npos);
    EXPECT_EQ(Buffer15(), static_cast<int32_t>(-found * 1200));
    EXPECT_TRUE(d.findChild<QLabel*>(QString::number(Dialog::kElapsed))
                    ->text()
                    .endsWith("A2 First Line Calibration. Offset too large."));
    d.reject();
}

}  // namespace
