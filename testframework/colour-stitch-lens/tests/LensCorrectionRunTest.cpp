// The lens correction runs on the scripted scanner: the ruler window, a
// picture handed in, the neutral scan and the stitching steps around a run.
#include <gtest/gtest.h>

#include <thread>

#include "LensRulerRig.h"
#include "platform/clock.h"

namespace mcctest {
namespace {

// Each case gives the expected top and height of the ruler window. Without a Ruler area, going
// from 600 to 200 dpi moves the top up by 0.5 and adds 0.5 to the height, so the bottom edge
// stays: 19.5 + 2.0 and 19.0 + 2.5 both end at 21.5. With an area, its top replaces the computed
// one, but the height still follows resolution and type.
TEST_F(LensCorrectionTest, RulerWindowByResolutionTypeFamilyAndSheet)
{
    // The width counts in 1200ths of an inch: 43200 / 1200 gives the 36.0 expected in every case.
    SetScanWidth(43200);
    const struct {
        int dpi, type, family;
        double rulerTop;  // below 0: no Ruler area
        double top, height;
    } cases[] = {
        {600, 1, 17, -1, 19.5, 2.0}, {200, 1, 17, -1, 19.0, 2.5}, {600, 3, 17, -1, 18.5, 2.5},
        {600, 8, 17, -1, 18.5, 2.5}, {600, 9, 17, -1, 18.5, 2.5}, {200, 8, 17, -1, 18.0, 3.0},
        {600, 1, 39, -1, 17.0, 2.0}, {600, 1, 17, 12.25, 12.25, 2.0}, {200, 9, 17, 12.25, 12.25, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " " << c.type << " " << c.family << " " << c.rulerTop);
        SetResolution(c.dpi);
        SetType(c.type);
        SetFamily(c.family);
        // PutBe32 clears the kept inquiry pages after its own change. The family is set another
        // way, so the pages are cleared once more before the window is computed.
        m_s.ClearInquiryPages();
        // With a rulerTop of -1 the area is marked as absent, and the -1 must not show up in the
        // window.
        m_lens.m_SheetInfo.Ruler.Set(c.rulerTop >= 0, 0.5, 30.0, c.rulerTop, 0.75);
        const LensRulerWindow w = m_lens.RulerWindow();
        EXPECT_DOUBLE_EQ(w.left, 0.0);
        EXPECT_DOUBLE_EQ(w.width, 36.0);
        EXPECT_DOUBLE_EQ(w.top, c.top);
        EXPECT_DOUBLE_EQ(w.height, c.height);
    }
}

TEST_F(LensCorrectionTest, GivenPictureIsTakenOverWithoutScanningOrPaperMoves)
{
    RulerDrawing d;
    RulerCamera c;
    // At 600 dpi a centimetre is 236.22 columns, so the marks fall on 60, 296, 532 and so on, ten
    // of them before the margin at column 2370.
    c.marks = EveryCm(600, 60, c.width);
    d.cameras.push_back(c);
    CPicture given;
    DrawRuler(d, given);
    // Kept before the call, because the given picture loses its buffer. The same address in
    // m_Picture afterwards proves that the buffer was handed over and not copied.
    const uint8_t* pixels = given.m_Buffer;
    m_scanner.commands.clear();
    EXPECT_EQ(m_lens.MeasurePicture(&given), 0);
    EXPECT_TRUE(m_lens.m_bResult);
    EXPECT_EQ(given.m_Buffer, nullptr);
    EXPECT_EQ(m_lens.m_Picture.m_Buffer, pixels);
    EXPECT_EQ(m_lens.m_Picture.m_iHeight, 400);
    for (const char* op : {"scan", "setwindow", "objpos"})
        EXPECT_EQ(m_scanner.Count(op), 0u) << op;
    EXPECT_FALSE(m_lens.m_szDate.empty());

    // The flag stays: the next run expects a new picture and has none.
    CPicture empty;
    // The return value stays 0 although there is nothing to measure, so only m_bResult tells a
    // caller that the run gave no correction. The picture of the first run must be gone too.
    EXPECT_EQ(m_lens.MeasurePicture(&empty), 0);
    EXPECT_FALSE(m_lens.m_bResult);
    EXPECT_TRUE(Logged("No Picture"));
    EXPECT_EQ(m_lens.m_Picture.m_Buffer, nullptr);
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
}

TEST_F(LensCorrectionTest, NeutralScanRestoresTheCorrectionAlsoAfterAFailedScan)
{
    plat::ScopedManualClock clock;
    SetFlag(86, true);
    SetScanWidth(43200);
    m_scanner.buffers[3] = {0x00, 0x00, 0x04, 0xD2, 0, 0, 0, 0};  // calibration X scaling 1234
    // The scan fails, so the restore has to happen on the error path.
    m_scanner.scanResult = -3;
    m_lens.m_bNeutralDuringScan = true;
    m_scanner.commands.clear();
    const int result = m_lens.Run();
    EXPECT_NE(result, 0);
    EXPECT_FALSE(m_lens.m_bResult);
    // Neutral table before the scan, the read one after it.
    const auto tables = LensTables();
    // Exactly two tables: a missing restore would give one. The calibration X scaling follows the
    // same pattern, first 0, then the 1234 that was read before.
    ASSERT_EQ(tables.size(), 2u);
    std::vector<int> writtenX;
    for (const auto& c : m_scanner.Of("writebuffer"))
        if (c.b == 3 && c.offset == 0 && c.data.size() == 4)
            writtenX.push_back(Be32(c.data, 0));
    EXPECT_EQ(writtenX, (std::vector<int>{0, 1234}));
    EXPECT_EQ(Be32(m_scanner.buffers[3], 0), 1234);

    // Check only: no neutral table and no restore.
    m_scanner.commands.clear();
    // scanResult is still -3, so this run fails as well. What differs is that nothing was made
    // neutral, hence nothing may be sent back.
    m_lens.m_bCheckOnly = true;
    EXPECT_NE(m_lens.Run(), 0);
    EXPECT_TRUE(LensTables().empty());
}

// Hands the run a drawn one-camera ruler picture, so these tests reach the stitching steps without
// a scripted scan. The base SetUp has to come first, since it attaches the scanner to m_lens. The
// lens correction keeps a plain pointer to m_given, which therefore has to live through the run.
class LensStitchFrameTest : public LensCorrectionTest {
protected:
    void SetUp() override
    {
        LensCorrectionTest::SetUp();
        RulerDrawing d;
        RulerCamera c;
        c.marks = EveryCm(600, 60, c.width);
        d.cameras.push_back(c);
        DrawRuler(d, m_given);
        m_lens.m_bPictureGiven = true;
        m_lens.m_pGivenPicture = &m_given;
    }
    // The adjust commands (SEND 0xFF/0) by their type byte.
    std::vector<int> AdjustTypes() const
    {
        std::vector<int> types;
        for (const auto& c : m_scanner.Of("send"))
            if (c.a == 0xFF && c.b == 0 && c.data.size() == 4)
                types.push_back(c.data[3]);
        return types;
    }
    plat::ScopedManualClock m_clock;
    CPicture m_given;
};

TEST_F(LensStitchFrameTest, NewCisScannerAdjustsAndStitchesAfterTheRun)
{
    SetFlag(124, true);
    m_scanner.commands.clear();
    EXPECT_EQ(m_lens.RunWithStitch(), 0);
    EXPECT_TRUE(m_lens.m_bResult);
    // A single adjust command and no paper move set this kind of scanner apart from the two below:
    // one moves the paper once, the other sends two adjust commands.
    EXPECT_EQ(AdjustTypes(), std::vector<int>{3});
    EXPECT_EQ(m_scanner.Count("objpos"), 0u);
}

TEST_F(LensStitchFrameTest, Buffer13ScannerTakesTheAdjustResult)
{
    // Generation 8 keeps its buffer 13; bit 0 of byte 1 is the flag.
    PutBe32(0xC0, 60, 8);
    m_scanner.buffers[13] = {0x00, 0x01};
    m_scanner.sendResult = 0;
    m_scanner.commands.clear();
    // Sends before the adjust succeed; from the first adjust command on, sendResult stays at -9.
    // That way the -9 returned by the run can only come from the adjust or a later send.
    m_scanner.onCommand = [this](const qlntest::Command& c) {
        // The adjust fails: its code is the run's.
        if (c.op == "send" && c.a == 0xFF)
            m_scanner.sendResult = -9;
    };
    const int result = m_lens.RunWithStitch();
    // The hook captures this test object, so it is taken off before the checks.
    m_scanner.onCommand = nullptr;
    EXPECT_EQ(result, -9);
    EXPECT_EQ(m_scanner.Count("objpos"), 1u);
    std::vector<int> flags;
    for (const auto& c : m_scanner.Of("writebuffer"))
        if (c.b == 13 && c.data.size() == 2)
            flags.push_back(c.data[1] & 1);
    // The flag starts set, is written as 0 and then as 1 again, even though the adjust failed.
    EXPECT_EQ(flags, (std::vector<int>{0, 1}));
}

TEST_F(LensStitchFrameTest, OtherScannersStitchAndRestoreTheValues)
{
    // The key holds the data type in the upper half and the qualifier in the lower 16 bits: 131
    // and 4, the same pair looked for in the send commands below.
    m_scanner.lastRead[131 << 16 | 4] = {0, {1}};  // the lost-pixel mask is on
    m_scanner.commands.clear();
    EXPECT_EQ(m_lens.RunWithStitch(), 0);
    EXPECT_TRUE(m_lens.m_bResult);
    const auto types = AdjustTypes();
    // Mask off and adjust-and-stitch first, the automatic stitch last.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], 3);
    EXPECT_NE(types[1], 3);
    // Each matching send overwrites this value, so the last mask command decides: it must carry a
    // single 0 byte.
    bool maskOff = false;
    for (const auto& c : m_scanner.Of("send"))
        if (c.a == 131 && c.b == 4)
            maskOff = c.data == qlntest::Bytes{0};
    EXPECT_TRUE(maskOff);
}

TEST_F(LensStitchFrameTest, ThreadFormStoresTheResultAndClearsBusy)
{
    LensCorrectionThreadParameter p;
    p.m_pLensCorrection = &m_lens;
    p.m_pScanner = &m_s;
    // Start values that the thread has to replace: 77 is no expected result, so a 0 afterwards was
    // really stored.
    p.m_iResult = 77;
    p.m_bBusy = true;
    std::thread t(&CLensCorrection::RunWithStitchThread, &p);
    // The thread works on p, a local of this test, so it must end before p does. The join also
    // makes the plain read of m_iResult safe from a data race.
    t.join();
    EXPECT_FALSE(p.m_bBusy.load());
    EXPECT_EQ(p.m_iResult, 0);
    EXPECT_TRUE(m_lens.m_bResult);
}

TEST_F(LensCorrectionTest, PrefixIsCutToTheTextSize)
{
    // Must be at least as long as kTextSize, or nothing would be cut. One place of the text is
    // kept for the closing zero, hence kTextSize - 1 characters.
    const std::string longName(400, 'n');
    m_lens.SetFilePrefix("/tmp/lens/", longName.c_str());
    EXPECT_STREQ(m_lens.m_szFolder, "/tmp/lens/");
    EXPECT_EQ(std::string(m_lens.m_szName), longName.substr(0, CLensCorrection::kTextSize - 1));
}

}  // namespace
}  // namespace mcctest
