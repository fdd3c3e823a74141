// The lens correction measurement on drawn rulers and on camera records set
// by hand: marks, gaps, division factors, the X factor and what reaches the
// scanner.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "LensRulerRig.h"

namespace mcctest {
namespace {

// About 236.22 pixels, not a whole number, so marks laid out with it fall between pixels. Tests
// that need exact spacing use 254 dpi, where a centimetre is 100 pixels.
constexpr double kCm600 = 600 / 2.54;

// Only the marks are set; width, masks, mark length and resolution keep the defaults of the
// drawing types, so a caller changes those on the returned drawing before it is measured.
RulerDrawing OneCamera(std::vector<double> marks)
{
    RulerDrawing d;
    RulerCamera c;
    c.marks = std::move(marks);
    d.cameras.push_back(c);
    return d;
}

TEST_F(LensCorrectionTest, EvenRulerGivesNeutralFactorsAndStoresThemDoubled)
{
    // 254 dpi: the marks lie exactly 100 pixels apart.
    SetCameras(2);
    SetResolution(254);
    RulerDrawing d;
    // The resolution is given twice, to the fixture and to the drawing. If the two differed, marks
    // drawn a centimetre apart would no longer measure as one and the factors would leave 100000.
    d.dpi = 254;
    for (int n = 0; n < 2; ++n) {
        RulerCamera c;
        c.marks = EveryCm(254, 30, c.width);
        d.cameras.push_back(c);
    }
    Measure(d);
    ASSERT_TRUE(m_result);
    for (int n = 0; n < 2; ++n) {
        const CLensCameraData& camera = m_lens.m_Camera[n];
        SCOPED_TRACE(n);
        ASSERT_EQ(camera.m_iCountCenter, static_cast<int>(d.cameras[static_cast<size_t>(n)].marks.size()));
        for (int k = 0; k < camera.m_iCountCenter; ++k)
            EXPECT_NEAR(camera.ptr_dCenter[static_cast<size_t>(k)], d.cameras[static_cast<size_t>(n)].marks[static_cast<size_t>(k)], 0.5);
        // Both limits are expected one column further in than the mask itself. The literal 2400
        // below has to equal the width the cameras are drawn with.
        EXPECT_EQ(camera.m_iFirstVisible, d.mask + 1);
        EXPECT_EQ(camera.m_iLastVisible, 2400 - d.mask - 2);
        for (int j = 0; j < 16; ++j)
            EXPECT_NEAR(camera.ptr_iCorrectionFactor[static_cast<size_t>(j)], 100000, 1) << j;
    }
    // 8 bytes per area, camera after camera; positions doubled by the wrapper.
    const auto tables = LensTables();
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].size(), 2u * 16 * 8);
    for (int n = 0; n < 2; ++n)
        for (int j = 0; j < 16; ++j) {
            // Each area holds the factor in its first four bytes and the position in the next
            // four, high byte first. Camera 1, division 3 starts at (16 + 3) * 8 = 152, with its
            // position at 156.
            const size_t at = static_cast<size_t>((n * 16 + j) * 8);
            EXPECT_EQ(Be32(tables[0], at), m_lens.m_Camera[n].ptr_iCorrectionFactor[static_cast<size_t>(j)]);
            EXPECT_EQ(Be32(tables[0], at + 4), 2 * m_lens.m_Camera[n].ptr_iStartPixel[static_cast<size_t>(j)]);
        }
    EXPECT_EQ(m_lens.m_iCamera, 0);
}

TEST_F(LensCorrectionTest, DistortedRulerGivesTheFactorsOfItsSpacing)
{
    // The lens spreads the right half by 1 %: the factors there fall to
    // 1 / 1.01 of those on the left. 254 dpi: a centimetre is 100 pixels.
    SetResolution(254);
    RulerCamera c;
    c.width = 2000;
    // The marks run 30, 130, ... 930, 1030 and then 1131, 1232: the step is chosen from the mark
    // before it, so the last step of 100 ends just past the middle.
    for (int x = 30; x < c.width - 20; x += x < 1000 ? 100 : 101)
        c.marks.push_back(x);
    RulerDrawing d;
    d.dpi = 254;
    d.cameras.push_back(c);
    Measure(d);
    ASSERT_TRUE(m_result);
    const auto& f = m_lens.m_Camera[0].ptr_iCorrectionFactor;
    // Normalisation scales all factors alike, so the absolute values say little about the lens.
    // The mean shows that it took place, the ratio below shows the distortion, which it leaves as
    // it was.
    const double mean = std::accumulate(f.begin(), f.begin() + 16, 0.0) / 16;
    EXPECT_NEAR(mean, 100000, 20);
    // A division is about 125 columns wide, so division 3 lies near column 400 and division 12
    // near 1500. Both are well clear of column 1000, where a factor would mix the two spacings.
    const double ratio = static_cast<double>(f[3]) / f[12];
    EXPECT_NEAR(ratio, 1.01, 0.0002);
}

TEST_F(LensCorrectionTest, MarkLengthDecidesWhetherAMarkCounts)
{
    // One length below the accepted range, one inside it and one above. All three marks of a
    // drawing share the length, so either all of them count or none does.
    const struct {
        double mm;
        bool kept;
    } cases[] = {{2.0, false}, {5.0, true}, {12.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mm);
        RulerDrawing d = OneCamera({200, 200 + kCm600, 200 + 2 * kCm600});
        d.markMm = c.mm;
        Measure(d);
        EXPECT_EQ(m_lens.m_Camera[0].m_iCountCenter, c.kept ? 3 : 0);
    }
}

TEST_F(LensCorrectionTest, MarkBesideAStitchWireIsDropped)
{
    SetCameras(2);
    RulerDrawing d;
    RulerCamera a;
    a.marks = EveryCm(600, 60, a.width);
    // Marks start at column 60 and follow every 236.22 pixels, so the seventh lies at 60 + 6 *
    // 236.22 = 1477.3, close enough to this wire to be dropped. Moving the wire or the first mark
    // changes the log lines expected below.
    a.wires = {1500};
    RulerCamera b;
    b.marks = EveryCm(600, 60, b.width);
    d.cameras = {a, b};
    Measure(d);
    const CLensCameraData& camera = m_lens.m_Camera[0];
    EXPECT_EQ(camera.m_iStitchWireCount, 1);
    EXPECT_EQ(camera.m_iStitchWire[0], 1500);
    // Losing one mark to a wire does not fail the run.
    EXPECT_TRUE(m_result);
    EXPECT_TRUE(Logged("LensCorr StitchWire Camera A   1500"));
    // The seventh mark, 23 pixels left of the wire; the wire itself is far
    // too long for a mark and never reaches that test.
    EXPECT_TRUE(Logged("LensCorr 7  iStitchWire = 1500  iLine_X = 1477   iDiff = 24   bRemove 1"));
    EXPECT_TRUE(Logged("Near stitch wire"));
    // Were the wire taken for a mark, it would be the eighth and be logged at its own column,
    // 1500.
    EXPECT_FALSE(Logged("LensCorr 8  iStitchWire = 1500  iLine_X = 1500   iDiff = 24   bRemove 1"));
}

TEST_F(LensCorrectionTest, BlackSaturationAboveOnePercentStoresNothing)
{
    for (const auto& [rows, ok] : {std::pair{8, false}, std::pair{4, true}}) {
        SCOPED_TRACE(rows);
        // The commands of the pass before are cleared so that the table count below belongs to
        // this pass alone.
        m_scanner.commands.clear();
        RulerDrawing d = OneCamera(EveryCm(600, 60, 2400));
        // The ruler is drawn and calculated in separate steps because the black rows must be
        // painted over the finished drawing. Of 400 rows, 8 are 19200 of 960000 bytes and 4 are
        // 9600.
        DrawRuler(d, m_lens.m_Picture);
        // Black rows at the bottom: 2 % (with the masks) or 1 % of the bytes.
        std::fill(m_lens.m_Picture.m_Buffer + (400 - rows) * 2400, m_lens.m_Picture.m_Buffer + 400 * 2400, 0);
        EXPECT_EQ(m_lens.Calculate(), ok);
        EXPECT_EQ(LensTables().size(), ok ? 1u : 0u);
    }
    EXPECT_TRUE(Logged("LensCorr failed due to BlackSaturationPercent above 1"));
}

TEST_F(LensCorrectionTest, BadPicturesFailWithTheirMessage)
{
    // The lambdas capture nothing, so they convert to a plain function pointer, and they return
    // void, which ASSERT_TRUE needs.
    struct Case {
        const char* name;
        void (*make)(CPicture&);
        const char* line;
    };
    const Case cases[] = {
        {"short", [](CPicture& p) { ASSERT_TRUE(p.CreateFilled(600, 2400, 99, PIC_GRAY, 0, 251, 0)); },
         "LensCorr Not enough lines in scanned picture"},
        {"empty", [](CPicture& p) { p.Free(); }, "No Picture"},
        {"no line", [](CPicture& p) { ASSERT_TRUE(p.CreateFilled(600, 2400, 200, PIC_GRAY, 0, 251, 0)); },
         "LensCorr Seek Left failed. Camera = 0   iSearchColumn = 360 iStartRow = 10 iSearchWidth = 240 "
         "m_iGrayPivot = 125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(m_lens.m_Picture);
        // The case without a buffer has no columns to assign to a camera; the other two get their
        // whole width as camera A.
        if (m_lens.m_Picture.m_Buffer) {
            m_lens.m_Picture.SetCameraPixels(0, 2400);
            m_lens.m_Picture.m_bNoCameraPixelInfo = false;
        }
        EXPECT_FALSE(m_lens.Calculate());
        EXPECT_TRUE(Logged(c.line));
    }
    // Checked once after the loop, since no case clears the commands: none of the three failures
    // may have sent a table.
    EXPECT_TRUE(LensTables().empty());
}

TEST_F(LensCorrectionTest, BlackPictureOfAScannerWithoutMasks)
{
    // Elsewhere the dark columns are painted white before this test.
    SetFamily(39);
    // Cleared after the family has changed, so that the calculation does not go by inquiry pages
    // read before it.
    m_s.ClearInquiryPages();
    ASSERT_TRUE(m_lens.m_Picture.CreateFilled(600, 2400, 200, PIC_GRAY, 0, 0, 0));
    m_lens.m_Picture.SetCameraPixels(0, 2400);
    m_lens.m_Picture.m_bNoCameraPixelInfo = false;
    EXPECT_FALSE(m_lens.Calculate());
    EXPECT_TRUE(Logged("LensCorr  Black picture 1"));
    EXPECT_TRUE(m_lens.m_Camera[0].m_bFailed);
}

TEST_F(LensCorrectionTest, MoreMarksThanTheListHoldsFailTheCamera)
{
    // 130 marks 2 mm apart in one inch windows: the list of 100 ends it.
    RulerCamera c;
    // Wide enough for all 130 marks: the last one lies at 100 + 129 * 48 = 6292. With a narrower
    // camera the list might not fill up and the test would miss its case.
    c.width = 7000;
    for (int k = 0; k < 130; ++k)
        c.marks.push_back(100 + k * 48);
    RulerDrawing d;
    d.markWidth = 3;
    d.cameras.push_back(c);
    Measure(d);
    EXPECT_FALSE(m_result);
    EXPECT_TRUE(Logged("LensCorr  m_iCountCenter>=100"));
    EXPECT_TRUE(m_lens.m_Camera[0].m_bFailed);
    // The count may reach the limit but not pass it, since it also serves as the index into the
    // list of centres.
    EXPECT_LE(m_lens.m_Camera[0].m_iCountCenter, 100);
}

// ---- Gaps, divisions and normalisation on camera records set by hand ----

class LensRecordTest : public LensCorrectionTest {
protected:
    // The steps under test are called directly on hand-set records, so a single white row is
    // enough to give them a resolution and a width.
    void SetUp() override
    {
        LensCorrectionTest::SetUp();
        ASSERT_TRUE(m_lens.m_Picture.CreateFilled(600, 10000, 1, PIC_GRAY, 0, 255, 0));
    }
    // Fills the record of camera 0 and returns a reference to it, so a second call overwrites the
    // first one's camera. Only the picture, the count and the leading centres are set; visible
    // columns, factors and older centres beyond the count stay. The copy does not check the size,
    // so the centres must fit the record's list. EXPECT_TRUE is used because ASSERT_TRUE cannot
    // stand in a function that returns a value.
    CLensCameraData& Camera(const std::vector<double>& centres, int width = 9600)
    {
        CLensCameraData& c = m_lens.m_Camera[0];
        EXPECT_TRUE(c.m_CameraPicture.CreateFilled(600, width, 1, PIC_GRAY, 0, 255, 0));
        c.m_iCountCenter = static_cast<int>(centres.size());
        std::copy(centres.begin(), centres.end(), c.ptr_dCenter.begin());
        return c;
    }
};

TEST_F(LensRecordTest, WideGapsReceiveCentresUntilClosed)
{
    // Inserted centres divide the gap evenly: 2.6 cm becomes three steps of 0.8667 cm. A gap of
    // 1.5 cm is left as it is, and the centre at the far end never moves.
    const struct {
        double gapCm;
        std::vector<double> inserted;  // cm after the first centre
    } cases[] = {{2.0, {1.0}}, {2.6, {0.8667, 1.7333}}, {1.5, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gapCm);
        CLensCameraData& camera = Camera({2.0, 2.0 + c.gapCm * kCm600});
        EXPECT_TRUE(m_lens.Enforce_CM_Rule());
        ASSERT_EQ(camera.m_iCountCenter, static_cast<int>(2 + c.inserted.size()));
        for (size_t k = 0; k < c.inserted.size(); ++k)
            EXPECT_NEAR((camera.ptr_dCenter[k + 1] - 2.0) / kCm600, c.inserted[k], 0.001);
        EXPECT_NEAR(camera.ptr_dCenter[static_cast<size_t>(camera.m_iCountCenter - 1)], 2.0 + c.gapCm * kCm600, 1e-9);
    }
    // A list of 95 centres with one gap of 2 cm after the 51st. It is too full to receive another
    // centre, so the gap stays open and the rule still reports success.
    std::vector<double> full;
    double x = 10;
    for (int k = 0; k < 95; ++k) {
        full.push_back(x);
        x += (k == 50 ? 2 : 1) * kCm600;
    }
    CLensCameraData& camera = Camera(full, 30000);
    ASSERT_TRUE(m_lens.m_Picture.CreateFilled(600, 40000, 1, PIC_GRAY, 0, 255, 0));
    EXPECT_TRUE(m_lens.Enforce_CM_Rule());
    EXPECT_EQ(camera.m_iCountCenter, 95);
}

TEST_F(LensRecordTest, DivisionFactorsFromTheMarkSpacing)
{
    // Scanner type 7: no normalisation inside the division step.
    SetType(7);
    // Factors are cut, not rounded: 472.441 / 472.4 gives 100008.67 and is stored as 100008.
    // Division 1 has no new mark and repeats division 0. In the last case the step from 572.4 to
    // 1300 counts as one centimetre because it is one mark on, so 236.22 / 727.6 gives 32465.
    const struct {
        const char* name;
        std::vector<double> centres;
        std::vector<int> factors;  // divisions 0, 1, 2
    } cases[] = {
        // Anchor at 100.0, the mark two later at 572.4: (600 / 2.54) * 2 / 472.4.
        {"two marks on", {100.0, 336.2, 572.4}, {100008, 100008, 100008}},
        {"one mark", {100.0}, {100000, 100000, 100000}},
        // Division 2 (1200..1800) gets a mark of its own.
        {"new mark later", {100.0, 336.2, 572.4, 1300.0}, {100008, 100008, 32465}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLensCameraData& camera = Camera(c.centres);
        // With both at -1 the divisions share the full width of 9600, 600 columns each; the 17th
        // start pixel is the end of the last division.
        camera.m_iFirstVisible = camera.m_iLastVisible = -1;
        ASSERT_TRUE(m_lens.CalculateDivisionFactors());
        EXPECT_EQ(camera.ptr_iStartPixel[1], 600);
        EXPECT_EQ(camera.ptr_iStartPixel[16], 9600);
        for (size_t j = 0; j < c.factors.size(); ++j)
            EXPECT_EQ(camera.ptr_iCorrectionFactor[j], c.factors[j]) << j;
    }
}

TEST_F(LensRecordTest, FirstMarkAfterTheSecondDivisionStart)
{
    SetType(7);
    // Division 1 holds marks 1 cm apart, division 2 marks 1.02 cm apart.
    const auto centres = [](double first) {
        std::vector<double> c{first};
        while (c.back() < 1150)
            c.push_back(c.back() + kCm600);
        while (c.back() < 1790)
            c.push_back(c.back() + kCm600 * 1.02);
        return c;
    };
    const double mm = 600 / 25.4;
    CLensCameraData& camera = Camera(centres(600 + 0.5 * mm));
    camera.m_iFirstVisible = camera.m_iLastVisible = -1;
    ASSERT_TRUE(m_lens.CalculateDivisionFactors());
    EXPECT_EQ(camera.ptr_iCorrectionFactor[1], camera.ptr_iCorrectionFactor[2]);
    // The marks lie at 611.8, 848.0, 1084.3, 1320.5 and 1561.4. Division 2 is measured from the
    // last mark before it, 1084.3, to its own last one, 1561.4: two marks over 1 + 1.02 cm, hence
    // 2 / 2.02 or about 99010.
    EXPECT_NEAR(camera.ptr_iCorrectionFactor[2], 100000 * 2 / 2.02, 20);
    EXPECT_TRUE(Logged("So just using correction factor from 3rd devision for 2nd devision"));

    // The same record again, with the visible columns still at -1. A first mark 2 mm, some 47
    // columns, past the start of division 1 is too late to borrow the next factor, so the step
    // fails.
    Camera(centres(600 + 2 * mm));
    EXPECT_FALSE(m_lens.CalculateDivisionFactors());
}

TEST_F(LensRecordTest, NormalisedFactorsKeepAMeanOf100000)
{
    // Factors of 101000 and 99000 alternating already have the mean.
    SetType(7);
    SetCameras(2);
    for (int n = 0; n < 2; ++n) {
        CLensCameraData& camera = m_lens.m_Camera[n];
        camera.m_iCountCenter = 2;
        camera.ptr_dCenter[0] = 10;
        camera.ptr_dCenter[1] = 10 + kCm600;
        for (int j = 0; j < 16; ++j)
            camera.ptr_iCorrectionFactor[static_cast<size_t>(j)] = j % 2 ? 99000 : 101000;
    }
    m_lens.m_Picture.SetCameraPixels(0, 5000);
    m_lens.m_Picture.SetCameraPixels(1, 5000);
    m_lens.CalculateScanWideValues();
    for (int n = 0; n < 2; ++n)
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(m_lens.m_Camera[n].ptr_iCorrectionFactor[static_cast<size_t>(j)], j % 2 ? 99000 : 101000);
}

TEST_F(LensRecordTest, XFactorFromTheMarksOfAllCameras)
{
    // Four cameras of 2500 pixels at 254 dpi: 100 cm nominal; marks 1/100.5
    // of the width apart measure 100.5 cm.
    SetType(7);
    SetCameras(4);
    ASSERT_TRUE(m_lens.m_Picture.CreateFilled(254, 10000, 1, PIC_GRAY, 0, 255, 0));
    // The spacing that makes the 10000 columns hold 100.5 centimetres, about 99.50 pixels. The
    // marks run on across the camera joins, and each camera keeps those on its own 2500 columns,
    // counted from its own start.
    const double s = 10000 / 100.5;
    for (int n = 0; n < 4; ++n) {
        CLensCameraData& camera = m_lens.m_Camera[n];
        camera.m_iCountCenter = 0;
        m_lens.m_Picture.SetCameraPixels(n, 2500);
        for (double x = s / 2; x < 10000; x += s)
            if (x >= 2500 * n && x < 2500 * (n + 1))
                camera.ptr_dCenter[static_cast<size_t>(camera.m_iCountCenter++)] = x - 2500 * n;
    }
    m_lens.CalculateScanWideValues();
    EXPECT_NEAR(m_lens.m_dNominalCm, 100.0, 1e-9);
    EXPECT_NEAR(m_lens.m_dMeasuredCm, 100.5, 1e-6);
    EXPECT_NEAR(m_lens.m_dXFactor, 1.005, 1e-8);
    EXPECT_NEAR(m_lens.m_Camera[0].m_dScaleDeviation, 1 - s / 100.0, 1e-9);

    // The stored value leaves out what the read-only scaling already does.
    const struct {
        // In units of 1/100000. 500 stands for 1.005 and cancels the measured factor. The other
        // two count as 1000 and -1000 only: 1.005 / 1.01 - 1 gives -495 and 1.005 / 0.99 - 1 gives
        // 1515.
        int other;
        int stored;
    } cases[] = {{500, 0}, {2000, -495}, {-3000, 1515}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        // Bytes 4 to 7 hold the read-only scaling, high byte first, and bytes 0 to 3 receive the
        // stored one. The cast to unsigned keeps the two's complement pattern, so -3000 is written
        // as FF FF F4 48.
        qlntest::Bytes b(8, 0);
        for (int i = 0; i < 4; ++i)
            b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(c.other) >> (24 - 8 * i));
        m_scanner.buffers[3] = b;
        EXPECT_EQ(m_lens.SaveXFactor(), 0);
        EXPECT_EQ(Be32(m_scanner.buffers[3], 0), c.stored);
    }
}

TEST_F(LensRecordTest, CisScannerStoresAbsolutePositionsForEveryResolution)
{
    // Inquiry page 193 byte 124: positions absolute, not doubled; with all
    // resolutions also the 1200 dpi and (from 300 dpi) the 300 dpi copies.
    SetFlag(124, true);
    SetCameras(2);
    Page(0xC1, 125) = 0x07;
    m_s.ClearInquiryPages();
    m_scanner.buffers[152] = {0x00, 0x64, 0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0, 0, 0, 0};  // starts 100, 1000
    m_scanner.buffers[224] = {0x01, 0x2C};  // 300 dpi
    for (int n = 0; n < 2; ++n)
        for (int j = 0; j < 16; ++j) {
            m_lens.m_Camera[n].ptr_iCorrectionFactor[static_cast<size_t>(j)] = 99000 + 100 * j;
            m_lens.m_Camera[n].ptr_iStartPixel[static_cast<size_t>(j)] = 200 * j;
        }
    m_lens.m_bAllResolutions = true;
    ASSERT_TRUE(m_lens.SaveFactors());
    const auto tables = LensTables();
    ASSERT_EQ(tables.size(), 3u);
    // Only the position inside the camera is scaled; the camera's start is added afterwards
    // unscaled. Camera 1, division 3 at column 600 gives 1600, 2200 and 1300 in the three tables.
    const int scale[3][2] = {{1, 1}, {2, 1}, {1, 2}};  // times, divided by
    for (size_t t = 0; t < 3; ++t)
        for (int n = 0; n < 2; ++n)
            for (int j = 0; j < 16; ++j) {
                const size_t at = static_cast<size_t>((n * 16 + j) * 8);
                EXPECT_EQ(Be32(tables[t], at), 99000 + 100 * j);
                EXPECT_EQ(Be32(tables[t], at + 4), 200 * j * scale[t][0] / scale[t][1] + (n ? 1000 : 100))
                    << t << " " << n << " " << j;
            }
}

TEST_F(LensRecordTest, FailingStoreIsReportedAndFalse)
{
    m_scanner.sendResult = -5;
    Camera({}).ptr_iStartPixel[0] = 0;
    EXPECT_FALSE(m_lens.SaveFactors());
    // The table is recorded although sending it failed, so the count shows that one attempt was
    // made and not repeated.
    EXPECT_EQ(LensTables().size(), 1u);
    // Check only: nothing is sent at all.
    m_scanner.commands.clear();
    m_lens.m_bCheckOnly = true;
    EXPECT_TRUE(m_lens.SaveFactors());
    EXPECT_TRUE(LensTables().empty());
}

TEST_F(LensRecordTest, FailedReadOfTheStoredCorrectionKeepsTheDefaults)
{
    SetCameras(2);
    // The shift binds before the or, so both keys name data type 131, with 3 and 2 in the low
    // bits. Both reads have to fail, or one of them could still deliver stored values.
    m_scanner.lastRead[131 << 16 | 3] = {-7, {}};
    m_scanner.lastRead[131 << 16 | 2] = {-7, {}};
    // A value that is no default, so that the 100000 found below must have been written by the
    // call.
    for (auto& camera : m_lens.m_Camera)
        camera.ptr_iCorrectionFactor.fill(5);
    ASSERT_TRUE(m_lens.GetOldLensCorrectionValues());
    for (int n = 0; n < 2; ++n)
        for (int j = 0; j < 16; ++j) {
            EXPECT_EQ(m_lens.m_Camera[n].ptr_iCorrectionFactor[static_cast<size_t>(j)], 100000);
            // Areas are numbered on across the cameras and odd numbers go up to the next even one:
            // camera 0 starts with 0, 2, 2, 4 and camera 1 with 16, 18, 18, 20.
            const int i = n * 16 + j;
            EXPECT_EQ(m_lens.m_Camera[n].ptr_iStartPixel[static_cast<size_t>(j)], i % 2 ? i + 1 : i);
        }
}

TEST_F(LensRecordTest, FlatFieldCorrectsEveryByteAndRefusesShortRows)
{
    ASSERT_TRUE(m_lens.m_Picture.CreateFilled(100, 4, 2, PIC_GRAY, 0, 100, 0));
    const std::vector<uint8_t> black{20, 20, 0, 200};
    const std::vector<uint8_t> white{200, 100, 0, 50};
    // The second argument divides the black reference, so 20 counts as 10. Results are cut to
    // whole numbers, 114.75 to 114 and 229.5 to 229, and a white of 0 yields 0 instead of a
    // division by zero.
    ASSERT_TRUE(m_lens.FlatField(255.0, 2, std::span<const uint8_t>(black), std::span<const uint8_t>(white)));
    // (100 - 10) / 200 * 255, (100 - 10) / 100 * 255 clipped, white 0, below 0.
    const int expected[4] = {114, 229, 0, 0};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(m_lens.m_Picture.GetPixelValue(x, y, 0), expected[x]) << x;
    // Negative black raises the result: (100 + 20) / 200 * 100 = 60. Read as unsigned, -20 would
    // be 236 and the pixel would end at 0.
    const std::vector<int8_t> signedBlack{-20, 0, 0, 0};
    ASSERT_TRUE(m_lens.m_Picture.CreateFilled(100, 4, 1, PIC_GRAY, 0, 100, 0));
    ASSERT_TRUE(m_lens.FlatField(100.0, 1, std::span<const int8_t>(signedBlack), std::span<const uint8_t>(white)));
    EXPECT_EQ(m_lens.m_Picture.GetPixelValue(0, 0, 0), 60);
    // Three black values for a row of four bytes are refused, and so is a divisor of 0 in the next
    // call.
    EXPECT_FALSE(m_lens.FlatField(1.0, 1, std::span<const uint8_t>(black.data(), 3), std::span<const uint8_t>(white)));
    EXPECT_FALSE(m_lens.FlatField(1.0, 0, std::span<const uint8_t>(black), std::span<const uint8_t>(white)));
}

}  // namespace
}  // namespace mcctest
