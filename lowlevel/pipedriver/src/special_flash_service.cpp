/*
 * Runs special-flash work for one scanner per call, on short-lived objects built from that
 * scanner's global record. The service checks the scanner number and makes a Session, which
 * connects the scanner commands, transfer, serializer, areas and start-up logic and loads the
 * known version and time stamps. When the call ends, the Session's destructor puts version, newer
 * flag and time stamps back into the record and the service's cache. The area read, the light
 * cycle load and WithSpecialFlash share one service object, while the lamp position query talks to
 * the scanner without a Session.
 */
#include "lowlevel/pipedriver/special_flash_service.h"

#include <array>
#include <memory>
#include <mutex>

#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/pipeline_driver.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/sf_serializer.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_mgr.h"
#include "scanner/scanner_interface.h"
#include "specialflash/light_cycle_flash.h"
#include "specialflash/sf_open.h"
#include "wrapper/scanner_wrapper_file.h"

namespace qln::lowlevel::pipedriver {

namespace {

constexpr int kBufferMode = 1;

// The scanner commands of the special-flash code through the internal entries.
class CInternalScanner final : public sf::ISFScanner {
public:
    explicit CInternalScanner(int n) : m_n(n) {}
    // The internal buffer entries take the data pointer and the mode before id and offset, so the
    // arguments are reordered here, not just passed on.
    int ReadBuffer(uint8_t id, int offset, void* data, int length) override {
        return INTERNAL_scanReadBuffer(m_n, data, kBufferMode, id, offset, length);
    }
    int WriteBuffer(uint8_t id, int offset, const void* data, int length) override {
        // The internal entry takes a non-const pointer even for data going to the scanner, hence
        // the cast.
        return INTERNAL_scanWriteBuffer(m_n, const_cast<void*>(data), kBufferMode, id, offset, length);
    }
    int Read(uint8_t type, uint16_t qualifier, void* data, int length, int* received) override {
        return INTERNAL_scanRead(m_n, data, length, type, qualifier, received);
    }
    int Send(uint8_t type, uint16_t qualifier, const void* data, int length) override {
        return INTERNAL_scanSend(m_n, const_cast<void*>(data), length, type, qualifier);
    }
    int InquiryPage(uint8_t page, void* data, int length) override {
        return INTERNAL_scanInquiryPage(m_n, data, length, page);
    }
    // No command is sent; the caller gets -115, the value ReadArea and Run also return for a
    // scanner number out of range.
    int SendDiagnostic(const void*, int) override { return -115; }
    // The reserve and release entries want the API handle, unlike the buffer and read entries,
    // which take the record number itself.
    int ReserveUnit() override { return INTERNAL_scanReserveUnit(api::ApiHandleOf(m_n), 1); }
    int ReserveIfRequired(bool& reservedNow) override {
        return INTERNAL_ReserveUnitIfRequired(api::ApiHandleOf(m_n), &reservedNow);
    }
    int ReleaseUnit() override {
        return INTERNAL_scanReleaseUnit(api::ApiHandleOf(m_n), false, g_dwMyProcessId.load());
    }
    int GetLastAsc() override { return g_pScanner ? g_pScanner->scanGetLastAsc(m_n) : 0; }
    void SetLastAsc(int asc) override { SetLastAscForHandle(m_n, asc); }
    bool WaitReady(int seconds) override { return CheckForScannerReady(m_n, seconds); }

private:
    int m_n;
};

// Everything one call works with, made from the scanner's record.
struct Session {
    CInternalScanner scanner;
    sf::CSpecialFlashTransfer transfer;
    std::unique_ptr<CScannerDataSerializer> serializer;
    std::unique_ptr<sf::CSpecialFlashAreas> areas;
    std::unique_ptr<sf::CSpecialFlashAtOpen> open;

    // Indexes the global record with n unchecked, so callers must test Valid(n) first.
    Session(int n, std::array<sf::TimeStamp, sf::kCachedAreas>& cache)
        : scanner(n),
          transfer(scanner, api::g_ScannerInfo[n].iSFInterface, [n](const std::string& text, bool error) {
              // The pipeline pointer is looked up at each message rather than captured, so a
              // record without a pipeline simply drops the text.
              if (CPipral* p = api::g_ScannerInfo[n].pSWScanner)
                  p->Log(error, text.c_str());
          }),
          m_n(n), m_cache(cache) {
        api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
        CConfMgr* conf = rec.pConfMgr.get();
        auto* col = static_cast<pipral::IScannerDataCol*>(rec.pScannerDataCol);
        SerializerConditions conditions;
        sf::SFModel model;
        sf::SFOpenSettings settings;
        // Without a configuration object, conditions, model and the settings below that come from
        // it keep their default-constructed values.
        if (conf) {
            conditions = {static_cast<int>(conf->GetLGOType()), conf->PixelMgtIsDoneInFW(), conf->IsTableScanner()};
            model.expectedAreas = conf->GetExpectedNrSF();
            model.expectedSize = [conf](int area, int version) {
                // A size lookup that throws is reported as 0, so no exception leaves the callback.
                try {
                    return conf->GetExpectedSFSize(static_cast<pipral::eDataType>(area), version);
                } catch (...) {
                    return 0;
                }
            };
            model.supportsSpecialFlash = conf->SupportsSpecialFlash();
            // Only where the scanner object really serves the areas from
            // files: a global-only pass against the scanner's own flash
            // would overwrite an area with part of it.
            model.flashFilesOnDisc = conf->SupportsFlashFilesOnDisc() && api::FlashFilesOnDiscInUse(n);
            model.selectGlobalFlashFile = [n](bool global) { return api::SelectGlobalFlashFile(n, global); };
            // Differs on purpose from the model's flag above: the settings carry what the
            // configuration supports, the model also requires that the files are really in use for
            // this scanner.
            settings.flashFilesOnDisc = conf->SupportsFlashFilesOnDisc();
            settings.serial = conf->GetSerialNumber() ? conf->GetSerialNumber() : "";
        }
        settings.hasPipeline = rec.pSWScanner && col;
        settings.simulated = rec.iSimulated != 0;
        settings.convertMode = ClientScanMode(n) == kClientScanModeConvert;
        settings.batchMode = ScanStateOf(n).bBatchMode.load();
        settings.lightCycleSupport = rec.bLightCycleSupport;
        settings.defaultFlashFolder = GetFlashFolder().string();
        // Returns false and leaves path alone unless the global scanner object is the file wrapper
        // serving flash from disc. The dynamic_cast also yields null when there is no scanner
        // object. Of the selection only path is handed on.
        settings.servedFlashFile = [](std::string& path) {
            auto* wrapper = dynamic_cast<CScannerWrapperFile*>(g_pScanner);
            if (!wrapper || !wrapper->FlashOnDisc())
                return false;
            int cycle = 0, flash = 0, position = 0;
            bool global = false;
            wrapper->GetFlashFileSelection(cycle, flash, position, path, global);
            return true;
        };
        settings.notify = [n](int code) {
            if (CPipral* p = api::g_ScannerInfo[n].pSWScanner)
                p->Notify(code);
        };
        if (col) {
            // The version the areas work with: the start-up procedure finds
            // it during this call, before the record hears of it.
            serializer = std::make_unique<CScannerDataSerializer>(*col, conditions, [this, n] {
                return areas ? areas->Version() : api::g_ScannerInfo[n].iSFVersion;
            });
        } else {
            // The serializer needs a data collection to refer to, so Sessions without one share
            // this static object, and their version callback answers -1.
            static pipral::CScannerDataCol empty;
            serializer = std::make_unique<CScannerDataSerializer>(empty, conditions, [] { return -1; });
        }
        serializer->SetPipelineLog({[n](const std::string& text) {
                                        if (CPipral* p = api::g_ScannerInfo[n].pSWScanner)
                                            p->Log(false, text.c_str());
                                    },
                                    [n](const char* text, int value) {
                                        if (CPipral* p = api::g_ScannerInfo[n].pSWScanner)
                                            p->Log(false, text, value);
                                    }});
        // The casts keep only the low eight bits: a value of -1 would arrive as 255.
        serializer->SetLightCycle(static_cast<uint8_t>(rec.iLightCycleMode), static_cast<uint8_t>(rec.iLampPosition));
        areas = std::make_unique<sf::CSpecialFlashAreas>(transfer, *serializer, model);
        // Version and newer flag must be loaded here because the destructor writes both back;
        // otherwise a call that never determines them would replace the record's values with those
        // of a fresh object.
        areas->SetVersion(rec.iSFVersion);
        areas->SetNewer(rec.bNewerSFVersion != 0);
        // An unknown stamp is passed as null. A known one is cut at its first zero byte, or taken
        // at full length if it has none, since the array need not be terminated: '1', '2', 0, 0
        // becomes "12".
        for (int a = 0; a < sf::kCachedAreas; ++a) {
            const auto& t = cache[static_cast<size_t>(a)];
            if (sf::IsUnknown(t))
                areas->SetSpecialFlashTimeStamp(a, nullptr);
            else
                areas->SetSpecialFlashTimeStamp(a, std::string(t.begin(), std::find(t.begin(), t.end(), uint8_t{0})).c_str());
        }
        open = std::make_unique<sf::CSpecialFlashAtOpen>(*areas, settings);
    }
    // Back into the record and the cache.
    ~Session() {
        api::g_ScannerInfo[m_n].iSFVersion = areas->Version();
        api::g_ScannerInfo[m_n].bNewerSFVersion = areas->Newer() ? 1 : 0;
        for (int a = 0; a < sf::kCachedAreas; ++a)
            m_cache[static_cast<size_t>(a)] = areas->GetCachedSpecialFlashTimeStamp(a);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    int m_n;
    std::array<sf::TimeStamp, sf::kCachedAreas>& m_cache;
};

// Holds what must outlive a Session: the time stamps per scanner record and one flag shared by all
// scanners.
class CSpecialFlashService final : public api::ISpecialFlashService {
public:
    CSpecialFlashService() {
        for (auto& scanner : m_cache)
            scanner.fill(sf::UnknownTimeStamp());
    }
    // Null text marks the stamp as unknown. eAll sets all cached areas of the scanner, and other
    // areas outside the cache are ignored. A value set while a Session for n is alive is lost when
    // that Session writes its own stamps back.
    void SetSpecialFlashTimeStamp(int n, int area, const char* text) override {
        if (!Valid(n))
            return;
        const sf::TimeStamp value = text ? sf::ToTimeStamp(text) : sf::UnknownTimeStamp();
        if (area == sf::eAll)
            m_cache[static_cast<size_t>(n)].fill(value);
        else if (area >= 0 && area < sf::kCachedAreas)
            m_cache[static_cast<size_t>(n)][static_cast<size_t>(area)] = value;
    }
    // The third argument is not used. The flag stored below belongs to the process, so a call for
    // one scanner replaces the value left by another.
    bool ReadSpecialFlashIfRequired(int n, bool skip, bool, bool updatedFromFiles) override {
        if (!Valid(n))
            return false;
        Session s(n, m_cache[static_cast<size_t>(n)]);
        const bool done = s.open->ReadSpecialFlashIfRequired(skip, 0, updatedFromFiles);
        m_filesInFirmware = s.open->SpecialFlashFilesInFirmware();
        return done;
    }
    int UpdateLocalFlashFilesIfRequired(int n) override {
        if (!Valid(n))
            return -1;
        Session s(n, m_cache[static_cast<size_t>(n)]);
        return s.open->UpdateLocalFlashFilesIfRequired();
    }
    int UpdateSpecialFlashFromLocalFlashFilesIfRequired(int n, bool& updated) override {
        if (!Valid(n))
            return -1;
        Session s(n, m_cache[static_cast<size_t>(n)]);
        // The process-wide flag of the last start-up procedure.
        if (m_filesInFirmware) {
            updated = false;
            return 0;
        }
        return s.open->UpdateSpecialFlashFromLocalFlashFilesIfRequired(updated);
    }

    // One area into data set `dataIndex`, under the special-flash lock.
    int ReadArea(int n, int area, int dataIndex) {
        if (!Valid(n))
            return -115;
        Session s(n, m_cache[static_cast<size_t>(n)]);
        return s.areas->ReadSpecialFlashAreaLocked(area, std::string(), dataIndex);
    }

    // The tools are made from objects the Session owns, so work must not keep pointers to them.
    // The write-back happens after work has returned.
    int Run(int n, const std::function<int(SpecialFlashTools&)>& work) {
        if (!Valid(n))
            return -115;
        Session s(n, m_cache[static_cast<size_t>(n)]);
        SpecialFlashTools tools{*s.areas, *s.open};
        return work(tools);
    }

private:
    // Guards both the global records and m_cache, which has exactly kPipelineRecords entries.
    static bool Valid(int n) { return n >= 0 && n < api::kPipelineRecords; }
    std::array<std::array<sf::TimeStamp, sf::kCachedAreas>, api::kPipelineRecords> m_cache{};
    bool m_filesInFirmware = true;
};

}  // namespace

namespace {
// Returns the concrete class because ReadArea and Run are not part of the interface. The static is
// built on first use, so the cache and the flag are the same for all callers.
CSpecialFlashService& Service() {
    static CSpecialFlashService service;
    return service;
}
}  // namespace

api::ISpecialFlashService& TheSpecialFlashService() { return Service(); }

int ReadSpecialFlashAreaOf(int n, int area, int dataIndex) { return Service().ReadArea(n, area, dataIndex); }
int WithSpecialFlash(int n, const std::function<int(SpecialFlashTools&)>& work) { return Service().Run(n, work); }

int LoadLightCycleModeFromFlash(int n) {
    return WithSpecialFlash(n, [n](SpecialFlashTools& sf) {
        api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
        // Works on a copy of the record's values. Only the two loaded fields are copied back
        // afterwards, whatever rc is, so changes to the other four would be lost.
        sf::LightCycleState state{rec.iLightCycleMode, rec.iLampPosition, rec.iNrCycles, rec.iCycleSkipMask,
                                  rec.iLoadedLightCycleMode, rec.iLoadedLampPosition};
        const int rc = sf::LoadLightCycleModeFromFlash(
            sf.areas, state, [n](int mode, int cycle, int position, bool& exists) {
                // Whether the file exists is reported through exists; the callback's own result is
                // true in both cases.
                exists = api::SelectFlashFile(n, mode, cycle, position);
                return true;
            });
        rec.iLoadedLightCycleMode = state.loadedLightCycleMode;
        rec.iLoadedLampPosition = state.loadedLampPosition;
        return rc;
    });
}

// Also called without the API lock (the calibration check): only the
// scanner's status is read, the record and the special-flash state stay.
int ReadLampPositions(int n, uint8_t& position) {
    // Set before the range check, so the caller has a defined value even when the call fails.
    position = sf::kUnknownLampPosition;
    if (n < 0 || n >= api::kPipelineRecords)
        return -115;
    // A bare scanner adapter is used because a Session would write version and time stamps back
    // when it ends.
    CInternalScanner scanner(n);
    return sf::ReadLampPositions(scanner, position, [n](const std::string& text, bool error) {
        if (CPipral* p = api::g_ScannerInfo[n].pSWScanner)
            p->Log(error, text.c_str());
    });
}

bool GetExternalSpecialFlashCopy(const char*, int, const char*, uint8_t*, int, bool) { return false; }

}  // namespace qln::lowlevel::pipedriver
