// A stand-in pipeline library for the raw file tests: its pipelines keep the
// real scanner data model and line mask and record their log lines.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "data/line_mask.h"
#include "data/scanner_data_col.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::apitest {

class StandInPipral final : public CPipral {
public:
    StandInPipral() { col.AddScannerData(nullptr, nullptr); }
    int Init(int, int, int, int, int) override { return 0; }
    void Notify(int code) override { notes.push_back(code); }
    void Log(bool error, const char* text) override { Line(error, text); }
    void Log(bool error, const char* text, int value) override { Line(error, text + std::to_string(value)); }
    void Log(bool error, const char* text, const char* value) override { Line(error, std::string(text) + value); }
    void Log(bool error, const char* text, bool value) override { Line(error, text + std::to_string(value)); }
    void Line(bool error, const std::string& text) { lines.push_back((error ? "E " : "  ") + text); }
    void SetLightCycleSupport(bool, int) override {}
    void SetScanPhysicalWidthAndDpiAllowed(bool) override {}
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    void* GetLineMaskRef() override { return &mask; }
    void Stop() override {}
    int AddCalculations(const bool*, int) override { return 0; }
    int SetBufferSize(int) override { return 0; }
    bool ApplyModeByIndex(int) override { return true; }
    bool IsIdle() override { return idle; }
    int SetMaxScanBufferLength(int) override { return 0; }
    int SetPaddingAlignment(int, int, int) override { return 0; }
    int SetMinimumPadding(int, int, int) override { return 0; }
    int SetSetWindowSizes(int, int) override { return 0; }
    int SetSpeedRequirement(int, int, int) override { return 0; }
    bool HasLine(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    pipral::CScannerDataCol col;
    pipral::CLineMask mask;
    std::vector<std::string> lines;
    std::vector<int> notes;
    bool idle = true;
};

class StandInLibrary final : public IPipralLibrary {
public:
    void OpenPipralLib() override {}
    CPipral* CreatePipral(PipralLogCallback, int, int, void*, void*, eMemoryMode, uint32_t, CConfMgr*, bool) override {
        last = new StandInPipral;
        return last;
    }
    void SetCallBacks(tCallbacks) override {}
    void GetHostInfo(int& calcMode, int& value) override { calcMode = value = 0; }
    void CheckHeap() override {}
    int ForcedVadFamily() override { return 0; }
    void Log(bool, const char*) override {}
    StandInPipral* last = nullptr;
};

}  // namespace qln::lowlevel::apitest
