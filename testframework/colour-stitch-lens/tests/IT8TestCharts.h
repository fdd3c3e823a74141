// Pictures of the emulator's IT8 chart sheet, rendered without a scan, and
// the log lines a test run wrote.
#pragma once
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "emulator/it8_chart.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"

namespace it8test {

namespace optics = qlnemu::optics;

struct Window {
    double left = 0.5, top = 1.0, width = 7.4, height = 5.2;
};

inline std::shared_ptr<const optics::CSheet> ChartSheet(const optics::IT8ChartPlacement& placement)
{
    optics::SheetOptions options;
    options.it8 = std::make_shared<optics::IT8ChartPlacement>(placement);
    return optics::CSheet::MakeIT8Chart(12.0, options);
}

// The frame centred in the window unless said otherwise.
inline optics::IT8ChartPlacement Centred(const Window& w, bool turned = false, double skew = 0.0)
{
    optics::IT8ChartPlacement p;
    p.centreX = w.left + w.width / 2;
    p.centreY = w.top + w.height / 2;
    p.turned = turned;
    p.skewDegrees = skew;
    return p;
}

// A picture of the type with all its lines received, every byte 255.
inline bool MakePicture(CPicture& pic, int width, int lines, int dpi, int type)
{
    pic.Free();
    const int bpp = type == PIC_RGB ? 3 : type == PIC_RGB48 ? 6 : 1;
    const int64_t length = static_cast<int64_t>(width) * lines * bpp;
    if (width < 1 || lines < 1 || length > kMaxPictureBytes)
        return false;
    pic.Alloc(length);
    std::memset(pic.m_Buffer, 255, static_cast<size_t>(length));
    pic.m_iWidth = width;
    pic.m_iWidth3 = 3 * width;
    pic.m_iHeight = lines;
    pic.m_iResolution = dpi;
    pic.m_PicData = type;
    pic.m_iReceived = static_cast<int32_t>(length);
    return true;
}

// type: PIC_RGB, PIC_GRAY (the green channel) or PIC_RGB48 (bytes times 257).
inline bool RenderInto(CPicture& pic, const optics::CSheet& sheet, const Window& w, int dpi, int type = PIC_RGB)
{
    std::vector<uint8_t> rgb;
    int width = 0, lines = 0;
    if (!optics::RenderSheetWindow(sheet, w.left, w.top, w.width, w.height, dpi, rgb, width, lines))
        return false;
    if (!MakePicture(pic, width, lines, dpi, type))
        return false;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(lines);
    if (type == PIC_RGB) {
        std::memcpy(pic.m_Buffer, rgb.data(), n * 3);
    } else if (type == PIC_GRAY) {
        for (size_t i = 0; i < n; ++i)
            pic.m_Buffer[i] = rgb[3 * i + 1];
    } else {
        for (size_t i = 0; i < 3 * n; ++i) {
            const uint16_t v = static_cast<uint16_t>(rgb[i] * 257);
            std::memcpy(pic.m_Buffer + 2 * i, &v, 2);
        }
    }
    pic.m_iReceived = static_cast<int32_t>(pic.ImageBytes());
    return true;
}

// Frame corners of the truth in pixels of the window's picture.
inline std::array<std::pair<double, double>, 4> CornersInPixels(const optics::IT8ChartLayout& layout, const Window& w,
                                                                int dpi)
{
    // The frame's outermost pixels: the right and bottom sides end one
    // pixel before their outer boundary.
    auto c = layout.Corners();
    for (size_t k = 0; k < 4; ++k) {
        auto& p = c[k];
        p = {(p.first - w.left) * dpi - (k >= 2 ? 1 : 0), (p.second - w.top) * dpi - (k == 1 || k == 2 ? 1 : 0)};
    }
    return c;
}

// A point of an upright chart's own frame (inches from its outer top left
// corner) in pixels of the window's picture.
inline std::pair<double, double> FramePointInPixels(const optics::IT8ChartLayout& layout, const Window& w, int dpi,
                                                    double u, double v)
{
    const auto p = layout.ToSheet(u, v);
    return {(p.first - w.left) * dpi, (p.second - w.top) * dpi};
}

// Collects the process log of its lifetime.
class LogCapture {
public:
    LogCapture() : m_path(m_root.sub("test.log")) { SetLogFile(m_path); }
    ~LogCapture() { SetLogFile(""); }
    std::string Text() const
    {
        std::ifstream in(m_path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Count(const std::string& line) const
    {
        const std::string text = Text();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    const plat::testing::TempRoot& Root() const { return m_root; }

private:
    plat::testing::TempRoot m_root;
    std::string m_path;
};

}  // namespace it8test
