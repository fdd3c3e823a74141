// Registration of the tone stages with the chain's creation rules.
#include "pipeline/base/utilities.h"
#include "pipeline/processing/stage_rules.h"
#include "pipeline/stages/framework_stages.h"
#include "pipeline/stages/patch_prelines.h"
#include "pipeline/stages/tone_stages.h"

using namespace pipral::stages;

void RegisterToneStages() {
    // The line gain/offset from patch pre-lines (LGO type 3) joins the line
    // gain/offset rule; it reads its runs-parallel key itself.
    RegisterLineGainOffsetVariant(3, [](CLog* log, bool) -> CCalculation* { return new CCalcLGO_PatchPreLines(log); });
    // The rule picks the linearity method from the mode's linearity type.
    RegisterStageCreator(eLIN, [](const tStageSettings& s) -> CCalculation* {
        CCalculation* stage = s.variant == 1 ? static_cast<CCalculation*>(new CCalcLinearity2(s.log))
                                             : static_cast<CCalculation*>(new CCalcLinearity(s.log));
        stage->SetRunsParallel(s.runsParallel);
        return stage;
    });
    // Grey matching keeps its held-back lines in the chain's shared memory.
    for (int kind : {eGM1, eGM2})
        RegisterStageCreator(kind, [](const tStageSettings& s) -> CCalculation* {
            return new CCalcGrayMatch(s.log, s.kind, s.shared, s.chainIndex);
        });
    // Colour space conversion always runs its two workers.
    RegisterStageCreator(eCSC, [](const tStageSettings& s) -> CCalculation* { return new CCalcCSC(s.log); });
    RegisterStageCreator(eGAM, [](const tStageSettings& s) -> CCalculation* { return new CCalcGamma(s.log); });
}
