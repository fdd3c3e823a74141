// The fixture of the measurement record tests: a CScanner on the scripted
// stand-in library (handle 100) with three colour cameras at 600 dpi, a
// program folder of the test's own (where "Kaldor6.ini" is looked for),
// notices and the log caught, and a continuous scan whose line the test
// draws: the picture's first row and the three colour lines hold the same
// values.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "environment/PathHelpers.h"
#include "platform/clock.h"
#include "qln_notify_recorder.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace optotunetest {

class MeasureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_log = m_root.sub("measure.log");
        SetLogFile(m_log);
        m_program = m_root.sub("prog");
        std::filesystem::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        Page(0xC0, 65) = 0x24;
        Page(0xC1, 128) = 17;
        SetCameras(3);
        Page(0xC1, 8) = 1;
        SetResolution(600);
        m_s.AttachHandle(100);
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        SetLogFile("");
        InstallFakeScanner(nullptr);
    }

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetCameras(int cameras) { Page(0xC1, 19) = static_cast<uint8_t>(cameras); }
    void SetGeneration(int generation)
    {
        for (int i = 0; i < 4; ++i)
            Page(0xC0, 60 + i) = static_cast<uint8_t>(static_cast<uint32_t>(generation) >> (24 - 8 * i));
    }
    void SetResolution(int dpi)
    {
        for (int i = 0; i < 4; ++i)
            Page(0xC3, 8 + i) = static_cast<uint8_t>(static_cast<uint32_t>(dpi) >> (24 - 8 * i));
    }
    void WriteKaldor(const std::string& text)
    {
        std::ofstream(m_program + "/Kaldor6.ini", std::ios::binary) << text;
    }

    // A line of `pixels` per camera at dpi (RGB), all `fill`.
    static void MakeLine(CContScan& scan, int dpi, const std::vector<int>& pixels, uint8_t fill)
    {
        int width = 0;
        for (int p : pixels)
            width += p;
        CPicture& pic = scan.m_Pic;
        ASSERT_TRUE(pic.AllocBlank(width, 1, dpi, PIC_RGB));
        pic.m_iHeight = 1;
        pic.m_iReceived = pic.m_iLength;
        for (int i = 0; i < 8; ++i)
            pic.m_BiC[i] = i < static_cast<int>(pixels.size()) ? pixels[static_cast<size_t>(i)] * 3 : 0;
        pic.m_bNoCameraPixelInfo = false;
        scan.AllocateLineBuffers(width);
        Paint(scan, 0, width, fill);
    }
    // Line positions [from, to) of the colours in `mask` (bit 0 red, 1
    // green, 2 blue) become `value`, in the colour lines and the picture.
    static void Paint(CContScan& scan, int from, int to, uint8_t value, int mask = 7)
    {
        CPicture& pic = scan.m_Pic;
        uint8_t* lines[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
        for (int i = std::max(from, 0); i < std::min(to, pic.m_iWidth); ++i)
            for (int c = 0; c < 3; ++c)
                if (mask & (1 << c)) {
                    lines[c][static_cast<size_t>(i)] = value;
                    pic.m_Buffer[static_cast<ptrdiff_t>(i) * 3 + c] = value;
                }
    }

    // The log goes to a file of its own from here on.
    void FreshLog(const std::string& name)
    {
        m_log = m_root.sub(name + ".log");
        SetLogFile(m_log);
    }
    std::vector<std::string> LogLines() const
    {
        TheLog().Flush();
        return qlntest::ReadLogLines(m_log);
    }
    bool Logged(const std::string& line) const
    {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool LoggedContaining(const std::string& part) const
    {
        const auto lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    qlntest::LibraryTestRoot m_root;
    plat::ScopedManualClock m_clock;
    plat::testing::NotifyRecorder m_notices;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    std::string m_program;
};

}  // namespace optotunetest
