// What the library's set window, send, write buffer, inquiry page and test
// dump entries hand to the pipeline driver for a pipeline scanner (a record
// with a pipeline object). Every function takes the local scanner number and
// runs under the library's API lock; an exception inside ends as -115.
#pragma once
#include <cstdint>

#include "api/api_entries.h"

namespace qln::lowlevel::diag {
class IFirmwareTraceAccess;
}

namespace qln::lowlevel::pipedriver {

inline constexpr int kWindowBufferSize = 256;

// Overwrites the fields of inquiry pages 0xC1..0xC6 that the pipeline changes
// (only fields below `length`); other pages stay as read.
void AdjustInquiryPage(int localScanner, uint8_t* page, int length, int pageCode);
// 0, or -115 when the adjustment failed.
int Pipral_scanInquiryPage(int localScanner, uint8_t* page, int length, int pageCode);

// SET WINDOW: the light-cycle fields into the record, the window through the
// pipeline, then to the scanner. A window longer than 256 bytes is refused
// (2, last sense code 0x2602) before anything is changed.
int Pipral_scanSetWindow(int localScanner, const uint8_t* window, int length);

// SEND and WRITE BUFFER: `forward` comes in as 1; the driver clears it for a
// call it has answered itself. `data` may be changed in place.
int Pipral_scanSend(int localScanner, uint8_t* data, int length, uint8_t dataType, uint16_t qualifier, int& forward,
                    int cycleInst);
int Pipral_scanWriteBuffer(int localScanner, uint8_t* data, int mode, int bufferId, int offset, int length,
                           int& forward, int cycleInst);

// READ: image data (type 0, a qualifier below the cycle instances) from the
// pipeline's read buffers; the other rows answered from the pipeline and its
// data model (`forward` cleared, `received` set where a row returns bytes)
// or passed on (`forward` 1). Too small a buffer for an answer: -115,
// nothing returned or forwarded. `lock` (may be null) is released while an
// image read waits.
int Pipral_scanRead(int localScanner, uint8_t* data, int requested, uint8_t dataType, uint16_t qualifier,
                    int* received, int& forward, api::CApiLockAccess* lock);

// READ BUFFER: scaling factors, stitch values, colour matrices, delays,
// pixel tables, start/stop and camera layouts, calculation switches, the
// patch records (0x97) and the live values (0xE9) come from the pipeline and
// its data model (`passOn` cleared); ids the scanner keeps, another mode or
// an unknown cycle instance are read from the scanner. Length and offset
// checks refuse with -115 before anything is written.
int Pipral_scanReadBuffer(int localScanner, uint8_t* data, int mode, int bufferId, int offset, int length,
                          bool& passOn, int cycleInst);

// The firmware's text trace(s) into the scanner's pipeline log, after the
// error text and number (nothing without a pipeline). `access` replaces the
// way to the scanner (null: the library's scanner interface).
void ReadFirmwareTraceIntoLog(int localScanner, const char* text, int value,
                              diag::IFirmwareTraceAccess* access = nullptr);

// The pipeline's diagnostic dump (nothing without a pipeline).
void Pipral_scanTestDump(int localScanner);

// Once per scan, on a scanner that keeps one, its black-level status text
// (READ 0x80/0xE0, 4096 bytes) into the pipeline log; a failed read logs
// why. Called when the client has taken a whole image buffer.
void ReadAndLogBlackLevelStatus(int localScanner);
// A new scan logs the black-level status again.
void ResetBlackLevelStatusLogged(int localScanner);

// The command entries' seam (api::SetCommandPipeline): inquiry pages, read
// and write buffer, the buffer logs and the test dump are served here; the
// special-flash rewrites pass on unchanged.
class CPipelineCommands final : public api::ICommandPipeline {
public:
    int InquiryPage(int localScanner, uint8_t* buffer, int length, int page) override;
    int ReadBuffer(int localScanner, uint8_t* buffer, int mode, int bufferId, int offset, int length, bool& passOn,
                   int cycleInst) override;
    int WriteBuffer(int localScanner, uint8_t* buffer, int mode, int bufferId, int offset, int length, bool& passOn,
                    int cycleInst) override;
    void LogLightLevels(int localScanner, int bufferId, const uint8_t* buffer, int length, const char* title) override;
    void LogAnalogGainOffset(int localScanner, const uint8_t* buffer, int length) override;
    int GetAreaLayout(int localScanner) override;
    int RewriteScaling(int localScanner, int lightCycleMode) override;
    int RewriteCcdAndKPlateStopStartAndLinearity(int localScanner, int lightCycleMode) override;
    int ReadLampPositions(int localScanner, uint8_t& position) override;
    bool HasLogging() override;
    void ReadHyperTerminalAndLog(int localScanner, const char* text, int value) override;
    bool TakePossibleStop(int localScanner) override;
    bool StopPending(int localScanner) override;
    void TestDump(int localScanner) override;
};

CPipelineCommands& ThePipelineCommands();

}  // namespace qln::lowlevel::pipedriver
