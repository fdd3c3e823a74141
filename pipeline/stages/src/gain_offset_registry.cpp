// Creation of the radiometric stages for the chain's rules: the black
// correction, the line gain/offset class by its LGO type and the pixel
// gain/offset.
#include <map>
#include <mutex>

#include "data/scanner_data.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/utilities.h"
#include "pipeline/processing/stage_rules.h"
#include "pipeline/stages/gain_offset.h"

namespace pipral::stages {

namespace {
using tVariantMaker = std::function<CCalculation*(CLog*, bool)>;
std::mutex& VariantMutex() {
    static std::mutex m;
    return m;
}
std::map<int, tVariantMaker>& Variants() {
    static std::map<int, tVariantMaker> v;
    return v;
}
}  // namespace

void RegisterLineGainOffsetVariant(int lgoType, std::function<CCalculation*(CLog*, bool runsParallel)> make) {
    std::lock_guard<std::mutex> lock(VariantMutex());
    if (make)
        Variants()[lgoType] = std::move(make);
    else
        Variants().erase(lgoType);
}

void RegisterGainOffsetStages() {
    RegisterStageCreator(eBCO, [](const tStageSettings& s) -> CCalculation* {
        // The black patch follows the first mode's kind (K-plates: covered black pixels).
        bool kPlates = s.flag;
        if (auto* data = dynamic_cast<CScannerData*>(s.data)) {
            try {
                kPlates = data->UsesKPlateLGO();
            } catch (...) {
                kPlates = false;  // no modes yet: reported by the data itself
            }
        }
        auto* stage = new CCalcBlackCorrection(s.log, kPlates, s.chainIndex, s.scanNumber);
        stage->SetRunsParallel(s.runsParallel);
        stage->SetMatlabLogName(s.matlabLog);
        return stage;
    });
    // The line gain/offset classes read their runs-parallel key ([PARALLEL]
    // PARALLEL_LGO) themselves.
    RegisterLineGainOffsetVariant(2, [](CLog* log, bool) -> CCalculation* { return new CCalcLGO_KPlates(log); });
    RegisterLineGainOffsetVariant(4, [](CLog* log, bool) -> CCalculation* { return new CCalcLGO_Dummy(log); });
    RegisterStageCreator(eLGO, [](const tStageSettings& s) -> CCalculation* {
        CCalculation* stage = nullptr;
        if (s.variant == 1) {
            stage = new CCalcLGO_Patches(s.log, s.ignoreWhitePatchLeft, s.curveBreakPoint);
        } else {
            tVariantMaker make;
            {
                std::lock_guard<std::mutex> lock(VariantMutex());
                auto it = Variants().find(s.variant);
                if (it != Variants().end())
                    make = it->second;
            }
            stage = make ? make(s.log, s.runsParallel) : nullptr;
        }
        if (auto* lgo = dynamic_cast<CCalcLineGainOffset*>(stage))
            lgo->SetMatlabLogName(s.matlabLog);
        return stage;
    });
    RegisterStageCreator(ePGO, [](const tStageSettings& s) -> CCalculation* { return new CCalcPixelGainOffset(s.log); });
}

}  // namespace pipral::stages
