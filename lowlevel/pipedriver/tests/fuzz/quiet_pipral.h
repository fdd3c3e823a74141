// A silent pipeline for the driver's fuzz targets: the real scanner data
// model and line mask, every set-up call accepted, nothing logged.
#pragma once
#include "../fixed_pipral.h"
#include "data/line_mask.h"
#include "data/scanner_data_col.h"
#include "pipeline/pipral.h"

class QuietPipral : public AcceptingPipral {
public:
    QuietPipral() { col.AddScannerData(nullptr, nullptr); }
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    void* GetLineMaskRef() override { return &mask; }
    pipral::CScannerDataCol col;
    pipral::CLineMask mask;
};
