/*
 * Builds a scripted scanner before each test and gives the tests helpers to script its answers,
 * draw a scan line and read back what the code under test did. The setters store big-endian
 * records in m_items or the scanner's buffers, and the read hook looks items up at call time, so a
 * test can change them after SetUp. Results come back through the recorded write commands, the
 * caught notices and the log file.
 */
#include "CameraAlignmentRig.h"

#include <algorithm>
#include <cstring>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"

namespace camaligntest {

// Static because the notify handler captures nothing; SetUp clears it so notices don't carry over
// between tests.
std::vector<Notice> CamAlignTest::s_notices;

namespace {

// High byte first: 300 is stored as 0x01, 0x2C. Only the low 16 bits survive, and b must already
// reach at + 1.
void Put16(Bytes& b, size_t at, int v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

void CamAlignTest::SetUp()
{
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    s_notices.clear();
    m_previousHandler = plat::SetNotifyHandler(
        [](plat::NotifyKind kind, const std::string&, const std::string& text) { s_notices.push_back({kind, text}); });
    m_log = m_root.sub("camalign.log");
    SetLogFile(m_log);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
        m_scanner.pages[page] = qlntest::MakePage(page, 255);
    // These setters write single bytes into pages, so they must follow the assignments above,
    // which would overwrite them.
    SetFamily(17);
    SetCameras(4);
    SetColour(true);
    SetResolution(600);
    SetDpiModes(1);
    m_scanner.readHook = [this](int id, int, int length, uint8_t* out) {
        if (id != 235 || length < 2)
            return -1;
        // The item number arrives in the output buffer itself, so it is taken before the memset
        // clears it.
        const int item = out[1];
        // A scripted failure wins over a stored record and leaves the buffer untouched.
        if (const auto it = m_itemFailure.find(item); it != m_itemFailure.end())
            return it->second;
        const auto it = m_items.find(item);
        // Zeros pad a record shorter than the request; an item without a record reads as all zeros
        // with result 0.
        std::memset(out, 0, static_cast<size_t>(length));
        if (it != m_items.end())
            std::copy_n(it->second.begin(), std::min<size_t>(it->second.size(), static_cast<size_t>(length)), out);
        return 0;
    };
    m_s.AttachHandle(100);
    CCamera::ResetGlobalCameraFailed();
    ResetCutCache();
}

void CamAlignTest::TearDown()
{
    ResetCutCache();
    CCamera::ResetGlobalCameraFailed();
    plat::SetNotifyHandler(m_previousHandler);
    SetLogFile("");
    // m_scanner dies with the fixture, so it must not stay installed.
    InstallFakeScanner(nullptr);
}

void CamAlignTest::SetBE32(int page, int byte, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        Page(page, byte + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Pair i starts at byte 2 + 4 * i, after a two-byte head holding the item number: two pairs make
// 10 bytes, the second start at 6 and its width at 8.
void CamAlignTest::SetBlackAreas(const std::vector<std::pair<int, int>>& startAndWidth)
{
    Bytes b(2 + 4 * startAndWidth.size(), 0);
    b[1] = 6;
    for (size_t i = 0; i < startAndWidth.size(); ++i) {
        Put16(b, 2 + 4 * i, startAndWidth[i].first);
        Put16(b, 4 + 4 * i, startAndWidth[i].second);
    }
    m_items[6] = b;
}

void CamAlignTest::SetKPlate(int side, int start, int stop)
{
    Bytes b(6, 0);
    b[1] = static_cast<uint8_t>(side == 0 ? 2 : 4);
    Put16(b, 2, start);
    // The record holds a width and stop is inclusive: 100 to 149 gives 50.
    Put16(b, 4, stop - start + 1);
    m_items[side == 0 ? 2 : 4] = b;
}

void CamAlignTest::SetDistance(int value)
{
    Bytes b(4, 0);
    b[1] = 13;
    Put16(b, 2, value);
    m_items[13] = b;
}

// Unlike the item records this has no head; stops needs at least as many entries as starts.
void CamAlignTest::SetWindows(const std::vector<int>& starts, const std::vector<int>& stops)
{
    Bytes b(4 * starts.size(), 0);
    for (size_t i = 0; i < starts.size(); ++i) {
        Put16(b, 4 * i, starts[i]);
        Put16(b, 4 * i + 2, stops[i]);
    }
    m_scanner.buffers[146] = b;
}

void CamAlignTest::SetStitchRange(int first, int last)
{
    Bytes b(8, 0);
    for (int i = 0; i < 4; ++i) {
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(first) >> (24 - 8 * i));
        b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(last) >> (24 - 8 * i));
    }
    m_scanner.lastRead[255 << 16 | 1] = {0, b};
}

std::vector<Bytes> CamAlignTest::Writes235(int item) const
{
    std::vector<Bytes> out;
    // The size test must precede data[1], as shorter writes have no item number.
    for (const Command& c : m_scanner.commands)
        if (c.op == "writebuffer" && c.b == 235 && c.data.size() >= 2 && c.data[1] == item)
            out.push_back(c.data);
    return out;
}

std::vector<Command> CamAlignTest::WritesTo(int id) const
{
    std::vector<Command> out;
    for (const Command& c : m_scanner.commands)
        if (c.op == "writebuffer" && c.b == id)
            out.push_back(c);
    return out;
}

void CamAlignTest::FreshLog(const std::string& name)
{
    m_log = m_root.sub(name + ".log");
    SetLogFile(m_log);
}

std::vector<std::string> CamAlignTest::LogLines() const
{
    // Lines still buffered would otherwise be missing from the file read next.
    TheLog().Flush();
    return qlntest::ReadLogLines(m_log);
}

bool CamAlignTest::Logged(const std::string& line) const
{
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool CamAlignTest::LoggedContaining(const std::string& part) const
{
    const auto lines = LogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// A failed ASSERT_TRUE leaves only this function, not the calling test.
void CamAlignTest::MakeLine(CContScan& scan, int dpi, const std::vector<int>& pixels, bool rgb, uint8_t fill)
{
    int width = 0;
    for (int p : pixels)
        width += p;
    CPicture& pic = scan.m_Pic;
    ASSERT_TRUE(pic.AllocBlank(width, 1, dpi, rgb ? PIC_RGB : PIC_GRAY));
    pic.m_iHeight = 1;
    pic.m_iReceived = pic.m_iLength;
    // Bytes per camera, not pixels: {100, 120} in RGB gives 300, 360 and six zeros.
    for (int i = 0; i < 8; ++i)
        pic.m_BiC[i] = i < static_cast<int>(pixels.size()) ? pixels[static_cast<size_t>(i)] * (rgb ? 3 : 1) : 0;
    pic.m_bNoCameraPixelInfo = false;
    scan.AllocateLineBuffers(width);
    if (!rgb)
        scan.m_eColor = QLN_COLOR_GRAY;
    Paint(scan, 0, width, fill);
}

void CamAlignTest::Paint(CContScan& scan, int from, int to, uint8_t value)
{
    CPicture& pic = scan.m_Pic;
    const int bpp = pic.GetBytesPerPixel();
    // Clamped to the picture, so -5 to 3 paints pixels 0 to 2 and an empty range paints nothing.
    for (int i = std::max(from, 0); i < std::min(to, pic.m_iWidth); ++i) {
        scan.m_pRed[static_cast<size_t>(i)] = value;
        scan.m_pGreen[static_cast<size_t>(i)] = value;
        scan.m_pBlue[static_cast<size_t>(i)] = value;
        std::memset(pic.m_Buffer + static_cast<ptrdiff_t>(i) * bpp, value, static_cast<size_t>(bpp));
    }
}

Bytes CamAlignTest::Block(CContScan& scan)
{
    const CPicture& pic = scan.m_Pic;
    return Bytes(pic.m_Buffer, pic.m_Buffer + static_cast<ptrdiff_t>(pic.m_iWidth) * pic.GetBytesPerPixel());
}

}  // namespace camaligntest
