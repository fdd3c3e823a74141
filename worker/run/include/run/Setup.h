#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "settings/SheetKind.h"
#include "task/SheetInfo.h"

namespace qln::worker {

// The station-wide settings of a calibration program: its Setup section and
// the three sheet descriptions of their own sections. Filled by the worker
// thread at the start of every run, then only read. Paths read from the file
// may use "/" or "\"; they are kept with "/".
class CSetup {
public:
    CSetup();
    virtual ~CSetup();

    void SetBrandIndex(int32_t brandIndex) { BrandIndex = brandIndex; }
    // An absolute path (starting with "/") is kept; an empty one becomes the
    // running program's path with ".ini"; any other is taken relative to the
    // running program's folder.
    void SetProgramFile(const std::string& path);
    // The caller's log folder, resolved as the one read from the file.
    void SetLogPath(const std::string& folder);
    // Reads the program file. A missing file gives a setup of defaults. The
    // first failure is the result, but everything is read: 1088 when the
    // firmware path climbs above the program folder (the path then stays as
    // written), 1061 for a power switch without both commands, 1019 when the
    // production line number must come from the environment and is not one
    // or two characters there.
    QlnResult Read();

    // The sheet description a task of that sheet kind is handed.
    const CSheetInfo& SheetFor(SheetKind kind) const;

    CSheetInfo SheetCalibration;
    CSheetInfo SheetGrayPatch;
    CSheetInfo SheetScaling;
    int32_t BrandIndex = 0;
    std::string ProgramFile;
    bool AutoExit = false;
    std::string ApplicationName;
    SheetKind StartSheet = kSheetNone;
    bool DoIniSectionIncrement = false;
    bool LoopUntilCancel = false;
    bool SaveScansOnError = true;
    bool DontAllowPopUps = false;
    bool KeepTrackOfProgress = false;
    bool UseDatabase = false;
    bool StoreExpectedHeight = false;
    bool MoveIfNotCDrive = false;
    bool SpawnExplorer = false;
    int32_t PowerSwitchSleepBetweenCharacters = 0;
    int32_t SecondsSleepBetweenLoops = 0;
    int32_t SubFolderCharacters = 0;
    int32_t WSbuild = 99999999;
    std::string FWDownload;
    std::string LogPath;
    std::string DelayedLogPath;
    std::string ProductionLineNo;
    std::string MacAddressMask;
    std::string StartMessage;
    std::string Station = "???";
    std::string ResultDbType = "Cvr1";
    std::string ResultDbProgram;
    std::string ResultDbFilePath;
    std::string ResultDbParameters;
    bool UseResultIni = true;
    std::string PartNumber;
    std::string PowerSwitchCommandOn;
    std::string PowerSwitchCommandOff;
    std::string PowerSwitchName;
    std::string TestCode[4];
    bool DunmarTestPackageFormat = false;
    bool FlatBedScanner = false;
    // Serial-number masks per OEM, three parallel lists.
    std::vector<int32_t> SerialNumberMaskIndex;
    std::vector<std::string> SerialNumberMask;
    std::vector<uint8_t> SerialNumberMaskFormat;
    // How often a failed task whose error flow asks is run again when no one
    // may be asked (DontAllowPopUps); the operator's answer bounds it
    // otherwise. A missing or negative value gives 3.
    int32_t MaxRetriesWithoutAsking = kDefaultRetriesWithoutAsking;
    static constexpr int32_t kDefaultRetriesWithoutAsking = 3;

private:
    void ResolveLogFolders();
};

// The firmware download path with each group of "../" (or "..\") replaced by
// the program folder shortened by one folder per "..", the text before the
// group kept in front. False, with the path unchanged, when a group climbs
// above the root; the caller's result is then error 1088.
bool ResolveFirmwarePath(const std::string& programFolder, std::string& path);

}  // namespace qln::worker
