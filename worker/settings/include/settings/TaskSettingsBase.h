#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "run/ErrorFlow.h"
#include "settings/SheetKind.h"

class CIni;

namespace qln::worker {

struct TaskParamRecord;
class CTaskLoadDLL;

// A parameter record a task owns, deleted as the type it was made with: the
// records have no virtual destructor.
using OwnedParamRecord = std::unique_ptr<TaskParamRecord, void (*)(TaskParamRecord*)>;

template <class Record>
OwnedParamRecord OwnParamRecord(std::unique_ptr<Record> record) {
  return OwnedParamRecord(record.release(), [](TaskParamRecord* head) { delete static_cast<Record*>(head); });
}

// The settings every task of a calibration program shares, read from the
// task's section of the program file (and a few from its Setup section). A
// settings class derives from it, passes its section name, sets its own
// defaults in its constructor and reads its own keys in ReadTaskSettings.
// The launchers copy the fields into the task, so they are plain members named
// after their keys.
class CTaskSettingsBase {
public:
    explicit CTaskSettingsBase(std::string sectionName);
    virtual ~CTaskSettingsBase();
    CTaskSettingsBase(const CTaskSettingsBase&) = default;
    CTaskSettingsBase& operator=(const CTaskSettingsBase&) = default;

    // Reads the common keys, then the class's own through ReadTaskSettings.
    // `defaults` is null for the first task of the list and that task's
    // settings for every other one: they give the defaults of the trace,
    // scan, result and log-level keys. The first failure ends the reading;
    // what was read before it stays.
    QlnResult ReadSettings(const CIni& ini, const CTaskSettingsBase* defaults);
    virtual QlnResult ReadTaskSettings(const CIni& ini) = 0;

    // Seconds for the progress estimate: EstimatedTime, plus the flash
    // store's time when this task stores to flash.
    int32_t GetEstimatedTime() const;

    // The answer of a settings class to a required key that failed a strict
    // read: logs the section and key the ini remembers and gives error 1084.
    static QlnResult ReportReadError(const CIni& ini);
    // The same answer for a value that read but is unusable (an empty list):
    // names the given section and key.
    static QlnResult ReportReadError(const std::string& section, const std::string& key);
    // Appends every run of digits of the value that is a number above 0
    // ("3, 7;12" appends 3, 7 and 12); a missing key, one written "DEFAULT"
    // and an empty value leave the list as it is. A run too long for a 32-bit
    // number is not appended.
    static void ReadIntList(const CIni& ini, const std::string& section, const std::string& key,
                            std::vector<int32_t>& list);

    // Hands a proxy task its own copy of a settings record (the task owns it
    // from now on) and fills the record's head from the task: its result
    // folder and input folder (each ending in a separator when not empty),
    // the setup's SaveScansOnError, the task's SaveScans, whether the input
    // folder is set, and the task's sheet description. The fields behind
    // the head, and the head's second text and last value, stay as the
    // caller copied them.
    void CopyToTask(CTaskLoadDLL& task, OwnedParamRecord record) const;
    template <class Record>
    void CopyToTask(CTaskLoadDLL& task, std::unique_ptr<Record> record) const {
        CopyToTask(task, OwnParamRecord(std::move(record)));
    }

    const std::string& SectionName() const { return m_sectionName; }
    void SetSectionName(const std::string& name) { m_sectionName = name; }

    bool DisableReadScannerTrace = false;
    bool SaveScans = false;
    bool SaveResult = true;
    int32_t LogLevel = 0;
    bool CalibrationTask = false;
    // The test sheet the task needs ("Sheet").
    SheetKind Sheet = kSheetNone;
    int32_t EstimatedTime = 0;
    std::string LoadScansPath;
    bool ForceReloadBeforeTask = false;
    bool RequestManualSheetReloadBeforeTask = false;
    // Applied by the runner only when above 1e-6.
    double MaxInchPerSecond = 0.0;
    // Operator messages with "\n" and "\r" written in the file turned into line feeds.
    std::string MessageBefore;
    std::string MessageAfter;
    CErrorFlow ErrorFlow;
    bool NoNeedForWarmScanner = false;
    bool NeedIt8Sheet = false;
    bool RequireOKMessage = false;
    std::string TaskName;
    // The factory keeps it only on the last task of the list that sets it.
    bool StoreToFlash = false;
    int32_t EstimatedFlashTime = 0;

private:
    std::string m_sectionName;
};

}  // namespace qln::worker
