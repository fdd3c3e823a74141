// The fixture of the light calibrations' tests on the scripted stand-in
// library: a colour CIS scanner of type 7 with two cameras, the camera
// ranges of buffer 146, the log in the test's own folder and the scanner's
// image reads answered from a line the test sets (or a light model that
// follows the working currents of buffer 28).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace cislighttest {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;

inline constexpr int kHandle = 100;
inline constexpr int kImageKey = 0;
inline constexpr int kPixelCountKey = 0xFF << 16 | 2;

class LightRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        m_previousClock = Calport_SetClock(&m_clock.clock());
        m_log = m_root.sub("cis.log");
        SetLogFile(m_log);
        for (int page : {0xFF, 0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, page == 0xFF ? 96 : 255);
        SetBE32(0xC1, 4, 7);           // type 7
        Page(0xC1, 8) = 1;             // colour
        Page(0xC1, 19) = 2;            // two cameras
        Page(0xC1, 128) = 17;          // family
        Page(0xC1, 66) = 0x48 + 8;
        SetBE32(0xC1, 28, 2 * 1200);   // two inches wide
        SetBE32(0xC3, 8, 100);         // 100 dpi
        SetBE32(0xC0, 191, 0);
        m_scanner.lastRead[0x80 << 16] = {0, Status(4, 48)};
        m_s.AttachHandle(kHandle);
        CScanner::ForgetGeometryCaches(kHandle);
        SetRanges({{0, 100}, {0, 100}});
        SetCameraPixels({100, 100});
        // The stored record: red, green, blue of 200 and two further bytes.
        Bytes record(64, 0);
        for (int c = 0; c < 8; ++c) {
            for (int k = 0; k < 3; ++k)
                record[static_cast<size_t>(8 * c + 2 * k + 1)] = 200;
            record[static_cast<size_t>(8 * c + 6)] = 0xAB;
            record[static_cast<size_t>(8 * c + 7)] = 0xCD;
        }
        m_stored = record;
        m_scanner.readHook = [this](int id, int offset, int length, uint8_t* out) -> int {
            if (id == 24 && offset == 0 && length == 64) {
                if (m_fail24)
                    return m_fail24;
                std::copy(m_stored.begin(), m_stored.end(), out);
                return 0;
            }
            return -1;
        };
    }

    void TearDown() override
    {
        CScanner().CloseScanner(false);
        CScanner::ForgetGeometryCaches(kHandle);
        Calport_SetClock(m_previousClock);
        SetLogFile("");
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        InstallFakeScanner(nullptr);
    }

    static Bytes Status(int state, int paper) { return qlntest::StatusRecord(state, paper); }

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value) { qlntest::SetBigEndian32(m_scanner.pages[page], byte, value); }

    // Buffer 146: per camera start and stop (16-bit big-endian).
    void SetRanges(const std::vector<std::pair<int, int>>& ranges)
    {
        Bytes b;
        for (const auto& [start, stop] : ranges)
            for (int v : {start, stop}) {
                b.push_back(static_cast<uint8_t>(v >> 8));
                b.push_back(static_cast<uint8_t>(v));
            }
        b.resize(32, 0);
        m_scanner.buffers[146] = b;
        CScanner::ForgetGeometryCaches(kHandle);
    }

    void SetCameraPixels(const std::vector<int>& counts)
    {
        Bytes b;
        for (int v : counts) {
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        }
        m_scanner.lastRead[kPixelCountKey] = {0, b};
    }

    // The image reads answer one interleaved line of these values.
    void SetImageLine(const Bytes& line) { m_scanner.lastRead[kImageKey] = {0, line}; }

    // A line of `pixels` pixels with camera c's colour k at value(c, k, p).
    static Bytes MakeLine(int pixelsPerCamera, int cameras, const std::function<int(int, int, int)>& value)
    {
        Bytes line;
        for (int c = 0; c < cameras; ++c)
            for (int p = 0; p < pixelsPerCamera; ++p)
                for (int k = 0; k < 3; ++k)
                    line.push_back(static_cast<uint8_t>(std::clamp(value(c, k, p), 0, 255)));
        return line;
    }

    // The colour buffers and picture of a scan filled as if its line had
    // come from the scanner: two cameras of 100 pixels.
    static void FillScan(CContScan& scan, const std::function<int(int, int, int)>& value, int pixels = 100,
                         int cameras = 2)
    {
        scan.AllocateLineBuffers(pixels * cameras);
        // The camera counts are bytes of a colour line.
        scan.m_Pic.m_PicData = PIC_RGB;
        for (int i = 0; i < 8; ++i)
            scan.m_Pic.m_BiC[i] = i < cameras ? 3 * pixels : 0;
        scan.m_Pic.m_iWidth = pixels * cameras;
        for (int c = 0; c < cameras; ++c)
            for (int p = 0; p < pixels; ++p)
                for (int k = 0; k < 3; ++k)
                    scan.GetColorBuffer(k)[c * pixels + p] = static_cast<uint8_t>(std::clamp(value(c, k, p), 0, 255));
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
    // The lines from the first one equal to `first`, `count` of them.
    std::vector<std::string> LinesFrom(const std::string& first, size_t count) const
    {
        const auto lines = LogLines();
        auto it = std::find(lines.begin(), lines.end(), first);
        std::vector<std::string> out;
        for (; it != lines.end() && out.size() < count; ++it)
            out.push_back(*it);
        return out;
    }

    // The WRITE BUFFER commands to the light buffers, as (buffer, selector).
    std::vector<std::pair<int, int>> LightWrites() const
    {
        std::vector<std::pair<int, int>> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == 24 || c.b == 25 || c.b == 27 || c.b == 28)
                out.emplace_back(c.b, c.offset);
        return out;
    }
    std::vector<Command> WritesTo(int buffer) const
    {
        std::vector<Command> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == buffer)
                out.push_back(c);
        return out;
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
    Bytes m_stored;
    int m_fail24 = 0;
};

}  // namespace cislighttest
