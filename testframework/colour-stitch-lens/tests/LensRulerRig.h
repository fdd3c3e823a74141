// Ruler pictures drawn for the lens correction tests, and the fixture that
// gives the lens correction a scripted scanner of a chosen kind.
#pragma once
#include <cstdint>
#include <vector>

#include "ColourCalibrationRig.h"
#include "colourstitchlens/LensCorrection.h"

namespace mcctest {

// One camera's part of a ruler picture: paper, a horizontal line, marks
// centred on the row the search starts from, masked columns at both ends.
struct RulerCamera {
    int width = 2400;
    std::vector<double> marks;        // integer centre columns
    std::vector<double> markLengthMm; // per mark; empty: kMarkMm for all
    std::vector<int> wires;           // full-height one-pixel dark columns
};

struct RulerDrawing {
    int dpi = 600;
    int height = 400;
    int lineRow = 320;
    int lineRows = 4;
    int mask = 8;
    int paper = 251;
    int ink = 20;
    int markWidth = 5;
    double markMm = 6.0;
    std::vector<RulerCamera> cameras;

    // The row the mark search starts on: 5/25 inch above the line.
    int SearchRow() const { return lineRow - dpi * 5 / 25; }
};

inline void DrawRuler(const RulerDrawing& d, CPicture& pic)
{
    int width = 0;
    for (const auto& c : d.cameras)
        width += c.width;
    ASSERT_TRUE(pic.CreateFilled(d.dpi, width, d.height, PIC_GRAY, 0, d.paper, 0));
    const auto set = [&](int x, int y, int v) {
        if (x >= 0 && x < width && y >= 0 && y < d.height)
            pic.m_Buffer[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(v);
    };
    int first = 0;
    for (size_t n = 0; n < d.cameras.size(); ++n) {
        const RulerCamera& c = d.cameras[n];
        pic.SetCameraPixels(static_cast<int>(n), c.width);
        for (int x = 0; x < c.width; ++x)
            for (int y = d.lineRow; y < d.lineRow + d.lineRows; ++y)
                set(first + x, y, d.ink);
        for (size_t k = 0; k < c.marks.size(); ++k) {
            const double mm = k < c.markLengthMm.size() ? c.markLengthMm[k] : d.markMm;
            const int length = static_cast<int>(mm * d.dpi / 25.4);
            const int centre = static_cast<int>(c.marks[k]);
            const int top = d.SearchRow() - length / 2;
            for (int x = centre - d.markWidth / 2; x <= centre + d.markWidth / 2; ++x)
                for (int y = top; y < top + length; ++y)
                    set(first + x, y, d.ink);
        }
        for (int w : c.wires)
            for (int y = 0; y < d.height; ++y)
                set(first + w, y, d.ink);
        for (int x = 0; x < d.mask; ++x)
            for (int y = 0; y < d.height; ++y) {
                set(first + x, y, 0);
                set(first + c.width - 1 - x, y, 0);
            }
        first += c.width;
    }
    pic.m_bNoCameraPixelInfo = false;
}

// Marks every centimetre (as the resolution gives it) from `from` while
// inside `width` - margin.
inline std::vector<double> EveryCm(int dpi, double from, int width, int margin = 30)
{
    std::vector<double> marks;
    const double d = dpi / 2.54;
    for (double x = from; x < width - margin; x += d)
        marks.push_back(static_cast<int>(x + 0.5));
    return marks;
}

class LensCorrectionTest : public ColourCalibrationTest {
protected:
    void SetUp() override
    {
        ColourCalibrationTest::SetUp();
        SetResolution(600);
        SetCameras(1);
        SetType(1);
        m_lens.m_ptrScanner = &m_s;
    }
    void SetResolution(int dpi) { PutBe32(0xC3, 8, dpi); }
    void SetType(int type) { PutBe32(0xC1, 4, type); }
    void SetScanWidth(int width1200) { PutBe32(0xC1, 28, width1200); }
    void SetFlag(int byte, bool on)
    {
        Page(0xC1, byte) = on ? 1 : 0;
        m_s.ClearInquiryPages();
    }
    void PutBe32(int page, int byte, int value)
    {
        for (int i = 0; i < 4; ++i)
            Page(page, byte + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
        m_s.ClearInquiryPages();
    }
    static int Be32(const qlntest::Bytes& b, size_t at)
    {
        return static_cast<int>(static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
                                static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3]);
    }
    // The lens correction tables sent to the scanner (data type 131).
    std::vector<qlntest::Bytes> LensTables() const
    {
        std::vector<qlntest::Bytes> out;
        for (const auto& c : m_scanner.Of("send"))
            if (c.a == 131 && c.b == 2)
                out.push_back(c.data);
        return out;
    }
    void Measure(const RulerDrawing& d)
    {
        DrawRuler(d, m_lens.m_Picture);
        m_result = m_lens.Calculate();
    }

    CLensCorrection m_lens;
    bool m_result = false;
};

}  // namespace mcctest
