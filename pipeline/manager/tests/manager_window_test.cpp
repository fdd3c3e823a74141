// Window adaptation, black and white points, and bad input that must leave
// the manager usable for the next scan.
#include <gtest/gtest.h>

#include <cstring>

#include "manager_fixture.h"
#include "pipral_test_support.h"

using namespace mgr_test;

namespace {

std::vector<unsigned char> BWBuffer(std::initializer_list<int32_t> values) {
    std::vector<unsigned char> b(values.size() * 4);
    size_t i = 0;
    for (int32_t v : values) std::memcpy(b.data() + 4 * i++, &v, 4);
    return b;
}

TEST(ManagerWindow, ShortWindowIgnoresLaterFieldsLongOneReadsThem) {
    Pipeline p(1);
    Window shortW(88);
    shortW = DefaultWindow();
    shortW.bytes.resize(88);
    shortW.Field(75, 1, 3).Field(76, 1, 7);  // light cycle mode and lines need 89 bytes to count
    ASSERT_EQ(p.Window(shortW), 0);
    EXPECT_EQ(p.mgr->ScanParameters().lightCycleMode, 0);
    EXPECT_EQ(p.mgr->ScanParameters().multiExposuresPerLine, 1);
    EXPECT_EQ(p.mgr->GetExposuresPerLine(), 1);

    Window longW = DefaultWindow();
    longW.Field(75, 1, 1).Field(76, 1, 2).Field(82, 1, 1).Field(83, 1, 1).Field(84, 1, 1).Exposures(2);
    ASSERT_EQ(p.Window(longW), 0);
    const auto& s = p.mgr->ScanParameters();
    EXPECT_EQ(s.lightCycleMode, 1);
    EXPECT_EQ(s.lightCycleLines, 2);
    EXPECT_TRUE(s.scanWithoutLight);
    EXPECT_TRUE(s.adaptScanSpeed);
    EXPECT_TRUE(s.warmupBeforeScan);
    EXPECT_EQ(p.mgr->GetExposuresPerLine(), 2);
    EXPECT_EQ(longW.Get(-2, 2), 94u - 8u);  // descriptor length in bytes 6-7
}

TEST(ManagerWindow, EveryWindowIsRefusedBeforeTheSizesAreSet) {
    Pipeline p(1);
    p.mgr->SetSetWindowSizes(0, 0);
    Window w = DefaultWindow();
    EXPECT_EQ(p.Window(w), kSetWindowRefused);
}

TEST(ManagerWindow, RestrictedResolutionNeedsAScalingStage) {
    for (bool scaling : {false, true}) {
        Pipeline p(1);
        p.conf.restrictedX = 400;
        p.Add(scaling ? std::initializer_list<int>{eSCA1} : std::initializer_list<int>{});
        Window w = Window().Dpi(300, 300).Width(600).Length(300).Grey();
        const auto before = w.bytes;
        const int r = p.Window(w);
        if (!scaling) {
            EXPECT_EQ(r, kSetWindowRefused);
            EXPECT_EQ(w.bytes, before);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(w.Get(2, 2), 400u);
            EXPECT_EQ(p.mgr->ScanParameters().requested_dpi_x, 300);
            EXPECT_EQ(p.mgr->ScanParameters().dpi_x, 400);
        }
    }
}

TEST(ManagerWindow, BitDepthsAndColourChoices) {
    struct Case {
        const char* name;
        bool has16;
        int composition, bits, colorSpace;
        int result;
        int colours, windowColorSpace, paramColorSpace, factorIn;  // factorIn: bytes per sample the scanner sends
    };
    const Case cases[] = {
        {"grey 8", false, 2, 8, 0, 0, 1, 0, 1, 1},
        {"grey 16 with 16-bit output", true, 2, 16, 0, 0, 1, 0, 1, 2},
        {"grey 16 without 16-bit output", false, 2, 16, 0, kSetWindowRefused, 0, 0, 0, 0},
        {"grey 12", true, 2, 12, 0, kSetWindowRefused, 0, 0, 0, 0},
        {"colour 24, colour space 0", false, 5, 24, 0, 0, 3, 0, 0, 1},
        {"colour 24, no colour space", false, 5, 24, 255, 0, 3, 1, 255, 1},
        {"colour space 7", false, 5, 24, 7, kSetWindowRefused, 0, 0, 0, 0},
        {"composition 3", false, 3, 24, 0, kSetWindowRefused, 0, 0, 0, 0},
    };
    for (const auto& tc : cases) {
        Pipeline p(1);
        p.conf.has16 = tc.has16;
        Window w = Window().Dpi(600, 600).Width(600).Length(300).Field(25, 1, static_cast<uint32_t>(tc.composition))
                       .Field(26, 1, static_cast<uint32_t>(tc.bits)).ColorSpace(tc.colorSpace);
        const auto before = w.bytes;
        ASSERT_EQ(p.Window(w), tc.result) << tc.name;
        if (tc.result != 0) {
            EXPECT_EQ(w.bytes, before) << tc.name;
            continue;
        }
        EXPECT_EQ(p.mgr->ScanParameters().colorsPerPixel, tc.colours) << tc.name;
        EXPECT_EQ(static_cast<int>(w.Get(68, 1)), tc.windowColorSpace) << tc.name;
        EXPECT_EQ(p.mgr->ScanParameters().colorSpace, tc.paramColorSpace) << tc.name;
        EXPECT_EQ(p.mgr->ScanParameters().factor8Bit, tc.factorIn) << tc.name;
        EXPECT_EQ(static_cast<int>(w.Get(26, 1)), tc.factorIn * 8 * tc.colours) << tc.name;
    }
}

TEST(ManagerWindow, HeightGrowsByTheLinesTheStagesUseUp) {
    Pipeline p(1);
    p.conf.garbageLines = 4;
    Window w = Window().Dpi(300, 300).Width(600).Length(1200).Grey();  // one inch: 300 lines
    ASSERT_EQ(p.Window(w), 0);
    EXPECT_EQ(p.mgr->GetNrLinesLostInConversion(), 4);
    EXPECT_EQ(p.mgr->ScanParameters().height, 304);
    EXPECT_EQ(w.Get(18, 4), 304u * 1200u / 300u);
}

TEST(ManagerWindow, ExposuresPerLine) {
    Pipeline p(1);
    p.Add({eMEXP});
    Window one = DefaultWindow();
    one.Exposures(1);
    ASSERT_EQ(p.Window(one), 0);
    eEnableCalc vol[32];
    p.mgr->GetVolatile(vol);
    EXPECT_EQ(vol[eMEXP], eFD);
    Window two = DefaultWindow();
    two.Exposures(2);
    ASSERT_EQ(p.Window(two), 0);
    p.mgr->GetVolatile(vol);
    EXPECT_EQ(vol[eMEXP], eFE);
}

TEST(ManagerWindow, BlackAndWhitePoints) {
    Pipeline p(1);
    struct Case {
        int32_t white;
        int32_t expected;
    };
    for (const Case& tc : {Case{65535, 54998}, Case{70000, 54998}, Case{304, 255}, Case{303, 254}, Case{305, 256}}) {
        const auto b = BWBuffer({tc.white, tc.white, tc.white, 7, 7, 7});
        p.mgr->SetBWPointBuffer(b.data(), static_cast<int>(b.size()));
        for (const auto& bw : p.mgr->ScanParameters().BWPoint) {
            EXPECT_EQ(bw.WPIn, tc.expected) << tc.white;
            EXPECT_EQ(bw.WPOut, 255);
            EXPECT_EQ(bw.BPIn, 7);
            EXPECT_EQ(bw.BPOut, 0);
        }
        EXPECT_FALSE(p.mgr->HasNeutralBWPoints());
    }
    const auto neutral = BWBuffer({304, 304, 304, 0, 0, 0});
    p.mgr->SetBWPointBuffer(neutral.data(), 24);
    EXPECT_TRUE(p.mgr->HasNeutralBWPoints());
    const auto grey = BWBuffer({304, 1000, 1000, 0, 9, 9});  // grey point takes channel 0
    p.mgr->SetBWPointBuffer(grey.data(), 24);
    EXPECT_EQ(p.mgr->ScanParameters().BWPoint[3].WPIn, 255);
    EXPECT_EQ(p.mgr->ScanParameters().BWPoint[3].BPIn, 0);
}

TEST(ManagerWindow, OversizeWidthFailsTheCheckEvenThroughAModeResolution) {
    Pipeline p(1);
    p.mgr->SetScanPhysicalWidthAndDpiAllowed(true);
    Window w = DefaultWindow();
    ASSERT_EQ(p.Window(w), 0);
    for (int m = 0; m < 2; ++m) {
        p.scanner.data->ApplyModeByIndex(m);
        p.scanner.data->SetMaxDpiX(500);  // 600 is out of range but a mode's resolution
    }
    p.scanner.data->ApplyModeByIndex(1);
    EXPECT_TRUE(p.mgr->CheckScanParametersWithScanner());
    p.scanner.data->SetAllowedScanWidth(100);
    EXPECT_FALSE(p.mgr->CheckScanParametersWithScanner());
    EXPECT_THROW(p.mgr->SetupForScan(-1, 0), CPipralError);
}

// Bad input gets its code and the next scan works.
TEST(ManagerWindow, BadInputLeavesTheManagerUsable) {
    struct Case {
        const char* name;
        std::function<int(Pipeline&)> bad;
        int code;  // -1: raises
        const char* message;
    };
    const Case cases[] = {
        {"window shorter than the set size",
         [](Pipeline& p) {
             Window w = DefaultWindow();
             w.bytes.resize(59);
             return p.Window(w);
         },
         kSetWindowRefused, nullptr},
        {"window longer than the set size",
         [](Pipeline& p) {
             Window w = DefaultWindow();
             w.bytes.resize(201);
             return p.Window(w);
         },
         kSetWindowRefused, nullptr},
        {"colour space 7",
         [](Pipeline& p) {
             Window w = DefaultWindow();
             w.Colour().ColorSpace(7);
             return p.Window(w);
         },
         kSetWindowRefused, nullptr},
        {"exposures above the maximum",
         [](Pipeline& p) {
             Window w = DefaultWindow();
             w.Exposures(3);
             return p.Window(w);
         },
         kSetWindowRefused, nullptr},
        {"width above the maximum",
         [](Pipeline& p) {
             Window w = DefaultWindow();
             w.Width(200000);
             return p.Window(w);
         },
         kSetWindowRefused, nullptr},
        {"black/white buffer of 20 bytes",
         [](Pipeline& p) {
             const auto b = BWBuffer({1, 2, 3, 4, 5});
             p.mgr->SetBWPointBuffer(b.data(), 20);
             return 0;
         },
         -1, "unexpected buffer length in SetBWPointBuffer"},
        {"camera delays both active",
         [](Pipeline& p) {
             p.Add({eCD, eCD2});
             Window w = DefaultWindow();
             p.Window(w);
             p.mgr->SetupForScan(-1, 0);
             return 0;
         },
         -1, "ERROR: Both eCD and eCD2 are active. This is not allowed."},
    };
    for (const auto& tc : cases) {
        Pipeline p(1);
        if (tc.code >= 0) {
            EXPECT_EQ(tc.bad(p), tc.code) << tc.name;
        } else {
            try {
                tc.bad(p);
                ADD_FAILURE() << tc.name << ": no error";
            } catch (const CPipralError& e) {
                EXPECT_STREQ(e.what(), tc.message) << tc.name;
            }
        }
        p.Add({eGAM});
        Window w = DefaultWindow();
        ASSERT_EQ(p.Window(w), 0) << tc.name;
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0) << tc.name;
        EXPECT_EQ(p.mgr->ScanParameters().bytesPerLine, 300) << tc.name;
    }
}

}  // namespace

namespace {

TEST(ManagerWindow, Colour48BitInThe600ModeMovesToThe1200Mode) {
    Pipeline p(1, eRegular, {}, 0, -1, [](Scanner& s) {
        // Modes of 600 and 1200 dpi.
        s.data->AddMode(0, 600, 1);
        s.data->AddMode(1, 1200, 1);
        s.data->ApplyModeByIndex(1);
    });
    p.conf.has16 = true;
    p.conf.always8At600 = true;
    p.mgr->AddBitModeAvailable({5, 48});
    ASSERT_TRUE(p.mgr->WriteBitModeToUse({5, 48}));
    p.mgr->SetUseMode(600);
    Window w = Window().Dpi(600, 600).Width(600).Length(300).Colour(48);
    ASSERT_EQ(p.Window(w), 0);
    EXPECT_EQ(p.mgr->GetUseMode(), 1200);
    EXPECT_EQ(w.Get(26, 1), 48u);
    EXPECT_EQ(p.mgr->ScanParameters().factor8Bit, 2);
}

TEST(ManagerServices, PerformanceTestRunsTheChain) {
    pipral::testing::CapturedLog log(1);
    Pipeline p(1, eRegular, {eGAM});
    p.mgr->DoPerformanceTest(false);
    EXPECT_EQ(log.Count("---PREPARATION PERFORMANCE TEST---"), 1u);
    EXPECT_EQ(log.Count("---END PERFORMANCE TEST---"), 1u);
    EXPECT_EQ(log.Count("Nr Lines per calculation: 5000"), 1u);
}

}  // namespace
