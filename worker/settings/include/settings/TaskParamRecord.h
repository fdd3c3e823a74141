// The worker's side of the parameter records: the records themselves are
// published for plug-in authors (fidello/TaskParamRecords.h); a task takes its
// own copy of the record of a settings object.
#pragma once

#include <memory>

#include "fidello/TaskParamRecords.h"

namespace qln::worker {

// A task takes its own copy of a settings object's record: a record as
// created, then the head and every field copied from the settings' record
// (lists element by element, texts by value; the sheet description by its
// assignment, so the copy keeps its own part number). A newly made record
// when the settings have none yet.
template <class Record>
std::unique_ptr<Record> CopyRecord(const std::unique_ptr<Record>& record) {
    auto copy = std::make_unique<Record>();
    if (record) *copy = *record;
    return copy;
}

}  // namespace qln::worker
