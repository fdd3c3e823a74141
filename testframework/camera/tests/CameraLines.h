// Lines the measurement tests build: a continuous scan without a scanner
// holding one gray line of cameras laid side by side, and the process log
// captured into a file.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "pictures/Picture.h"
#include "scanner/ContScan.h"

namespace cameratest {

// A gray line of the cameras' pixel counts, held by the scan's green buffer;
// stitch wires 50 pixels inside each camera.
inline void LayOut(CContScan& scan, const std::vector<int>& pixels)
{
    int width = 0;
    for (int i = 0; i < 8; ++i)
        scan.m_Pic.m_BiC[i] = i < static_cast<int>(pixels.size()) ? pixels[i] : 0;
    for (int p : pixels)
        width += p;
    scan.m_Pic.m_PicData = PIC_GRAY;
    scan.m_Pic.m_iWidth = width;
    scan.AllocateLineBuffers(width);
    scan.m_eColor = QLN_COLOR_GREEN;
    int first = 0;
    for (size_t i = 0; i < pixels.size() && i < 8; ++i) {
        scan.m_iFirstPixel[i] = first + 50;
        scan.m_iLastPixel[i] = first + pixels[i] - 50;
        first += pixels[i];
    }
}

// A pattern of period 4 over [from, to): peak, middle, valley, middle; the
// peak and valley values come from the pattern's running peak index.
template <typename Peak, typename Valley>
void Pattern(uint8_t* line, int from, int to, Peak peak, Valley valley)
{
    int k = 0;
    for (int x = from; x < to; ++x) {
        const int phase = (x - from) % 4;
        const int p = peak(k), v = valley(k);
        line[x] = static_cast<uint8_t>(phase == 0 ? p : phase == 2 ? v : (p + v) / 2);
        if (phase == 3)
            ++k;
    }
}

class LogCapture {
public:
    explicit LogCapture(std::string path) : m_path(std::move(path)) { SetLogFile(m_path); }
    ~LogCapture() { SetLogFile(""); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const
    {
        TheLog().Flush();
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    std::string m_path;
};

}  // namespace cameratest
