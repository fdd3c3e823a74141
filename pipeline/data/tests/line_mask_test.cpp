/*
 * Checks the image parameters, the padding rules and above all the line mask, which turns a choice
 * of pixels per camera into the bit buffer called control memory. The mask tests share one path:
 * set modes and cameras, lay out areas, select pixels in them, then build the buffer and compare
 * its bytes. Select makes the choice, and Build returns the buffer with offset, length and byte
 * count per camera. ErrorOf gives the text of a raised error, so these texts are part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include "data/im_par.h"
#include "data/line_mask.h"
#include "test_log.h"

using namespace pipral;

namespace {

// The line totals follow each change of a camera: 100 + 200 + 300 gives 600 pixels, and 600 * 3
// colours * factor 2 gives 3600 bytes. Ten pixels less give 590 and 3540.
TEST(ImPar, DefaultsAndCounts)
{
    CImPar p;
    EXPECT_EQ(p.colorSpace, 255);
    EXPECT_EQ(p.factor8Bit, 1);
    EXPECT_EQ(p.multiExposuresPerLine, 1);
    EXPECT_TRUE(p.perCameraLayout);
    EXPECT_EQ(p.GetPixelsPerCamera(0), 0);
    p.colorsPerPixel = 3;
    p.factor8Bit = 2;
    p.SetNrCam(3);
    p.SetPixelsPerCamera(0, 100);
    p.SetPixelsPerCamera(1, 200);
    p.SetPixelsPerCamera(2, 300);
    EXPECT_EQ(p.actualPixelsPerLine, 600);
    EXPECT_EQ(p.bytesPerLine, 3600);
    p.ChangesPixelsPerCamera(1, -10);
    EXPECT_EQ(p.actualPixelsPerLine, 590);
    EXPECT_EQ(p.bytesPerLine, 3540);
    // The camera count can be set once; another count needs DeleteAll first, as at the end of this
    // test.
    EXPECT_EQ(ErrorOf([&] { p.SetNrCam(2); }), "m_pPixelsPerCamera != NULL");
    EXPECT_EQ(ErrorOf([&] { p.SetPixelsPerCamera(3, 1); }), "invalid camera number");
    EXPECT_EQ(ErrorOf([&] { p.ChangesPixelsPerCamera(-1, 1); }), "invalid camera number");
    EXPECT_EQ(p.actualPixelsPerLine, 590);
    p.DeleteAll();
    p.SetNrCam(2);
    EXPECT_EQ(p.GetNrCam(), 2);
}

TEST(ImPar, AssignmentOfUndividedLine)
{
    CImPar src;
    src.colorsPerPixel = 1;
    src.SetNrCam(3);
    src.SetPixelsPerCamera(1, 500);
    // With perCameraLayout off the copy is not made camera by camera: the line of 500 pixels, set
    // on camera 1, arrives in camera 0 of dst and the others get 0.
    src.perCameraLayout = false;
    src.filepath[0] = u'x';
    CImPar dst;
    dst = src;
    EXPECT_EQ(dst.GetPixelsPerCamera(0), 500);
    EXPECT_EQ(dst.GetPixelsPerCamera(1), 0);
    EXPECT_EQ(dst.GetPixelsPerCamera(2), 0);
    EXPECT_EQ(dst.actualPixelsPerLine, 500);
    EXPECT_EQ(dst.filepath[0], u'x');
    const auto& self = dst;
    dst = self;
    EXPECT_EQ(dst.GetNrCam(), 3);
    EXPECT_STREQ(ConvertOutputTypeToString(7), "UNKNOWN");
}

TEST(Padding, NeededByAlignmentOrMinimum)
{
    CPadding p;
    p.SetPaddingAlignment(ePadding0, eLeft, 4);
    // Padding is needed when the length is no multiple of the alignment: 10 % 4 leaves 2. A
    // negative length needs it even when it divides evenly, as -4 shows, while 0 does not.
    struct {
        int length;
        bool needed;
    } rows[] = {{8, false}, {10, true}, {-4, true}, {0, false}};
    for (auto r : rows) EXPECT_EQ(p.IsPaddingNeeded(ePadding0, eLeft, r.length), r.needed) << r.length;
    p.SetPaddingAlignment(ePadding0, eRight, 0);
    p.SetMinimumPadding(ePadding0, eRight, 4);
    EXPECT_TRUE(p.IsPaddingNeeded(ePadding0, eRight, 8));
    EXPECT_THROW(p.IsPaddingNeeded(static_cast<ePaddingType>(2), eLeft, 8), CDataError);
}

// A line mask with one mode (600 dpi) and the given cameras.
struct MaskFixture : ::testing::Test {
    CCapturingLog log{0};
    CLineMask mask{&log};
    // Leaves the mask ready with no pixel selected. SetNrModes has to come before SetNrCam, which
    // otherwise raises an error. A negative nrTotal stands for the same number as nrPixels.
    void Make(int nrCam, int nrPixels, int nrTotal = -1)
    {
        mask.SetNrModes(1);
        mask.SetNrCam(nrCam);
        mask.ApplyModeByIndex(0);
        mask.SetOpticalResolution(600);
        for (int c = 0; c < nrCam; ++c) {
            mask.SetNrPixels(c, nrPixels);
            mask.SetNrTotalPixels(c, nrTotal < 0 ? nrPixels : nrTotal);
            mask.MaskAll(c);
        }
    }
    // Leaves just the listed pixels selected. SetArea selects the whole area it lays out, so
    // MaskArea has to clear it first; otherwise Unmask would raise "pixel already unmasked". A
    // second call on the same camera replaces the earlier choice.
    void Select(int cam, std::initializer_list<int> pixels)
    {
        mask.SetArea(cam, eIM, 0, mask.GetNrPixels(cam) - 1);
        mask.MaskArea(cam, eIM);
        for (int p : pixels) mask.Unmask(cam, eIM, p);
    }
};

TEST_F(MaskFixture, ModesAndArguments)
{
    EXPECT_EQ(ErrorOf([&] { mask.SetNrCam(1); }), "Modes not yet inited in line mask");
    Make(2, 16);
    EXPECT_EQ(ErrorOf([&] { mask.ApplyModeByIndex(1); }), "Incorrect mode index in linemask");
    EXPECT_EQ(ErrorOf([&] { mask.ApplyMode(300); }), "Mode not found in CLineMask");
    EXPECT_TRUE(mask.ApplyMode(600));
    // Numbers start at 0 and area ends are inclusive. With 2 cameras of 16 pixels, camera 2 and
    // pixel 16 are the first invalid ones, and an area of 10 to 16 runs one pixel too far.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"camera 2", [&] { mask.SetNrPixels(2, 5); }, "invalid camera number"},
        {"segments camera", [&] { mask.SetNrSegments(-1, 1); }, "invalid camera number"},
        {"pixel past area", [&] { mask.Unmask(0, eIM, 16); }, "invalid pixel number"},
        {"mask one pixel", [&] { mask.MaskOnePixel(0, 16); }, "invalid pixel number"},
        {"area past mask", [&] { mask.SetArea(0, eDB_R, 10, 16); }, "invalid pixel number"},
        {"area type", [&] { mask.SetArea(0, static_cast<eAreaType>(7), 0, 1); }, "Unhandled AreaType"},
        {"bad segment", [&] { mask.SetSegmentLayout(0, eGray, 0, 1, 1, 1, 1, 1); }, "Invalid segment layout"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
}

TEST_F(MaskFixture, SelectingPixels)
{
    Make(1, 100);
    // Both ends belong to the area, so 10 to 19 holds 10 pixels, which start out selected. Mask,
    // Unmask and GetMaskValue count from the start of the area, so 9 is the last valid number
    // here.
    mask.SetArea(0, eIM, 10, 19);
    EXPECT_EQ(mask.GetNrPixels(0, eIM), 10);
    EXPECT_EQ(mask.GetNrActivePixels(0, eIM), 10);
    EXPECT_EQ(mask.GetMaskValue(0, eIM, 9), 1);
    EXPECT_EQ(ErrorOf([&] { mask.Unmask(0, eIM, 3); }), "pixel already unmasked");
    mask.Mask(0, eIM, 3);
    EXPECT_EQ(ErrorOf([&] { mask.Mask(0, eIM, 3); }), "pixel already masked");
    EXPECT_EQ(ErrorOf([&] { mask.Mask(0, eIM, 10); }), "invalid pixel number");
    // Despite its name this returns the first pixel still selected, counted from the start of the
    // camera. Masking area pixel 0 moves the answer from 10 to 11.
    EXPECT_EQ(mask.GetFirstMaskedPixel(0, eIM), 10);
    mask.Mask(0, eIM, 0);
    EXPECT_EQ(mask.GetFirstMaskedPixel(0, eIM), 11);
    EXPECT_EQ(mask.GetLastMaskedPixel(0, eIM), 19);
    mask.SetArea(0, eDB_R, 19, 10);
    EXPECT_EQ(mask.GetNrPixels(0, eDB_R), 0);
}

TEST_F(MaskFixture, NextAreaAlwaysAdvances)
{
    Make(1, 300);
    mask.SetArea(0, eIM, 100, 199);
    mask.SetArea(0, eDB_R, 0, 9);
    // RestartAreas begins the walk anew. GetNextArea then returns the areas by rising start
    // position, not in the order of the SetArea calls, and -1 when none is left.
    mask.RestartAreas();
    EXPECT_EQ(mask.GetNextArea(0), eDB_R);
    EXPECT_EQ(mask.GetNextArea(0), eIM);
    EXPECT_EQ(mask.GetNextArea(0), -1);
    // Two areas with the same start are each returned once.
    mask.Cam(0).Area[eDW_L].IdxStart = 100;
    mask.RestartAreas();
    std::vector<int> order;
    // The limit of 10 lets a walk that keeps returning the same area fail the comparison below
    // instead of hanging the test.
    for (int a = mask.GetNextArea(0); a >= 0 && order.size() < 10; a = mask.GetNextArea(0)) order.push_back(a);
    EXPECT_EQ(order, (std::vector<int>{eDB_R, eIM, eDW_L}));
    EXPECT_FALSE(mask.CheckAreas(0));
}

TEST_F(MaskFixture, CheckAreas)
{
    Make(1, 300);
    mask.SetArea(0, eIM, 100, 199);
    mask.SetArea(0, eDB_R, 0, 9);
    EXPECT_TRUE(mask.CheckAreas(0));
    mask.SetArea(0, eDW_R, 195, 210);
    EXPECT_FALSE(mask.CheckAreas(0));
}

TEST_F(MaskFixture, IndexingCountsSelectedPixels)
{
    Make(2, 20);
    mask.SetArea(0, eIM, 0, 9);
    mask.MaskArea(0, eIM);
    for (int p : {2, 3, 5}) mask.Unmask(0, eIM, p);
    mask.SetArea(1, eDB_R, 0, 3);
    mask.SetArea(1, eIM, 10, 19);
    // The selected pixels are numbered through both cameras, so the selection has to be finished
    // before this call. Camera 0 takes 0 to 2; in camera 1 the 4 pixels of eDB_R take 3 to 6 and
    // the 10 of eIM take 7 to 16.
    mask.ReadyMasking(false, 0);
    int n = 0, s = 0, e = 0;
    mask.GetAreaAbs(0, eIM, &n, &s, &e);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(mask.Cam(0).Area[eIM].IdxStartMasked, 0);
    EXPECT_EQ(mask.Cam(0).Area[eIM].IdxEndMasked, 2);
    mask.GetAreaAbs(1, eDB_R, &n, &s, &e);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(e, 6);
    mask.GetAreaAbs(1, eIM, &n, &s, &e);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(e, 16);
    EXPECT_EQ(mask.GetTotNrActivePixels(eIM), 13);
    log.SetLevel(5);
    EXPECT_NO_THROW(mask.LogAreas());
}

TEST_F(MaskFixture, MissingPixelSetsAndOffsets)
{
    Make(3, 10);
    tMissingPixelSet set{};
    set.Pixel1 = {4, eRemove};
    set.Pixel2 = {5, eKeep};
    set.NrPixelsToBeAdded = 3;
    mask.AddMissingPixelSet(1, set);
    std::vector<tMissingPixelSet> out;
    mask.GetPixelsToAdd(1, out);
    ASSERT_EQ(out.size(), 1u);
    // The change is a net value: 3 pixels to be added less the one marked eRemove.
    EXPECT_EQ(out[0].ChangeInPixels, 2);
    mask.SetPipeLineOffset(eColor, 0, 3);
    mask.SetPipeLineOffset(eColor, 1, 5);
    mask.SetPipeLineOffset(eColor, 2, 7);
    EXPECT_EQ(mask.GetSumOfPipeLineOffsets(eColor), 15);
    EXPECT_EQ(mask.GetSumOfPipeLineOffsets(eGray), 0);
}

// ---- control memory --------------------------------------------------------

struct Built {
    std::vector<uint8_t> buffer;
    std::vector<int> offset, length, nrBytes;
};

// Runs one build with fresh output arrays. The buffer starts as 0xEE, so a byte the call leaves
// alone shows up in the comparison; the tests expect unused bytes to be 0.
Built Build(CLineMask& mask, int cams, int bufferLength, bool up, bool pairs, bool nonImage, eOddEvenPixels type,
            int gap, int bps, uint8_t* oeBits = nullptr, int oeLength = -1)
{
    Built b;
    b.buffer.assign(static_cast<size_t>(bufferLength), 0xEE);
    b.offset.assign(static_cast<size_t>(cams), 0);
    b.length = b.nrBytes = b.offset;
    mask.CreateControlRAMBufferFromLineMask(cams, b.offset.data(), b.length.data(), b.nrBytes.data(), b.buffer.data(),
                                            bufferLength, up, pairs, nonImage, type, gap, bps, oeBits, oeLength);
    return b;
}

TEST_F(MaskFixture, PlainControlMemory)
{
    Make(1, 16);
    Select(0, {0, 3, 9});
    // Each pixel is one bit, lowest bit first: pixels 0 and 3 give 0x09, pixel 9 is bit 1 of byte
    // 1, 0x02. The bits are the same in each row; nrBytes alone grows with scan mode and bps, up
    // to 3 pixels * 3 colours * 2 = 18.
    struct {
        eScanMode mode;
        int bps, nrBytes;
    } rows[] = {{eGray, 1, 3}, {eColor, 1, 9}, {eColor, 2, 18}};
    for (auto r : rows) {
        mask.SetScanMode(r.mode);
        Built b = Build(mask, 1, 4, false, false, false, eOE_None, 0, r.bps);
        EXPECT_EQ(b.buffer, (std::vector<uint8_t>{0x09, 0x02, 0, 0}));
        EXPECT_EQ(b.offset[0], 0);
        EXPECT_EQ(b.length[0], 2);
        EXPECT_EQ(b.nrBytes[0], r.nrBytes);
    }
    int byte = -1, bit = -1;
    mask.GetFirstSetByteAndBitNr(&byte, &bit);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(bit, 0);
    mask.GetLastSetByteAndBitNr(&byte, &bit);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(bit, 1);
}

TEST_F(MaskFixture, UpsampledControlMemory)
{
    Make(1, 16);
    Select(0, {0, 3, 9});
    mask.SetScanMode(eGray);
    mask.SetPixelShift(eGray, 0, 1);
    // Upsampling doubles the positions, and with the pixel shift of 1 pixel p sits at bit 2 * p +
    // 1. Pixel 9 lands on bit 19, which is bit 3 of byte 2, or 0x08.
    Built b = Build(mask, 1, 4, true, false, false, eOE_None, 0, 1);
    // bits 1, 7 and 19
    EXPECT_EQ(b.buffer, (std::vector<uint8_t>{0x82, 0x00, 0x08, 0x00}));
    EXPECT_EQ(b.length[0], 4);
}

TEST_F(MaskFixture, TwoCamerasStartOnByteBoundaries)
{
    Make(2, 12);
    mask.SetScanMode(eGray);
    for (int c = 0; c < 2; ++c) mask.UnmaskAll(c);
    // 12 pixels fill one and a half bytes, and the next camera still starts at a full byte. Output
    // is asked for 3 cameras while the mask has 2; the surplus entry gets offset and length 0.
    Built b = Build(mask, 3, 4, false, false, false, eOE_None, 0, 1);
    EXPECT_EQ(b.buffer, (std::vector<uint8_t>{0xFF, 0x0F, 0xFF, 0x0F}));
    EXPECT_EQ(b.offset, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(b.length, (std::vector<int>{2, 2, 0}));
}

TEST_F(MaskFixture, CameraPairsShareOneRun)
{
    Make(2, 12);
    mask.SetScanMode(eGray);
    for (int c = 0; c < 2; ++c) mask.UnmaskAll(c);
    // A pair is packed without a gap, so 12 + 12 bits make 3 full bytes. The run is reported on
    // the second camera; the first gets -1, which readers of these arrays have to expect.
    Built b = Build(mask, 2, 3, false, true, false, eOE_None, 0, 1);
    EXPECT_EQ(b.buffer, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(b.offset, (std::vector<int>{-1, 0}));
    EXPECT_EQ(b.length, (std::vector<int>{-1, 3}));
}

TEST_F(MaskFixture, NonImagePixelsOnlyOnRequest)
{
    Make(1, 8, 12);
    mask.SetScanMode(eGray);
    mask.SetNrDummyStartPixels(0, 2);
    mask.Cam(0).NrPxs = 8;
    Select(0, {0});
    // Bit positions count the dummies even when these are not sent. On request the dummies and the
    // rest pixels are set too: 12 total - 2 dummies - 8 image pixels leaves 2 rest pixels, so
    // nrBytes is 1 + 2 + 2 = 5.
    Built without = Build(mask, 1, 2, false, false, false, eOE_None, 0, 1);
    EXPECT_EQ(without.buffer, (std::vector<uint8_t>{0x04, 0x00}));  // pixel 0 after 2 dummies
    EXPECT_EQ(without.nrBytes[0], 1);
    Built with = Build(mask, 1, 2, false, false, true, eOE_None, 0, 1);
    // dummies 0, 1, pixel 0 at 2, rest pixels 10 and 11
    EXPECT_EQ(with.buffer, (std::vector<uint8_t>{0x07, 0x0C}));
    EXPECT_EQ(with.nrBytes[0], 5);
}

TEST_F(MaskFixture, OddEvenPerCamera)
{
    Make(1, 16);
    mask.SetScanMode(eGray);
    Select(0, {0, 1, 2});
    uint8_t oe[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Built b = Build(mask, 1, 4, false, false, false, eOE_PerCamera, 8, 1, oe, 4);
    EXPECT_EQ(b.length[0], 3);
    EXPECT_EQ(b.buffer, (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x00}));
    const int32_t* list = mask.GetListOfIndices();
    ASSERT_NE(list, nullptr);
    // Odd pixels are sent first. Each entry names the selected pixel at that place in the sent
    // order, and -1 closes the list. The odd/even bits keep the original order instead, so bit 1
    // is set for pixel 1.
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(list[2], 2);
    EXPECT_EQ(list[3], -1);
    EXPECT_EQ(oe[0] & 0x07, 0b010);
}

TEST_F(MaskFixture, OddEvenPerSegment)
{
    // One camera, one segment of 4096 positions (512 bytes): pixels 0..3.
    Make(1, 4096);
    mask.SetScanMode(eGray);
    mask.SetNrSegments(0, 1);
    mask.SetSegmentLayout(0, eGray, 0, 4096, 0, 0, 4096, 0);
    Select(0, {0, 1, 2, 3, 17});
    Built b = Build(mask, 1, kPerSegmentCameraBytes, false, false, false, eOE_PerSegment, 0, 1);
    EXPECT_EQ(b.offset[0], 0);
    EXPECT_EQ(b.length[0], kPerSegmentCameraBytes);
    // Odd pixels 1, 3, 17 -> odd half bits 0, 1, 8; even pixels 0, 2 -> bit 0.
    EXPECT_EQ(b.buffer[10], 0x03);
    EXPECT_EQ(b.buffer[11], 0x01);
    EXPECT_EQ(b.buffer[9], 0x00);
    for (int i = 236; i < 512; ++i) EXPECT_EQ(b.buffer[i], 0) << i;  // even byte 0 is not sent
    // Entries count selected pixels, not pixel numbers: 1, 3 and 17 are selections 1, 3 and 4,
    // followed by the even ones, 0 and 2. So list[2] is 4 for pixel 17.
    const int32_t* list = mask.GetListOfIndices();
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[2], 4);
    EXPECT_EQ(list[3], 0);
    // A fourth segment is refused.
    mask.SetNrSegments(0, 4);
    // Four segments of 1024 add up to the 4096 pixels and the buffer is four times as large, so
    // neither sum nor space causes the error.
    for (int s = 0; s < 4; ++s) mask.SetSegmentLayout(0, eGray, s, 1024, 0, 0, 1024, 0);
    EXPECT_EQ(ErrorOf([&] { Build(mask, 1, 4 * kPerSegmentCameraBytes, false, false, false, eOE_PerSegment, 0, 1); }),
              "Invalid segment layout");
}

TEST_F(MaskFixture, TooSmallBufferOrTooFewCamerasChangeNothing)
{
    Make(2, 16);
    mask.SetScanMode(eGray);
    Select(0, {0, 15});
    Select(1, {3});
    std::vector<uint8_t> buffer(3, 0xEE);
    std::vector<int> off(2, 7), len(2, 7), nr(2, 7);
    // Two cameras of 16 pixels need 2 bytes each, 4 in total, and 3 are given. After the error the
    // buffer and the offsets must still hold their old values.
    EXPECT_EQ(ErrorOf([&] {
                  mask.CreateControlRAMBufferFromLineMask(2, off.data(), len.data(), nr.data(), buffer.data(), 3, false,
                                                          false, false, eOE_None, 0, 1, nullptr);
              }),
              "Control memory buffer too small");
    EXPECT_EQ(buffer, (std::vector<uint8_t>(3, 0xEE)));
    EXPECT_EQ(off, (std::vector<int>(2, 7)));
    EXPECT_EQ(ErrorOf([&] {
                  mask.CreateControlRAMBufferFromLineMask(1, off.data(), len.data(), nr.data(), buffer.data(), 3, false,
                                                          false, false, eOE_None, 0, 1, nullptr);
              }),
              "Not enough cameras supported");
    uint8_t oe[1] = {0};
    // 2 selected pixels of camera 0 and 9 of camera 1 need 11 odd/even bits, and one byte holds 8.
    // The control memory is large enough here.
    Select(1, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> big(16, 0);
    EXPECT_EQ(ErrorOf([&] {
                  mask.CreateControlRAMBufferFromLineMask(2, off.data(), len.data(), nr.data(), big.data(), 16, false,
                                                          false, false, eOE_PerCamera, 8, 1, oe, 1);
              }),
              "Odd/even bit array too small");
}

}  // namespace

namespace {

// The logged counts are the set bits: 0x09 has 2, 0x02 has 1, 0xFF has 8 and 0x0F has 4, which
// makes 3 for camera 0, 12 for camera 1 and 15 together.
TEST(ControlMemoryLog, DumpPerCamera)
{
    CCapturingLog log(1);
    CLineMask mask(&log);
    const unsigned char buffer[4] = {0x09, 0x02, 0xFF, 0x0F};
    const int off[2] = {0, 2}, len[2] = {2, 2};
    mask.LogControlRAMBuffer(2, off, len, buffer, 4, false, 0);
    EXPECT_TRUE(log.lines.empty());
    mask.LogControlRAMBuffer(2, off, len, buffer, 4, false, 1);
    EXPECT_TRUE(log.Has("NrActivePixels in ControlRAM mask: 15"));
    EXPECT_TRUE(log.Has(" (adr 0) (adr 1) 9 2 - 3 - 3"));
    EXPECT_TRUE(log.Has("Camera: 1 (end)"));
    EXPECT_TRUE(log.Has("NrPixels[1]: 12"));
}

}  // namespace
