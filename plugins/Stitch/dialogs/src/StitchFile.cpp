// The stitch file's writer and reader (see StitchFile.h).
#include "stitch/StitchFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "environment/ConHeader.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace stitch {
namespace {

constexpr size_t kKindProbeBytes = 100;
constexpr std::string_view kSectionTag = "[Stitch Test]";
constexpr std::string_view kDataPointerKey = "DataPointer=";
// Whole files beyond this are no stitch file: the largest header and twice
// the largest picture (run-length rows are at most a byte per pixel and one
// per row).
constexpr long long kMaxStitchFileBytes = kMaxStitchHeaderBytes + 2 * kMaxStitchPictureBytes;

// Callers may pass a null error when they do not want the reason; the text is then dropped.
void SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p. The bytes 2C 01 00 00 give 300.
uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Width and height of a picture we may hold; the reason when not.
bool CheckSizes(long long width, long long height, std::string* error) {
    if (width <= 0 || height <= 0) {
        SetError(error, "The stitch file gives a width of " + std::to_string(width) + " and a height of " +
                            std::to_string(height) + ": both must be positive.");
        return false;
    }
    // The sides come from int values in both callers, so their product fits a long long.
    if (width > kMaxStitchPictureBytes || height > kMaxStitchPictureBytes ||
        width * height > kMaxStitchPictureBytes) {
        SetError(error, "The stitch file's picture of " + std::to_string(width) + " x " + std::to_string(height) +
                            " bytes is larger than a stitch picture can be.");
        return false;
    }
    return true;
}

// The DataPointer of a text header: the number after "DataPointer=" in the
// first bytes; -1 when there is none.
long long FindDataPointer(const uint8_t* data, size_t size, size_t& lineEnd) {
    // The whole key has to lie within the probed bytes, but its number may run on past them; the
    // loops below are bounded by the file size instead.
    const std::string_view probe(reinterpret_cast<const char*>(data), std::min(size, kKindProbeBytes));
    const size_t key = probe.find(kDataPointerKey);
    if (key == std::string_view::npos)
        return -1;
    size_t i = key + kDataPointerKey.size();
    while (i < size && data[i] == ' ')
        ++i;
    long long value = 0;
    size_t digits = 0;
    // Ten digits at most keep the value far below the end of long long. Further digits are skipped
    // with the rest of the line.
    while (i < size && data[i] >= '0' && data[i] <= '9' && digits < 10) {
        value = value * 10 + (data[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0)
        return -1;
    while (i < size && data[i] != '\n')
        ++i;
    // Points just past the line break, or at the end of the data when there is none. It is set
    // only on success, so callers test the result for -1 first.
    lineEnd = i < size ? i + 1 : size;
    return value;
}

// The gray picture of `count` bytes at `data` in a picture of width x height:
// what is missing is gray, what is too much is left out.
std::vector<uint8_t> GrayPicture(const uint8_t* data, size_t count, int width, int height) {
    // The sizes must have passed CheckSizes, which bounds this allocation. For 4 x 2 with five
    // bytes given, the last three stay gray; with ten given, two are dropped.
    const size_t total = size_t(width) * size_t(height);
    std::vector<uint8_t> bytes(total, kMissingPictureGray);
    std::copy_n(data, std::min(count, total), bytes.begin());
    return bytes;
}

StitchReadStatus ParseTextHeaded(const uint8_t* data, size_t size, StitchPicture& picture, std::string* error) {
    size_t lineEnd = 0;
    const long long dataPointer = FindDataPointer(data, size, lineEnd);
    if (dataPointer < 0) {
        SetError(error, "The stitch file's header has no \"DataPointer=\" line.");
        return StitchReadStatus::Refused;
    }
    // The picture cannot begin before the end of the pointer's own line or beyond the file. A
    // pointer equal to the file size is accepted and leaves no picture bytes, which gives an
    // all-gray picture. The check also keeps the subtraction for count below from wrapping.
    if (dataPointer < static_cast<long long>(lineEnd) || dataPointer > static_cast<long long>(size) ||
        dataPointer > kMaxStitchHeaderBytes) {
        SetError(error, "The stitch file's DataPointer " + std::to_string(dataPointer) +
                            " does not lie within the file of " + std::to_string(size) + " bytes.");
        return StitchReadStatus::Refused;
    }
    CConHeader header;
    header.SetText(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(dataPointer)));
    // Built aside and moved into the caller's picture at the end, so a refused file leaves that
    // picture as it was.
    StitchPicture loaded;
    loaded.width = picture.width;
    loaded.height = picture.height;
    loaded.resolution = picture.resolution;
    // A missing key keeps the previous value (the getters clear their output).
    int value = 0;
    if (header.GetHeight(value))
        loaded.height = value;
    else
        loaded.messages.push_back("Missing Information:\nHeight");
    if (header.GetWidth(value))
        loaded.width = value;
    else
        loaded.messages.push_back("Missing Information:\nWidth");
    if (header.GetResolution(value))
        loaded.resolution = value;
    else
        loaded.messages.push_back("Missing Information:\nPhysical Resolution");
    // Done after the keys are merged, since a size may come from the previous picture. Without a
    // previous picture and without the keys, a zero size is refused here.
    if (!CheckSizes(loaded.width, loaded.height, error))
        return StitchReadStatus::Refused;
    const size_t count = size - static_cast<size_t>(dataPointer);
    // A wrong length is reported but does not refuse the file. A 100 x 50 picture with 4800 bytes
    // loads with its last 200 gray and this message attached.
    if (count != size_t(loaded.width) * size_t(loaded.height)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Error Picture Length\nm_iReadPicData = %lld\nm_iMemoryDC_Width = %d\nm_iMemoryDC_Height = %d",
                      static_cast<long long>(count), loaded.width, loaded.height);
        loaded.messages.push_back(text);
    }
    loaded.bytes = GrayPicture(data + dataPointer, count, loaded.width, loaded.height);
    picture = std::move(loaded);
    return StitchReadStatus::Loaded;
}

StitchReadStatus ParseBinary(const uint8_t* data, size_t size, StitchPicture& picture, std::string* error) {
    // Must come before the fixed offsets are read; the highest byte used below is data[35].
    if (size < kBinaryStitchHeaderBytes) {
        SetError(error, "The file of " + std::to_string(size) + " bytes is shorter than a stitch file's header.");
        return StitchReadStatus::Refused;
    }
    const auto resolution = static_cast<int32_t>(LittleEndian32(data + 24));
    const auto width = static_cast<int32_t>(LittleEndian32(data + 28));
    const auto height = static_cast<int32_t>(LittleEndian32(data + 32));
    if (!CheckSizes(width, height, error))
        return StitchReadStatus::Refused;
    StitchPicture loaded;
    loaded.binary = true;
    // Every kind other than the gray one is taken as run-length.
    loaded.runLength = data[11] != kBinaryGrayKind;
    loaded.width = width;
    loaded.height = height;
    // The file holds hundredths and the division drops the remainder: 20050 becomes 200.
    loaded.resolution = resolution / 100;
    const uint8_t* rest = data + kBinaryStitchHeaderBytes;
    const size_t count = size - kBinaryStitchHeaderBytes;
    // Run-length rows are kept packed, so the size of bytes says nothing about the picture here;
    // GenerateStitchPixels unpacks them.
    if (loaded.runLength)
        loaded.bytes.assign(rest, rest + count);
    else
        loaded.bytes = GrayPicture(rest, count, width, height);
    picture = std::move(loaded);
    return StitchReadStatus::Loaded;
}

}  // namespace

// "/opt/tool.bin" gives "/opt/tool.txt". In "/opt/app.d/tool" the last dot lies before the name,
// so the ending is appended: "/opt/app.d/tool.txt".
std::string RevisionTextFilePath(const std::string& programPath) {
    if (programPath.empty())
        return {};
    const size_t slash = programPath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = programPath.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot != std::string::npos && dot > nameStart)
        return programPath.substr(0, dot) + ".txt";
    return programPath + ".txt";
}

// Takes at most kRevisionTextBytes from the start of the file. A file that cannot be opened gives
// an empty text, which BuildStitchHeader leaves out.
std::string ReadRevisionText(const std::string& path) {
    if (path.empty())
        return {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    char buffer[kRevisionTextBytes];
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    return std::string(buffer, got);
}

std::string BuildStitchHeader(const StitchFileHeader& in, int width, int height, int resolution) {
    CConHeader header;
    header.AddStitchTestSection();
    header.AddScannerName(in.scannerName);
    if (in.useFixedPath)
        header.AddScannerId(in.scannerId);
    header.AddFirmwareRevision(in.firmwareBuild);
    if (!in.revisionText.empty()) {
        header.AddText(in.revisionText);
        // Ends the revision text with a line break, so the date that follows does not join its
        // last line.
        header.AddText("\n");
    }
    header.AddDate(in.at);
    header.AddTime(in.at);
    header.AddStitchArea(in.area);
    header.AddHeight(height);
    header.AddWidth(width);
    header.AddResolution(resolution);
    // Comes after the last added line: the reader takes the pointer as the offset of the first
    // picture byte, and WriteStitchFile appends the picture right behind the header.
    header.SetDataPointer();
    return header.Header();
}

bool WriteStitchFile(const std::string& path, const StitchFileHeader& in, const StitchPicture& picture,
                     std::string* error) {
    // An unpacked picture must match its sizes exactly, because the header states them and the
    // reader compares the byte count with them. A packed one has no fixed length and is exempt.
    if (picture.width <= 0 || picture.height <= 0 ||
        (!picture.runLength && picture.bytes.size() != size_t(picture.width) * size_t(picture.height))) {
        SetError(error, "There is no picture to save.");
        return false;
    }
    std::string content = BuildStitchHeader(in, picture.width, picture.height, picture.resolution);
    // A run-length picture of an older file is saved as the gray picture it shows.
    if (picture.runLength) {
        const std::vector<uint8_t> pixels = GenerateStitchPixels(picture);
        content.append(pixels.begin(), pixels.end());
    } else {
        content.append(picture.bytes.begin(), picture.bytes.end());
    }
    const size_t slash = path.find_last_of('/');
    // The slash stays in the folder, so "/a.txt" gives "/" and not an empty path.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int err = 0;
    if (!plat::WriteFileAtomic(path, content, &err, plat::NewDocumentMode(folder))) {
        SetError(error, "Could not write " + path + ": " + std::strerror(err));
        return false;
    }
    return true;
}

// Decides which of the two formats is parsed: a section tag wholly within the probed bytes means a
// text header, and everything else is tried as binary.
bool IsTextHeadedStitchFile(const uint8_t* data, size_t size) {
    const std::string_view probe(reinterpret_cast<const char*>(data), std::min(size, kKindProbeBytes));
    return probe.find(kSectionTag) != std::string_view::npos;
}

StitchReadStatus ParseStitchFile(const uint8_t* data, size_t size, StitchPicture& picture, std::string* error) {
    if (size == 0) {
        SetError(error, "The file is empty.");
        return StitchReadStatus::Refused;
    }
    if (IsTextHeadedStitchFile(data, size))
        return ParseTextHeaded(data, size, picture, error);
    return ParseBinary(data, size, picture, error);
}

StitchReadStatus ReadStitchFile(const std::string& path, StitchPicture& picture, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        SetError(error, "Could not open " + path + ": " + std::strerror(errno));
        return StitchReadStatus::NotOpened;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[64 * 1024];
    bool tooLarge = false;
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before the chunk is stored, so a huge file costs no more memory than the limit
        // allows.
        if (static_cast<long long>(data.size() + got) > kMaxStitchFileBytes) {
            tooLarge = true;
            break;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    // Asked before fclose, after which the stream may no longer be used. A short read alone does
    // not tell an error from the end of the file.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // A read error counts as not opened, while Refused is kept for files whose content was
    // rejected.
    if (failed) {
        SetError(error, "Could not read " + path + ".");
        return StitchReadStatus::NotOpened;
    }
    if (tooLarge) {
        SetError(error, "The file " + path + " is larger than a stitch file can be.");
        return StitchReadStatus::Refused;
    }
    return ParseStitchFile(data.data(), data.size(), picture, error);
}

// Returns width * height pixels, or nothing for sizes out of range. When progress returns false
// the work stops and the picture so far is returned, with the remaining rows at their fill value:
// gray for plain pictures, 255 for run-length ones.
std::vector<uint8_t> GenerateStitchPixels(const StitchPicture& picture, const std::function<bool(int row)>& progress) {
    if (picture.width <= 0 || picture.height <= 0 ||
        static_cast<long long>(picture.width) * picture.height > kMaxStitchPictureBytes)
        return {};
    const size_t width = static_cast<size_t>(picture.width);
    const size_t height = static_cast<size_t>(picture.height);
    if (!picture.runLength) {
        std::vector<uint8_t> pixels(width * height, kMissingPictureGray);
        for (size_t row = 0; row < height; ++row) {
            const size_t start = row * width;
            // Rows beyond the stored bytes stay gray, and a partly stored row is copied as far as
            // it goes.
            if (start < picture.bytes.size())
                std::copy_n(picture.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            std::min(width, picture.bytes.size() - start),
                            pixels.begin() + static_cast<std::ptrdiff_t>(start));
            if (progress && !progress(static_cast<int>(row)))
                break;
        }
        return pixels;
    }
    std::vector<uint8_t> pixels(width * height, 255);
    size_t row = 0;
    size_t x = 0;
    for (const uint8_t b : picture.bytes) {
        // A zero byte ends a row, even a short one, whose rest stays 255. Progress gets the
        // finished row's number before row moves on, so a last row without its zero byte is not
        // reported.
        if (b == 0) {
            if (progress && !progress(static_cast<int>(row)))
                break;
            x = 0;
            if (++row >= height)
                break;
            continue;
        }
        // The low seven bits are the length; a clear high bit paints 0 and a set one leaves 255.
        // At width 8, the bytes 85 03 00 give five pixels of 255, three of 0 and the row's end.
        // Cutting the run to width - x keeps x from passing the width, so an overlong run cannot
        // spill into the next row.
        const size_t run = std::min<size_t>(b & 0x7F, width - x);
        if ((b & 0x80) == 0)
            std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(row * width + x), run, uint8_t{0});
        x += run;
    }
    return pixels;
}

}  // namespace stitch
