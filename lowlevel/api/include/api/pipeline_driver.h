// The pipeline driver as the library's entries see it: one pipeline record per
// local scanner number and the operations that open a scanner's software
// image pipeline.
//
// The driver installs itself with SetPipelineDriver() when it is linked in.
// Until then the records exist (the entries read them) but no scanner gets a
// pipeline: a scanner whose inquiry data ask for one cannot be opened.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/pipral.h"

namespace qln::lowlevel::api {

inline constexpr int kPipelineRecords = 101;  // local scanner numbers 0..100
inline constexpr int kInquiryPageSize = 255;

struct LightCycleMode {
    int type = 0;
    int value = 0;
    int mode = 0;
};

struct ScannerPipelineRecord {
    CPipral* pSWScanner = nullptr;  // set: a pipeline scanner
    // The model's configuration manager, shared with the duplicate records
    // of the scanner: it lives until the last of them lets it go.
    std::shared_ptr<CConfMgr> pConfMgr;
    uint8_t bOpened = 0;            // the pipeline is built (a first open builds nothing)
    int errorSlots[3] = {-1, -1, -1};
    bool bLightCycleSupport = false;
    int iNrLightCycleModes = 1;
    std::vector<LightCycleMode> lightCycleModes;
    int iSFInterface = -1;          // special-flash interface type
    uint8_t bAnalogAdjust = 0;      // inquiry page 0xC6 byte 88
    uint8_t bC6Byte90 = 0;          // bit 0x02: static black correction available
    uint32_t iCameraCount = 0;      // page 0xC1 bytes 16..19
    bool bC1Byte123Flag = false;
    void* pScannerDataCol = nullptr;
    void* pLineMask = nullptr;
    void* pDataRetrieverState = nullptr;  // owned by the driver
    int iSFVersion = -1;                  // special-flash format version, -1 = not known
    uint8_t bNewerSFVersion = 0;
    char szFlashFileNames[4][32];         // all 0xFF: no flash file of the area
    int iSimulated = 0;                   // simulated scanner type, 0 for a real scanner
    int iReportedResolutionX = -1;        // caches of the readiness checks
    int iReportedResolutionY = -1;
    uint8_t iReportedBinningModes = 255;
    uint8_t bLogBlackLevelStatus = 0;     // page 0xC6 byte 90 bit 0: the scanner keeps a black-level status text
    uint8_t bBlackLevelStatusLogged = 0;  // ... logged for the running scan
    int iFlashFolderAccess = 0;

    // ---- set window and light-cycle mode writes (the last window's
    // light-cycle fields and the lamp position read with them) ----
    int iLightCycleMode = 0;     // window byte 83; 0 = no light-cycle mode
    int iNrCycles = 1;           // window byte 84 with a light-cycle mode, else 1
    uint32_t iCycleSkipMask = 0; // bit i set: cycle i is not scanned
    int iLampPosition = 0;
    // The light-cycle mode and lamp position whose flash files were loaded
    // last (equal to the current ones at first: only a change loads).
    int iLoadedLightCycleMode = 0;
    int iLoadedLampPosition = 0;

    ScannerPipelineRecord() { ClearFlashFileNames(); }
    void ClearFlashFileNames() {
        for (auto& name : szFlashFileNames)
            for (char& ch : name)
                ch = static_cast<char>(0xFF);
    }
};
using PipelineRecord = ScannerPipelineRecord;

// The records, by local scanner number.
extern ScannerPipelineRecord g_ScannerInfo[kPipelineRecords];

// Inquiry pages 0xC0..0xC7 of one scanner, 255 bytes each.
struct InquiryPages {
    uint8_t page[8][kInquiryPageSize] = {};
    uint8_t* operator[](int code) { return page[code - 0xC0]; }
};

class IPipelineDriver {
public:
    virtual ~IPipelineDriver() = default;
    virtual void InitPipelineRecords() = 0;
    virtual void ResetAllPipelineRecords() = 0;
    // Resets one record to its closed state: deletes its pipeline (after the
    // pipelines of its duplicates) and lets its configuration manager go.
    virtual void ResetPipelineRecord(int localScanner) = 0;
    virtual bool CreateConfigurationManager(int localScanner, uint8_t* c0, uint8_t* c1, uint8_t* c7) = 0;
    // Reads the pages 0xC2..0xC6 that are not null; the first failure or 0.
    virtual int ReadInquiryPages(int localScanner, InquiryPages& pages) = 0;
    virtual void LogSpecialFlashInterface(int localScanner, const uint8_t* c1) = 0;
    virtual int CheckSoftwareProcessingFirmware(int localScanner, const uint8_t* c1, const uint8_t* c7,
                                                bool& allowed) = 0;
    virtual int LogAndStoreInquiryData(int localScanner, const uint8_t* c0, const uint8_t* c1,
                                       const uint8_t* c7) = 0;
    virtual int ReadScannerDesignData(int localScanner, InquiryPages& pages) = 0;
    virtual int SetBitModesFromInquiry(int localScanner, const uint8_t* c1) = 0;
    virtual int ConfigurePipeline(int localScanner, const uint8_t* c1, const uint8_t* c4) = 0;
    virtual int SetCalcInPipral(int localScanner) = 0;
    virtual void InitAnalogOffsetAdjust(int localScanner, int apiHandle, const uint8_t* c1,
                                        const std::vector<int>& resolutions) = 0;
    virtual int AddPipelineError(int localScanner, int code) = 0;
    // Creates the record's data retriever state when it has none.
    virtual void EnsureDataRetrieverState(int localScanner) = 0;
    // How often the record was closed or reset; work that let go of the API
    // lock compares it when it has the lock again.
    virtual uint64_t CloseCount(int /*localScanner*/) { return 0; }
    // Called by the closes of a scanner and of the library after they let go
    // of the API lock: waits for the threads that worked for what they closed
    // (data retrievers, pipeline processors) to end, so that none outlives
    // the close.
    virtual void JoinClosedThreads() {}
};

// The installed driver, or null.
IPipelineDriver* PipelineDriver();
void SetPipelineDriver(IPipelineDriver* driver);

// The records' part of the start-up and of the last close (with or without driver).
void InitPipelineRecords();
void ResetAllPipelineRecords();

// A page read for the open: clears the 255-byte buffer and reads the page with
// the internal inquiry; traces " Error in scanInquiryPage : 0x<page>" on failure.
int ReadInquiryPage(int localScanner, uint8_t* buffer, int page);

// Line of the pipeline log (through the pipeline library; nothing without it).
void PipelineLog(bool error, const char* text);

}  // namespace qln::lowlevel::api

// Traces a failed result of an entry (for result 2 with the scanner's sense
// code). localScanner -1: no scanner.
void LogScanReturnCode(int localScanner, int result, const char* entryName);
