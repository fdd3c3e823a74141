// The spectrum and result views of the wavelength dialog, offscreen, over a
// finished measurement set up by hand: the wavelength under the mouse, the
// bin lines, the clipboard, and both pictures against approved images.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ControlTestSupport.h"
#include "checkbench/wavelength/MeasureWavelengthControls.h"
#include "checkbench/wavelength/MeasureWavelengthTest.h"
#include "optotune/controls/DrawLightProfile.h"

namespace qln::checkbench {
namespace {

// A finished measurement: table 300 + p nm, four curves, peaks marked.
void Finish(CMeasureWavelength_Test& test)
{
    test.m_pSSM = std::make_unique<CSSM>();
    test.m_pSSM->ComputeWavelengths(2, 0, 300);
    for (auto& curve : test.m_pCurve)
        curve = std::make_unique<uint8_t[]>(kCurveLength);
    // With the table of 300 + p nm these centres lie at 630, 525 and 455 nm, close to the peak
    // values stored further down but not equal to them. A view that printed positions taken from
    // the curves instead of the stored peaks would therefore show other numbers.
    const int centre[3] = {330, 225, 155};
    for (int p = 0; p < kCurveLength; ++p)
        for (int c = 0; c < 4; ++c) {
            // Curves 0 to 2 each carry one peak of height 240 on a floor of 10; curve 3 carries
            // all three at height 120.
            double v = 10;
            for (int k = 0; k < 3; ++k)
                if (c == k || c == 3) {
                    const double d = (p - centre[k]) / 8.0;
                    v += (c == 3 ? 120.0 : 240.0) * std::exp(-d * d);
                }
            // The highest sum is 10 + 240 = 250, so the limit cuts nothing here; it keeps the
            // value inside uint8_t, where converting a larger double would be undefined.
            test.m_pCurve[c][static_cast<size_t>(p)] = static_cast<uint8_t>(std::min(v, 250.0));
        }
    test.m_iCurveLength = kCurveLength;
    test.m_ContScan.AllocateLineBuffers(kCurveLength + 52);
    // Clearing has to come before the three SetMarker calls.
    test.m_ContScan.ClearMarkers();
    for (int k = 0; k < 3; ++k)
        test.m_ContScan.SetMarker(centre[k], static_cast<uint8_t>(k + 1));
    // The two sets of peaks differ on purpose of the checks: the peak line of the result view must
    // print these, as 631.00, and the bin lines the values of m_fAllPeak, as 630.50.
    test.m_fSinglePeak[0] = 631.0f;
    test.m_fSinglePeak[1] = 528.75f;
    test.m_fSinglePeak[2] = 453.2f;
    test.m_fAllPeak[0] = 630.5f;
    test.m_fAllPeak[1] = 528.0f;
    test.m_fAllPeak[2] = 454.0f;
    test.m_strSerialNumber = "A1";
    test.m_bDone = true;
    test.m_iMeasurements = 1;
}

// The picture against its approved image; QLN_APPROVE_IMAGES=1 writes it.
void ExpectApproved(const controls::CBasicTestControl& control, const std::string& name)
{
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_NE(control.CachedImage(), nullptr);
    const QImage shown = control.CachedImage()->convertToFormat(QImage::Format_RGB32);
    const QString path = QString::fromStdString(std::string(WAVELENGTH_APPROVED_DIR) + "/" + name + ".png");
    // Only the exact value "1" rewrites the image. The run then still loads the file and compares,
    // so a picture that was not stored properly fails at once.
    if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
        ASSERT_TRUE(shown.save(path));
    QImage approved(path);
    ASSERT_FALSE(approved.isNull()) << path.toStdString();
    // Both sides are brought to RGB32, so the pixel format the PNG loads with does not decide the
    // result.
    EXPECT_EQ(shown, approved.convertToFormat(QImage::Format_RGB32)) << name;
}

// The views are locals of the test bodies and go before these members do, so their plain m_pTest
// pointer stays valid for as long as they live.
class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override { (void)controlstest::App(); }

    // Set m_pTest before calling this: the view already draws in here, and the result tests read
    // the recorded texts straight afterwards.
    template <class C>
    void Host(C& control, int width, int height)
    {
        control.resize(width + 1, height + 1);
        control.InitControl();
    }

    controlstest::Recording m_recording;
    CMeasureWavelength_Test m_test;
};

TEST_F(ViewsTest, TheMouseShowsTheWavelengthOfThePixelUnderIt)
{
    CMeasureWavelengthControl view;
    view.m_pTest = &m_test;
    Host(view, 1024, 260);
    // Before the first measurement: the frame only, no text under the mouse.
    view.OnMouseMove(0, QPoint(500, 100));
    EXPECT_TRUE(m_recording.texts.Texts().empty());

    Finish(m_test);
    // The view was first drawn without a measurement, so it has to draw again before its column
    // table can be used.
    view.Redraw();
    ASSERT_NE(view.m_pDrawLPF, nullptr);
    // m_pColumnIndex gives the curve pixel each column stands for. Searching it keeps the test
    // free of the scaling; if several columns stand for pixel 1234, the last one is taken.
    int column = -1;
    for (int x = 0; x < view.m_pDrawLPF->m_iColumnCount; ++x)
        if (view.m_pDrawLPF->m_pColumnIndex[static_cast<size_t>(x)] == 1234)
            column = x;
    ASSERT_GE(column, 0);
    m_recording.texts.Clear();
    // Columns count from the left edge of the curve rectangle, the mouse from that of the control,
    // hence the added m_iLeft.
    view.OnMouseMove(0, QPoint(view.m_pDrawLPF->m_iLeft + column, 100));
    EXPECT_EQ(view.m_iMousePixel, 1234);
    // Pixel 1234 lies at 300 + 1234 = 1534 nm.
    EXPECT_EQ(m_recording.texts.Texts(), (std::vector<std::string>{"1534.00 nm"}));

    // Outside the curve rectangle: nothing.
    m_recording.texts.Clear();
    view.OnMouseMove(0, QPoint(-3, 100));
    EXPECT_EQ(view.m_iMousePixel, -1);
    EXPECT_TRUE(m_recording.texts.Texts().empty());
    // Compared while no pixel is under the mouse and before the clicks change the zoom.
    ExpectApproved(view, "spectrum_view");

    // A click zooms in at the column, a right click out again.
    view.OnLButtonDown(0, QPoint(view.m_pDrawLPF->m_iLeft + column, 100));
    EXPECT_EQ(view.m_pDrawLPF->m_iZoom, 2);
    EXPECT_EQ(view.m_pDrawLPF->m_iCentre, 1234);
    view.OnRButtonDown(0, QPoint(view.m_pDrawLPF->m_iLeft + column, 100));
    EXPECT_EQ(view.m_pDrawLPF->m_iZoom, 1);
}

TEST_F(ViewsTest, ResultWithoutABinSaysSo)
{
    Finish(m_test);
    CResults_MeasureWavelength results;
    // The record is there but names no bin after Reset, which is what brings up the third line
    // below; the next test takes away the record or the settings and expects that line to go.
    results.Reset();
    m_test.m_pResults = &results;
    m_test.AdoptSettings(std::make_unique<MeasureWavelengthSettings>());
    CMeasureWavelength_Result_Control view;
    view.m_pTest = &m_test;
    Host(view, 520, 150);
    // Peaks are printed from blue to red, the reverse of their order in m_fSinglePeak.
    EXPECT_EQ(m_recording.texts.Texts(),
              (std::vector<std::string>{"Done:", "453.20   528.75   631.00", "No Bin found!"}));
}

TEST_F(ViewsTest, ResultWithoutResultsOrSettingsShowsThePeaksOnly)
{
    Finish(m_test);
    CResults_MeasureWavelength results;
    results.Reset();
    // Round 0 has settings but no results record, round 1 a record but no settings; either gap
    // must suppress the bin text.
    for (int withResults = 0; withResults < 2; ++withResults) {
        m_test.m_pResults = withResults ? &results : nullptr;
        m_test.AdoptSettings(withResults ? nullptr : std::make_unique<MeasureWavelengthSettings>());
        CMeasureWavelength_Result_Control view;
        view.m_pTest = &m_test;
        m_recording.texts.Clear();
        Host(view, 520, 150);
        EXPECT_EQ(m_recording.texts.Texts(), (std::vector<std::string>{"Done:", "453.20   528.75   631.00"}));
        // Serial and peaks are separated by tabs, and a single space ends the text.
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "A1\t453.20\t528.75\t631.00 ");
    }
}

TEST_F(ViewsTest, ResultShowsTheBinLinesAndTheOverallMaximum)
{
    Finish(m_test);
    CResults_MeasureWavelength results;
    results.Reset();
    // The index counts from 0, so 1 selects the second bin in the list.
    results.m_iBinIndex = 1;
    results.m_strBin = "BIN 2";
    m_test.m_pResults = &results;
    auto settings = std::make_unique<MeasureWavelengthSettings>();
    // Each bin lists the lower limits for red, green and blue, then the upper limits in the same
    // order. The peaks would fit BIN 1 too, so the expected limits show that the view follows the
    // index and does not search by itself.
    settings->Bins = {{600, 500, 420, 700, 600, 500, "BIN 1"}, {625, 520, 450, 635, 530, 460, "BIN 2"}};
    m_test.AdoptSettings(std::move(settings));
    CMeasureWavelength_Result_Control view;
    view.m_pTest = &m_test;
    // The percentages fit a full scale of 65536 with the fraction dropped: 65535 * 100 / 65536 is
    // 99.998 and reads 99%.
    for (const auto& [maximum, text] : {std::pair{32768, "OverallMax 32768 (50%)"}, std::pair{65535, "OverallMax 65535 (99%)"}}) {
        m_test.m_pSSM->m_nOverallMax = maximum;
        m_recording.texts.Clear();
        // One view serves both rounds: the first sets it up, the second only repaints it with the
        // new maximum.
        if (view.IsInitialized())
            view.Redraw();
        else
            Host(view, 520, 150);
        EXPECT_EQ(m_recording.texts.Texts(),
                  (std::vector<std::string>{"Done:", "453.20   528.75   631.00", "450.00 < 454.00 <= 460.00",
                                            "520.00 < 528.00 <= 530.00", "625.00 < 630.50 <= 635.00", text, "BIN 2"}));
    }
    // This is the picture of the last round, with the maximum at 65535.
    ExpectApproved(view, "result_view");
}

TEST_F(ViewsTest, TheClipboardGetsEachModuleOnce)
{
    Finish(m_test);
    CMeasureWavelength_Result_Control view;
    view.m_pTest = &m_test;
    // Not done: nothing copied.
    m_test.m_bDone = false;
    // A known text, so that an unwanted copy would show.
    QGuiApplication::clipboard()->setText("before");
    Host(view, 520, 150);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    m_test.m_bDone = true;
    view.Redraw();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "A1\t453.20\t528.75\t631.00 ");
    // The operator copies something else: a repaint leaves it.
    QGuiApplication::clipboard()->setText("theirs");
    view.Redraw();
    // A click must leave the clipboard alone just as a repaint does.
    view.OnLButtonDown(0, QPoint(5, 5));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "theirs");
    // The next module replaces it.
    m_test.m_strSerialNumber = "B2";
    // Serial and count change together, as with a new module; the peaks stay, so only the serial
    // differs in the copied text.
    ++m_test.m_iMeasurements;
    view.Redraw();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "B2\t453.20\t528.75\t631.00 ");
}

}  // namespace
}  // namespace qln::checkbench
