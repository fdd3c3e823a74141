#include "pipeline/stages/framework_stages.h"

#include "pipeline/base/utilities.h"
#include "pipeline/processing/stage_rules.h"
#include "pipeline/stages/perf.h"
#include "pipeline/stages/writer.h"

void RegisterFrameworkStages() {
    RegisterStageCreator(ePERF, [](const tStageSettings& s) -> CCalculation* { return new CCalcPerf(s.log, s.load); });
    RegisterWriterCreator([](const tWriterSettings& w) -> CCalculation* {
        const bool dump = w.kind == eWRI;
        auto* writer = new CCalcWriter(w.chainIndex, dump ? w.name.c_str() : nullptr,
                                       dump ? w.folder.c_str() : nullptr, w.log);
        writer->SetDump(dump);
        writer->SetOneName(w.oneName);
        return writer;
    });
}
