// The scaling test's scan file "~SCALtst.con": the gray blocks of a
// full-width 600 dpi scan of a 44-inch scanner (26 400 pixels, the window's
// 27 401/1200 inch: 13 700 lines) coded into run-length lines as the scan
// streams them (CPicture::ConvertGrayToBW per block, appended to the file)
// and decoded back line by line (CScalingTest::DecodeNextLine after reading
// the file), against libtiff writing the same black-and-white lines with
// PackBits (threshold, pack to bits, TIFFWriteScanline) and reading them
// back (TIFFReadScanline), files in the same folder; and the skew task's
// block appending (CTaskSkewAndAccuracyY::AppendRows, the copy of
// AppendBlock) against memcpy of the same rows. The sides alternate for a
// number of rounds; printed are the medians of the paired ratios reference
// time / our time (above 1: ours is faster).
//
// Usage: qln_bench_scaling_scan_file [rounds] [folder]   (default 5 rounds,
// /dev/shm when it exists, else the temporary folder).
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "checks/TaskSkewAndAccuracyY.h"
#include "measure/ScalingTest.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

constexpr int kWidth = 44 * 600;
constexpr int kLines = 13700;
constexpr int kBlockLines = 100;
constexpr uint8_t kThreshold = 104;

// A page of the scaling sheet: white paper with noise, two long lines, the
// ruler's centimetre ticks and the cameras' seams; 16 distinct blocks.
std::vector<std::vector<uint8_t>> MakeBlocks()
{
    std::vector<std::vector<uint8_t>> blocks(16);
    uint32_t seed = 12345;
    for (size_t b = 0; b < blocks.size(); ++b) {
        auto& block = blocks[b];
        block.resize(static_cast<size_t>(kWidth) * kBlockLines);
        for (int y = 0; y < kBlockLines; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                int v = 200 + static_cast<int>(seed >> 27);
                if (b == 3 && y >= 40 && y < 55)
                    v = 20;  // a long line
                if (b >= 8 && b < 12 && x % 236 < 4 && y % 50 < 30)
                    v = 30;  // ruler ticks
                if (x % 3300 < 2)
                    v = 60;  // a seam
                block[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(v);
            }
    }
    return blocks;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void OursWrite(const std::vector<std::vector<uint8_t>>& blocks, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    const auto header = scalingfile::MakeHeader(600, kWidth, kLines);
    std::fwrite(header.data(), 1, header.size(), f);
    CPicture block;
    for (int first = 0; first < kLines; first += kBlockLines) {
        const int n = std::min(kBlockLines, kLines - first);
        const auto& src = blocks[static_cast<size_t>(first / kBlockLines) % blocks.size()];
        const int64_t bytes = static_cast<int64_t>(n) * kWidth;
        block.Alloc(bytes);
        std::memcpy(block.m_Buffer, src.data(), static_cast<size_t>(bytes));
        block.m_iReceived = static_cast<int32_t>(bytes);
        block.m_PicData = PIC_GRAY;
        block.m_iWidth = kWidth;
        block.m_iHeight = n;
        block.ConvertGrayToBW(kThreshold);
        std::fwrite(block.m_Buffer, 1, static_cast<size_t>(block.m_iReceived), f);
    }
    std::fclose(f);
}

int64_t OursRead(CScalingTest& test, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    if (!test.LoadScanBytes(std::move(bytes)))
        std::abort();
    int64_t entries = 0;
    while (const int n = test.DecodeNextLine())
        entries += n;
    return entries;
}

void TiffWrite(const std::vector<std::vector<uint8_t>>& blocks, const std::string& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLines);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> row(static_cast<size_t>((kWidth + 7) / 8));
    for (int y = 0; y < kLines; ++y) {
        const auto& src = blocks[static_cast<size_t>(y / kBlockLines) % blocks.size()];
        const uint8_t* gray = src.data() + static_cast<size_t>(y % kBlockLines) * kWidth;
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < kWidth; ++x)
            if (gray[x] >= kThreshold)
                row[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
        TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(t);
}

int64_t TiffRead(const std::string& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
    int64_t sum = 0;
    for (int y = 0; y < kLines; ++y) {
        TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y), 0);
        sum += row[0];
    }
    TIFFClose(t);
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string folder = argc > 2 ? argv[2] : (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    folder += "/qln_bench_scaling_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string ours = folder + "/~SCALtst.con";
    const std::string tiff = folder + "/scaling.tif";
    TIFFSetWarningHandler(nullptr);
    const auto blocks = MakeBlocks();
    CScalingTest test(-1);

    std::vector<double> write, read;
    for (int r = 0; r < rounds; ++r) {
        const auto w = qlnbench::TimePair(r, [&] { OursWrite(blocks, ours); }, [&] { TiffWrite(blocks, tiff); });
        const auto d = qlnbench::TimePair(r, [&] { (void)OursRead(test, ours); }, [&] { (void)TiffRead(tiff); });
        write.push_back(w.second / w.first);
        read.push_back(d.second / d.first);
        std::printf("round %d: write ours %.3f s libtiff %.3f s, read ours %.3f s libtiff %.3f s\n", r, w.first,
                    w.second, d.first, d.second);
    }
    std::printf("scan file write: libtiff PackBits / ours = %.2f (median of %d)\n", Median(write), rounds);
    std::printf("scan file read:  libtiff PackBits / ours = %.2f (median of %d)\n", Median(read), rounds);
    std::printf("file sizes: ours %ju bytes, libtiff %ju bytes\n",
                static_cast<uintmax_t>(std::filesystem::file_size(ours)),
                static_cast<uintmax_t>(std::filesystem::file_size(tiff)));

    // The skew task's appending: a 44-inch scan of 20.5 inches at 600 dpi in
    // blocks of 100 rows, of which the first and last two inches are kept.
    {
        qln::worker::CTaskSkewAndAccuracyY task(nullptr, true);
        task.m_iResolution = 600;
        task.m_dWidth = 44;
        task.m_dLength = 20.5;
        const int rows = static_cast<int>(600 * 20.5);
        std::vector<double> ratios;
        const size_t targetBytes = static_cast<size_t>(kWidth) * 4 * 600 + kWidth;
        for (int r = 0; r < rounds; ++r) {
            // Both sides copy into memory of their own, touched before the
            // timing (page faults are no part of either copy).
            if (task.PreparePicture() != 0)
                std::abort();
            std::memset(task.m_Picture.m_Buffer, 0, static_cast<size_t>(task.m_Picture.m_iLength));
            std::unique_ptr<uint8_t[]> target(new uint8_t[targetBytes]);
            std::memset(target.get(), 0, targetBytes);
            const auto t = qlnbench::TimePair(
                r,
                [&] {
                    task.m_Picture.m_iWidth = kWidth;
                    task.m_pRecord->rowsReceived = 0;
                    task.m_bReadingFinished = false;
                    for (int first = 0; first < rows; first += kBlockLines) {
                        const auto& src = blocks[static_cast<size_t>(first / kBlockLines) % blocks.size()];
                        task.AppendRows(src.data(), std::min(kBlockLines, rows - first), kWidth);
                    }
                },
                [&] {
                    size_t at = 0;
                    for (int first = 0; first < rows; first += kBlockLines) {
                        const auto& src = blocks[static_cast<size_t>(first / kBlockLines) % blocks.size()];
                        const int n = std::min(kBlockLines, rows - first);
                        // The same kept rows: before 1200 and after rows - 1200.
                        for (int k = 0; k < n; ++k) {
                            const int row = first + k;
                            if (row >= 1200 && row <= rows - 1200)
                                continue;
                            std::memcpy(target.get() + at, src.data() + static_cast<size_t>(k) * kWidth, kWidth);
                            at += kWidth;
                        }
                    }
                });
            ratios.push_back(t.second / t.first);
        }
        std::printf("AppendBlock rows: memcpy / ours = %.2f (median of %d), picture %d rows\n", Median(ratios),
                    rounds, task.m_Picture.m_iHeight);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
