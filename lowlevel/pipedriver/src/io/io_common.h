// Shared pieces of the pipeline driver's set window, sends and writes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"

namespace qln::lowlevel::pipedriver::io {

inline constexpr int kOk = 0;
inline constexpr int kInternalError = -115;
inline constexpr int kCheckCondition = 2;
inline constexpr int kInvalidParameter = 9730;  // 0x2602

inline std::string HexText(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The scanner's pipeline, data model and data set of one cycle instance.
struct Target {
    int n = 0;
    api::ScannerPipelineRecord* rec = nullptr;
    CPipral* pipe = nullptr;
    pipral::IScannerDataCol* col = nullptr;

    explicit Target(int localScanner)
        : n(localScanner), rec(&api::g_ScannerInfo[localScanner]), pipe(rec->pSWScanner),
          col(static_cast<pipral::IScannerDataCol*>(rec->pScannerDataCol)) {}
    int Instances() const { return col ? col->GetNrScannerData() : 0; }
    pipral::IScannerData* Set(int cycleInst) const {
        return col && cycleInst >= 0 && cycleInst < Instances() ? col->GetScannerData(cycleInst) : nullptr;
    }
    void Log(bool error, const std::string& text) const {
        if (pipe)
            pipe->Log(error, text.c_str());
    }
    void Log(bool error, const char* text, int value) const {
        if (pipe)
            pipe->Log(error, text, value);
    }
};

}  // namespace qln::lowlevel::pipedriver::io
