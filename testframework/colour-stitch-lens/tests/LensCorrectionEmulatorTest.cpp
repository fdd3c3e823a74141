// End to end: the ruler sheet scanned from the network scanner emulator,
// whose lenses have a known distortion. The lens correction run measures
// every camera's factors and keeps them in the scanner (data type 131).
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "colourstitchlens/LensCorrection.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/stitching_sheet.h"

namespace {

namespace optics = qlnemu::optics;

constexpr double kFactorTolerance = 50;

class LensCorrectionEmulator : public scannertest::EmulatorFixture {
protected:
    void Open(const char* preset)
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            s.optics.sheet = optics::SheetKind::Ruler;
        });
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_lens.m_ptrScanner = &m_s;
    }

    // The model's factors over what the run measured in every division: the
    // sheet inches between the two marks a division's factor comes from per
    // picture column (a division without a new mark repeats the one before,
    // the first then keeps 100000), normalised as the run normalises them:
    // over all cameras on scanner types 7 and 8, per camera on the others.
    std::vector<std::vector<double>> Truth()
    {
        const auto model = m_emulator->OpticalModel(0);
        const int C = model->Config().cameras;
        const int dpi = m_lens.m_Picture.m_iResolution;
        const double lightFirst = model->Layout(0, dpi).light.first;
        std::vector<uint8_t> raw(static_cast<size_t>(4 * C));
        EXPECT_EQ(m_s.ReadCameraStartStopRaw(raw.data(), static_cast<int>(raw.size()), false), 0);
        std::vector<std::vector<double>> truth;
        for (int c = 0; c < C; ++c) {
            const uint8_t* b = raw.data() + 4 * c;
            const auto ss = model->StartStopAt(c, {b[0] << 8 | b[1], b[2] << 8 | b[3]}, model->Config().opticalDpi, dpi);
            const CLensCameraData& camera = m_lens.m_Camera[c];
            const auto& centre = camera.ptr_dCenter;
            const auto& sp = camera.ptr_iStartPixel;
            auto x = [&](double column) { return model->SheetX(c, ss.first + column + 0.5 - lightFirst, dpi); };
            std::vector<double> t;
            int next = 0, f = 0, a = 0;
            for (size_t j = 0; j < 16; ++j) {
                while (next < camera.m_iCountCenter && static_cast<int>(centre[static_cast<size_t>(next)]) < sp[j + 1])
                    f = next++;
                if (f == a) {
                    t.push_back(j == 0 ? 100000.0 : t.back());
                    continue;
                }
                const double ca = centre[static_cast<size_t>(a)], cf = centre[static_cast<size_t>(f)];
                t.push_back(100000.0 * dpi * (x(cf) - x(ca)) / (cf - ca));
                a = f;
            }
            truth.push_back(t);
        }
        const bool overAll = m_s.IsType7Or8();
        double all = 0;
        for (const auto& t : truth)
            for (double f : t)
                all += f / (16.0 * C);
        for (auto& t : truth) {
            double mean = 0;
            for (double f : t)
                mean += f / 16.0;
            for (double& f : t)
                f = f / (overAll ? all : mean) * 100000;
        }
        return truth;
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 20000);
        scannertest::EmulatorFixture::TearDown();
    }

    void MeasureAndStore(const char* preset, int dpiMode = 0)
    {
        Open(preset);
        if (dpiMode > 0)
            ASSERT_EQ(m_s.WriteDpiMode(dpiMode), 0);
        ASSERT_EQ(m_lens.RunWithStitch(), 0);
        ASSERT_TRUE(m_lens.m_bResult);
        const auto truth = Truth();
        for (size_t c = 0; c < truth.size(); ++c)
            for (size_t j = 0; j < 16; ++j)
                EXPECT_NEAR(m_lens.m_Camera[c].ptr_iCorrectionFactor[j], truth[c][j], kFactorTolerance)
                    << "camera " << c << " division " << j;
        // Stored through data type 131: what the scanner reads back.
        std::vector<int> factors(16 * truth.size()), positions(16 * truth.size());
        int count = 16;
        ASSERT_EQ(m_s.GetLensCorrectionAreaCount(count, factors, positions), 0);
        ASSERT_GE(factors.size(), 16 * truth.size());
        for (size_t c = 0; c < truth.size(); ++c)
            for (size_t j = 0; j < 16; ++j)
                EXPECT_EQ(factors[c * 16 + j], m_lens.m_Camera[c].ptr_iCorrectionFactor[j]) << c << " " << j;
    }

    CLensCorrection m_lens;
};

TEST_F(LensCorrectionEmulator, CisFactorsMatchTheLensesAndAreKept)
{
    MeasureAndStore("cis-modes", 600);
    EXPECT_EQ(m_lens.m_Picture.m_iResolution, 600);
}

}  // namespace
