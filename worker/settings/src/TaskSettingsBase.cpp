#include "settings/TaskSettingsBase.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/notify.h"

namespace qln::worker {
namespace {

constexpr char kSetup[] = "Setup";

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A backslash followed by r or n, as written in the file, is a line break.
std::string ReplaceEscapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

CTaskSettingsBase::CTaskSettingsBase(std::string sectionName) : m_sectionName(std::move(sectionName)) {}

CTaskSettingsBase::~CTaskSettingsBase() = default;

QlnResult CTaskSettingsBase::ReadSettings(const CIni& ini, const CTaskSettingsBase* defaults) {
    const std::string& section = m_sectionName;
    if (ini.GetSectionKeys(section).empty()) {
        // A calibration station may run tasks without a section of their own.
        if (Upper(ini.GetString(kSetup, "Station", "???")) != "CALIBRATION") {
            Log_Msg("ERROR::CTaskSettingsBase::ReadSettings. Section not found or empty", false);
            Log_Msg_Txt("Section", section);
            return ToQlnResult(1084);
        }
    }

    DisableReadScannerTrace =
        ini.GetBool(section, "DisableReadScannerTrace", defaults ? defaults->DisableReadScannerTrace : false);
    SaveScans = ini.GetBool(section, "SaveScans", defaults ? defaults->SaveScans : false);
    SaveResult = ini.GetBool(section, "SaveResult", defaults ? defaults->SaveResult : true);
    LogLevel = ini.GetInt(section, "LogLevel", defaults ? defaults->LogLevel : 0);

    EstimatedTime = ini.GetInt(section, "EstimatedTime", 10);
    CalibrationTask = ini.GetBool(section, "CalibrationTask", false);
    LoadScansPath = ini.GetString(section, "LoadScansPath", "");
    ForceReloadBeforeTask = ini.GetBool(section, "ForceReloadBeforeTask", false);
    RequestManualSheetReloadBeforeTask = ini.GetBool(section, "RequestManualSheetReloadBeforeTask", false);

    MessageBefore = ReplaceEscapes(ini.GetString(section, "MessageBefore", ""));
    MessageAfter = ReplaceEscapes(ini.GetString(section, "MessageAfter", ""));
    TaskName = ini.GetString(section, "TaskName", "");

    const double setupSpeed = ini.GetDouble(kSetup, "MaxInchPerSecond", 0.0);
    MaxInchPerSecond = ini.GetDouble(section, "MaxInchPerSecond", setupSpeed);

    const std::string flowText = ini.GetString(section, "ErrorFlow", ini.GetString(kSetup, "ErrorFlow", ""));
    if (!ErrorFlow.Parse(flowText)) {
        Log_Msg_Txt("ERROR: Parsing sErrorFlow", flowText);
        plat::Notify(plat::NotifyKind::Information, "ERROR: Parsing sErrorFlow FILENAME", ini.Path());
        plat::Notify(plat::NotifyKind::Information, "ERROR: Parsing sErrorFlow", flowText);
        return ToQlnResult(1052);
    }

    StoreToFlash = ini.GetBool(section, "StoreToFlash", false);
    EstimatedFlashTime = StoreToFlash ? ini.GetInt(kSetup, "EstimatedFlashTime", 60) : 0;

    Sheet = ParseSheetKind(ini.GetString(section, "Sheet", "Calibration"));
    if (Sheet == kNoSheetWord) return ToQlnResult(805);

    NoNeedForWarmScanner = ini.GetBool(section, "NoNeedForWarmScanner", false);
    NeedIt8Sheet = ini.GetBool(section, "NeedIt8Sheet", false);
    RequireOKMessage = ini.GetBool(section, "RequireOKMessage", false);

    return ReadTaskSettings(ini);
}

int32_t CTaskSettingsBase::GetEstimatedTime() const {
    if (!StoreToFlash) return EstimatedTime;
    // Both come from the program file as they stand; a sum past the int range
    // stays at its end rather than turning round.
    const int64_t sum = static_cast<int64_t>(EstimatedTime) + EstimatedFlashTime;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

QlnResult CTaskSettingsBase::ReportReadError(const CIni& ini) {
    return ReportReadError(ini.FailedSection(), ini.FailedKey());
}

QlnResult CTaskSettingsBase::ReportReadError(const std::string& section, const std::string& key) {
    Log_Msg("ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE", false);
    Log_Msg_Txt("Section", section);
    Log_Msg_Txt("Key", key);
    return ToQlnResult(1084);
}

void CTaskSettingsBase::ReadIntList(const CIni& ini, const std::string& section, const std::string& key,
                                    std::vector<int32_t>& list) {
    const std::string text = ini.GetString(section, key, "DEFAULT");
    if (text == "DEFAULT" || text.empty()) return;
    constexpr int64_t kLargest = INT32_MAX;
    int64_t number = 0;
    bool tooLarge = false;
    // One pass including the end of the text, which closes the last number.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            if (number > kLargest) {
                tooLarge = true;
                number = kLargest;
            }
            continue;
        }
        if (number > 0 && !tooLarge) list.push_back(static_cast<int32_t>(number));
        number = 0;
        tooLarge = false;
    }
}

}  // namespace qln::worker
