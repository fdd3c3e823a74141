#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "task/SheetInfo.h"

namespace qln::worker {

// The common head of the parameter record a settings class builds for its
// task. Plug-in test items receive the record as their host object and read
// it by layout: the order and the widths of these fields are binding, and the
// record of each settings class continues directly behind them (derive from
// it and add the class's fields). No virtual member: it would move the fields.
// The settings class only creates the head; the plug-in proxy task fills it
// before the run.
struct TaskParamRecord {
    std::string OutputFolder;
    std::string SecondText;
    bool FlagA = false;
    bool SaveScans = false;
    bool FlagC = false;
    std::string LoadPath;
    CSheetInfo Sheet;
    int32_t Value = 0;

    // Copies the head of another record: texts, flags, sheet description and
    // the last value; the fields behind the head are the caller's.
    void CopyHeadFrom(const TaskParamRecord& other);
};

// A task takes its own copy of a settings object's record: a new record equal
// to it, or a newly made one when the settings have none yet.
template <class Record>
std::unique_ptr<Record> CopyRecord(const std::unique_ptr<Record>& record) {
    auto copy = std::make_unique<Record>();
    if (record) *copy = *record;
    return copy;
}

namespace record_layout {

constexpr size_t AlignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

constexpr size_t kOutputFolder = 0;
constexpr size_t kSecondText = kOutputFolder + sizeof(std::string);
constexpr size_t kFlagA = kSecondText + sizeof(std::string);
constexpr size_t kSaveScans = kFlagA + 1;
constexpr size_t kFlagC = kSaveScans + 1;
constexpr size_t kLoadPath = AlignUp(kFlagC + 1, alignof(std::string));
constexpr size_t kSheet = AlignUp(kLoadPath + sizeof(std::string), alignof(CSheetInfo));
constexpr size_t kValue = AlignUp(kSheet + sizeof(CSheetInfo), alignof(int32_t));

}  // namespace record_layout

// CSheetInfo keeps private members, so the record is not standard-layout;
// GCC and Clang still lay it out in declaration order without gaps beyond
// alignment, which is what the plug-ins rely on and what is checked here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(bool) == 1, "flags of the record are one byte");
static_assert(offsetof(TaskParamRecord, OutputFolder) == record_layout::kOutputFolder);
static_assert(offsetof(TaskParamRecord, SecondText) == record_layout::kSecondText);
static_assert(offsetof(TaskParamRecord, FlagA) == record_layout::kFlagA);
static_assert(offsetof(TaskParamRecord, SaveScans) == record_layout::kSaveScans);
static_assert(offsetof(TaskParamRecord, FlagC) == record_layout::kFlagC);
static_assert(offsetof(TaskParamRecord, LoadPath) == record_layout::kLoadPath);
static_assert(offsetof(TaskParamRecord, Sheet) == record_layout::kSheet);
static_assert(offsetof(TaskParamRecord, Value) == record_layout::kValue);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace qln::worker
