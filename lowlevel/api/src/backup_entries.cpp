// The calibration backup entries (backupCreate, backupRemove, backupRestore):
// under the API lock, the caller's handle resolved to the local scanner, the
// stored-calibration work of lowlevel/specialflash over the library's own
// command entries (which take the API lock again on the same thread).
#include <mutex>
#include <string>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "entry_lines.h"
#include "models/conf_mgr.h"
#include "lowlevel/settings/data_folders.h"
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
