// The base class: its values, setters, memory and stored-calibration sizes,
// and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "models/conf_mgr_models.h"

using namespace pipral;

namespace {

// Gives the 4 worker threads that LightMemoryMode passes to its formula.
int FiveProcessors() { return 5; }

class Base : public ::testing::Test {
protected:
    void SetUp() override { SetPracticalProcessorsSource(FiveProcessors); }
    void TearDown() override { SetPracticalProcessorsSource(nullptr); }
};

// Returns the text of a refusal, or a marker when the call succeeds. The marker keeps success
// apart from a refusal with an empty text. Only const char* is caught, so an exception of another
// type leaves the function and fails the test.
std::string Message(const std::function<void()>& call) {
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return "<no failure>";
}

// Lists the active calculations in ascending order, so two snapshots can be compared directly to
// show that a refused call changed nothing.
std::vector<int> AddedCalcs(CConfMgr& m) {
    bool add[kNrCalcs];
    m.GetApplicableCalculations(add);
    std::vector<int> on;
    for (int c = 0; c < kNrCalcs; ++c)
        if (add[c]) on.push_back(c);
    return on;
}

bool Added(CConfMgr& m, eCalc calc) {
    bool add[kNrCalcs];
    m.GetApplicableCalculations(add);
    return add[calc];
}

TEST_F(Base, BaseObjectAnswers) {
    CConfMgr m;
    EXPECT_STREQ(m.GetFamilyName(), "Base Class Conf Mgr");
    EXPECT_EQ(AddedCalcs(m), std::vector<int>{eTiff});
    EXPECT_EQ(m.GetStitchArea(600), -1);
    // The output arguments start with values other than the expected ones. This shows that a
    // refused query still overwrites them, with -1 or an empty list, and does not leave stale data
    // for a caller that ignores the result.
    tSegment seg{1, 2, 3, 4, 5};
    EXPECT_FALSE(m.GetSegment(600, eColor, 0, 0, &seg));
    EXPECT_EQ(seg.SgTotalPixels, -1);
    EXPECT_EQ(seg.DummyEnd, -1);
    tCameraLayout layout{1, 2, 3, 4};
    EXPECT_FALSE(m.GetCameraLayout(600, 0, &layout));
    EXPECT_EQ(layout.NrRealPixels, -1);
    EXPECT_EQ(layout.NrTotalPixels, -1);
    int first = 0, last = 0, count = 0;
    EXPECT_FALSE(m.GetAreaLayout(600, 0, eIM, &first, &last, &count));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(count, -1);
    int pixels = 0;
    EXPECT_FALSE(m.GetPixelsPerSubSegment(600, 0, 0, &pixels));
    EXPECT_EQ(pixels, -1);
    std::vector<tPixelRange> ranges = {{1, 2}};
    EXPECT_FALSE(m.GetMissingGapPixels(600, &ranges));
    EXPECT_TRUE(ranges.empty());
    ranges = {{1, 2}};
    EXPECT_FALSE(m.GetAreaToFix(600, &ranges));
    EXPECT_TRUE(ranges.empty());
    EXPECT_FALSE(m.HasSegments());
    EXPECT_TRUE(m.SupportsSpecialFlash());
    EXPECT_EQ(m.GetExpectedNrSF(), 3);
    EXPECT_EQ(m.GetNrLasers(), 0);
    EXPECT_TRUE(m.GetPatchAvailable(eIM));
    EXPECT_FALSE(m.GetPatchAvailable(eDW_R));
    EXPECT_EQ(m.GetConfigurationShift(), -1);
    EXPECT_EQ(m.GetStopStartAction(), -1);
    EXPECT_EQ(m.EHAorALESupport(), 1);
    EXPECT_NEAR(m.GetUnstitchedFactor(), 1.0 / 6.0, 1e-12);
    EXPECT_EQ(m.GetPaddingSide(), eLeft);
    EXPECT_EQ(m.GetRestrictedDpiX(123), 123);
    EXPECT_EQ(m.MatchDpiToMarketingDpi(285), 285);
    EXPECT_FALSE(m.IsTableScanner());
    EXPECT_EQ(m.GetSharedMemorySize(eZero), 0);
    // With no cameras, each width-dependent term is zero and only the fixed part and the closing
    // 1000 remain.
    EXPECT_EQ(m.GetSharedMemorySize(eLight), 8400896 + 1000);  // no cameras, no optical resolution
    CheckHeap();
}

TEST_F(Base, FamilyBasesNameThemselves) {
    EXPECT_STREQ(CConfMgr_CCD().GetFamilyName(), "Base Class CCD Conf Mgr");
    EXPECT_STREQ(CConfMgr_CIS().GetFamilyName(), "Base Class CIS Conf Mgr");
    EXPECT_STREQ(CConfMgr_Merrow().GetFamilyName(), "Base Class Merrow Conf Mgr");
    EXPECT_STREQ(CConfMgr_Nusset().GetFamilyName(), "Base Class Nusset Conf Mgr");
    EXPECT_STREQ(CConfMgr_Tormid().GetFamilyName(), "Base Class Tormid Conf Mgr");
    EXPECT_STREQ(CConfMgr_Vorbel().GetFamilyName(), "Base Class Vorbel Conf Mgr");
    EXPECT_STREQ(CConfMgr_Bavlin().GetFamilyName(), "Base Class Bavlin Conf Mgr");
    EXPECT_STREQ(CConfMgr_SondelBase().GetFamilyName(), "SONDELBASE");
    EXPECT_STREQ(CConfMgr_Sondel().GetFamilyName(), "SONDEL");
    EXPECT_STREQ(CConfMgr_Harrup().GetFamilyName(), "Harrup");
    EXPECT_STREQ(CConfMgr_Oskin().GetFamilyName(), "OSKIN");
    // The two technology bases turn special flash off although the root class has it on. The
    // catalogue test expects it on for each registered model, so it has to be switched on again
    // further down the hierarchy.
    EXPECT_FALSE(CConfMgr_CCD().SupportsSpecialFlash());
    EXPECT_FALSE(CConfMgr_CIS().SupportsSpecialFlash());
    tSegment seg{};
    EXPECT_FALSE(CConfMgr_CIS().GetSegment(600, eGray, 0, 0, &seg));
    EXPECT_EQ(CConfMgr_Oskin().GetRestrictedDpiY(301), 600);
}

TEST_F(Base, Setters) {
    CConfMgr_Vorbel24 m;
    m.SetMaxRes(600);
    // A lower value after a higher one has no effect: the maximum stays at 600. Otherwise the size
    // below would contain one set and not two.
    m.SetMaxRes(300);
    m.SetBinning(7);
    // Three cameras give 3 * 256 + 9 = 777 bytes per set, so two sets are 1554.
    EXPECT_EQ(m.GetExpectedSFSize(eSF, 1), 2 * (3 * 256 + 9));  // the 300 and the 600 set
    m.SetBinning(6);
    EXPECT_EQ(m.GetExpectedSFSize(eSF, 1), 3 * 256 + 9);  // binning 6 adds no 300 set at 600

    // The switch works in reverse: the gray conversion is added when the device does not support
    // gray itself.
    m.SetGraySupport(true);
    EXPECT_FALSE(Added(m, eC2G));
    m.SetGraySupport(false);
    EXPECT_TRUE(Added(m, eC2G));

    EXPECT_TRUE(Added(m, eLA_v1));
    EXPECT_FALSE(Added(m, eLA_v2));
    m.DisableLA();
    EXPECT_FALSE(Added(m, eLA_v1));
    EXPECT_FALSE(Added(m, eLA_v2));

    // The two arguments act separately. The first adds or removes the calculation, the second goes
    // into the filter parameters and is stored even when the calculation is off.
    m.AdjustCFC(false, 3);
    EXPECT_FALSE(Added(m, eCFC));
    tFilterPars pars{};
    m.GetFilterPars(&pars);
    EXPECT_EQ(int(pars.iCFCCorrectionDepth), 3);
    m.AdjustCFC(true, 1);
    EXPECT_TRUE(Added(m, eCFC));

    CConfMgr_Zendra42 zendra;
    EXPECT_TRUE(Added(zendra, eCM));
    zendra.DisableLCM();
    EXPECT_FALSE(Added(zendra, eCM));
}

TEST_F(Base, SerialNumberCopiesOnlyWhatTheSourceHolds) {
    CConfMgr_Merrow36 m;
    // A source of three bytes: the copy must not read beyond it.
    auto shortSource = std::make_unique<char[]>(3);
    std::memcpy(shortSource.get(), "AB", 3);
    m.SetSerialNumber(shortSource.get());
    EXPECT_STREQ(m.GetSerialNumber(), "AB");
    tFilterPars pars{};
    m.GetFilterPars(&pars);
    EXPECT_STREQ(pars.SerialNumber, "AB");
    // The rest of the 13-byte field must be zero, not just the terminator.
    for (int i = 2; i < 13; ++i) EXPECT_EQ(pars.SerialNumber[i], 0) << i;

    m.SetSerialNumber("SN1234567890XYZ");
    // Fifteen characters are cut to twelve, which leaves the last byte for the terminator.
    EXPECT_STREQ(m.GetSerialNumber(), "SN1234567890");
    m.SetSerialNumber(nullptr);
    EXPECT_STREQ(m.GetSerialNumber(), "");
}

TEST_F(Base, BlackCorrectionForDrift) {
    // A CIS model adds the black correction.
    CConfMgr_Vorbel24 cis;
    EXPECT_FALSE(Added(cis, eBCO));
    // Passing false is a request for nothing and not a removal; the add list stays as it was.
    cis.SetNeedsBCOForDriftCorrection(false);
    EXPECT_FALSE(Added(cis, eBCO));
    cis.SetNeedsBCOForDriftCorrection(true);
    EXPECT_TRUE(Added(cis, eBCO));

    // Any other manager refuses with a message and changes nothing.
    CConfMgr base;
    // Taken before the call, because the refusal must come before any change to the list.
    const auto before = AddedCalcs(base);
    const std::string text = Message([&] { base.SetNeedsBCOForDriftCorrection(true); });
    EXPECT_NE(text, "<no failure>");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(AddedCalcs(base), before);

    CConfMgr_Merrow36 ccd;
    const auto ccdBefore = AddedCalcs(ccd);
    // Without a need for the correction there is nothing to refuse, so false passes on a manager
    // that rejects true.
    EXPECT_NO_THROW(ccd.SetNeedsBCOForDriftCorrection(false));
    EXPECT_EQ(AddedCalcs(ccd), ccdBefore);
    EXPECT_NE(Message([&] { ccd.SetNeedsBCOForDriftCorrection(true); }), "<no failure>");
    EXPECT_EQ(AddedCalcs(ccd), ccdBefore);
}

TEST_F(Base, ExpectedSpecialFlashSizes) {
    // Six cameras, version 4, 1200 dpi: three sets of 6 x 256 + 17 with binning 7, two with binning 6.
    CConfMgr_Vorbel44 m;
    m.SetMaxRes(1200);
    m.SetBinning(7);
    EXPECT_EQ(m.GetExpectedSFSize(eSF, 4), 4659);
    m.SetBinning(6);
    EXPECT_EQ(m.GetExpectedSFSize(eSF, 4), 3106);
    m.SetBinning(0);
    EXPECT_EQ(m.GetExpectedSFSize(eSF, 4), 1553);
    // Up to version 3 a set ends with 9 extra bytes, here 6 * 256 + 9 = 1545; version 4 has 17.
    EXPECT_EQ(m.GetExpectedSFSize(eSF, 3), 1545);

    // A failing nested call restores the maximum resolution.
    m.SetBinning(7);
    EXPECT_EQ(Message([&] { m.GetExpectedSFSize(eAll, 1); }), "Unexpected SFDT");
    EXPECT_EQ(Message([&] { m.GetExpectedSFSize(eAllInclHeaders, 4); }), "Unexpected SFDT");
    // The same size as before the failures. A maximum left at a lower resolution by the aborted
    // calls would drop sets from the sum.
    EXPECT_EQ(m.GetExpectedSFSize(eSF, 4), 4659);

    // Calibration of the pixel gains: per camera, real pixels x 16 + 33 (the 600 and 300 sets first).
    EXPECT_EQ(m.GetExpectedSFSize(eLPF, 4), (6 * 2552 * 16 + 33) + (6 * 5104 * 16 + 33) + (6 * 10208 * 16 + 33));

    // The rest: LGO type 1, version 6, not a table scanner.
    CConfMgr_Vorbel24 vorbel;
    vorbel.SetMaxRes(300);
    // Three cameras at 133 + 16 + 4 + 48 = 201 bytes each give 603. Version 6 keeps this part and
    // adds 980 bytes, giving 1583.
    EXPECT_EQ(vorbel.GetExpectedSFSize(eRest, 1), 133 * 3 + 16 * 3 + 4 * 3 + 48 * 3);
    EXPECT_EQ(vorbel.GetExpectedSFSize(eRest, 6),
              133 * 3 + 16 * 3 + 4 * 3 + 48 * 3 + 24 * 3 + (16 * 3 - 16) + 4 * 3 + 288 * 3);

    // The table scanner: 1000 extra bytes of pixel gains from version 6, no 288 bytes per camera.
    CConfMgr_Zendra42 zendra;
    zendra.SetMaxRes(600);
    const int lpf = 6 * 5367 * 16 + 33;
    EXPECT_EQ(zendra.GetExpectedSFSize(eLPF, 5), lpf);
    EXPECT_EQ(zendra.GetExpectedSFSize(eLPF, 6), lpf + 1000);
    EXPECT_EQ(zendra.GetExpectedSFSize(eRest, 6), 133 * 6 + 16 * 6 + 4 * 6 + (16 * 6 - 16) + 4 * 6 + 24 * 8);
    CConfMgr_Merrow42 merrow;
    merrow.SetMaxRes(600);
    // Unlike the table scanner above, this model does count the 288 bytes for each of its five
    // cameras.
    EXPECT_EQ(merrow.GetExpectedSFSize(eRest, 6), 133 * 5 + 16 * 5 + 4 * 5 + (16 * 5 - 16) + 4 * 5 + 24 * 7 + 288 * 5);

    // Pre-line patches: only the model with LGO type 3 from version 5.
    CConfMgr_Drumel drumel;
    drumel.SetMaxRes(300);
    EXPECT_EQ(drumel.GetExpectedSFSize(eFSLP, 4), 0);
    EXPECT_EQ(drumel.GetExpectedSFSize(eFSLP, 5), 12 * 3 + 4);
    // The same version gives 0 here because this model has LGO type 1.
    EXPECT_EQ(vorbel.GetExpectedSFSize(eFSLP, 5), 0);

    // The 570 dpi model: headers at once, the 285 set with binning 6.
    CConfMgr_iMarn imarn;
    imarn.SetMaxRes(570);
    EXPECT_EQ(imarn.GetExpectedSFSize(eSF, 4), 2 * (256 + 17));
    EXPECT_EQ(imarn.GetExpectedSFSize(eLPF, 1), (5368 * 16 + 33) + (10736 * 16 + 33));
}

TEST_F(Base, HeadersAreAlways145) {
    for (int code : {0, 3, 11, 13, 18, 27, 39, 55}) {
        auto m = CreateConfMgrForFamily(code);
        ASSERT_TRUE(m);
        // The values ascend because SetMaxRes keeps the highest one it was given; in descending
        // order the later ones would not take effect.
        for (int res : {0, 285, 300, 570, 600, 1200}) {
            m->SetMaxRes(res);
            for (int binning : {0, 6, 7}) {
                m->SetBinning(static_cast<unsigned char>(binning));
                EXPECT_EQ(m->GetExpectedSFSize(eHeaders, 4), 145) << code << " " << res;
            }
        }
    }
}

TEST_F(Base, LightMemoryMode) {
    // f = restricted dpi of 100 / optical resolution; live alignment and gray matching not added.
    auto light = [](int n, int t, double f, int w, double scale, int coarse, int r, bool camDelay) {
        double s = 20.0 * n * t * f * w * scale * 3 * 2 + 8400896;
        if (camDelay) {
            double lines = std::trunc(coarse / 2540.0 * r + 0.5) + 128;
            // The scale is applied twice, once to the width and once to the number of lines,
            // because the delay buffer shrinks in both directions.
            s += 2 * (n / 2) * f * w * scale * 3 * lines * scale + (n + n % 2) * f * w * scale * 3 * 100 * scale;
        }
        return static_cast<int>(std::trunc(20 * f * w * scale * 3 * 2 + s + 1000));
    };
    // The light mode asks for 100 dpi, which this model raises to 300, so the scale is 0.25 and
    // each camera contributes 2.0 * 5184 * 0.25 = 2592 pixels. Models without a restriction use
    // 100 itself.
    EXPECT_EQ(CConfMgr_Harrup24().GetSharedMemorySize(eLight), light(3, 4, 2.0, 5184, 300.0 / 1200, 2600, 1200, true));
    EXPECT_EQ(CConfMgr_Sondel36().GetSharedMemorySize(eLight), light(5, 4, 2.0, 5184, 150.0 / 1200, 2600, 1200, true));
    EXPECT_EQ(CConfMgr_Merrow60().GetSharedMemorySize(eLight), light(7, 4, 2.0, 5367, 100.0 / 1200, 0, 1200, false));
    EXPECT_EQ(CConfMgr_iMarn().GetSharedMemorySize(eLight), light(1, 4, 2.0, 5368, 285.0 / 570, 0, 570, false));
    EXPECT_EQ(CConfMgr_Cavrel_SUL().GetSharedMemorySize(eLight), light(5, 4, 1.0, 5120, 100.0 / 600, 2540, 600, true));
    EXPECT_EQ(Message([] { CConfMgr_Tormid24().GetSharedMemorySize(static_cast<eMemoryMode>(-1)); }),
              "Unhandled memory mode");
}

TEST_F(Base, MemorySizeBeyondItsRangeIsRefused) {
    // A camera count from a broken inquiry page must not wrap the size around.
    CConfMgr_Bavlin44 m;
    // 255 is the largest count that a single page byte can carry.
    m.SetNrCam(255);
    EXPECT_EQ(Message([&] { m.GetSharedMemorySize(eRegular); }), "Shared memory size out of range");
    // The refusal must not leave the manager unusable: with a plausible count the same object
    // answers again.
    m.SetNrCam(8);
    EXPECT_GT(m.GetSharedMemorySize(eRegular), 0);
}

TEST_F(Base, CameraCountScalesTheWidths) {
    CConfMgr_Harrup36 m;
    m.SetNrCam(3);
    std::vector<unsigned char> page(255);
    m.SIM_InquiryPage(page.data(), 255, 0xC1);
    EXPECT_EQ(page[19], 3);
    const uint32_t width = (page[28] << 24) | (page[29] << 16) | (page[30] << 8) | page[31];
    // Three of five cameras cover 3/5 of the 36 inches, which is 21.6 inches. The result is cut
    // off, so the order of the floating-point steps can matter for the last unit.
    EXPECT_EQ(width, static_cast<uint32_t>(std::trunc(36.0 * (3.0 / 5) * 1200)));
    m.SIM_InquiryPage(page.data(), 255, 0xC6);
    EXPECT_EQ((page[23] << 24) | (page[24] << 16) | (page[25] << 8) | page[26], static_cast<int>(width));
}

TEST_F(Base, CopiesKeepTheirModel) {
    CConfMgr_Oskin24 original;
    original.SetHideCtrlRamArtifacts(true);
    CConfMgr_Oskin24 copy = original;
    // The derived class is copied as a whole, so both its own rule and the flag kept by the
    // manager must survive.
    EXPECT_EQ(copy.GetRestrictedDpiY(100), 150);
    EXPECT_TRUE(copy.GetHideCtrlRamArtifacts());
    CConfMgr_Oskin24 assigned;
    // Assignment to an existing object is tested apart from copy construction, since a class can
    // define the two differently.
    assigned = original;
    EXPECT_STREQ(assigned.GetFamilyName(), "OSKIN 24");
    EXPECT_EQ(assigned.GetStitchArea(600), 40);
}

}  // namespace
