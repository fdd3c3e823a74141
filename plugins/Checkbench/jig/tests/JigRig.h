// The fixture of the jig test object's tests on the scripted stand-in
// library: a colour scanner whose cameras, width and resolution the test
// sets, image reads answered from a queue of blocks (then end of medium),
// the patch areas (buffer 151) and camera pixel ranges (buffer 146) the test
// writes, and the log in the test's own folder.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"
#include "checkbench/jig/CisJigTest.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace jigtest {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;

inline constexpr int kHandle = 100;
inline constexpr int kPixelCountKey = 0xFF << 16 | 2;

// Image reads (data type 0) answer the queued blocks, then end of medium.
class ImageScanner : public qlntest::ScriptedScanner {
public:
    std::deque<Answer> image;
    int imageResult = 2;  // after the queue
    Bytes imageAlways;    // after the queue, when set: every read gets it
    int imageReads = 0;
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        if (dataType != 0 || qualifier != 0)
            return ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
        ++imageReads;
        Answer a{imageResult, imageAlways};
        if (!imageAlways.empty())
            a.code = 0;
        if (!image.empty()) {
            a = image.front();
            image.pop_front();
        }
        const size_t n = std::min(a.bytes.size(), static_cast<size_t>(std::max(length, 0)));
        std::copy_n(a.bytes.begin(), n, static_cast<uint8_t*>(buffer));
        *received = static_cast<int>(n);
        lastAsc = a.code == 2 ? 0x3B09 : 0;
        return a.code;
    }
};

struct Patch {
    int start = 0, stop = 0;
};

class JigRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        CCancel::Reset();
        m_previousClock = Calport_SetClock(&m_clock.clock());
        m_log = m_root.sub("jig.log");
        SetLogFile(m_log);
        for (int page : {0xFF, 0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, page == 0xFF ? 96 : 255);
        Page(0xC1, 8) = 1;            // colour
        Page(0xC1, 128) = 4;          // the CIS test jig
        Page(0xC1, 66) = 0x48 + 8;
        SetBE32(0xC1, 24, 256 * 1024);
        SetBE32(0xC0, 191, 0);
        m_scanner.lastRead[0x80 << 16] = {0, Status(4, 48)};
        SetLayout(1, 100);
        m_s.AttachHandle(kHandle);
        CScanner::ForgetGeometryCaches(kHandle);
        CScanner::ResetWindowCounter();
        m_jig.m_pScanner = &m_s;
        m_jig.m_XlsPath = m_root.sub("jig.xls");
    }

    void TearDown() override
    {
        CScanner().CloseScanner(false);
        CScanner::ForgetGeometryCaches(kHandle);
        Calport_SetClock(m_previousClock);
        SetLogFile("");
        CCancel::Reset();
        InstallFakeScanner(nullptr);
    }

    static Bytes Status(int state, int paper) { return qlntest::StatusRecord(state, paper); }
    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value) { qlntest::SetBigEndian32(m_scanner.pages[page], byte, value); }
    // `cameras` cameras of `pixels` pixels at 100 dpi (the scan width is the
    // sum of them).
    void SetLayout(int cameras, int pixels)
    {
        Page(0xC1, 19) = static_cast<uint8_t>(cameras);
        SetBE32(0xC1, 28, static_cast<uint32_t>(cameras * pixels * 12));
        SetBE32(0xC3, 8, 100);
        // The counts of a colour scanner are bytes of a line.
        Bytes b;
        for (int c = 0; c < cameras; ++c) {
            b.push_back(static_cast<uint8_t>(3 * pixels >> 8));
            b.push_back(static_cast<uint8_t>(3 * pixels));
        }
        m_scanner.lastRead[kPixelCountKey] = {0, b};
        CScanner::ForgetGeometryCaches(kHandle);
    }
    // The scanner takes calculation lists (page 0xC1 byte 124 bit 0).
    void TakeCalculationLists() { Page(0xC1, 124) = 1; m_s.ClearInquiryPages(); }

    // Buffer 146: per camera first and last pixel.
    void SetRanges(const std::vector<std::pair<int, int>>& ranges)
    {
        Bytes b;
        for (const auto& [first, last] : ranges)
            for (int v : {first, last}) {
                b.push_back(static_cast<uint8_t>(v >> 8));
                b.push_back(static_cast<uint8_t>(v));
            }
        b.resize(32, 0);
        m_scanner.buffers[146] = b;
    }
    // Buffer 151: rows of 12 bytes per camera, white patch then black patch.
    void SetPatches(const std::vector<std::pair<Patch, Patch>>& perCamera)
    {
        const size_t n = perCamera.size();
        Bytes b(2 * n * 12, 0);
        for (size_t i = 0; i < n; ++i) {
            const Patch rows[2] = {perCamera[i].first, perCamera[i].second};
            for (size_t r = 0; r < 2; ++r) {
                uint8_t* rec = &b[(r * n + i) * 12];
                rec[0] = static_cast<uint8_t>(rows[r].start >> 8);
                rec[1] = static_cast<uint8_t>(rows[r].start);
                rec[2] = static_cast<uint8_t>(rows[r].stop >> 8);
                rec[3] = static_cast<uint8_t>(rows[r].stop);
            }
        }
        m_scanner.buffers[151] = b;
    }

    // An RGB picture of `width` pixels and `lines` lines in m_jig.m_Picture
    // with value(x, line, colour); the cameras split the width evenly.
    void Picture(int width, int lines, int cameras, const std::function<int(int, int, int)>& value)
    {
        CPicture& p = m_jig.m_Picture;
        p.Free();
        p.Alloc(int64_t{width} * lines * 3);
        p.m_PicData = PIC_RGB;
        p.m_iWidth = width;
        p.m_iHeight = lines;
        p.m_iReceived = width * lines * 3;
        for (int c = 0; c < 8; ++c)
            p.m_BiC[c] = c < cameras ? width / cameras * 3 : 0;
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    p.m_Buffer[(y * width + x) * 3 + k] = static_cast<uint8_t>(std::clamp(value(x, y, k), 0, 255));
    }
    // The same picture as the scanner's image data: `lines` lines in one block.
    static Bytes Lines(int width, int lines, const std::function<int(int, int, int)>& value)
    {
        Bytes b;
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    b.push_back(static_cast<uint8_t>(std::clamp(value(x, y, k), 0, 255)));
        return b;
    }

    std::vector<std::string> LogLines() const
    {
        TheLog().Flush();
        return qlntest::ReadLogLines(m_log);
    }
    bool LoggedContaining(const std::string& part) const
    {
        for (const auto& l : LogLines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    // The data type 133 qualifier 6 bytes sent, in order.
    std::vector<int> LightSwitches() const
    {
        std::vector<int> out;
        for (const Command& c : m_scanner.Of("send"))
            if (c.a == 133 && c.b == 6 && !c.data.empty())
                out.push_back(c.data[0]);
        return out;
    }
    // The WRITE BUFFER commands to the light buffers 24, 25 and 27.
    std::vector<int> LightWrites() const
    {
        std::vector<int> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == 24 || c.b == 25 || c.b == 27)
                out.push_back(c.b);
        return out;
    }
    // The lamp bits (0x20 row 1, 0x40 row 2 off) of the last SET WINDOW (a
    // window without them may end before their byte); -1 without a window.
    int LastWindowLamps() const
    {
        const auto windows = m_scanner.Of("setwindow");
        if (windows.empty())
            return -1;
        return windows.back().data.size() <= 80 ? 0 : windows.back().data[80] & 0x60;
    }
    // Byte 68 of the last SET WINDOW and the window id of the last SCAN.
    int LastWindowByte68() const
    {
        const auto windows = m_scanner.Of("setwindow");
        return windows.empty() || windows.back().data.size() <= 68 ? -1 : windows.back().data[68];
    }
    int LastScanWindowId() const
    {
        const auto scans = m_scanner.Of("scan");
        return scans.empty() || scans.back().data.empty() ? -1 : scans.back().data[0];
    }
    // The calculation lists written (buffer 225) as their first two bytes.
    std::vector<int> CalculationLists() const
    {
        std::vector<int> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == 225 && c.data.size() >= 2)
                out.push_back(c.data[0] | c.data[1] << 8);
        return out;
    }
    std::vector<std::string> XlsLines() const
    {
        std::vector<std::string> out;
        std::FILE* f = std::fopen(m_jig.m_XlsPath.c_str(), "rb");
        if (f == nullptr)
            return out;
        std::string line;
        for (int ch; (ch = std::fgetc(f)) != EOF;) {
            if (ch == '\n') {
                out.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(ch));
            }
        }
        std::fclose(f);
        return out;
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    ImageScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
    qln::checkbench::CA2CISJigTest_Test m_jig;
    qln::worker::FocusParamRecord m_host;
};

}  // namespace jigtest
