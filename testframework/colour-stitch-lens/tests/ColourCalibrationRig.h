// The fixture of the matrix colour calibration tests: a CScanner on the
// scripted stand-in library (handle 100), the process log in the test's own
// folder, and a synthetic chart whose reference file and measured values
// follow from a known linear colour per patch.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "ScriptedScannerRig.h"
#include "Sharedstate/Logger.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "colourstitchlens/MatrixColorCalibration.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace mcctest {

struct RefRecord {
    std::string name;
    double X = 0, Y = 0, Z = 0, L = 0, a = 0, b = 0;
};

inline std::string ChartName(int k)
{
    char name[8];
    if (k >= kIT8GrayFirst)
        std::snprintf(name, sizeof name, "GS%d", k - kIT8GrayFirst);
    else
        std::snprintf(name, sizeof name, "%c%d", 'A' + k / 22, k % 22 + 1);
    return name;
}

// The linear colour (0..255 scale) of every patch of the synthetic chart:
// spread colours on rows A to L, a falling gray scale GS0 (240) to GS23 (10).
inline void TrueRgb(int k, double rgb[3])
{
    if (k >= kIT8GrayFirst) {
        const double v = 240.0 - (k - kIT8GrayFirst) * 10.0;
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    rgb[0] = 20 + (k * 37) % 200;
    rgb[1] = 20 + (k * 53 + 11) % 200;
    rgb[2] = 20 + (k * 71 + 29) % 200;
}

// Reference records of the whole chart, L*a*b* at the given white scale.
inline std::vector<RefRecord> ChartRecords(double scale = 214.0, int type = kColourSpaceSrgb)
{
    std::vector<RefRecord> records;
    for (int k = 0; k < kIT8Patches; ++k) {
        double rgb[3], lab[3];
        TrueRgb(k, rgb);
        RgbToLab(rgb, lab, scale, type, false);
        RefRecord r;
        r.name = ChartName(k);
        r.X = rgb[0] / 2.55;
        r.Y = rgb[1] / 2.55;
        r.Z = rgb[2] / 2.55;
        r.L = lab[0];
        r.a = lab[1];
        r.b = lab[2];
        records.push_back(r);
    }
    return records;
}

// A CGATS text of the records; eol between lines, none after the last data
// line when lastEol is false (and no END_DATA then).
inline std::string CgatsText(const std::vector<RefRecord>& records, const std::string& eol = "\n",
                             bool lastEol = true)
{
    std::string t = "CGATS.17" + eol + "ORIGINATOR\t\"qln test\"" + eol + "NUMBER_OF_FIELDS\t7" + eol +
                    "BEGIN_DATA_FORMAT" + eol + "SAMPLE_ID\tXYZ_X\tXYZ_Y\tXYZ_Z\tLAB_L\tLAB_A\tLAB_B" + eol +
                    "END_DATA_FORMAT" + eol + "NUMBER_OF_SETS\t" + std::to_string(records.size()) + eol +
                    "BEGIN_DATA" + eol;
    for (size_t i = 0; i < records.size(); ++i) {
        const RefRecord& r = records[i];
        char line[256];
        std::snprintf(line, sizeof line, "%s\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f", r.name.c_str(), r.X, r.Y, r.Z, r.L,
                      r.a, r.b);
        t += line;
        if (i + 1 < records.size() || lastEol)
            t += eol;
    }
    if (lastEol)
        t += "END_DATA" + eol;
    return t;
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The linear colour the calibration takes from a patch's reference L*a*b*
// (the colour arithmetic's way there and back is not exact in dark colours).
inline void ReferenceRgb(int k, double rgb[3], double scale = 214.0, int type = kColourSpaceSrgb)
{
    double truth[3], lab[3];
    TrueRgb(k, truth);
    RgbToLab(truth, lab, scale, type, false);
    LabToRgb(lab, rgb, scale, static_cast<char>(type), false);
}

// The measured values of a scanner that mixes the channels: measured = mix x
// the reference colour.
inline void FillMeasured(CFindIT8& finder, const double mix[3][3])
{
    for (int k = 0; k < kIT8Patches; ++k) {
        double rgb[3];
        ReferenceRgb(k, rgb);
        for (int c = 0; c < 3; ++c) {
            finder.m_dMeasuredRGB[k][c] = mix[c][0] * rgb[0] + mix[c][1] * rgb[1] + mix[c][2] * rgb[2];
            finder.m_dStdDevRGB[k][c] = 0.5;
        }
    }
}

inline constexpr double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class ColourCalibrationTest : public scriptedrig::ScriptedScannerRig {
protected:
    ColourCalibrationTest() : ScriptedScannerRig("mcc.log") {}

    void SetUp() override
    {
        ScriptedScannerRig::SetUp();
        m_mcc.Scanner() = &m_s;
        m_finder.m_dMeasuredRGB[0][0] = 0;
    }
    void BeforeAttach() override { SetCameras(2); }

    void SetCameras(int cameras) { Page(0xC1, 19) = static_cast<uint8_t>(cameras); }

    // The lines after the first one equal to `from`, up to (without) the
    // first one that begins with `to` (to the end when there is none).
    std::vector<std::string> LinesBetween(const std::string& from, const std::string& to) const
    {
        const auto lines = LogLines();
        std::vector<std::string> out;
        bool in = false;
        for (const auto& l : lines) {
            if (in && l.rfind(to, 0) == 0)
                break;
            if (in)
                out.push_back(l);
            if (!in && l == from)
                in = true;
        }
        return out;
    }
    // A reference file of the given text under the test's folder.
    std::string RefFile(const std::string& text, const std::string& name = "chart.it8")
    {
        const std::string path = m_root.sub("ref/" + name);
        WriteFile(path, text);
        return path;
    }

    CFindIT8 m_finder;
    CMatrixColorCalibration m_mcc;
};

}  // namespace mcctest
