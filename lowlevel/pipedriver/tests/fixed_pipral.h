// The fixed part of the pipeline interface for the driver's stand-in
// pipelines: every set-up call accepted, logs and notifications dropped, no
// scanner data or line mask; the scan operations keep the interface's
// refusing defaults unless a stand-in overrides them.
#pragma once
#include "pipeline/pipral.h"

class FixedPipral : public CPipral {
public:
    int Init(int, int, int, int, int) override { return 0; }
    void Notify(int) override {}
    void Log(bool, const char*) override {}
    void Log(bool, const char*, int) override {}
    void Log(bool, const char*, const char*) override {}
    void Log(bool, const char*, bool) override {}
    void SetLightCycleSupport(bool, int) override {}
    void SetScanPhysicalWidthAndDpiAllowed(bool) override {}
    void* GetScannerRef() override { return nullptr; }
    void* GetLineMaskRef() override { return nullptr; }
    void Stop() override {}
    // The open applies the scanner's paper-edge offsets in every mode.
    int RememberMode() override { return 0; }
    int ReSetMode() override { return 0; }
};

// The same, with the pipeline's set-up for a scan accepted as well (calculations,
// buffer sizes, mode, padding, window sizes, speed).
class AcceptingPipral : public FixedPipral {
public:
    int AddCalculations(const bool*, int) override { return 0; }
    int SetBufferSize(int) override { return 0; }
    bool ApplyModeByIndex(int) override { return true; }
    bool IsScanPhysicalWidthAndDpiAllowed() override { return true; }
    int SetMaxScanBufferLength(int) override { return 0; }
    int SetPaddingAlignment(int, int, int) override { return 0; }
    int SetMinimumPadding(int, int, int) override { return 0; }
    int SetSetWindowSizes(int, int) override { return 0; }
    int SetSpeedRequirement(int, int, int) override { return 0; }
};
