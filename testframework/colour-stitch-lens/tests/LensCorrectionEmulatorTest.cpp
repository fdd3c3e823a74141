// End to end: the ruler sheet scanned from the network scanner emulator,
// whose lenses have a known distortion. The lens correction run measures
// every camera's factors and keeps them in the scanner (data type 131).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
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
    // The ruler sheet through the preset's lenses; raw camera lines show
    // the sensors' lead-in masked and the overlaps their stitch wires.
    void Open(const char* preset, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            s.optics.sheet = optics::SheetKind::Ruler;
            s.optics.maskedLeadIn = true;
            s.optics.stitchWires = true;
            s.optics.noise = m_noise;
            if (adjust)
                adjust(s);
        });
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_lens->m_ptrScanner = &m_s;
    }

    // The model's factors over what the run measured in every division: the
    // sheet inches between the two marks a division's factor comes from per
    // picture column (a division without a new mark repeats the one before,
    // the first then keeps 100000), normalised as the run normalises them:
    // over all cameras on scanner types 7 and 8, per camera on the others.
    // Without the software pipeline the ruler is scanned as raw camera lines
    // (scan code 0xE0), whose columns count from each camera's first sensor
    // pixel; a page's from the camera's start.
    // With `kept` (each camera's stored factors and start columns) the lens
    // as the stored correction shows it: a column shows the sensor position
    // the correction takes it from.
    using Kept = std::vector<std::vector<optics::PageColumnCorrection::Area>>;
    std::vector<std::vector<double>> Truth(const Kept* kept = nullptr)
    {
        const auto model = m_emulator->OpticalModel(0);
        const int C = model->Config().cameras;
        const int dpi = m_lens->m_Picture.m_iResolution;
        const double lightFirst = model->Layout(0, dpi).light.first;
        const bool page = m_s.InquiryPages().GetFlag(PageC1, 124, 0, false);
        std::vector<uint8_t> raw(static_cast<size_t>(4 * C));
        EXPECT_EQ(m_s.ReadCameraStartStopRaw(raw.data(), static_cast<int>(raw.size()), false), 0);
        std::vector<std::pair<int, int>> ranges;
        for (int c = 0; c < C; ++c) {
            const uint8_t* b = raw.data() + 4 * c;
            ranges.push_back(model->StartStopAt(c, {b[0] << 8 | b[1], b[2] << 8 | b[3]}, model->Config().opticalDpi, dpi));
        }
        // A page shows the X scalings' width: the fixed one always, the
        // calibration's with the kept correction.
        double scale = 1.0;
        if (page) {
            int fixed = 0, calibration = 0;
            EXPECT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(fixed, CScaling::Other), 0);
            EXPECT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(calibration, CScaling::Calibration), 0);
            scale = (1 + fixed / 100000.0) * (kept ? 1 + calibration / 100000.0 : 1.0);
        }
        std::vector<std::vector<double>> truth;
        double pictureFirst = 0;
        for (int c = 0; c < C; ++c) {
            const CLensCameraData& camera = m_lens->m_Camera[c];
            const auto& centre = camera.ptr_dCenter;
            const auto& sp = camera.ptr_iStartPixel;
            // The camera and the column of it that a picture column shows.
            auto x = [&](double column) {
                int cc = c;
                double q = column + 0.5;
                if (page) {
                    q = (pictureFirst + q) / scale;
                    double before = 0;
                    for (cc = 0; cc + 1 < C && q >= before + (ranges[cc].second - ranges[cc].first + 1); ++cc)
                        before += ranges[cc].second - ranges[cc].first + 1;
                    q -= before;
                }
                const double source = kept ? optics::LensSourceColumn((*kept)[static_cast<size_t>(cc)], q) : q;
                return model->SheetX(cc, (page ? ranges[cc].first : 0) + source - lightFirst, dpi);
            };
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
            pictureFirst += m_lens->m_Picture.PixCameras(c);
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

    void MeasureAndStore(const char* preset, int dpiMode = 0,
                         const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        Open(preset, adjust);
        if (dpiMode > 0)
            ASSERT_EQ(m_s.WriteDpiMode(dpiMode), 0);
        ASSERT_EQ(m_lens->RunWithStitch(), 0);
        ASSERT_TRUE(m_lens->m_bResult);
        const auto truth = Truth();
        for (size_t c = 0; c < truth.size(); ++c)
            for (size_t j = 0; j < 16; ++j)
                EXPECT_NEAR(m_lens->m_Camera[c].ptr_iCorrectionFactor[j], truth[c][j], kFactorTolerance)
                    << "camera " << c << " division " << j;
        // Stored through data type 131: what the scanner reads back.
        std::vector<int> factors(16 * truth.size()), positions(16 * truth.size());
        int count = 16;
        ASSERT_EQ(m_s.GetLensCorrectionAreaCount(count, factors, positions), 0);
        ASSERT_GE(factors.size(), 16 * truth.size());
        for (size_t c = 0; c < truth.size(); ++c)
            for (size_t j = 0; j < 16; ++j)
                EXPECT_EQ(factors[c * 16 + j], m_lens->m_Camera[c].ptr_iCorrectionFactor[j]) << c << " " << j;
    }

    // What the scanner keeps of the last measurement: per camera its factors
    // from their start columns.
    Kept KeptCorrection()
    {
        Kept kept;
        for (int c = 0; c < m_s.GetCameraCount(); ++c) {
            kept.emplace_back();
            for (size_t j = 0; j < 16; ++j)
                kept.back().push_back({static_cast<double>(m_lens->m_Camera[c].ptr_iStartPixel[j]),
                                       static_cast<double>(m_lens->m_Camera[c].ptr_iCorrectionFactor[j])});
        }
        return kept;
    }

    // Whether a camera's first division held one mark only: its factor is
    // then 100000 before normalisation, not a measurement.
    std::vector<bool> FirstDivisionUnmeasured()
    {
        std::vector<bool> out;
        for (int c = 0; c < m_s.GetCameraCount(); ++c) {
            const auto& camera = m_lens->m_Camera[c];
            out.push_back(camera.m_iCountCenter < 2 || camera.ptr_dCenter[1] >= camera.ptr_iStartPixel[1]);
        }
        return out;
    }

    // The divisions of a check run that the measurement leaves to the lens,
    // per camera: a first division that held one mark only keeps 100000
    // (before normalisation), so in the check run it shows only the
    // normalisation, the camera's remaining overall scale; and when the
    // stored run's first division held one mark, the check run's second
    // division starts from a mark in that uncorrected first one.
    using Divisions = std::vector<std::vector<bool>>;
    Divisions LeftToTheLens(const std::vector<bool>& storedFirst, const std::vector<bool>& checkFirst) const
    {
        Divisions left;
        for (size_t c = 0; c < storedFirst.size(); ++c) {
            left.emplace_back(16, false);
            left.back()[0] = checkFirst[c];
            left.back()[1] = storedFirst[c];
        }
        return left;
    }

    // A second run with the stored correction switched on (correction table
    // 1, nothing stored): its factors are what the corrected lenses show
    // over the same marks. Returns each factor less the model's over the
    // marks the run found, and the divisions left to the lens.
    struct Check {
        std::vector<std::vector<double>> offTruth;
        Divisions left;
    };
    Check RunCheck()
    {
        Check check;
        const Kept kept = KeptCorrection();
        const std::vector<bool> storedFirst = FirstDivisionUnmeasured();
        m_lens->m_bCheckOnly = true;
        EXPECT_EQ(m_lens->RunWithStitch(), 0);
        EXPECT_TRUE(m_lens->m_bResult);
        check.left = LeftToTheLens(storedFirst, FirstDivisionUnmeasured());
        const auto truth = Truth(&kept);
        for (size_t c = 0; c < truth.size(); ++c) {
            check.offTruth.emplace_back();
            for (size_t j = 0; j < 16; ++j)
                check.offTruth.back().push_back(m_lens->m_Camera[c].ptr_iCorrectionFactor[j] - truth[c][j]);
        }
        return check;
    }

    // The whole measurement and check run on the model without noise: what
    // the measurement's rules give on the model's truth. A mark's centre
    // (the mean of ten rows' centres of the dark line) lies off the line by
    // some hundredths of a pixel that follow the line's place on the
    // pixels, with noise or without: over a division of one or two
    // centimetres the factors come out up to some 50 of 100000 off the
    // model's over the marks found (48 on ccd-motors), in the stored run
    // and in the check run alike, also where the run leaves the lens. The
    // check run with noise keeps those offsets and adds its noise's.
    Check OnTheTruth(const char* preset, int dpiMode, const std::function<void(qlnemu::ScannerSettings&)>& adjust)
    {
        m_noise = false;
        Check clean;
        MeasureAndStore(preset, dpiMode, adjust);
        if (!HasFatalFailure())
            clean = RunCheck();
        StopStation();
        m_noise = true;
        m_lens = std::make_unique<CLensCorrection>();
        return clean;
    }

    // The check run: every factor near the model's over its marks, every
    // division measured over two marks near 100000. The divisions left to
    // the lens against the rules' value on the model's truth: the model's
    // factor over the run's marks plus the rules' own offset from it.
    void CheckRun(const Check& clean)
    {
        const Check check = RunCheck();
        ASSERT_EQ(check.left, clean.left);
        for (size_t c = 0; c < check.offTruth.size(); ++c)
            for (size_t j = 0; j < 16; ++j) {
                const int f = m_lens->m_Camera[c].ptr_iCorrectionFactor[j];
                const double off = check.offTruth[c][j];
                EXPECT_NEAR(off, 0, kFactorTolerance) << "camera " << c << " division " << j;
                if (check.left[c][j]) {
                    std::cout << "camera " << c << " division " << j << " left to the lens: " << off
                              << " off the model, " << off - clean.offTruth[c][j] << " off the rules' value on it\n";
                    EXPECT_NEAR(off, clean.offTruth[c][j], 10) << "camera " << c << " division " << j;
                } else {
                    EXPECT_NEAR(f, 100000, kFactorTolerance) << "camera " << c << " division " << j;
                }
            }
    }

    bool m_noise = true;
    std::unique_ptr<CLensCorrection> m_lens = std::make_unique<CLensCorrection>();
};

TEST_F(LensCorrectionEmulator, CisFactorsMatchTheLensesAndAreKept)
{
    // Without the software pipeline: raw camera lines (scan code 0xE0) that
    // the firmware corrects under table 1.
    const Check clean = OnTheTruth("cis-modes", 600, {});
    MeasureAndStore("cis-modes", 600);
    EXPECT_EQ(m_lens->m_Picture.m_iResolution, 600);
    const auto model = m_emulator->OpticalModel(0);
    for (int c = 0; c < 4; ++c) {
        // Visible from the first column after the masked lead-in.
        const int lightFirst = model->Layout(c, 600).light.first;
        EXPECT_EQ(m_lens->m_Camera[c].m_iFirstVisible, lightFirst + 1);
        if (c == 0)
            continue;  // camera A's first dark column is the sheet's edge
        // The wire in the overlap on the camera's left (at the join's sheet
        // x), and the middle cameras' second one on their right.
        const auto& camera = m_lens->m_Camera[c];
        ASSERT_EQ(camera.m_iStitchWireCount, c == 3 ? 1 : 2) << c;
        const auto column = [&](double x) { return lightFirst + (x - model->SheetX(c, 0, 600)) * 600; };
        EXPECT_NEAR(camera.m_iStitchWire[0], column(c * 8.0), 4) << c;
        if (c < 3)
            EXPECT_NEAR(camera.m_iStitchWire[1], column((c + 1) * 8.0), 4) << c;
    }
    CheckRun(clean);
}

// A scanner of the second family group (family 28, camera motors): its
// ruler sheet lies at 17.0 inches, its whole camera width is visible.
TEST_F(LensCorrectionEmulator, SecondFamilyGroupFactorsMatchTheLenses)
{
    const Check clean = OnTheTruth("ccd-motors", 0, {});
    MeasureAndStore("ccd-motors");
    CheckRun(clean);
}

// A contact sensor scanner with the software pipeline (page 0xC1 byte 124):
// the ruler is scanned as a page; the array's overall scale is the truth of
// the X factor.
TEST_F(LensCorrectionEmulator, PipelineScannerMeasuresTheOverallScale)
{
    constexpr double kScale = 1.0025;
    const auto pipeline = [](qlnemu::ScannerSettings& s) {
        s.processingFlags = 0x01;
        s.optics.xScale = kScale;
    };
    m_lens->m_bSaveXFactor = true;
    const Check clean = OnTheTruth("cis-modes", 600, pipeline);
    m_lens->m_bSaveXFactor = true;
    MeasureAndStore("cis-modes", 600, pipeline);
    EXPECT_NEAR(m_lens->m_dXFactor, kScale, 0.0002);
    // Stored as the calibration X scaling (no fixed scaling to divide out).
    int stored = 0;
    ASSERT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(stored, CScaling::Calibration), 0);
    EXPECT_EQ(stored, static_cast<int>((m_lens->m_dXFactor - 1.0) * 100000.0));
    // The check run sees the page at its nominal width and even lenses.
    CheckRun(clean);
    EXPECT_NEAR(m_lens->m_dXFactor, 1.0, 0.0002);
}

}  // namespace
