// Support shared by the stages: the per-camera loop and block names.
#include "pipeline/base/utilities.h"
#include "pipeline/stages/stages.h"

namespace pipral::stages {

void RunPerCamera(int count, const std::function<void(int)>& work) {
    for (int i = 0; i < count; ++i) work(i);
}

bool RunCameras(CParallel* workers, int count, const std::function<void(int)>& work) {
    if (workers && count > 0 && workers->NrWorkers() == count)
        return workers->RunAll();
    RunPerCamera(count, work);
    return true;
}

std::string StageBlockName(const std::string& base, int calcType, int pipe) {
    std::string type;
    try {
        type = GetCalcShortName(calcType);
    } catch (...) {
        type = std::to_string(calcType);
    }
    return base + "-" + type + "-P" + std::to_string(pipe);
}

bool SplitCarriedLast(const tBuffer& buffer, tBuffer& line, tBuffer& end) {
    if (!buffer.bLastBuffer || buffer.lNrUsed <= 0) return false;
    line = buffer;
    line.bLastBuffer = false;
    line.ReturnVal = 0;  // the scan's result goes on once, with its end
    line.ErrVal = 0;
    end = buffer;
    end.lNrUsed = 0;
    end.NrLineDelayLinesRewind = 0;  // the rewind and the exposures came with the line
    end.UsedExposuresPerLine = 0;
    return true;
}

}  // namespace pipral::stages
