/*
 * Fills the tables from which a chain builds its stages: for a stage kind it registers a function
 * that turns a settings record into a new stage object. RegisterFrameworkStages is the entry point
 * and must run before a chain asks for one of these kinds; it registers the performance stage and
 * the writer itself and then calls the other groups in turn. A creator returns a bare pointer made
 * with new, so ownership passes to the caller. The geometry creators go through Creator, which
 * adds the runs-parallel switch after construction.
 */
#include "pipeline/stages/framework_stages.h"

#include "pipeline/base/utilities.h"
#include "pipeline/livematch/live_match_stages.h"
#include "pipeline/livestitch/live_stitching.h"
#include "pipeline/processing/stage_rules.h"
#include "pipeline/stages/gain_offset.h"
#include "pipeline/stages/perf.h"
#include "pipeline/stages/stages.h"
#include "pipeline/stages/writer.h"

using namespace pipral::stages;

void RegisterFrameworkStages() {
    RegisterStageCreator(ePERF, [](const tStageSettings& s) -> CCalculation* { return new CCalcPerf(s.log, s.load); });
    RegisterWriterCreator([](const tWriterSettings& w) -> CCalculation* {
        // Name and folder reach the writer only for kind eWRI; any other kind gets null pointers
        // and a dump switch that is off. The c_str() pointers point into the settings record and
        // are valid only as long as that record is.
        const bool dump = w.kind == eWRI;
        auto* writer = new CCalcWriter(w.chainIndex, dump ? w.name.c_str() : nullptr,
                                       dump ? w.folder.c_str() : nullptr, w.log);
        writer->SetDump(dump);
        writer->SetOneName(w.oneName);
        return writer;
    });
    RegisterGeometryStages();
    RegisterLiveMatchStages();
    RegisterLiveStitchStage();
    RegisterToneStages();
    pipral::stages::RegisterGainOffsetStages();
}

namespace {
// The stage made by `make`, with the runs-parallel switch the rule read.
template <typename Make>
tStageCreator Creator(Make make) {
    // The factory is captured by value because the returned function lives on after Creator has
    // returned. The switch is set after construction, so a stage's constructor cannot yet rely on
    // it.
    return [make](const tStageSettings& s) -> CCalculation* {
        CCalculation* stage = make(s);
        stage->SetRunsParallel(s.runsParallel);
        return stage;
    };
}
}  // namespace

// The memory blocks of the stages that keep lines (camera delay, denoise,
// colour fringe) come from the chain's shared-memory record; the chain's
// index keeps the blocks of parallel chains apart.
void RegisterGeometryStages() {
    // Both kinds share one factory; s.kind tells the stage which of the two it is.
    for (int kind : {eCD, eCD2})
        RegisterStageCreator(kind, Creator([](const tStageSettings& s) {
                                 return new CCalcCamDelay(s.log, s.kind, s.shared, s.chainIndex);
                             }));
    RegisterStageCreator(eOE, Creator([](const tStageSettings& s) { return new CCalcOddEven(s.log); }));
    RegisterStageCreator(eMEXP,
                         Creator([](const tStageSettings& s) { return new CCalcMultiExposureDownscale(s.log); }));
    RegisterStageCreator(eDNS, Creator([](const tStageSettings& s) {
                             return new CCalcDenoise(s.log, s.shared, s.chainIndex);
                         }));
    RegisterStageCreator(eDNS2, Creator([](const tStageSettings& s) {
                             return new CCalcDenoise2(s.log, s.shared, s.chainIndex);
                         }));
    RegisterStageCreator(eLD, Creator([](const tStageSettings& s) { return new CCalcLineDelay(s.log); }));
    // The odd/even overrides ([EXTRAS] ODD_IP / EVEN_IP) are read by the stage.
    RegisterStageCreator(eIPOE,
                         Creator([](const tStageSettings& s) { return new CCalcInterpolationOddEven(s.log); }));
    RegisterStageCreator(eDWNS, Creator([](const tStageSettings& s) { return new CCalcDownScale(s.log); }));
    RegisterStageCreator(eSSTC, Creator([](const tStageSettings& s) { return new CCalcAddPixels(s.log, s.flag); }));
    RegisterStageCreator(eCFC, Creator([](const tStageSettings& s) {
                             return new CCalcCFC(s.log, s.instance, s.divisions, s.shared);
                         }));
    for (int kind : {eSCA1, eSCA2})
        RegisterStageCreator(kind, Creator([](const tStageSettings& s) { return new CCalcScale(s.log, s.kind); }));
    RegisterStageCreator(eC2G, Creator([](const tStageSettings& s) { return new CCalcRGB2Gray(s.log); }));
    RegisterStageCreator(eOVLP, Creator([](const tStageSettings& s) { return new CCalcRemoveOverlap(s.log); }));
    RegisterStageCreator(eST, Creator([](const tStageSettings& s) { return new CCalcBlurredStitch(s.log, s.flag); }));
}
