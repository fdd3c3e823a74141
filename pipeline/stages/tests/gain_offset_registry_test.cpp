// The chain's rules create the radiometric stages: the black correction for
// LGO types 1 to 3, the line gain/offset class by the LGO type, and the pixel
// gain/offset; a class registered for another LGO type joins the rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/processing/sws.h"
#include "pipeline/processing/stage_rules.h"
#include "pipeline/stages/framework_stages.h"
#include "pipeline/stages/gain_offset.h"
#include "pipral_test_support.h"
#include "two_stage_chain.h"

using pipral::testing::CFakeScannerData;

namespace {
// The stage creators are global. Clearing them before and after keeps the registrations of one
// test out of the next, even when an assertion leaves the test early.
struct Registered {
    Registered() {
        ClearStageCreators();
        RegisterFrameworkStages();
    }
    ~Registered() { ClearStageCreators(); }
};

// Collects the stages of type T or derived from it in chain order. The pointers are borrowed from
// the chain and are valid only while it lives.
template <typename T>
std::vector<T*> StagesOf(const CSWS& chain) {
    std::vector<T*> out;
    for (const auto& p : chain.Processors())
        for (const auto& c : p->Calculations())
            if (auto* t = dynamic_cast<T*>(c.get()))
                out.push_back(t);
    return out;
}

std::vector<std::string> Labels(const CSWS& chain) {
    std::vector<std::string> out;
    for (const auto& p : chain.Processors())
        for (const auto& c : p->Calculations())
            if (c->GetType() != eML && c->GetType() != eMB)
                out.push_back(c->StateLabel());
    return out;
}
}  // namespace

TEST(GainOffsetRegistry, LgoTypeChoosesTheClasses) {
    struct tCase {
        int lgoType;
        std::vector<std::string> labels;
    } cases[] = {
        {1, {"CCalcBlackCorrection:", "CCalcLGO_Patches:", "CCalcPixelGainOffset:"}},
        {2, {"CCalcBlackCorrection:", "CCalcLGO_KPlates:", "CCalcPixelGainOffset:"}},
        {3, {"CCalcBlackCorrection:", "CCalcLGO_PatchPreLines:", "CCalcPixelGainOffset:"}},
        {4, {"CCalcLGO_Dummy:", "CCalcPixelGainOffset:"}},
    };
    for (const tCase& c : cases) {
        // Declared before the chain, so it is destroyed after it and the creators stay registered
        // for the chain's whole life.
        Registered reg;
        CFakeScannerData data(60, 3);
        data.SetLGOType(c.lgoType);
        CSWS chain(&data, 0, "Reg", &g_PipralLog, nullptr, 0);
        unsigned char list[32] = {};
        // All three stages are requested for each type. That type 4 gets no black correction is
        // therefore the work of the rules, not of the request.
        list[eBCO] = list[eLGO] = list[ePGO] = 1;
        chain.AddProcessorsAndCalculations(1, list);
        EXPECT_EQ(Labels(chain), c.labels) << "LGO type " << c.lgoType;
    }
}

TEST(GainOffsetRegistry, AnotherLgoTypeCanBeAdded) {
    Registered reg;
    int made = 0;
    // Type 3 has a class of its own, as the test above shows; the creator registered here is used
    // in its place. The counter proves that it was called, and called once.
    pipral::stages::RegisterLineGainOffsetVariant(3, [&made](CLog* log, bool) -> CCalculation* {
        ++made;
        return new pipral::stages::CCalcLGO_Dummy(log);
    });
    CFakeScannerData data(60, 3);
    data.SetLGOType(3);
    CSWS chain(&data, 0, "Reg", &g_PipralLog, nullptr, 0);
    unsigned char list[32] = {};
    list[eLGO] = 1;
    chain.AddProcessorsAndCalculations(1, list);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(list[eLGO]);
    // The creator refers to the local counter, so it must not stay registered once the test
    // returns.
    pipral::stages::RegisterLineGainOffsetVariant(3, nullptr);
}

TEST(GainOffsetRegistry, AnalysisFileNamesFollowTheLoggingSwitch) {
    using pipral::stages::CCalcLineGainOffset;
    struct tCase {
        int lgoType;
        bool logging;
        std::vector<std::string> names;  // black correction, then line gain/offset
    } cases[] = {
        {1, true, {"BlackCorrection.m", "CIS_Patches.m"}},
        {2, true, {"BlackCorrection.m", "CCD_KPlates.m"}},
        {4, true, {""}},  // the dummy class has no analysis file
        {1, false, {"", ""}},
    };
    for (const tCase& c : cases) {
        Registered reg;
        // Set up ahead of the chain, so the stages find this case's switch whenever they read it.
        pipral::testing::IniFile ini(c.logging ? "[LOGGING]\nLOG_MATLAB_DATA=1\n" : "[LOGGING]\nLOG_MATLAB_DATA=0\n");
        pipral::testing::CapturedLog log(1);
        CFakeScannerData data(60, 3);
        data.SetLGOType(c.lgoType);
        CSWS chain(&data, 0, "Reg", &g_PipralLog, nullptr, 0);
        unsigned char list[32] = {};
        list[eBCO] = list[eLGO] = 1;
        chain.AddProcessorsAndCalculations(1, list);
        std::vector<std::string> names;
        // The black correction is found as a CCalcLineGainOffset too, which is why two names are
        // expected for types 1 and 2. Type 4 has no black correction and gives a single name.
        for (auto* stage : StagesOf<CCalcLineGainOffset>(chain)) names.push_back(stage->MatlabLogName());
        EXPECT_EQ(names, c.names) << "LGO type " << c.lgoType << " logging " << c.logging;
    }
}

TEST(GainOffsetRegistry, FixedBlackValuesReachEveryBlackCorrectionStage) {
    using pipral::stages::CCalcBlackCorrection;
    // One and three processors have to give the same result: a single black correction stage that
    // holds the values of all cameras.
    for (int processors : {1, 3}) {
        Registered reg;
        CFakeScannerData data(60, 3);
        CSWS chain(&data, 0, "Reg", &g_PipralLog, nullptr, 0);
        unsigned char list[32] = {};
        list[eBCO] = list[eLGO] = 1;
        chain.AddProcessorsAndCalculations(processors, list);
        const auto stages = StagesOf<CCalcBlackCorrection>(chain);
        ASSERT_EQ(stages.size(), 1u);
        // Three cameras, three colours: x 128, rounded, limited to 16 bits.
        const std::vector<float> values = {1.5f, -300.f, 300.f, 0.f, 2.004f, -2.004f, 10.f, 20.f, 30.f};
        chain.SetBlackCorrectionValues(values);
        // 1.5 * 128 is 192, and 2.004 * 128 = 256.512 rounds to 257, with -2.004 going to -257.
        // 300 * 128 = 38400 is beyond 16 bits and ends at 32767, its negative at -32768.
        const std::vector<int16_t> want = {192, -32768, 32767, 0, 257, -257, 1280, 2560, 3840};
        EXPECT_EQ(stages[0]->FixedBlackOffsets(), want);
        // A list that is not three values per camera is refused; the list in force stays.
        EXPECT_THROW(chain.SetBlackCorrectionValues({1.f, 2.f, 3.f, 4.f}), std::exception);
        // Four values don't fit three cameras of three colours. Comparing again after the
        // exception shows that the refused list was not taken over in part.
        EXPECT_EQ(stages[0]->FixedBlackOffsets(), want);
        // An empty list returns to measuring.
        chain.SetBlackCorrectionValues({});
        EXPECT_TRUE(stages[0]->FixedBlackOffsets().empty());
    }
}
