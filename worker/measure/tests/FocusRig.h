// Pictures of the focus pattern drawn by the tests, and a scanner on the
// scripted stand-in library that tells the analysis its camera count.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace focustest {

// The levels the sheet's bar code gives in these tests.
inline constexpr double kWhite = 230.0;
inline constexpr double kBlack = 20.0;

// A colour picture of `lines` rows of alternating bright and dark pairs of
// columns (two turning points per four columns) around 125. The amplitude
// of camera c, colour k at column x of the camera is amplitude(c, k, x / w).
// Rows for which `usable(row)` is false are plain white.
inline void DrawFocus(CPicture& picture, const std::vector<int>& cameraWidths, int lines,
                      const std::function<double(int camera, int colour, double at)>& amplitude,
                      const std::function<bool(int row)>& usable = {})
{
    int width = 0;
    for (const int w : cameraWidths)
        width += w;
    ASSERT_TRUE(picture.CreateFilled(600, width, lines, PIC_RGB, 255, 255, 255));
    for (size_t c = 0; c < cameraWidths.size(); ++c)
        picture.SetCameraPixels(static_cast<int>(c), cameraWidths[c]);
    for (size_t c = cameraWidths.size(); c < 8; ++c)
        picture.SetCameraPixels(static_cast<int>(c), 0);
    for (int row = 0; row < lines; ++row) {
        if (usable && !usable(row))
            continue;
        int x0 = 0;
        for (size_t c = 0; c < cameraWidths.size(); ++c) {
            const int w = cameraWidths[c];
            for (int x = 0; x < w; ++x) {
                uint8_t rgb[3];
                for (int k = 0; k < 3; ++k) {
                    const double a = amplitude(static_cast<int>(c), k, static_cast<double>(x) / w);
                    const double v = 125.0 + (((x / 2) % 2) == 0 ? a : -a);
                    rgb[k] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
                }
                picture.SetPixel(x0 + x, row, rgb[0], rgb[1], rgb[2]);
            }
            x0 += w;
        }
    }
}

class ScannerRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        for (int page : {0xC0, 0xC1, 0xC3})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        Cameras(5);
        m_s.AttachHandle(100);
        m_log = m_root.sub("test.log");
        SetLogFile(m_log);
        TheLog().SetLogLevel(1);
    }
    void TearDown() override
    {
        SetLogFile("");
        m_s.ClearInquiryPages();
        InstallFakeScanner(nullptr);
    }
    void Cameras(int n)
    {
        m_scanner.pages[0xC1][19] = static_cast<uint8_t>(n);
        m_s.ClearInquiryPages();
    }
    std::string Log() const
    {
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Logged(const std::string& part) const { return Log().find(part) != std::string::npos; }

    plat::testing::TempRoot m_root;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;
};

}  // namespace focustest
