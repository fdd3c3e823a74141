// The visual image quality item's picture: an 18 x 24 inch colour scan at
// 300 dpi (5400 x 7200 pixels, 117 MB) written with
// CPicture::WriteTiffWithProfile (uncompressed, with a 3 KB ICC profile and
// the camera description, as the item writes it) against libtiff's
// TIFFWriteScanline of the same picture (uncompressed, the same profile and
// description, 16 rows per strip), one thread, in the same run.
//
// Both commit the finished file to the disk (our writer replaces its target
// atomically; libtiff's file gets an fsync). The sides alternate (A B, then
// B A) for a number of rounds; the result is the median of the paired
// ratios our time / libtiff time (goal: at most 1.5) with its spread.
//
// Usage: qln_bench_visual_image_quality_tiff [rounds] [folder]   (default 7
// rounds, /dev/shm when it exists, else the temporary folder). Run it also
// under `taskset -c 0,1`.
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pictures/Picture.h"

namespace {

constexpr int kDpi = 300;
constexpr int kWidth = 18 * kDpi;
constexpr int kHeight = 24 * kDpi;
constexpr int kBytesPerLine = kWidth * 3;
constexpr std::size_t kProfileBytes = 3144;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A scan's content: gradients with sensor noise.
void FillPicture(CPicture& picture)
{
    if (!picture.CreateFilled(kDpi, kWidth, kHeight, PIC_RGB, 0, 0, 0)) std::abort();
    uint32_t x = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* line = picture.m_Buffer + static_cast<std::size_t>(y) * kBytesPerLine;
        for (int i = 0; i < kBytesPerLine; ++i) {
            x = x * 1103515245u + 12345u;
            line[i] = static_cast<uint8_t>((i / 3 * 7 + y * 3) % 200 + ((x >> 16) & 31));
        }
    }
    for (int c = 0; c < 8; ++c) picture.m_BiC[c] = c < 4 ? kWidth / 4 : 0;
}

std::vector<uint8_t> MakeProfile()
{
    std::vector<uint8_t> p(kProfileBytes, 0);
    p[0] = static_cast<uint8_t>(kProfileBytes >> 24);
    p[1] = static_cast<uint8_t>(kProfileBytes >> 16);
    p[2] = static_cast<uint8_t>(kProfileBytes >> 8);
    p[3] = static_cast<uint8_t>(kProfileBytes);
    std::memcpy(p.data() + 36, "acsp", 4);
    for (std::size_t i = 128; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 13);
    return p;
}

double WriteOurs(const CPicture& picture, const std::string& path, const std::string& profile)
{
    const auto start = std::chrono::steady_clock::now();
    if (picture.WriteTiffWithProfile(path.c_str(), profile.c_str()) != 0) std::abort();
    return Seconds(std::chrono::steady_clock::now() - start);
}

double WriteLibtiff(const CPicture& picture, const std::string& path, const std::vector<uint8_t>& profile)
{
    const auto start = std::chrono::steady_clock::now();
    TIFF* t = TIFFOpen(path.c_str(), "wl");
    if (!t) std::abort();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<double>(kDpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<double>(kDpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "QLN\nm_iA=1350\nm_iB=1350\nm_iC=1350\nm_iD=1350\nm_iE=0\nm_iF=0\nm_iG=0\nm_iH=0");
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    std::vector<uint8_t> line(kBytesPerLine);
    for (int y = 0; y < kHeight; ++y) {
        std::memcpy(line.data(), picture.m_Buffer + static_cast<std::size_t>(y) * kBytesPerLine, kBytesPerLine);
        if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) < 0) std::abort();
    }
    TIFFClose(t);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
    return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string folder = argc > 2 ? argv[2]
                                        : (std::filesystem::is_directory("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path().string());
    TIFFSetWarningHandler(nullptr);
    CPicture picture;
    FillPicture(picture);
    const std::vector<uint8_t> profile = MakeProfile();
    const std::string profilePath = folder + "/qln_bench_viq.icc";
    std::ofstream(profilePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
    const std::string ours = folder + "/qln_bench_viq_ours.tif", theirs = folder + "/qln_bench_viq_libtiff.tif";
    const double mb = static_cast<double>(kHeight) * kBytesPerLine / 1e6;
    std::printf("%d x %d colour pixels (%.1f MB) per file, folder %s\n", kWidth, kHeight, mb, folder.c_str());
    std::vector<double> ratios;
    double oursBest = 1e9, theirsBest = 1e9;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = WriteOurs(picture, ours, profilePath);
            b = WriteLibtiff(picture, theirs, profile);
        } else {
            b = WriteLibtiff(picture, theirs, profile);
            a = WriteOurs(picture, ours, profilePath);
        }
        oursBest = std::min(oursBest, a);
        theirsBest = std::min(theirsBest, b);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                            : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    std::printf("WriteTiffWithProfile %7.1f MB/s  libtiff %7.1f MB/s (best rounds)  ratio ours/libtiff median %.3f "
                "(min %.3f, max %.3f, %zu rounds; goal at most 1.5: %s)\n",
                mb / oursBest, mb / theirsBest, median, ratios.front(), ratios.back(), ratios.size(),
                median <= 1.5 ? "met" : "NOT met");
    std::printf("  file sizes: ours %ju bytes, libtiff %ju bytes\n",
                static_cast<uintmax_t>(std::filesystem::file_size(ours)),
                static_cast<uintmax_t>(std::filesystem::file_size(theirs)));
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    std::filesystem::remove(profilePath);
    return 0;
}
