#include "pipeline/livematch/live_match_stages.h"

#include "data/scanner_data.h"
#include "pipeline/base/utilities.h"
#include "pipeline/livematch/color_match.h"
#include "pipeline/livematch/live_alignment.h"
#include "pipeline/processing/stage_rules.h"

namespace {
// The laser cycle index of scanner data that keeps none.
const int kNoLaserCycle = -1;
}  // namespace

void RegisterLiveMatchStages() {
    // The live alignment reads its runs-parallel switch ([PARALLEL] PARALLEL_LA) itself.
    for (int kind : {eLA_v1, eLA_v2})
        RegisterStageCreator(kind, [](const tStageSettings& s) -> CCalculation* {
            return new LiveAlignment::CalcLiveAlignment(s.log, s.shared, s.variant == 2 || s.kind == eLA_v2);
        });
    RegisterStageCreator(eCM, [](const tStageSettings& s) -> CCalculation* {
        const auto* data = dynamic_cast<pipral::CScannerData*>(s.data);
        const int* laser = data ? data->GetLaserCycleRef() : &kNoLaserCycle;
        auto* stage = new pipral::livematch::CCalcColorMatch(s.log, s.chainIndex, *laser);
        stage->SetRunsParallel(s.runsParallel);
        return stage;
    });
}
