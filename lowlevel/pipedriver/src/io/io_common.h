// Shared pieces of the pipeline driver's set window, sends and writes.
#pragma once
#include <cstdint>
#include "lowlevel/pipedriver/big_endian.h"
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

// A 32-bit value into four bytes, most significant first.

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

// The rows that change the stored calibration (stored_calibration_rows.cpp).
// A save writes one area of one cycle instance from the data model under the
// special-flash lock (a null time stamp: the current time).
int SaveArea(const Target& t, int area, int cycleInst, const char* timeStamp = nullptr);
void SelectFlashFile(const Target& t, int cycleInst);
int WriteYScaling(const Target& t, uint8_t* data, int length, int& forward, int cycleInst);
int WriteXScaling(const Target& t, const uint8_t* data, int length, int cycleInst);
int WriteStitchValues(const Target& t, const uint8_t* data, int offset, int length, int& forward, int cycleInst);
int EraseParameterBlocks(const Target& t, int value, int& forward);
int SaveCalibrationArea(const Target& t, int area, int cycleInst);
int SaveSpecialFlashToFile(const Target& t, const uint8_t* data, int length);
int ReadSpecialFlashFromFile(const Target& t, const uint8_t* data, int length);
int SendLocalXScaling(const Target& t, const uint8_t* data, int length, int cycleInst);
int SendTimedLpfSave(const Target& t, const uint8_t* data, int length, int cycleInst, int& forward);

// The parameter lists (parameter_list_rows.cpp): the bit-mode list (0xEA)
// and the parameter list (0xEB) of a cycle instance.
int ReadParameterList(const Target& t, uint8_t id, uint8_t* data, int length, int cycleInst);
int WriteParameterList(const Target& t, uint8_t id, const uint8_t* data, int length, int cycleInst);

}  // namespace qln::lowlevel::pipedriver::io
