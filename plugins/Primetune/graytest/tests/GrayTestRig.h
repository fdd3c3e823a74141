// The gray test on the scripted stand-in library: a CScanner (handle 100)
// whose inquiry pages a test sets, a manual clock, the log in the test's own
// folder, and strips drawn the way the scanner shows the calibration sheet
// around one overlap: white paper, a black area, up to three gray areas with
// paper between them, and two thin stitch wires down every row.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "calport/CalportClock.h"
#include "colourstitchlens/GrayTest.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace graytesttest {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;

constexpr int kStatusKey = 0x80 << 16;
constexpr int kWindowPixelsKey = 255 << 16 | 2;

inline Bytes Status(int state, int paper)
{
    Bytes r(25, 0);
    r[0] = static_cast<uint8_t>(state);
    r[1] = static_cast<uint8_t>(paper);
    return r;
}

// One band of rows of a drawn strip: [top, end) at a level (RGB: the same
// level in every channel unless `rgb` is given).
struct Band {
    int top = 0;
    int end = 0;
    int level = 0;
};

struct Strip {
    int resolution = 100;
    int width = 600;
    int height = 600;
    bool rgb = false;
    int paper = 210;
    std::vector<Band> bands;
    // Wires: first column and width in pixels; none when the width is 0.
    int leftWire = 270, rightWire = 330, wireWidth = 2, wireLevel = 10;
    std::vector<int> cameras{300, 300};
};

// The calibration sheet's strip: paper, black 200-299, gray 1 320-399,
// gray 2 420-499, gray 3 520-579, paper to the bottom.
inline Strip SheetStrip(bool rgb = false, bool gray3 = true)
{
    Strip s;
    s.rgb = rgb;
    s.bands = {{200, 300, 20}, {320, 400, 120}, {420, 500, 130}};
    if (gray3)
        s.bands.push_back({520, 580, 140});
    return s;
}

inline void Draw(const Strip& s, CPicture& pic)
{
    pic.Free();
    pic.CreateFilled(s.resolution, s.width, s.height, s.rgb ? PIC_RGB : PIC_GRAY, s.paper, s.paper, s.paper);
    for (const Band& b : s.bands)
        for (int y = b.top; y < b.end && y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                pic.SetPixel(x, y, static_cast<uint8_t>(b.level), static_cast<uint8_t>(b.level),
                             static_cast<uint8_t>(b.level));
    if (s.wireWidth > 0)
        for (int y = 0; y < s.height; ++y)
            for (int w = 0; w < s.wireWidth; ++w)
                for (int x : {s.leftWire + w, s.rightWire + w})
                    if (x >= 0 && x < s.width)
                        pic.SetPixel(x, y, static_cast<uint8_t>(s.wireLevel), static_cast<uint8_t>(s.wireLevel),
                                     static_cast<uint8_t>(s.wireLevel));
    for (int c = 0; c < 8; ++c)
        pic.SetCameraPixels(c, c < static_cast<int>(s.cameras.size()) ? s.cameras[static_cast<size_t>(c)] : 0);
    pic.m_bNoCameraPixelInfo = false;
}

class GrayTestRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_previousClock = Calport_SetClock(&m_clock.clock());
        m_log = m_root.sub("graytest.log");
        SetLogFile(m_log);
        m_folder = m_root.sub("BasicCalibration/");
        std::filesystem::create_directories(m_folder);
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        Page(0xC1, 128) = 17;       // family
        Page(0xC1, 66) = 0x48 + 8;  // window descriptor of 72 bytes
        Page(0xC1, 125) = 1;        // one DPI mode
        Page(0xC1, 8) = 1;          // colour
        Page(0xC1, 19) = 2;         // cameras
        Page(0xC1, 87) = 0x02;      // gray tone match values
        SetBE32(0xC1, 4, 2);        // scanner type
        SetBE32(0xC0, 60, 6);       // generation
        SetBE32(0xC3, 8, 100);      // resolution
        SetBE32(0xC1, 24, 1 << 20); // read block
        SetBE32(0xC1, 28, 36 * 1200);
        m_scanner.lastRead[kStatusKey] = {0, Status(4, 0x30)};
        m_scanner.buffers[1] = Bytes(5, 0);
        CScanner::ResetWindowCounter();
        m_s.AttachHandle(100);
        m_s.m_bUse_CIS_LightOff = false;
        m_test.m_pScanner = &m_s;
        std::snprintf(m_test.m_szFolder, sizeof m_test.m_szFolder, "%s", m_folder.c_str());
    }
    void TearDown() override
    {
        if (HasFailure() && std::getenv("QLN_GRAYTEST_DUMP_LOG"))
            for (const std::string& line : LogLines())
                std::fprintf(stderr, "log: %s\n", line.c_str());
        m_scanner.onCommand = nullptr;
        Calport_SetClock(m_previousClock);
        SetLogFile("");
        InstallFakeScanner(nullptr);
    }

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            Page(page, byte + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    // The pages changed after the scanner read them.
    void Reattach()
    {
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
    }
    void SetType(int type, int cameras, bool colour = true)
    {
        SetBE32(0xC1, 4, static_cast<uint32_t>(type));
        Page(0xC1, 19) = static_cast<uint8_t>(cameras);
        Page(0xC1, 8) = colour ? 1 : 0;
        Reattach();
    }
    // Stitch values of buffer 1 (signed bytes AB, BC, CD).
    void SetStitchValues(int ab, int bc = 0, int cd = 0)
    {
        m_scanner.buffers[1] = Bytes{static_cast<uint8_t>(ab), static_cast<uint8_t>(bc), static_cast<uint8_t>(cd), 0, 0};
    }

    // The log's lines since the last ClearLog.
    std::vector<std::string> LogLines() const
    {
        TheLog().Flush();
        auto lines = qlntest::ReadLogLines(m_log);
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(m_logMark, lines.size())));
        return lines;
    }
    bool Logged(const std::string& line) const
    {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The index of the first line equal to `line` at or after `from`; -1.
    int LineIndex(const std::string& line, int from = 0) const
    {
        const auto lines = LogLines();
        for (size_t i = static_cast<size_t>(std::max(0, from)); i < lines.size(); ++i)
            if (lines[i] == line)
                return static_cast<int>(i);
        return -1;
    }
    void ClearLog()
    {
        TheLog().Flush();
        m_logMark = qlntest::ReadLogLines(m_log).size();
    }
    std::vector<Command> Writes(int id) const
    {
        std::vector<Command> out;
        for (const Command& c : m_scanner.commands)
            if (c.op == "writebuffer" && c.b == id)
                out.push_back(c);
        return out;
    }
    std::vector<Command> Windows() const { return m_scanner.Of("setwindow"); }
    static uint32_t BE32(const Bytes& b, size_t at)
    {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
    }
    // The results block of the test, made as the reset makes it.
    void OneBlock()
    {
        delete[] m_test.m_pModeResults;
        m_test.m_pModeResults = new GrayTestModeResults[1];
        m_test.m_iModeCount = 1;
        m_test.m_iModeIndex = 0;
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    CGrayTest m_test;
    std::string m_log;
    size_t m_logMark = 0;
    std::string m_folder;
    plat::Clock* m_previousClock = nullptr;
};

}  // namespace graytesttest
