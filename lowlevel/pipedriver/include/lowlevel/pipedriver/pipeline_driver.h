// The scanner library's pipeline driver: recognises a pipeline scanner from
// its inquiry pages, creates the model's configuration manager, keeps the
// pipeline records and tears them down at close and at library close.
#pragma once
#include <cstdint>

#include "api/pipeline_driver.h"
#include "lowlevel/pipedriver/scan_routes.h"

namespace qln::lowlevel::pipedriver {

inline constexpr int kBaseRecords = 32;  // records of scanners opened by the library's open

// It also offers the scan entries their routes through the pipeline.
class CPipelineDriver final : public api::IPipelineDriver, public CScanRoutes {
public:
    void InitPipelineRecords() override;
    // Every pipeline and manager goes, the data retriever states too.
    void ResetAllPipelineRecords() override;
    void ResetPipelineRecord(int localScanner) override;
    bool CreateConfigurationManager(int localScanner, uint8_t* c0, uint8_t* c1, uint8_t* c7) override;
    int ReadInquiryPages(int localScanner, api::InquiryPages& pages) override;
    void LogSpecialFlashInterface(int localScanner, const uint8_t* c1) override;
    int CheckSoftwareProcessingFirmware(int localScanner, const uint8_t* c1, const uint8_t* c7,
                                        bool& allowed) override;
    int LogAndStoreInquiryData(int localScanner, const uint8_t* c0, const uint8_t* c1, const uint8_t* c7) override;
    int ReadScannerDesignData(int localScanner, api::InquiryPages& pages) override;
    int SetBitModesFromInquiry(int localScanner, const uint8_t* c1) override;
    int ConfigurePipeline(int localScanner, const uint8_t* c1, const uint8_t* c4) override;
    int SetCalcInPipral(int localScanner) override;
    void InitAnalogOffsetAdjust(int localScanner, int apiHandle, const uint8_t* c1,
                                const std::vector<int>& resolutions) override;
    int AddPipelineError(int localScanner, int code) override;
    void EnsureDataRetrieverState(int localScanner) override;
    uint64_t CloseCount(int localScanner) override;
    void JoinClosedThreads() override;
    // Deletes the record's data retriever state ("Warning: hDataRetriever
    // still running" to the pipeline log when it still runs).
    void DeleteDataRetrieverState(int localScanner);
    // The record's data retriever runs (false without one).
    bool IsDataRetrieverRunning(int localScanner);
    void SetDataRetrieverRunning(int localScanner, bool running);
};

// The driver the library installs at its start-up.
CPipelineDriver& ThePipelineDriver();

// Special-flash interface of page 0xC1: 2 (bit 12 of bytes 157-160), 1 (byte
// 126 bit 5) or 0.
int SpecialFlashInterfaceOf(const uint8_t* c1);
// The firmware can deliver raw data for software processing.
bool HasSoftwareProcessingFirmware(const uint8_t* c1);
// The open's warning (and scanner error number) for firmware that cannot.
inline constexpr int kErrorNoSoftwareProcessingFirmware = 5004;
// Text of the family table for a family code (without the scanner number).
const char* FamilyOpenText(int familyCode);

}  // namespace qln::lowlevel::pipedriver
