// A scanner on the scripted stand-in library that streams a synthetic page
// to image reads: each read gets as many bytes as it asks for (as a scanner
// hands out what is asked), so a first read of the buffer size may end
// inside a line. The page's bytes come from a function of line, pixel and
// channel; after the page the reads end with the end of the medium.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"
#include "environment/PathHelpers.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace blockscanrig {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;

constexpr int kCheckCondition = 2;
constexpr int kEndOfMedium = 0x3B09;

class StreamingScanner : public qlntest::ScriptedScanner {
public:
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        if (dataType != 0 || !streaming)
            return ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
        // The drain after a stop is not counted.
        if (!stopped) {
            asked.push_back(length);
            ++imageReads;
            if (onImageRead)
                onImageRead(imageReads);
        }
        const int64_t total = static_cast<int64_t>(lines) * lineBytes;
        const int64_t n = std::clamp<int64_t>(total - sent, 0, std::max(length, 0));
        if (n == 0) {
            *received = 0;
            lastAsc = endCode;
            return kCheckCondition;
        }
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < n; ++i, ++sent) {
            const int64_t y = sent / lineBytes;
            const int64_t inLine = sent % lineBytes;
            out[i] = byteAt(static_cast<int>(y), static_cast<int>(inLine / channels), static_cast<int>(inLine % channels));
        }
        *received = static_cast<int>(n);
        return 0;
    }

    bool streaming = false;
    bool stopped = false;
    int lines = 0;
    int64_t lineBytes = 0;
    int channels = 1;
    int64_t sent = 0;
    int endCode = kEndOfMedium;
    int imageReads = 0;
    std::vector<int> asked;
    std::function<uint8_t(int y, int x, int ch)> byteAt;
    std::function<void(int)> onImageRead;
};

class BlockScanRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        CCancel::Reset();
        m_previousClock = Calport_SetClock(&m_clock.clock());
        m_log = m_root.sub("blockscan.log");
        SetLogFile(m_log);
        SetProgramFolderForTesting(m_root.sub("program/"));
        std::filesystem::create_directories(m_root.sub("program"));
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        Page(0xC1, 128) = 17;       // family
        Page(0xC1, 66) = 0x48 + 8;  // window descriptor of 72 bytes
        Page(0xC1, 125) = 1;        // one dpi mode
        Page(0xC1, 8) = 1;          // colour
        SetBE32(0xC1, 4, 2);        // scanner type
        SetBE32(0xC0, 60, 6);       // generation
        SetBE32(0xC3, 8, 100);      // resolution
        Page(0xC6, 47) = 0;         // no dummy camera
        m_scanner.lastRead[0x80 << 16] = {0, Status(4, 0x30)};
        m_scanner.byteAt = [](int y, int x, int ch) { return Pattern(y, x, ch); };
        m_scanner.onCommand = [this](const Command& c) {
            if (c.op == "scan") {
                m_scanner.streaming = true;
                m_scanner.stopped = false;
            }
            if (c.op == "send" && c.a == 0x80 && c.b == 1)
                m_scanner.stopped = true;
        };
    }
    void TearDown() override
    {
        m_scanner.onCommand = nullptr;
        m_scanner.onImageRead = nullptr;
        CScanner().CloseScanner(false);
        Calport_SetClock(m_previousClock);
        SetProgramFolderForTesting("");
        SetLogFile("");
        CCancel::Reset();
        InstallFakeScanner(nullptr);
    }

    static Bytes Status(int state, int paper) { return qlntest::StatusRecord(state, paper); }
    static uint8_t Pattern(int y, int x, int ch) { return static_cast<uint8_t>(x * 7 + y * 13 + ch * 101 + (x >> 8)); }

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value) { qlntest::SetBigEndian32(m_scanner.pages[page], byte, value); }
    // The scanner: cameras of these pixel counts, `channels` bytes a pixel,
    // a buffer of `buffer` bytes, a page of `lines` lines, width `inches`.
    void Configure(const std::vector<int>& pixels, int channels, int buffer, int lines, double inches, int dpi)
    {
        m_layout = pixels;
        Page(0xC1, 19) = static_cast<uint8_t>(pixels.size());
        Page(0xC1, 8) = channels == 3 ? 1 : 0;
        Bytes counts;
        for (int p : pixels) {
            counts.push_back(static_cast<uint8_t>(p * channels >> 8));
            counts.push_back(static_cast<uint8_t>(p * channels));
        }
        m_scanner.lastRead[255 << 16 | 2] = {0, counts};
        SetBE32(0xC1, 24, static_cast<uint32_t>(buffer));
        SetBE32(0xC1, 28, static_cast<uint32_t>(inches * 1200));
        SetBE32(0xC3, 8, static_cast<uint32_t>(dpi));
        m_scanner.lines = lines;
        m_scanner.channels = channels;
        m_scanner.lineBytes = static_cast<int64_t>(Width()) * channels;
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
        m_s.m_bUse_CIS_LightOff = false;
    }
    int Width() const
    {
        int w = 0;
        for (int p : m_layout)
            w += p;
        return w;
    }
    size_t StopsSent() const
    {
        size_t n = 0;
        for (const Command& c : m_scanner.commands)
            n += c.op == "send" && c.a == 0x80 && c.b == 1;
        return n;
    }
    bool Logged(const std::string& line) const
    {
        TheLog().Flush();
        const auto lines = qlntest::ReadLogLines(m_log);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    StreamingScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
    std::vector<int> m_layout;
};

}  // namespace blockscanrig
