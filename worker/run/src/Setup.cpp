#include "run/Setup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "environment/FileHelpers.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"

namespace qln::worker {
namespace {

constexpr char kSetup[] = "Setup";
// "Failed to read ini file. ..."
constexpr int kErrIniFileUnreadable = 947;
// "The calibration program file was not found. ..."
constexpr int kErrProgramFileMissing = 1278;

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ProgramFolder() {
    std::string folder;
    if (!GetProgramPath(folder)) return {};
    // "/./" says nothing; it would count as a folder when the path climbs.
    for (size_t at; (at = folder.find("/./")) != std::string::npos;) folder.erase(at, 2);
    return folder;
}

std::string FolderWithSeparator(const std::string& path) {
    std::string folder = Slashed(qln::environment::ExpandPathVariables(path));
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Name of the file without folder and extension.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

bool SameText(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number of a serial-number mask format, or -1 for an unknown name.
int MaskFormat(const std::string& name) {
    static const char* const kFormats[] = {"none", "Quillon1", "Quillon2", "Dunmar2", "Dunmar3", "Dunmar10"};
    for (int i = 0; i < 6; ++i) {
        if (SameText(name, kFormats[i])) return i;
    }
    return -1;
}

// The environment's line number: its first 32 characters, as the station
// tools always read it, without trailing blanks. A value padded with blanks
// beyond that still gives its number.
constexpr size_t kLineNumberRead = 32;

QlnResult LineNumberFromEnvironment(std::string& out) {
    const char* value = std::getenv("ProductionLineNo");
    std::string text = value ? value : "";
    if (text.size() > kLineNumberRead) text.resize(kLineNumberRead);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty() || text.size() > 2) return ToQlnResult(1019);
    out = text;
    return 0;
}

}  // namespace

bool ResolveFirmwarePath(const std::string& programFolder, std::string& path) {
    std::string text = Slashed(path);
    size_t from = 0;
    for (;;) {
        const size_t group = text.find("../", from);
        if (group == std::string::npos) break;
        size_t end = group;
        int levels = 0;
        while (text.compare(end, 3, "../") == 0) {
            end += 3;
            ++levels;
        }
        std::string base = programFolder;
        for (int i = 0; i < levels; ++i) {
            // base ends in "/"; drop its last folder and keep the separator before it.
            if (base.size() < 2) return false;
            const size_t cut = base.find_last_of('/', base.size() - 2);
            if (cut == std::string::npos) return false;
            base.erase(cut + 1);
        }
        text = text.substr(0, group) + base + text.substr(end);
        from = group + base.size();
    }
    path = text;
    return true;
}

CSetup::CSetup() = default;

CSetup::~CSetup() = default;

void CSetup::SetProgramFile(const std::string& path) {
    const std::string slashed = Slashed(path);
    if (!slashed.empty() && slashed.front() == '/') {
        ProgramFile = slashed;
    } else if (slashed.empty()) {
        ProgramFile = ProgramFolder() + qln::environment::GetProgramName() + ".ini";
    } else {
        ProgramFile = ProgramFolder() + slashed;
    }
}

void CSetup::SetLogPath(const std::string& folder) {
    LogPath = folder;
    ResolveLogFolders();
}

void CSetup::ResolveLogFolders() {
    if (!DelayedLogPath.empty()) DelayedLogPath = FolderWithSeparator(DelayedLogPath);
    if (!LogPath.empty()) {
        LogPath = FolderWithSeparator(LogPath);
        return;
    }
    const std::string appData = plat::UserAppDataFolder();
    qln::environment::MakeDirectoryPath(appData);
    LogPath = appData + "/" + qln::environment::GetCompanyFolderName(BrandIndex) + "/" +
              qln::environment::GetProgramName() + "/Log/";
}

const CSheetInfo& CSetup::SheetFor(SheetKind kind) const {
    if (kind == kSheetGrayPatch) return SheetGrayPatch;
    if (kind == kSheetScaling || kind == kSheetScalingLeft || kind == kSheetScalingRight) return SheetScaling;
    return SheetCalibration;
}

QlnResult CSetup::Read() {
    CIni ini;
    ini.Load(ProgramFile);
    QlnResult result = 0;
    auto firstFailure = [&result](QlnResult r) {
        if (result == 0) result = r;
    };
    // A program file that is not there, beyond the settings-file limit or
    // damaged (a zero byte, lines the reader cannot take) is not read: the
    // run fails with the program file's own error (one for a missing file,
    // one for a file that cannot be read), before any of the defaults it
    // leaves (such as the line number) fails instead; the setup keeps its
    // defaults.
    std::error_code missing;
    if (!std::filesystem::is_regular_file(ProgramFile, missing)) {
        Log_Msg_Txt("The calibration program file was not found", ProgramFile);
        firstFailure(ToQlnResult(kErrProgramFileMissing));
    } else if (ini.IsTooLarge() || ini.IsDamaged()) {
        Log_Msg_Txt("The calibration program file is damaged and was not read", ProgramFile);
        firstFailure(ToQlnResult(kErrIniFileUnreadable));
    }

    const std::string startSheet = ini.GetString(kSetup, "StartSheet", "None");
    DoIniSectionIncrement = ini.GetBool(kSetup, "DoIniSectionIncrement", false);
    LoopUntilCancel = ini.GetBool(kSetup, "LoopUntilCancel", false);
    SaveScansOnError = ini.GetBool(kSetup, "SaveScansOnError", true);
    DontAllowPopUps = ini.GetBool(kSetup, "DontAllowPopUps", false);
    MaxRetriesWithoutAsking = ini.GetInt(kSetup, "MaxRetriesWithoutAsking", kDefaultRetriesWithoutAsking);
    if (MaxRetriesWithoutAsking < 0) MaxRetriesWithoutAsking = kDefaultRetriesWithoutAsking;
    KeepTrackOfProgress = ini.GetBool(kSetup, "KeepTrackOfProgress", false);
    UseDatabase = ini.GetBool(kSetup, "UseDatabase", false);
    StoreExpectedHeight = ini.GetBool(kSetup, "StoreExpectedHeight", false);
    MoveIfNotCDrive = ini.GetBool(kSetup, "MoveIfNotCDrive", false);
    SpawnExplorer = ini.GetBool(kSetup, "SpawnExplorer", false);
    PowerSwitchSleepBetweenCharacters = ini.GetInt(kSetup, "PowerSwitchSleepBetweenCharacters", 0);
    SecondsSleepBetweenLoops = ini.GetInt(kSetup, "SecondsSleepBetweenLoops", 0);
    SubFolderCharacters = ini.GetInt(kSetup, "SubFolderCharacters", 0);
    WSbuild = ini.GetInt(kSetup, "WSbuild", 99999999);
    FWDownload = ini.GetString(kSetup, "FWDownload", "");
    // A path that cannot be resolved must not be started later.
    if (!ResolveFirmwarePath(ProgramFolder(), FWDownload)) firstFailure(ToQlnResult(1088));
    LogPath = ini.GetString(kSetup, "LogPath", "");
    DelayedLogPath = ini.GetString(kSetup, "DelayedLogPath", "");
    ProductionLineNo = ini.GetString(kSetup, "ProductionLineNo", "");
    StartMessage = ini.GetString(kSetup, "StartMessage", "");
    Station = ini.GetString(kSetup, "Station", "???");
    ResultDbType = ini.GetString(kSetup, "ResultDbType", "Cvr1");
    ResultDbFilePath = ini.GetString(kSetup, "ResultDbFilePath", "");
    ResultDbProgram = ini.GetString(kSetup, "ResultDbProgram", "");
    ResultDbParameters = ini.GetString(kSetup, "ResultDbParameters", ResultDbFilePath);
    MacAddressMask = ini.GetString(kSetup, "MacAddressMask", "");
    ApplicationName = ini.GetString(kSetup, "ApplicationName", BaseName(ProgramFile));
    UseResultIni = ini.GetBool(kSetup, "UseResultIni", true);
    PartNumber = ini.GetString(kSetup, "PartNumber", "");
    PowerSwitchName = ini.GetString(kSetup, "PowerSwitchName", "");
    PowerSwitchCommandOn = ini.GetString(kSetup, "PowerSwitchCommandOn", "");
    PowerSwitchCommandOff = ini.GetString(kSetup, "PowerSwitchCommandOff", "");
    TestCode[0] = ini.GetString(kSetup, "TestCode", "");
    TestCode[1] = ini.GetString(kSetup, "TestCode1", "");
    TestCode[2] = ini.GetString(kSetup, "TestCode2", "");
    TestCode[3] = ini.GetString(kSetup, "TestCode3", "");
    DunmarTestPackageFormat = ini.GetBool(kSetup, "DunmarTestPackageFormat", false);
    FlatBedScanner = ini.GetBool(kSetup, "FlatBedScanner", false);
    AutoExit = ini.GetBool(kSetup, "AutoExit", false);

    SerialNumberMaskIndex.clear();
    SerialNumberMask.clear();
    SerialNumberMaskFormat.clear();
    for (int i = 0; i < 5; ++i) {
        const std::string oem = "SerialNumberMask_Oem" + std::to_string(i);
        const int32_t index = ini.GetInt(kSetup, oem + "_Index", i);
        const std::string mask = ini.GetString(kSetup, oem, "");
        if (mask.empty()) continue;
        const int format = MaskFormat(ini.GetString(kSetup, "SerialNumberMask_Format" + std::to_string(index), ""));
        if (format < 0) continue;
        SerialNumberMaskIndex.push_back(index);
        SerialNumberMask.push_back(mask);
        SerialNumberMaskFormat.push_back(static_cast<uint8_t>(format));
    }

    StartSheet = ParseSheetKind(startSheet);
    ResolveLogFolders();

    SheetCalibration.ReadAreas(ini, "SheetCalibration");
    SheetGrayPatch.ReadAreas(ini, "SheetGrayPatch");
    SheetScaling.ReadAreas(ini, "SheetScaling");

    if (!PowerSwitchName.empty() && (PowerSwitchCommandOn.empty() || PowerSwitchCommandOff.empty())) {
        firstFailure(ToQlnResult(1061));
        return result;
    }

    if (ProductionLineNo == "-1") {
        ProductionLineNo = "00";
    } else if (!ProductionLineNo.empty() && ProductionLineNo.front() == '-') {
        ProductionLineNo.erase(0, 1);
    } else {
        firstFailure(LineNumberFromEnvironment(ProductionLineNo));
    }
    return result;
}

}  // namespace qln::worker
