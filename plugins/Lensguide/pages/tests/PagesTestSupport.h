// What the page drawing tests share: the offscreen application, bitmap files
// written by the tests, a folder of their own and pixel access by page row.
#pragma once
#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "lensguide/DibBuffer.h"

namespace pagestest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "lensguide_pages_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A picture given top row first, as one sees it.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // top row first
    Picture(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    Rgb& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The bytes of a 24-bit bitmap file of the picture (bottom-up, padded rows).
inline std::vector<uint8_t> BmpBytes(const Picture& p)
{
    const int stride = (p.width * 3 + 3) / 4 * 4;
    const uint32_t offset = 54, size = offset + static_cast<uint32_t>(stride * p.height);
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(p.width));
    put32(22, static_cast<uint32_t>(p.height));
    b[26] = 1;
    b[28] = 24;
    for (int row = 0; row < p.height; ++row) {
        const int y = p.height - 1 - row;
        for (int x = 0; x < p.width; ++x) {
            const Rgb& c = p.pixels[static_cast<std::size_t>(y) * p.width + x];
            uint8_t* out = &b[offset + static_cast<std::size_t>(row) * stride + x * 3];
            out[0] = c.b;
            out[1] = c.g;
            out[2] = c.r;
        }
    }
    return b;
}

// A folder of the test's own, removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        m_path = std::filesystem::temp_directory_path() /
                 ("lensguide_pages_" + std::to_string(::getpid()) + "_" + std::to_string(++Counter()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = File(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string WriteBmp(const std::string& name, const Picture& p) const { return Write(name, BmpBytes(p)); }

private:
    static int& Counter()
    {
        static int n = 0;
        return n;
    }
    std::filesystem::path m_path;
};

// The page pixel of page row y under a row rule (true: memory row H - y).
inline Rgb PageAt(const qln::lensguide::CDibBuffer& page, int x, int memoryRow)
{
    const uint8_t* p = page.At(x, memoryRow);
    return {p[2], p[1], p[0]};
}
inline void SetAt(qln::lensguide::CDibBuffer& page, int x, int memoryRow, Rgb c)
{
    uint8_t* p = page.At(x, memoryRow);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}
inline void Fill(qln::lensguide::CDibBuffer& page, Rgb c)
{
    for (int r = 0; r < page.Height(); ++r)
        for (int x = 0; x < page.Width(); ++x)
            SetAt(page, x, r, c);
}

}  // namespace pagestest
