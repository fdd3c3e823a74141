/*
 * Sets up and takes down the scripted scanner that the calibration tests run on, and gives them
 * helpers for image data, scanner answers and the log. Setup fills the inquiry pages and standing
 * answers first and attaches the handle last; teardown resets the clock, flags and log, which are
 * shared beyond one test. Camera counts are kept in pixels but reported in bytes, so they are
 * reported anew when the scan changes between colour and gray.
 */
#include "CisRig.h"

#include <algorithm>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"

namespace cistest {

Bytes Status(int state, int paper)
{
    Bytes r(21, 0);
    r[0] = static_cast<uint8_t>(state);
    r[1] = static_cast<uint8_t>(paper);
    return r;
}

void CisTest::SetUp()
{
    // A failed ASSERT leaves SetUp at once, so the steps below do not run without the fake.
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    CCamera::ResetGlobalCameraFailed();
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_log = m_root.sub("cis.log");
    SetLogFile(m_log);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC6, 0xC7})
        m_scanner.pages[page] = qlntest::MakePage(page, 255);
    // Page and SetBE32 index into a page without growing it, so the pages have to be made before
    // these writes.
    Page(0xC1, 128) = 21;     // family
    SetBE32(0xC1, 4, 7);      // a CIS scanner
    Page(0xC1, 8) = 1;        // colour and gray
    Page(0xC1, 19) = kCameras;
    SetBE32(0xC1, 24, 64 * 1024);
    SetBE32(0xC1, 28, 16 * 1200);
    Page(0xC1, 66) = 0x48 + 8;
    Page(0xC1, 125) = 1;      // one DPI mode
    SetBE32(0xC3, 8, 300);
    SetBE32(0xC0, 191, 0);
    m_scanner.lastRead[kStatusKey] = {0, Status(4, 48)};
    SetCameraPixels({kCameraPixels, kCameraPixels});
    m_s.AttachHandle(100);
}

void CisTest::TearDown()
{
    CScanner().CloseScanner(false);
    // m_clock ends with the fixture, so Calport must not keep it.
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    CCamera::ResetGlobalCameraFailed();
    InstallFakeScanner(nullptr);
}

void CisTest::SetBE32(int page, int byte, uint32_t value)
{
    Page(page, byte) = static_cast<uint8_t>(value >> 24);
    Page(page, byte + 1) = static_cast<uint8_t>(value >> 16);
    Page(page, byte + 2) = static_cast<uint8_t>(value >> 8);
    Page(page, byte + 3) = static_cast<uint8_t>(value);
}

// Each camera gets two big-endian bytes: 20 pixels in colour are 60 bytes, sent as 00 3C. A
// product above 65535 would lose its top bits.
void CisTest::SetCameraPixels(const std::vector<int>& counts, int bytesPerPixel)
{
    m_pixels = counts;
    Bytes answer;
    for (int pixels : counts) {
        const int c = pixels * bytesPerPixel;
        answer.push_back(static_cast<uint8_t>(c >> 8));
        answer.push_back(static_cast<uint8_t>(c));
    }
    m_scanner.lastRead[kPixelCountKey] = {0, answer};
}

// A gray pixel asks for channel 3, and each value is cut to its low byte.
Bytes CisTest::Block(int lines, int width, bool rgb, int (*value)(int line, int pixel, int channel))
{
    const int channels = rgb ? 3 : 1;
    Bytes b(static_cast<size_t>(lines) * static_cast<size_t>(width) * static_cast<size_t>(channels));
    size_t i = 0;
    for (int k = 0; k < lines; ++k)
        for (int p = 0; p < width; ++p)
            for (int ch = 0; ch < channels; ++ch)
                b[i++] = static_cast<uint8_t>(value(k, p, rgb ? ch : 3));
    return b;
}

// The picture is filled in by hand, so DoScan_E0 can run without InitScan_E0 before it.
std::unique_ptr<CCisGainOffsetCalibration> CisTest::MakeCalibration(int bytes, bool rgb)
{
    auto c = std::make_unique<CCisGainOffsetCalibration>(&m_s);
    c->m_Pic.Alloc(bytes);
    c->m_Pic.m_PicData = rgb ? PIC_RGB : PIC_GRAY;
    c->m_Pic.m_iResolution = 300;
    c->m_iScanMode = rgb ? 0 : 1;
    SetCameraPixels(std::vector<int>(m_pixels), rgb ? 3 : 1);
    return c;
}

void CisTest::ScriptMeasurement(int value, int lines, bool ripple)
{
    m_measuredValue = value;
    m_measuredLines = lines;
    m_measuredRipple = ripple;
    // The hook reads the members at each scan, and a later call replaces the whole script.
    m_scanner.onCommand = [this](const Command& c) {
        if (c.op == "setwindow" && c.data.size() > 33)
            SetCameraPixels(std::vector<int>(m_pixels), c.data[33] == 5 ? 3 : 1);
        int width = 0;
        for (int p : m_pixels)
            width += p;
        if (c.op == "scan") {
            // The block is sized for colour, so in a gray scan 60 lines become 180.
            Bytes block(static_cast<size_t>(m_measuredLines) * static_cast<size_t>(width) * 3,
                        static_cast<uint8_t>(m_measuredValue));
            // i / 3 is the colour pixel: value 60 gives pixels of 60, 61, 62 and again 60, with
            // equal channels.
            if (m_measuredRipple)
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<uint8_t>(m_measuredValue + static_cast<int>((i / 3) % 3));
            m_scanner.lastRead[kImageKey] = {0, block};
        }
        // The stop command ends the supply; the standing answer would otherwise deliver the block
        // again.
        if (c.op == "send" && c.a == 0x80 && c.b == 1)
            m_scanner.lastRead[kImageKey] = {};
    };
}

std::vector<Command> CisTest::CommandsFrom(size_t from, const std::string& op) const
{
    std::vector<Command> out;
    for (size_t i = from; i < m_scanner.commands.size(); ++i)
        if (m_scanner.commands[i].op == op)
            out.push_back(m_scanner.commands[i]);
    return out;
}

std::vector<std::string> CisTest::LogLines() const
{
    // Without the flush the newest lines might not be in the file yet.
    TheLog().Flush();
    return qlntest::ReadLogLines(m_log);
}

bool CisTest::Logged(const std::string& line) const
{
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool CisTest::LoggedContaining(const std::string& part) const
{
    const auto lines = LogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace cistest
