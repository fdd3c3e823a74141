// Writing 200 MB of 16-bit colour lines as TIFF: our writer (CTIFWriter)
// against libtiff's TIFFWriteScanline with the same settings, in the same run.
//
// Both sides write the same pre-rendered lines, every line of the page a line
// of its own (copied into a line buffer, as each API needs: ours hands out
// its buffer, and libtiff's predictor works in place on the caller's line), classic TIFF, "II", 16 rows per strip (our
// rule for 43 200-byte lines), RGB 16 bits per sample, uncompressed or LZW
// with horizontal differencing, and both commit the finished file to the disk
// (our writer replaces its target atomically; libtiff's file gets an fsync).
// The sides alternate (A B, then B A) for a number of rounds; the result is
// the median of the paired ratios libtiff time / our time (above 1: ours is
// faster) with its spread (minimum and maximum).
//
// Usage: qln_bench_tiff_write [rounds] [folder] [none|lzw]   (default 7
// rounds, /dev/shm when it exists, else the temporary folder, both
// compressions). Run it also under `taskset -c 0,1`.
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/TIFWriter.h"

namespace {

constexpr int kWidth = 7200;                   // 12 inches at 600 dpi
constexpr int kBytesPerLine = kWidth * 6;      // RGB, 16 bits per sample
constexpr int kLines = 200000000 / kBytesPerLine + 1;  // just over 200 MB
// Every line of the page differs, as a scan's lines do: a coder that met a
// few repeated lines would find its tables and caches warm.
constexpr int kDistinctLines = kLines;

// Scanner-like content: smooth gradients with sensor noise in the low 8 bits.
std::vector<std::vector<uint8_t>> RenderLines()
{
    std::vector<std::vector<uint8_t>> lines(kDistinctLines, std::vector<uint8_t>(kBytesPerLine));
    uint32_t x = 12345;
    for (int y = 0; y < kDistinctLines; ++y) {
        uint16_t* s = reinterpret_cast<uint16_t*>(lines[static_cast<size_t>(y)].data());
        for (int i = 0; i < kWidth; ++i)
            for (int c = 0; c < 3; ++c) {
                x = x * 1103515245u + 12345u;
                const int base = (i * (7 + c) + y * 131) % 50000 + 8000;
                s[3 * i + c] = static_cast<uint16_t>(base + ((x >> 16) & 255));
            }
    }
    return lines;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double WriteOurs(const std::string& path, const std::vector<std::vector<uint8_t>>& lines, bool lzw)
{
    const auto start = std::chrono::steady_clock::now();
    CTIFWriter w;
    w.SetOptions(lzw ? 1 : 0, false, nullptr, false, 0, false);
    w.SetFileName(path);
    if (w.BeginImage(5, kWidth, kLines, 600, nullptr, 0) != 0)
        std::abort();
    for (int y = 0; y < kLines; ++y) {
        std::memcpy(w.GetLineBuffer(), lines[static_cast<size_t>(y % kDistinctLines)].data(), kBytesPerLine);
        if (w.PutLine() != 0)
            std::abort();
    }
    if (w.EndImage(false) != 0)
        std::abort();
    return Seconds(std::chrono::steady_clock::now() - start);
}

double WriteLibtiff(const std::string& path, const std::vector<std::vector<uint8_t>>& lines, bool lzw)
{
    const auto start = std::chrono::steady_clock::now();
    TIFF* t = TIFFOpen(path.c_str(), "wl");
    if (!t)
        std::abort();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLines);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    if (lzw)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 600.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 600.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> line(kBytesPerLine);
    for (int y = 0; y < kLines; ++y) {
        std::memcpy(line.data(), lines[static_cast<size_t>(y % kDistinctLines)].data(), kBytesPerLine);
        if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) < 0)
            std::abort();
    }
    TIFFClose(t);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    return Seconds(std::chrono::steady_clock::now() - start);
}

void Report(const char* what, std::vector<double> ratios, double oursBest, double theirsBest)
{
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                            : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    const double mb = static_cast<double>(kLines) * kBytesPerLine / 1e6;
    std::printf("%-13s ours %7.1f MB/s  libtiff %7.1f MB/s (best rounds)  ratio libtiff/ours median %.3f "
                "(min %.3f, max %.3f, %zu rounds)\n",
                what, mb / oursBest, mb / theirsBest, median, ratios.front(), ratios.back(), ratios.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string folder = argc > 2 ? argv[2]
                                  : (std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                                : std::filesystem::temp_directory_path().string());
    TIFFSetWarningHandler(nullptr);
    const auto lines = RenderLines();
    const std::string ours = folder + "/qln_bench_ours.tif", theirs = folder + "/qln_bench_libtiff.tif";
    std::printf("%d lines of %d bytes (%.1f MB) per file, folder %s\n", kLines, kBytesPerLine,
                static_cast<double>(kLines) * kBytesPerLine / 1e6, folder.c_str());
    const std::string only = argc > 3 ? argv[3] : "";
    for (bool lzw : {false, true}) {
        if ((only == "none" && lzw) || (only == "lzw" && !lzw))
            continue;
        std::vector<double> ratios;
        double oursBest = 1e9, theirsBest = 1e9;
        for (int r = 0; r < rounds; ++r) {
            double a, b;
            if (r % 2 == 0) {
                a = WriteOurs(ours, lines, lzw);
                b = WriteLibtiff(theirs, lines, lzw);
            } else {
                b = WriteLibtiff(theirs, lines, lzw);
                a = WriteOurs(ours, lines, lzw);
            }
            oursBest = std::min(oursBest, a);
            theirsBest = std::min(theirsBest, b);
            ratios.push_back(b / a);
        }
        Report(lzw ? "LZW+predictor" : "uncompressed", ratios, oursBest, theirsBest);
        std::printf("  file sizes: ours %ju bytes, libtiff %ju bytes\n",
                    static_cast<uintmax_t>(std::filesystem::file_size(ours)),
                    static_cast<uintmax_t>(std::filesystem::file_size(theirs)));
    }
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    return 0;
}
