// Bringing the pipeline's calibration model in line with the scanner's
// special flash when a scanner is opened: the stored format version, the
// conversions of old formats (0 -> 1 -> 2 -> 3), and the reading of every
// area whose time stamp differs from the one the library knows. Beside it,
// the folder of the flash files on disc (models that keep their special
// flash on the PC): where it is, whether it is usable, and emptying it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "specialflash/sf_area.h"

namespace qln::lowlevel::sf {

// "Folder for calibration data is not writeable. Check your permissions."
inline constexpr int kFlashFolderNotWritable =
    static_cast<int>(qln::errors::MakeQlnResult(0x33, 1094, qln::errors::kUserCorrectable));

struct SFOpenSettings {
    bool hasPipeline = true;
    bool batchMode = false;
    bool convertMode = false;  // scan mode 2
    bool simulated = false;
    bool flashFilesOnDisc = false;   // SupportsFlashFilesOnDisc
    bool lightCycleSupport = false;
    bool factoryStation = false;
    std::string serial;              // the configuration manager's serial number
    // Flash root: the first non-empty of these.
    std::string hostFlashBase;       // setFlashOnDiscBase
    std::string iniFlashPath;        // [SCANNER] FLASH_PATH of the pipeline ini file
    std::string defaultFlashFolder;  // product data folder's "flash"
    // Told after each area read (notification 6 after area 1, then 3) and once at the end (3).
    std::function<void(int notification)> notify;
    // True, with the file's path, when the library's scanner object serves
    // the special-flash commands from a flash file on disc; empty or false:
    // they go to the scanner.
    std::function<bool(std::string& path)> servedFlashFile;
};

class CSpecialFlashAtOpen {
public:
    CSpecialFlashAtOpen(CSpecialFlashAreas& areas, SFOpenSettings settings);

    // Process-wide in the library: cleared when a flash-files model holds
    // version 0 that the flash files did not just fill.
    bool SpecialFlashFilesInFirmware() const { return m_filesInFirmware; }

    int ReadHeadersOnce(std::vector<uint8_t>& table);
    int DetermineSFVersion(const std::vector<uint8_t>& table);
    bool HasCalibrationTimestampChanged(int area, TimeStamp& timeStamp, const std::vector<uint8_t>& table);
    int Convert_SFVersion0_To_SFVersion1(int dataIndex);
    int Convert_SFVersion1_To_SFVersion2(int dataIndex);
    int Convert_SFVersion2_To_SFVersion3(int dataIndex);
    // True when done or nothing to do.
    bool ReadSpecialFlashIfRequired(bool skip, int dataIndex, bool updatedFromFiles);

    // Flash files on disc.
    int GetFlashFileBase(std::string& base, std::string& folder);
    bool HasFlashFiles();
    int CheckFlashFolder();
    int FlashFolderState() const { return m_folderState; }
    // 0 done, 1 not done.
    int RemoveAllFlashOnDiscFiles();
    // The scanner's flash file of light cycle 0, flash 0, orientation "UU".
    std::string BaseFlashFile();
    // Fills the flash files from the scanner once (areas 0..3, the headers
    // and the TIMESTAMP entry), when the model keeps them and they are empty.
    int UpdateLocalFlashFilesIfRequired();
    // Fills a scanner whose special flash holds nothing from its flash files.
    int UpdateSpecialFlashFromLocalFlashFilesIfRequired(bool& updated);

private:
    void Log(const std::string& text, bool error = false) { m_areas.Transfer().Log(text, error); }
    ISFScanner& Scanner() { return m_areas.Transfer().Scanner(); }
    int ConvertArea1(int version, const char* from, const char* to, const char* introducing, int dataIndex);

    CSpecialFlashAreas& m_areas;
    SFOpenSettings m_settings;
    bool m_filesInFirmware = true;
    int m_folderState = 0;  // 0 not checked, 1 usable, 2 not usable
};

}  // namespace qln::lowlevel::sf
