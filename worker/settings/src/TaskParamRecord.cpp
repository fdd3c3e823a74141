/*
 * Copies the listed head fields from one record to another and leaves the target's other members
 * as they are.
 */
#include "settings/TaskParamRecord.h"

namespace qln::worker {

void TaskParamRecord::CopyHeadFrom(const TaskParamRecord& other) {
    if (this == &other) return;
    OutputFolder = other.OutputFolder;
    SecondText = other.SecondText;
    FlagA = other.FlagA;
    SaveScans = other.SaveScans;
    FlagC = other.FlagC;
    LoadPath = other.LoadPath;
    Sheet = other.Sheet;
    Value = other.Value;
}

}  // namespace qln::worker
