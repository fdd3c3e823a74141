// The calibration backup entries (backupCreate, backupRemove, backupRestore):
// under the API lock, the caller's handle resolved to the local scanner, the
// stored-calibration work of lowlevel/specialflash over the library's own
// command entries (which take the API lock again on the same thread).
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "models/conf_mgr.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/module.h"
#include "specialflash/backup_files.h"
#include "specialflash/sf_format.h"
#include "specialflash/stored_calibration.h"

namespace qln::lowlevel::api {

namespace {

constexpr int kParameterError = -100;
constexpr int kInternalError = -115;
constexpr int kBufferMode = 1;

// The scanner commands of the special-flash code through the entries.
class CEntryScanner final : public sf::ISFScanner {
public:
    CEntryScanner(int apiHandle, int local) : m_handle(apiHandle), m_local(local) {}
    int ReadBuffer(uint8_t id, int offset, void* data, int length) override {
        return ScanReadBuffer2(m_handle, data, kBufferMode, id, offset, length, 0);
    }
    int WriteBuffer(uint8_t id, int offset, const void* data, int length) override {
        const CLibraryOwnCall own;
        return ScanWriteBuffer2(m_handle, const_cast<void*>(data), kBufferMode, id, offset, length, 0);
    }
    int Read(uint8_t type, uint16_t qualifier, void* data, int length, int* received) override {
        return ScanRead(m_handle, data, length, type, qualifier, received);
    }
    int Send(uint8_t type, uint16_t qualifier, const void* data, int length) override {
        return ScanSend(m_handle, const_cast<void*>(data), length, type, qualifier);
    }
    int InquiryPage(uint8_t page, void* data, int length) override {
        return ScanInquiryPage(m_handle, data, length, page);
    }
    int SendDiagnostic(const void* data, int length) override {
        return ScanSendDiagnostic(m_handle, const_cast<void*>(data), length);
    }
    int ReserveUnit() override { return ScanReserveUnit(m_handle); }
    int ReserveIfRequired(bool& reservedNow) override { return INTERNAL_ReserveUnitIfRequired(m_handle, &reservedNow); }
    int ReleaseUnit() override { return ScanReleaseUnit(m_handle); }
    int GetLastAsc() override { return ScanGetLastAsc(m_handle); }
    void SetLastAsc(int asc) override { SetLastAscForHandle(m_local, asc); }
    bool WaitReady(int) override { return false; }

private:
    int m_handle;
    int m_local;
};

enum class BackupOp { Create, Remove, Restore };

// The entries' own refusals (library error numbers).
constexpr uint16_t kWrongScanner = 98;
constexpr uint16_t kFolderRefused = 99;

// Why a backup may not be made, restored or removed at `path`: the folder is
// a link (its files would land wherever the link leads), or a folder on the
// way to it could be changed by someone who is neither root, the user nor a
// member of the user's groups (plat::FolderChainRefusal with the groups
// shared). A folder still to be made is judged by the nearest one that exists.
std::string BackupPlaceRefusal(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::absolute(sf::FolderPath(path), ec);
    if (ec)
        return "cannot be examined";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "is a link";
    fs::path existing = folder;
    while (::lstat(existing.c_str(), &st) != 0 && existing != existing.root_path())
        existing = existing.parent_path();
    return plat::FolderChainRefusal(existing.string(), true);
}

int BackupEntry(const char* apiName, const char* lineName, int hScanner, const char* folder, const char* serial,
                BackupOp op) {
    if (!EnsureLibraryStarted())
        return kInternalError;
    TraceApiCalled(apiName);
    const int n = LocalOf(hScanner);
    if (n < 0)
        return kParameterError;
    std::lock_guard<CThreadLock> lock(ApiLock());
    CEntryLines lines(lineName);
    if (!folder || !g_pScanner)
        return lines.Result(!folder ? kParameterError : kInternalError);
    const ScannerPipelineRecord& record = g_ScannerInfo[n];
    sf::StoredCalibrationSettings settings;
    if (record.pConfMgr && record.pConfMgr->SupportsFlashFilesOnDisc()) {
        settings.flashFilesOnDisc = true;
        settings.version = record.iSFVersion;
        settings.flashFolder = GetFlashFolder().string();
    }
    CEntryScanner scanner(ApiHandleOf(hScanner), n);
    CPipral* log = record.pSWScanner;
    sf::CStoredCalibration calibration(
        scanner,
        [log](const std::string& text, bool error) {
            if (log)
                log->Log(error, text.c_str());
        },
        settings);
    const std::string path(folder);
    const std::string text = serial ? serial : "";
    auto say = [log](const std::string& line) {
        if (log)
            log->Log(false, line.c_str());
    };
    if (const std::string refusal = BackupPlaceRefusal(path); !refusal.empty()) {
        say(std::string(lineName) + "refused " + path + ": " + refusal);
        return lines.Result(sf::StoredCalibrationError(kFolderRefused));
    }
    if (op == BackupOp::Restore) {
        // The backup goes only into the scanner that the caller names, that
        // the backup's info.dat names (when it has one) and that is connected.
        const sf::BackupInfo info = sf::ReadBackupInfo(sf::FolderPath(path));
        std::vector<uint8_t> c0(255);
        const std::string scannerSerial =
            scanner.InquiryPage(0xC0, c0.data(), static_cast<int>(c0.size())) == 0 ? sf::SerialFromPageC0(c0) : "";
        const bool infoDiffers = info.status == sf::BackupInfoStatus::Named && info.serial != text;
        const bool scannerDiffers = !scannerSerial.empty() && scannerSerial != text;
        if (text.empty() || infoDiffers || scannerDiffers) {
            say(std::string(lineName) + "refused: the serial number \"" + text + "\" is not the backup's (\"" +
                info.serial + "\") and the scanner's (\"" + scannerSerial + "\")");
            return lines.Result(sf::StoredCalibrationError(kWrongScanner));
        }
    }
    int rc = 0;
    switch (op) {
    case BackupOp::Create:
        rc = calibration.Backup(path, text);
        break;
    case BackupOp::Remove:
        rc = calibration.RemoveBackup(path, text);
        break;
    case BackupOp::Restore:
        rc = calibration.Restore(path, text);
        break;
    }
    return lines.Result(rc);
}

}  // namespace

int BackupCreate(int hScanner, const char* folder, const char* serial) {
    return BackupEntry("backup_create", "backup_create() ", hScanner, folder, serial, BackupOp::Create);
}
int BackupRemove(int hScanner, const char* folder, const char* serial) {
    return BackupEntry("backup_remove", "backup_remove() ", hScanner, folder, serial, BackupOp::Remove);
}
int BackupRestore(int hScanner, const char* folder, const char* serial) {
    return BackupEntry("backup_restore", "backup_restore() ", hScanner, folder, serial, BackupOp::Restore);
}

}  // namespace qln::lowlevel::api
