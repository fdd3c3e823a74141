#include "settings/TaskSettingsColorMatrix.h"

#include <locale>
#include <sstream>

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {
namespace {

constexpr const char* kSetColorMatricesSection = "SetColorMatrices";
constexpr const char* kBackupCalibrationSection = "BackupCalibration";
constexpr const char* kRestoreCalibrationSection = "RestoreCalibration";
constexpr const char* kVerifyColorSection = "VerifyColor";

constexpr int32_t kErrorBadMatrix = 890;
// What a missing or unreadable matrix value reads as; anything below the
// lowest accepted value is refused.
constexpr double kNoMatrixValue = -100000.0;
constexpr double kLowestMatrixValue = -99999.0;

const char* const kResolutions[] = {"300", "600", "1200"};

}  // namespace

QlnResult ReportBadMatrixValue(const CIni& ini, const std::string& section, const std::string& key) {
  return settings_keys::Refuse(ini, section, key.c_str(), KeyReport::ValueWrong, kErrorBadMatrix);
}

QlnResult ReadColorMatrices(const CIni& ini, const std::string& section, bool& useCameraBoardId,
                            std::vector<std::string>& lines) {
  useCameraBoardId = ini.GetBool(section, "UseCameraBoardID", false);
  if (useCameraBoardId) {
    for (const std::string& key : ini.GetSectionKeys(section)) {
      if (key.size() >= 4 && key.compare(0, 4, "CAM_") == 0) lines.push_back(key + "=" + ini.GetString(section, key, ""));
    }
    return 0;
  }
  for (const char* dpi : kResolutions) {
    const bool tested = std::string(dpi) != "300";
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "CAM_*_" << dpi << "=";
    for (int row = 1; row <= 3; ++row) {
      for (int column = 1; column <= 3; ++column) {
        const std::string key =
            "CMC_" + std::string(dpi) + "DPI_R" + std::to_string(row) + "C" + std::to_string(column);
        const double value = ini.GetDouble(section, key, kNoMatrixValue);
        if (tested && value < kLowestMatrixValue) return ReportBadMatrixValue(ini, section, key);
        if (row != 1 || column != 1) line << ",";
        line << value;
      }
    }
    lines.push_back(line.str());
  }
  return 0;
}

CTaskSettingsSetColorMatrices::CTaskSettingsSetColorMatrices() : CTaskSettingsBase(kSetColorMatricesSection) {}

QlnResult CTaskSettingsSetColorMatrices::ReadTaskSettings(const CIni& ini) {
  return ReadColorMatrices(ini, SectionName(), UseCameraBoardID, MatrixLines);
}

CTaskSettingsBackupCalibration::CTaskSettingsBackupCalibration() : CTaskSettingsBase(kBackupCalibrationSection) {}

QlnResult CTaskSettingsBackupCalibration::ReadTaskSettings(const CIni& ini) {
  Location = ini.GetInt(SectionName(), "Location", Location);
  return 0;
}

CTaskSettingsRestoreCalibration::CTaskSettingsRestoreCalibration() : CTaskSettingsBase(kRestoreCalibrationSection) {}

QlnResult CTaskSettingsRestoreCalibration::ReadTaskSettings(const CIni&) { return 0; }

CTaskSettingsVerifyColor::CTaskSettingsVerifyColor() { SetSectionName(kVerifyColorSection); }

}  // namespace qln::worker
