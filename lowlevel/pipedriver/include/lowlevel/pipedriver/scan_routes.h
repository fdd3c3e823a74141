// The scan entries' routes for a pipeline scanner (api::IPipelineScanRoutes)
// over the scan control: SCAN starts the pipeline scan, image READs are
// served from the pipeline, the stop drains it, the wait before a window or
// a scan drains and waits (bounded) for the retriever to end.
//
// The routes that belong to the window, the sends and writes and the
// non-image reads answer here in their plain form (the window goes to the
// scanner unchanged, everything else is passed on); the driver that offers
// the routes overrides them.
#pragma once
#include "api/api_entries.h"

namespace qln::lowlevel::pipedriver {

class CScanRoutes : public api::IPipelineScanRoutes {
public:
    int WaitForPipelineStopped(int n, api::CApiLockAccess* lock) override;
    int AdjustAnalogOffsetBeforeWindow(int n, const uint8_t* window, int length) override;
    int WaitForScannerStatusBeforeScan(int n, const char* caller) override;
    int SetWindow(int n, uint8_t* window, int length) override;
    int Scan(int n, uint8_t* windowList, int length) override;
    int Send(int n, uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier, int& passOn,
             api::CApiLockAccess& lock, int cycleInst) override;
    int Read(int n, uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier, int* received, int& passOn,
             api::CApiLockAccess& lock) override;
    int ReadImageAndMetaData(int n, uint8_t cycleNr, uint8_t* image, int imageLength, int* imageCount,
                             uint8_t* metadata, int metadataLength, int* metadataCount,
                             api::CApiLockAccess& lock) override;
    int GetPermanentPixelGainOffset(int n, int& value) override;
    int GetStitchedImageRequested(int n, bool& requested) override;
    int HandOverStop(int n, uint16_t qualifier) override;
    int StaticBlackCorrectionSetting() override;
};

}  // namespace qln::lowlevel::pipedriver
