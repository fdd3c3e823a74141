// A silent pipeline for the driver's fuzz targets: the real scanner data
// model and line mask, every set-up call accepted, nothing logged.
#pragma once
#include "data/line_mask.h"
#include "data/scanner_data_col.h"
#include "pipeline/pipral.h"

class QuietPipral : public CPipral {
public:
    QuietPipral() { col.AddScannerData(nullptr, nullptr); }
    int Init(int, int, int, int, int) override { return 0; }
    void Notify(int) override {}
    void Log(bool, const char*) override {}
    void Log(bool, const char*, int) override {}
    void Log(bool, const char*, const char*) override {}
    void Log(bool, const char*, bool) override {}
    void SetLightCycleSupport(bool, int) override {}
    void SetScanPhysicalWidthAndDpiAllowed(bool) override {}
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    void* GetLineMaskRef() override { return &mask; }
    void Stop() override {}
    int AddCalculations(const bool*, int) override { return 0; }
    int SetBufferSize(int) override { return 0; }
    bool ApplyModeByIndex(int) override { return true; }
    bool IsScanPhysicalWidthAndDpiAllowed() override { return true; }
    int SetMaxScanBufferLength(int) override { return 0; }
    int SetPaddingAlignment(int, int, int) override { return 0; }
    int SetMinimumPadding(int, int, int) override { return 0; }
    int SetSetWindowSizes(int, int) override { return 0; }
    int SetSpeedRequirement(int, int, int) override { return 0; }
    pipral::CScannerDataCol col;
    pipral::CLineMask mask;
};
