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
#include "two_stage_chain.h"

using pipral::testing::CFakeScannerData;

namespace {
struct Registered {
    Registered() {
        ClearStageCreators();
        RegisterFrameworkStages();
    }
    ~Registered() { ClearStageCreators(); }
};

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
        Registered reg;
        CFakeScannerData data(60, 3);
        data.SetLGOType(c.lgoType);
        CSWS chain(&data, 0, "Reg", &g_PipralLog, nullptr, 0);
        unsigned char list[32] = {};
        list[eBCO] = list[eLGO] = list[ePGO] = 1;
        chain.AddProcessorsAndCalculations(1, list);
        EXPECT_EQ(Labels(chain), c.labels) << "LGO type " << c.lgoType;
    }
}

TEST(GainOffsetRegistry, AnotherLgoTypeCanBeAdded) {
    Registered reg;
    int made = 0;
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
    pipral::stages::RegisterLineGainOffsetVariant(3, nullptr);
}
