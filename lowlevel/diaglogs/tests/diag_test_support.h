// Test support of the diagnostic logs: a pipeline that keeps its log lines,
// a line collector for pictures read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/TIFReader.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::diag::testing {

// Keeps what is logged in two parallel vectors: errors[i] is the flag of lines[i]. The overloads
// with a value build one string and end in the plain text overload, so tests compare complete
// lines.
class CLogPipral : public CPipral {
public:
    int Init(int, int, int, int, int) override { return 0; }
    void Notify(int) override {}
    void Log(bool error, const char* text) override {
        lines.emplace_back(text);
        errors.push_back(error);
    }
    void Log(bool error, const char* text, int value) override { Log(error, (text + std::to_string(value)).c_str()); }
    void Log(bool error, const char* text, const char* value) override {
        Log(error, (std::string(text) + value).c_str());
    }
    // Goes out through the int overload, so true ends the line with 1 and false with 0.
    void Log(bool error, const char* text, bool value) override { Log(error, text, value ? 1 : 0); }
    void SetLightCycleSupport(bool, int) override {}
    void SetScanPhysicalWidthAndDpiAllowed(bool) override {}
    void* GetScannerRef() override { return nullptr; }
    void* GetLineMaskRef() override { return nullptr; }
    void Stop() override {}

    std::vector<std::string> lines;
    std::vector<bool> errors;
};

class LineCollector : public CImageReceiver {
public:
    // Sizes the line for the picture's pixel kind before the reader asks for the buffer; the
    // pointer from GetLineBuffer stays good until the next BeginImage.
    QlnResult BeginImage(int k, int w, int, int r, const uint8_t*, int) override {
        kind = k;
        width = w;
        resolution = r;
        line.assign(PixelKindBytesPerLine(k, w), 0);
        return 0;
    }
    uint8_t* GetLineBuffer() override { return line.data(); }
    QlnResult PutLine() override {
        // Stored as a copy, since the reader fills the same buffer again for the next line.
        lines.push_back(line);
        return 0;
    }
    QlnResult EndImage(bool) override { return 0; }
    int kind = 0, width = 0, resolution = 0;
    std::vector<uint8_t> line;
    std::vector<std::vector<uint8_t>> lines;
};

// The line count starts at 0, so an Open that fails without setting it reads no lines and the
// caller sees an empty collector.
inline LineCollector ReadBack(const std::string& path) {
    LineCollector c;
    CTIFReader r;
    r.SetFileName(path);
    r.m_receiver = &c;
    int32_t n = 0;
    EXPECT_EQ(r.Open(&n, nullptr), 0u) << path;
    for (int i = 0; i < n; ++i) EXPECT_EQ(r.ReadLine(), 0u);
    r.Close(false);
    return c;
}

// A folder that cannot be listed gives an empty result, as ec takes the error. The names are
// sorted because directory order is unspecified, and the pipeline ini is left out so that tests
// see just the logs.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename() != "Pipral.ini") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qln::lowlevel::diag::testing
