#include "lowlevel/settings/data_folders.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "lowlevel/settings/installed_product.h"
#include "platform/folders.h"
#include "settings_internal.h"

namespace qln::lowlevel {
namespace fs = std::filesystem;

namespace {

struct CompanyFolder {
    int oemType;
    const char* name;
};

constexpr CompanyFolder kCompanyFolders[] = {
    {0, "Quillon"}, {5, "Quillon"}, {1, "Brisel"},  {2, "Dunmar"}, {10, "Halvik"},
    {11, "Orvane"}, {20, "Brovane"}, {30, "OV"},
};
constexpr const char* kDefaultCompanyFolder = "Qln";

constexpr CompanyFolder kOemNames[] = {
    {-1, "Independent"}, {0, "Quillon"}, {1, "Brisel"},  {2, "Dunmar"},  {5, "QuillonEmbedded"},
    {10, "Halvik"},      {11, "OrvaneUk"}, {20, "Brovane"}, {30, "Orvane"},
};
constexpr const char* kUnhandledOemName = "Unhandled_OEM";
constexpr char kErrorLogFileName[] = "ErrorLog.txt";
constexpr char kFixedSystemFolder[] = "System";

const fs::path& EmptyPath() {
    static const fs::path empty;
    return empty;
}

// Folders below the common data folder are shared by the users of the
// computer (their group, set-group-id); a user's own are private.
mode_t FolderModeFor(int csidl) {
    return (csidl & ~plat::kCsidlFlagCreate) == plat::kCsidlCommonAppData ? plat::kSharedFolderMode
                                                                           : plat::kPrivateFolderMode;
}

void CreateFolder(const fs::path& folder, mode_t mode) {
    std::error_code ec;
    if (::mkdir(folder.c_str(), mode & 0777) == 0)
        ::chmod(folder.c_str(), mode);  // exact rights: no umask, and the set-group-id bit
    else if (errno != EEXIST)
        ec = std::error_code(errno, std::generic_category());
    if (!ec) {
        std::error_code statEc;
        if (fs::is_directory(folder, statEc))
            return;
        ec = std::make_error_code(std::errc::file_exists);
    }
    throw fs::filesystem_error("create_directory", folder, ec);
}

fs::path ProgramFolderPath() {
    return fs::path(plat::ProgramFolder());
}

// A process-wide path that is computed again while it is empty. The first
// computation is serialised; once filled the path is only read.
class RetriedPath {
public:
    // `compute` fills the path it is given; it may throw, and may have filled
    // the path before throwing (the flash folder keeps its path that way).
    template <typename F>
    const fs::path& Get(F compute) {
        if (m_fixed.load(std::memory_order_acquire))
            return m_path;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_path.empty())
            compute(m_path);
        if (m_path.empty())
            return EmptyPath();
        m_fixed.store(true, std::memory_order_release);
        return m_path;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fixed.store(false, std::memory_order_release);
        m_path.clear();
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_fixed{false};
    fs::path m_path;
};

// Computed once even when the result is empty; only a throwing computation is
// tried again.
class OncePath {
public:
    template <typename F>
    const fs::path& Get(F compute) {
        if (m_done.load(std::memory_order_acquire))
            return m_path;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_done.load(std::memory_order_relaxed)) {
            m_path = compute();
            m_done.store(true, std::memory_order_release);
        }
        return m_path;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.store(false, std::memory_order_release);
        m_path.clear();
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_done{false};
    fs::path m_path;
};

struct Caches {
    RetriedPath productData;
    OncePath defaultCompanyData;
    RetriedPath productUser;
    RetriedPath pipelineFolder;
    RetriedPath flashFolder;
    RetriedPath jobLog;
    RetriedPath gigabitLog;
    RetriedPath libraryErrorLog;
    RetriedPath pipelineIni;
    RetriedPath settingsIni;
    RetriedPath accountLog;
    RetriedPath remoteScanServerFile;
    RetriedPath rawtapFolder;
    RetriedPath serviceFolder;
    RetriedPath serviceFolderWithSlash;
    RetriedPath calibrationFolder;
    RetriedPath calibrateLog;
    RetriedPath serviceBackup;
    RetriedPath serviceLog;
};

Caches& TheCaches() {
    static Caches caches;
    return caches;
}

const fs::path& FileBelow(RetriedPath& cache, const fs::path& (*base)(), const char* fileName) {
    return cache.Get([&](fs::path& out) {
        const fs::path& folder = base();
        if (!folder.empty())
            out = folder / fileName;
    });
}

// A folder below a base that is made on the call that first computes it.
// The path is stored before creating: a folder that cannot be made is
// reported once, later calls hand out the path and let the file operations fail.
const fs::path& CreatedFolderBelow(RetriedPath& cache, const fs::path& (*base)(), const char* name) {
    return cache.Get([&](fs::path& out) {
        const fs::path& folder = base();
        if (folder.empty())
            return;
        out = folder / name;
        CreateFolder(out, plat::kSharedFolderMode);
    });
}

fs::path OrProgramFolder(fs::path folder) {
    return folder.empty() ? ProgramFolderPath() : folder;
}

}  // namespace

const char* GetOemName(int oemType) {
    for (const CompanyFolder& entry : kOemNames)
        if (entry.oemType == oemType)
            return entry.name;
    return kUnhandledOemName;
}

const char* GetCompanyFolderName(int oemType) {
    for (const CompanyFolder& entry : kCompanyFolders)
        if (entry.oemType == oemType)
            return entry.name;
    return kDefaultCompanyFolder;
}

fs::path GetShellFolderPath(int csidl, bool create) {
    std::string folder;
    if (!plat::GetShellFolder(create ? (csidl | plat::kCsidlFlagCreate) : csidl, folder) || folder.empty())
        return {};
    return fs::path(folder);
}

fs::path GetCompanyFolderPath(int csidl, int oemType, bool create) {
    fs::path folder = GetShellFolderPath(csidl, create);
    if (folder.empty())
        return folder;
    folder /= GetCompanyFolderName(oemType);
    if (create)
        CreateFolder(folder, FolderModeFor(csidl));
    return folder;
}

fs::path GetCompanyFolderSubPath(int csidl, int oemType, const std::string& subFolder, bool create) {
    fs::path folder = GetCompanyFolderPath(csidl, oemType, create);
    if (folder.empty())
        return folder;
    folder /= subFolder;
    if (create)
        CreateFolder(folder, FolderModeFor(csidl));
    return folder;
}

fs::path GetProgramFolderPath() {
    return ProgramFolderPath();
}

fs::path GetAppDataFolder(bool create) {
    return OrProgramFolder(GetShellFolderPath(plat::kCsidlAppData, create));
}

fs::path GetCommonAppDataFolder(bool create) {
    return OrProgramFolder(GetShellFolderPath(plat::kCsidlCommonAppData, create));
}

fs::path GetLocalAppDataFolder(bool create) {
    return OrProgramFolder(GetShellFolderPath(plat::kCsidlLocalAppData, create));
}

fs::path GetAppDataCompanyFolder(int oemType, bool create) {
    return OrProgramFolder(GetCompanyFolderPath(plat::kCsidlAppData, oemType, create));
}

fs::path GetCommonAppDataCompanyFolder(int oemType, bool create) {
    return OrProgramFolder(GetCompanyFolderPath(plat::kCsidlCommonAppData, oemType, create));
}

fs::path GetCommonAppDataCompanyFolder(int oemType) {
    return GetCommonAppDataCompanyFolder(oemType, true);
}

fs::path GetLocalAppDataCompanyFolder(int oemType, bool create) {
    return OrProgramFolder(GetCompanyFolderPath(plat::kCsidlLocalAppData, oemType, create));
}

fs::path GetAppDataCompanySubFolder(int oemType, const std::string& subFolder, bool create) {
    return OrProgramFolder(GetCompanyFolderSubPath(plat::kCsidlAppData, oemType, subFolder, create));
}

fs::path GetCommonAppDataCompanySubFolder(int oemType, const std::string& subFolder, bool create) {
    return OrProgramFolder(GetCompanyFolderSubPath(plat::kCsidlCommonAppData, oemType, subFolder, create));
}

fs::path GetLocalAppDataCompanySubFolder(int oemType, const std::string& subFolder, bool create) {
    return OrProgramFolder(GetCompanyFolderSubPath(plat::kCsidlLocalAppData, oemType, subFolder, create));
}

namespace {

constexpr int kSuiteOemType = 0;

// Every missing level of `folder` is made, each with the given rights.
void CreateLevels(const fs::path& folder, mode_t mode) {
    fs::path level;
    for (const fs::path& part : folder) {
        level /= part;
        std::error_code ec;
        if (fs::is_directory(level, ec))
            continue;
        CreateFolder(level, mode);
    }
}

// <shell folder>/Quillon/<sub>/<last>, every level made with `create`; the
// program folder with <last> joined when there is no shell folder.
fs::path SuiteFolderWithLast(int csidl, const std::string& subPath, const char* last, bool create) {
    const fs::path shell = GetShellFolderPath(csidl, create);
    if (shell.empty()) {
        const fs::path program = ProgramFolderPath();
        if (program.empty())
            return {};
        fs::path folder = program / last;
        if (create)
            CreateFolder(folder, plat::kPrivateFolderMode);
        return folder;
    }
    fs::path folder = shell / GetCompanyFolderName(kSuiteOemType) / subPath / last;
    if (create)
        CreateLevels(folder, FolderModeFor(csidl));
    return folder;
}

}  // namespace

fs::path GetQuillonCommonPath(const std::string& subPath, bool create) {
    return GetCommonAppDataCompanySubFolder(kSuiteOemType, subPath, create);
}

fs::path GetQuillonAppDataPath(const std::string& subPath, bool create) {
    return GetAppDataCompanySubFolder(kSuiteOemType, subPath, create);
}

fs::path GetQuillonLogFolder(const std::string& subPath, bool create) {
    return SuiteFolderWithLast(plat::kCsidlAppData, subPath, "Log", create);
}

fs::path GetQuillonTempFolder(const std::string& subPath, bool create) {
    return SuiteFolderWithLast(plat::kCsidlAppData, subPath, "Temp", create);
}

fs::path ErrorLogFilePathFor(int oemType, const fs::path& companyFolder, const fs::path& commonDataFolder) {
    if (oemType == 2 || oemType == 5)
        return commonDataFolder / kFixedSystemFolder / kErrorLogFileName;
    return companyFolder / kErrorLogFileName;
}

fs::path GetErrorLogFilePath(int oemType) {
    if (oemType == 2 || oemType == 5)
        return ErrorLogFilePathFor(oemType, {}, fs::path(plat::CommonAppDataFolder()));
    fs::path company = OrProgramFolder(GetCompanyFolderPath(plat::kCsidlCommonAppData, oemType, true));
    return ErrorLogFilePathFor(oemType, company, {});
}

const fs::path& GetProductDataFolder() {
    return TheCaches().productData.Get([](fs::path& out) {
        const InstalledProductInfo& info = GetInstalledProductInfo();
        out = GetCommonAppDataCompanySubFolder(info.oemType, info.name, true);
    });
}

const fs::path& GetDefaultCompanyDataFolder() {
    return TheCaches().defaultCompanyData.Get([] { return GetCommonAppDataCompanyFolder(-1); });
}

const fs::path& GetProductUserFolder() {
    return TheCaches().productUser.Get([](fs::path& out) {
        const InstalledProductInfo& info = GetInstalledProductInfo();
        out = GetAppDataCompanySubFolder(info.oemType, info.name, true);
    });
}

const fs::path& GetPipelineFolder() {
    return TheCaches().pipelineFolder.Get([](fs::path& out) {
        const fs::path& user = GetProductUserFolder();
        if (!user.empty())
            out = user / "Pipral";
    });
}

const fs::path& GetFlashFolder() {
    return TheCaches().flashFolder.Get([](fs::path& out) {
        const fs::path& data = GetProductDataFolder();
        if (data.empty())
            return;
        // Stored before creating: a folder that cannot be made is reported once,
        // later calls hand out the path and let the file operations fail.
        out = data / "flash";
        CreateFolder(out, plat::kSharedFolderMode);
    });
}

const fs::path& GetJobLogFilePath() {
    return FileBelow(TheCaches().jobLog, &GetProductDataFolder, "JobLog.xml");
}

const fs::path& GetGigabitLogFilePath() {
    return FileBelow(TheCaches().gigabitLog, &GetProductDataFolder, "GbElog.txt");
}

const fs::path& GetLibraryErrorLogPath() {
    return FileBelow(TheCaches().libraryErrorLog, &GetDefaultCompanyDataFolder, "QlnErrors.log");
}

const fs::path& GetPipelineIniPath() {
    return FileBelow(TheCaches().pipelineIni, &GetPipelineFolder, "Pipral.ini");
}

const fs::path& GetSettingsIniPath() {
    return FileBelow(TheCaches().settingsIni, &GetProductDataFolder, "Settings.ini");
}

const fs::path& GetAccountLogFilePath() {
    return FileBelow(TheCaches().accountLog, &GetDefaultCompanyDataFolder, "Account.log");
}

const fs::path& GetRemoteScanServerFilePath() {
    return FileBelow(TheCaches().remoteScanServerFile, &GetProductDataFolder, "RemoteScanServer.txt");
}

const fs::path& GetRawtapFolder() {
    return CreatedFolderBelow(TheCaches().rawtapFolder, &GetProductDataFolder, "Rawtap");
}

const fs::path& GetServiceFolder() {
    return CreatedFolderBelow(TheCaches().serviceFolder, &GetProductDataFolder, "Service");
}

const fs::path& GetServiceFolderWithSlash() {
    // The service folder itself: on a file system where case counts, a folder
    // "service" of its own would part the service files.
    return TheCaches().serviceFolderWithSlash.Get([](fs::path& out) {
        const fs::path& service = GetServiceFolder();
        if (!service.empty())
            out = service / "";
    });
}

const fs::path& GetCalibrationFolder() {
    return CreatedFolderBelow(TheCaches().calibrationFolder, &GetProductDataFolder, "Calibration");
}

const fs::path& GetSpanlarCalibrateLogFilePath() {
    return FileBelow(TheCaches().calibrateLog, &GetCalibrationFolder, "SpanlarCalibrate.log");
}

const fs::path& GetSpanlarServiceBackupFilePath() {
    return FileBelow(TheCaches().serviceBackup, &GetDefaultCompanyDataFolder, "Spanlar Service.bck");
}

const fs::path& GetSpanlarServiceLogFilePath() {
    return FileBelow(TheCaches().serviceLog, &GetDefaultCompanyDataFolder, "Spanlar Service.log");
}

fs::path GetTempBackupFolder(const std::string& subFolder) {
    const fs::path& data = GetProductDataFolder();
    if (data.empty())
        return {};
    return data / "TempBackup" / subFolder;
}

fs::path GetAutoBackupFolder(const std::string& subFolder) {
    const fs::path& data = GetProductDataFolder();
    if (data.empty())
        return {};
    return data / "AutoBackup" / subFolder;
}

fs::path GetFixedPipralFolder() {
    const std::string user = plat::UserAppDataFolder();
    if (user.empty())
        return {};
    fs::path folder = fs::path(user) / "Quillon" / "Spanlar" / "Pipral";
    // With its trailing separator and the terminating zero in 260 characters.
    if (folder.string().size() + 2 > 260)
        return {};
    return folder;
}

namespace internal {

void ResetDataFolderCache() {
    Caches& c = TheCaches();
    c.productData.Reset();
    c.defaultCompanyData.Reset();
    c.productUser.Reset();
    c.pipelineFolder.Reset();
    c.flashFolder.Reset();
    c.jobLog.Reset();
    c.gigabitLog.Reset();
    c.libraryErrorLog.Reset();
    c.pipelineIni.Reset();
    c.settingsIni.Reset();
    c.accountLog.Reset();
    c.remoteScanServerFile.Reset();
    c.rawtapFolder.Reset();
    c.serviceFolder.Reset();
    c.serviceFolderWithSlash.Reset();
    c.calibrationFolder.Reset();
    c.calibrateLog.Reset();
    c.serviceBackup.Reset();
    c.serviceLog.Reset();
}

}  // namespace internal
}  // namespace qln::lowlevel
