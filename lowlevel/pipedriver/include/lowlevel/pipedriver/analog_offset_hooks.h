#pragma once
// The library's side of the analogue offset adjustment: one adjuster per
// scanner (local number), set up when the pipeline scanner is opened and run
// before a colour window when the scanner asks for it and "BlackAdjust.ini"
// lets it. The adjuster reaches the scanner through the library's own
// entries, so on a pipeline scanner every step takes the pipeline's routes.

#include <cstdint>
#include <vector>

#include "lowlevel/pipedriver/analog_offset_adjust.h"

namespace qln::lowlevel::pipedriver {

// The adjuster's scanner over the library's entries (API handle `handle`).
class CLibraryAnalogOffsetScanner final : public IAnalogOffsetScanner {
public:
    CLibraryAnalogOffsetScanner(int localScanner, int handle) : m_n(localScanner), m_handle(handle) {}
    int ReadBuffer(int mode, int bufferId, int offset, uint8_t* data, int length) override;
    int WriteBuffer(int mode, int bufferId, int offset, const uint8_t* data, int length) override;
    int Read(int dataType, int qualifier, uint8_t* data, int length, int& received) override;
    int Send(int dataType, int qualifier, const uint8_t* data, int length) override;
    int Scan(const uint8_t* list, int length) override;
    int SetWindow(const uint8_t* window, int length) override;
    int GetLastAsc() override;
    int CameraRealPixels(int dpi, int camera) override;

private:
    int m_n;
    int m_handle;
};

// The scanner's adjuster (local numbers 0..100; any other gives the one of 0).
CAnalogOffsetAdjust& AnalogOffsetAdjusterOf(int localScanner);

// At a pipeline scanner's open: the adjuster takes the window size (page 0xC1
// byte 66), scan width (28-31), cameras (16-19), read size (24-27) and the
// resolutions of the scanner's modes. Its folder is the pipeline's fixed
// folder (GetFixedPipralFolder), where the black correction stage reads
// "BlackAdjust.ini" too.
void InitAnalogOffsetAdjust(int localScanner, int apiHandle, const uint8_t* c1, const std::vector<int>& resolutions);

// Before a window of scanSetWindow: with a colour window, a scanner that asks
// for the adjustment (page 0xC6 byte 88 = 2) and [SETTINGS] SKIP_ADJUST = 0 in
// "BlackAdjust.ini", sets the window, runs the adjustment and waits until the
// scanner is no longer busy. 0 when nothing is to be done.
int AdjustAnalogOffsetBeforeWindow(int localScanner, const uint8_t* window, int length);

// An adjustment runs for the scanner (its measuring scan is under way).
bool AnalogOffsetAdjustRunning(int localScanner);

// Rounds of 100 ms the wait after an adjustment gives a busy scanner.
inline constexpr int kAoaBusyRounds = 600;

}  // namespace qln::lowlevel::pipedriver
