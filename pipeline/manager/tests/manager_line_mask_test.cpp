// Line mask set-up (stitched, unstitched, all real pixels) with decimation,
// random stitch pixels and the control-RAM corrections.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "manager_fixture.h"
#include "pipral_test_support.h"

using namespace mgr_test;

namespace {

// Turns a camera's mask into the ascending list of its selected pixels, so a test can compare it
// with a plain vector. The numbers are positions in the camera's mask, not in the delivered line:
// a mask of 0, 1, 1 gives {1, 2}.
std::vector<int> Selected(pipral::CLineMask& lm, int cam) {
    std::vector<int> out;
    const auto& mask = lm.Cam(cam).pMask;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            out.push_back(static_cast<int>(i));
    return out;
}

std::vector<int> Range(int first, int count, int step = 1) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i * step);
    return v;
}

// Window widths and offsets are in 1/1200 inch, so a width of 600 is 300 pixels at 600 dpi and 100
// at 200 dpi. The mask still counts in 600 dpi pixels, so 200 dpi takes 0, 3 ... 297, and an
// offset of 120 starts at pixel 60.
TEST(ManagerLineMask, StitchedDecimationAndOffset) {
    struct Case {
        const char* name;
        int dpi, offset1200;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"optical resolution takes every pixel", 600, 0, Range(0, 300)},
        {"half takes every second from the first", 300, 0, Range(0, 150, 2)},
        {"offset moves the window", 600, 120, Range(60, 300)},
        {"a third of the optical resolution", 200, 0, Range(0, 100, 3)},
    };
    for (const auto& tc : cases) {
        Pipeline p(1);
        p.mgr->SetUseMode(600);  // fixed mode: lower resolutions are decimated
        Window w = Window().Dpi(tc.dpi, tc.dpi).Width(600).Length(300).OffsetX(tc.offset1200).Grey();
        ASSERT_EQ(p.Window(w), 0) << tc.name;
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0) << tc.name;
        EXPECT_EQ(Selected(*p.mgr->GetLineMaskRef(), 0), tc.expected) << tc.name;
        EXPECT_EQ(p.mgr->ScanParameters().actualPixelsPerLine, static_cast<int>(tc.expected.size())) << tc.name;
    }
}

// Camera 0 offers 12 overlap pixels to the right and camera 1 offers 8 to the left. Set-up brings
// both to the smaller number, which shows in the limits, in the image areas and in the doubled
// pixels.
TEST(ManagerLineMask, RandomStitchPixelsAreMadeEqualBetweenNeighbours) {
    Pipeline p(2, eRegular, {}, 20, 360, [](Scanner& s) {
        for (int m = 0; m < 2; ++m) {
            s.data->ApplyModeByIndex(m);
            s.data->SetStitchLimits(0, 0, 12);
            s.data->SetStitchLimits(1, 8, 0);
        }
        s.data->ApplyModeByIndex(1);
    });
    // Stitching needs the gain and offset stage beside it: without ePGO the set-up switches eST
    // off, and the overlap checks below would have nothing to look at.
    p.Add({ePGO, eST});
    Window w = Window().Dpi(600, 600).Width(1200).Length(300).Grey();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    ASSERT_TRUE(p.mgr->GetActivatedList()[eST]);
    auto& lm = *p.mgr->GetLineMaskRef();
    EXPECT_EQ(lm.Cam(0).PixelsRightCamera, 8);
    EXPECT_EQ(lm.Cam(1).PixelsLeftCamera, 8);
    int n = 0, start = 0, end = 0;
    lm.GetArea(0, pipral::eIM, &n, &start, &end);
    EXPECT_EQ(start, 20);
    // The image starts at 20 and is 360 wide, so its own last pixel is 379. The right overlap was
    // 12 and becomes 8, which puts the end at 387.
    EXPECT_EQ(end, 379 + 12 - 4);  // the image end moved 4 pixels to the left
    lm.GetArea(1, pipral::eIM, &n, &start, &end);
    EXPECT_EQ(start, 20 - 8);
    // The last image pixels of camera 0 are doubled into camera 1's overlap.
    EXPECT_EQ(lm.Cam(1).NrRandomPixels[0], 8);
}

// With sameSizes set, the expected number is the smaller of the two limits at the window's
// resolution, less one. Limits 12 and 8 give 8 - 1 = 7 at 600 dpi; limits of 8 at 300 dpi give 4 -
// 1 = 3.
TEST(ManagerLineMask, SameSizedOverlapsEndAtTheTargetOnBothSides) {
    struct Case {
        const char* name;
        int cameras;
        int rightOfLeft, leftOfRight;  // stitch limits toward the neighbour
        int dpi;
        int target;  // doubled pixels of every overlap side
    };
    const Case cases[] = {
        {"equal overlaps at the optical resolution", 2, 8, 8, 600, 7},
        {"unequal limits made equal first", 2, 12, 8, 600, 7},
        {"wide overlap", 2, 20, 20, 600, 19},
        {"half resolution", 2, 8, 8, 300, 3},
        {"three cameras", 3, 10, 10, 600, 9},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Pipeline p(tc.cameras, eRegular, {}, 30, 340, [&](Scanner& s) {
            for (int m = 0; m < 2; ++m) {
                s.data->ApplyModeByIndex(m);
                // The outer sides of the first and last camera have no neighbour and get 0. With
                // three cameras and limits of 10 the pairs are (0, 10), (10, 10) and (10, 0).
                for (int c = 0; c < tc.cameras; ++c)
                    s.data->SetStitchLimits(c, c > 0 ? tc.leftOfRight : 0, c + 1 < tc.cameras ? tc.rightOfLeft : 0);
            }
            s.data->ApplyModeByIndex(1);
        });
        p.conf.sameSizes = true;
        p.mgr->SetUseMode(600);
        p.Add({ePGO, eST});
        // The width grows with the cameras so that the window crosses all seams: three cameras
        // give 900 pixels at 600 dpi, more than the 2 * 340 image pixels of the first two.
        Window w = Window().Dpi(tc.dpi, tc.dpi).Width(600 * tc.cameras).Length(300).Grey();
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
        auto& lm = *p.mgr->GetLineMaskRef();
        for (int c = 0; c < tc.cameras; ++c) {
            EXPECT_EQ(lm.Cam(c).NrRandomPixels[0], c > 0 ? tc.target : 0) << "camera " << c;
            EXPECT_EQ(lm.Cam(c).NrRandomPixels[1], c + 1 < tc.cameras ? tc.target : 0) << "camera " << c;
        }
    }
}

// A camera whose sensor chips leave missing pixels before real pixels 11
// (one) and 40 (two), and the stage that adds them in the add list.
std::unique_ptr<Pipeline> WithChipJoints() {
    auto p = std::make_unique<Pipeline>(1, eRegular, std::vector<int>{eSSTC}, 0, -1, [](Scanner& s) {
        for (int m = 0; m < 2; ++m) {
            s.data->ApplyModeByIndex(m);
            s.data->SetNrSegments(0, 1);
            for (int mode = 0; mode < 2; ++mode) s.data->SetSegmentLayout(0, mode, 0, Scanner::kPixels, 0, 0, Scanner::kPixels, 0);
            pipral::tMissingGapPixels gaps{};
            // Unused entries are marked with -1 first. A used one holds the real pixel behind the
            // gap and the number of pixels missing there, and Count has to match the entries
            // filled in.
            for (auto& r : gaps.Range) r = {-1, -1};
            gaps.Range[0] = {11, 1};
            gaps.Range[1] = {40, 2};
            gaps.Count = 2;
            s.data->SetMissingGapPixels(0, gaps);
        }
        s.data->ApplyModeByIndex(1);
    });
    p->mgr->SetUseMode(600);  // fixed mode: 300 dpi takes every second page position
    return p;
}

// Missing pixels take up page positions, so real pixel 11 lies at position 12 and pixel 40 at
// position 43. At 300 dpi the even positions are wanted, and position 42, inside the second gap,
// has no real pixel and must be interpolated.
TEST(ManagerLineMask, MissingPixelsCountedIntoTheWidthBecomeSets) {
    auto holder = WithChipJoints();
    Pipeline& p = *holder;
    Window w = Window().Dpi(300, 300).Width(600).Length(300).Grey();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    auto& lm = *p.mgr->GetLineMaskRef();
    // Page positions 0, 2, 4 ...: the missing pixel before 11 is passed over
    // (10 was taken), so the odd pixels 11 ... 39 follow; of the two missing
    // before 40 the second is taken, interpolated between 39 (taken for
    // itself) and 40 (taken only to interpolate from).
    const std::vector<int> selected = Selected(lm, 0);
    ASSERT_GE(selected.size(), 23u);
    EXPECT_EQ(std::vector<int>(selected.begin(), selected.begin() + 7), (std::vector<int>{0, 2, 4, 6, 8, 10, 11}));
    // Six pixels come from 0 ... 10 and fifteen from 11, 13 ... 39, so 39 is the 21st selected
    // pixel and has index 20.
    EXPECT_EQ(selected[20], 39);
    EXPECT_EQ(selected[21], 40);
    EXPECT_EQ(selected[22], 41);
    std::vector<pipral::tMissingPixelSet> sets;
    lm.GetPixelsToAdd(0, sets);
    // The gap before 11 covers position 11 alone, which is odd and not sampled, so it needs no
    // set; the gap before 40 gives the one set there is.
    ASSERT_EQ(sets.size(), 1u);
    // A set's indexes count selected pixels, not camera pixels: 20 stands for pixel 39 and 21 for
    // pixel 40.
    EXPECT_EQ(sets[0].Pixel1.Index, 20);
    EXPECT_EQ(sets[0].Pixel1.Action, pipral::eKeep);
    EXPECT_EQ(sets[0].Pixel2.Index, 21);
    EXPECT_EQ(sets[0].Pixel2.Action, pipral::eRemove);
    EXPECT_EQ(sets[0].NrMissingPixels, 2);
    EXPECT_FALSE(sets[0].IncludedInImage[0]);
    EXPECT_TRUE(sets[0].IncludedInImage[1]);
    // One pixel is interpolated in and pixel 40, marked eRemove, is taken out, so the line length
    // changes by 1 - 1 = 0.
    EXPECT_EQ(sets[0].NrPixelsToBeAdded, 1);
    EXPECT_EQ(sets[0].ChangeInPixels, 0);
    // The stage keeps the width: the delivered pixels are the window's.
    EXPECT_EQ(p.mgr->ScanParameters().actualPixelsPerLine + sets[0].ChangeInPixels, 150);
}

TEST(ManagerLineMask, TheWindowStartsAtItsPagePositionBehindMissingPixels) {
    auto holder = WithChipJoints();
    Pipeline& p = *holder;
    // 30 optical page positions in: the missing pixel before 11 is one of
    // them, so the window starts at real pixel 29.
    Window w = Window().Dpi(600, 600).Width(120).Length(300).OffsetX(60).Grey();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    const std::vector<int> selected = Selected(*p.mgr->GetLineMaskRef(), 0);
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.front(), 29);
}

TEST(ManagerLineMask, UnstitchedWidthGrowsForTheCameraSeams) {
    Pipeline p(2);
    p.conf.unstitchedFactor = 0.01;
    p.mgr->StitchedImageRequested(false);
    Window w = Window().Dpi(600, 600).Width(600).Length(300).Grey();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    // 300 pixels + (int)(2 * 1 * 0.01 * 600 + 0.5) = 312
    EXPECT_EQ(p.mgr->ScanParameters().actualPixelsPerLine, 312);
    EXPECT_EQ(Selected(*p.mgr->GetLineMaskRef(), 0).size(), 312u);
}

// The area {10, 2} takes pixels 10 and 11 out of both cameras, which leaves 400 - 2 = 398 pixels
// in each mask and one set that records the gap. Without an area the masks are full and there are
// no sets.
TEST(ManagerLineMask, AllRealPixelsWithAnAreaToFix) {
    for (bool fix : {false, true}) {
        Pipeline p(2);
        if (fix)
            p.conf.areaToFix = {{10, 2}};
        p.mgr->AllRealPixelsRequested(true);
        Window w = DefaultWindow();
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
        auto& lm = *p.mgr->GetLineMaskRef();
        const int perCamera = fix ? 398 : 400;
        EXPECT_EQ(p.mgr->ScanParameters().actualPixelsPerLine, 2 * perCamera);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(static_cast<int>(Selected(lm, c).size()), perCamera);
            EXPECT_EQ(lm.Cam(c).pMask[10], fix ? 0 : 1);
            ASSERT_EQ(lm.Cam(c).MissingPixelSets.size(), fix ? 1u : 0u);
            if (fix) {
                EXPECT_EQ(lm.Cam(c).MissingPixelSets[0].Pixel1.Index, 9);
                EXPECT_EQ(lm.Cam(c).MissingPixelSets[0].NrMissingPixels, 2);
            }
        }
    }
}

// Control RAM for one camera, 128 bytes or 1024 mask bits, zeroed at the start. Bits run from the
// lowest of each byte up: position 60 is bit 4 of byte 7. Bit() does no range check, so positions
// must stay below 1024.
struct ControlRam {
    std::vector<unsigned char> buffer = std::vector<unsigned char>(128, 0);
    int offset[1] = {0}, length[1] = {0};
    bool Bit(int pos) const { return (buffer[static_cast<size_t>(pos / 8)] >> (pos % 8)) & 1; }
};

// A black patch of 10 pixels left of the image: the line gain/offset picks
// each of its pixels (logged above level 3); the kind of line mask asked for
// is logged above level 2.
TEST(ManagerLineMask, SetUpLogsThePickedPatchPixelsAndTheRequestedKind) {
    for (int level : {2, 3, 4}) {
        SCOPED_TRACE(level);
        pipral::testing::CapturedLog log(level);
        Pipeline p(1, eRegular, {eLGO}, 20, 360, [](Scanner& s) {
            for (int m = 0; m < 2; ++m) {
                s.data->ApplyModeByIndex(m);
                s.data->SetAreaLayout(0, pipral::eDB_R, 0, 10, -1, -1);
                s.data->SetPatchAvailable(pipral::eDB_R, true);
            }
            s.data->ApplyModeByIndex(1);
        });
        Window w = Window().Dpi(600, 600).Width(600).Length(300).Grey();
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
        ASSERT_TRUE(p.mgr->GetActivatedList()[eLGO]);
        EXPECT_EQ(Selected(*p.mgr->GetLineMaskRef(), 0).front(), 0);  // the patch is selected
        EXPECT_EQ(log.Count("Picking pixel of(DB R): ------------   "), level > 3 ? 10u : 0u);
        // The patch holds pixels 0 ... 9, and the line break ends the searched text right behind
        // the number, so this counts the line of the last pixel alone.
        EXPECT_EQ(log.Count(" Picking pixel of(DB R): ------------   9\n"), level > 3 ? 1u : 0u);
        EXPECT_EQ(log.Count(" m_bAllPixelsRequested: 0\n"), level > 2 ? 1u : 0u);
        p.mgr->AllRealPixelsRequested(true);
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
        EXPECT_EQ(log.Count(" m_bAllPixelsRequested: 1\n"), level > 2 ? 1u : 0u);
    }
}

// The ini keys of the control-RAM dumps reach the line mask: LOG_MATLAB_DATA
// its offsets and lengths, LOG_CONTROL_RAM_MASK the buffer camera by camera.
TEST(ManagerLineMask, IniKeysSwitchTheControlRamDumps) {
    struct Case {
        const char* ini;
        bool matlab, mask;
    };
    const Case cases[] = {
        {"[LOGGING]\nLOG_LEVEL=1\n", false, false},
        {"[LOGGING]\nLOG_LEVEL=1\nLOG_MATLAB_DATA=1\n", true, false},
        {"[LOGGING]\nLOG_LEVEL=1\n[EXTRAS]\nLOG_CONTROL_RAM_MASK=1\n", false, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.ini);
        // The ini file and the log capture come before the pipeline so that they are in place
        // while it is built and outlive it.
        pipral::testing::IniFile ini(tc.ini);
        pipral::testing::CapturedLog log(1);
        Pipeline p(1);
        Window w = Window().Dpi(600, 600).Width(600).Length(300).OffsetX(120).Grey();
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
        ControlRam ram;
        ram.length[0] = 128;
        p.mgr->CalcControlRAMBuffer(1, ram.offset, ram.length, ram.buffer.data(), 128, false, false, false, 0, 0, 1,
                                    nullptr);
        EXPECT_EQ(log.Count(" pOffset[0]    : 0\n"), tc.matlab ? 1u : 0u);
        EXPECT_EQ(log.Count(" Camera: 0 (start)\n"), tc.mask ? 1u : 0u);
    }
}

TEST(ManagerLineMask, PaddingPixelsBeforeTheFirstSelectedBit) {
    Pipeline p(1);
    // 300 is not a multiple of 16; the next one is 304, so 4 padding pixels are added on side 0,
    // in front.
    p.mgr->GetVAD()->SetPaddingAlignment(0, 0, 16);  // 300 pixels padded to 304
    Window w = Window().Dpi(600, 600).Width(600).Length(300).OffsetX(120).Grey();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    EXPECT_EQ(p.mgr->GetPaddingPixels(0), 4);
    ControlRam ram;
    p.mgr->CalcControlRAMBuffer(1, ram.offset, ram.length, ram.buffer.data(), 128, false, false, false, 0, 0, 1,
                                nullptr);
    EXPECT_FALSE(ram.Bit(55));
    // The window starts at 120 / 2 = pixel 60. With 4 bits of padding in front the selection runs
    // from 56 to 359, and bits 55 and 360 guard its two ends.
    for (int pos = 56; pos < 360; ++pos) EXPECT_TRUE(ram.Bit(pos)) << pos;
    EXPECT_FALSE(ram.Bit(360));
    EXPECT_EQ(p.mgr->GetControlRAMBytesPerCamera()[0], 300 + 4);
}

TEST(ManagerLineMask, LostPixelsAtTheFrontAndTheEnd) {
    struct Case {
        int front, end;
        std::vector<int> set, cleared;
    };
    // Without lost pixels the window selects bits 60 ... 359. A positive number widens the
    // selection at its end of the line and a negative one narrows it: front 2 adds 58 and 59, end
    // -2 clears 358 and 359.
    const Case cases[] = {
        {-2, 0, {62, 359}, {60, 61}},
        {2, 0, {58, 59, 60}, {57}},
        {0, 2, {359, 360, 361}, {362}},
        {0, -2, {357}, {358, 359}},
    };
    for (const auto& tc : cases) {
        Pipeline p(1);
        for (int m = 0; m < 2; ++m) {
            p.scanner.data->ApplyModeByIndex(m);
            p.scanner.data->SetLostPixels(pipral::eGray, 0, tc.front);
            p.scanner.data->SetLostPixels(pipral::eGray, 1, tc.end);
        }
        p.scanner.data->ApplyModeByIndex(1);
        Window w = Window().Dpi(600, 600).Width(600).Length(300).OffsetX(120).Grey();
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
        ControlRam ram;
        p.mgr->CalcControlRAMBuffer(1, ram.offset, ram.length, ram.buffer.data(), 128, false, true, false, 0, 0, 1,
                                    nullptr);
        for (int pos : tc.set) EXPECT_TRUE(ram.Bit(pos)) << tc.front << "/" << tc.end << " bit " << pos;
        for (int pos : tc.cleared) EXPECT_FALSE(ram.Bit(pos)) << tc.front << "/" << tc.end << " bit " << pos;
    }
}

TEST(ManagerLineMask, OddEvenPaddingOnTheRightNeedsAnEmptyLastByte) {
    Pipeline p(1);
    p.mgr->GetVAD()->SetPaddingAlignment(0, 1, 16);
    Window w = DefaultWindow();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    ASSERT_EQ(p.mgr->GetPaddingPixels(0), 0);
    ASSERT_EQ(p.mgr->GetPaddingPixels(1), 4);
    std::vector<unsigned char> ram(16, 0);
    // The four padding pixels on the right are written into the last byte, lowest bit first, (1 <<
    // 4) - 1 = 0x0F. A bit already set in that byte makes the correction throw instead of being
    // overwritten.
    ram[15] = 0x80;
    EXPECT_THROW(p.mgr->CorrectControlRAMForPadding(ram.data(), 16, false, 1), CPipralError);
    ram[15] = 0;
    p.mgr->CorrectControlRAMForPadding(ram.data(), 16, false, 1);
    EXPECT_EQ(ram[15], 0x0F);
}

TEST(ManagerLineMask, BytesPerCameraOfTheChainsOutput) {
    Pipeline p(1);
    Window w = DefaultWindow();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    int count = 0;
    const int* bytes = p.mgr->GetBytesPerCamera(eOutputEnd, &count);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(bytes[0], 300);
}

}  // namespace
