/*
 * Turns a stitch file into a gray picture in two steps. Loading reads the whole file into memory,
 * capped in size, and parses it into a ViewerStitchFile, with the reader's messages reworded for
 * the viewer. Building then paints that struct on a white, black-outlined picture, either by
 * expanding run lengths or by copying gray bytes. The struct's size and data are set only when the
 * status is Loaded, so the status has to be checked before building.
 */
#include "viewer/StitchView.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "pictures/Picture.h"
#include "stitch/StitchFile.h"

namespace qln::viewer {

namespace {

// The reader's boxes in the viewer's words.
struct MissingKey {
    // Compared whole with the reader's message, line break included, so the two must stay
    // identical to the character.
    const char* readerText;
    const char* viewerText;
};
constexpr MissingKey kMissingKeys[] = {
    {"Missing Information:\nHeight", kMissingStitchHeight},
    {"Missing Information:\nWidth", kMissingStitchWidth},
    {"Missing Information:\nPhysical Resolution", kMissingStitchResolution},
};
constexpr std::string_view kReaderLengthText = "Error Picture Length\nm_iReadPicData = ";

}  // namespace

std::string StitchPictureLengthText(long long dataLength, int width, int height) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Error Picture Length\nm_iDataLength = %lld\nm_iMemoryDC_Width = %d\nm_iMemoryDC_Height = %d",
                  dataLength, width, height);
    return text;
}

StitchLoadStatus ParseViewerStitchFile(const uint8_t* bytes, size_t size, ViewerStitchFile& out) {
    // Cleared first so that a reused struct shows no old messages. The other fields keep their
    // previous values on a NoSize return.
    out.messages.clear();
    // The reader keeps a missing size's previous value: 1 lets it read the
    // other keys, and the missing one is then taken as 0 as the viewer does.
    stitch::StitchPicture picture;
    picture.width = 1;
    picture.height = 1;
    picture.resolution = 0;
    if (stitch::ParseStitchFile(bytes, size, picture) != stitch::StitchReadStatus::Loaded) {
        out.messages.emplace_back(kNoUsableSizeText);
        return StitchLoadStatus::NoSize;
    }
    bool sizeMissing = false;
    // Widened before multiplying: 70000 x 70000 is 4,900,000,000, which does not fit an int. The
    // limit check below does the same.
    long long dataLength = picture.binary ? static_cast<long long>(size - stitch::kBinaryStitchHeaderBytes)
                                          : static_cast<long long>(picture.width) * picture.height;
    // Messages that match neither the table nor the length text are dropped. A length text is not
    // passed on itself; its number replaces dataLength.
    for (const std::string& m : picture.messages) {
        bool known = false;
        for (const MissingKey& k : kMissingKeys) {
            if (m == k.readerText) {
                out.messages.emplace_back(k.viewerText);
                // Compares pointers, not text, which works because the table holds this same
                // constant. A missing resolution leaves the picture usable; a missing width or
                // height does not.
                if (k.viewerText != kMissingStitchResolution)
                    sizeMissing = true;
                else
                    picture.resolution = 0;
                known = true;
            }
        }
        if (!known && m.compare(0, kReaderLengthText.size(), kReaderLengthText) == 0)
            dataLength = std::strtoll(m.c_str() + kReaderLengthText.size(), nullptr, 10);
    }
    if (sizeMissing || picture.width <= 0 || picture.height <= 0 ||
        static_cast<long long>(picture.width) * picture.height > kMaxViewerStitchPixels) {
        out.messages.emplace_back(kNoUsableSizeText);
        return StitchLoadStatus::NoSize;
    }
    // For example, 100 x 50 needs 5000 bytes; if the reader counted 4200, this message is added,
    // the data is cut to 4200 below, and the file still loads.
    if (!picture.binary && dataLength != static_cast<long long>(picture.width) * picture.height)
        out.messages.push_back(StitchPictureLengthText(dataLength, picture.width, picture.height));

    out.width = picture.width;
    out.height = picture.height;
    out.resolution = picture.resolution;
    out.runLength = picture.runLength;
    out.data = std::move(picture.bytes);
    // A gray picture's missing bytes are not the file's: the picture stays white there.
    if (!out.runLength && dataLength >= 0 && static_cast<size_t>(dataLength) < out.data.size())
        out.data.resize(static_cast<size_t>(dataLength));
    return StitchLoadStatus::Loaded;
}

// The error text is set only for NotOpened, which leaves out untouched; other problems are told
// through out.messages.
StitchLoadStatus LoadViewerStitchFile(const std::string& path, ViewerStitchFile& out, std::string* error) {
    std::vector<uint8_t> bytes;
    {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) {
            if (error)
                *error = "Cannot open file " + path + ".";
            return StitchLoadStatus::NotOpened;
        }
        uint8_t chunk[64 * 1024];
        size_t got = 0;
        // The largest file of a usable picture: its header and a byte a pixel
        // plus a row end each.
        constexpr size_t kMaxFile = (1u << 20) + 2 * static_cast<size_t>(kMaxViewerStitchPixels);
        while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
            // Checked before the chunk is appended, so the buffer never grows past the limit,
            // whatever the file's length.
            if (bytes.size() + got > kMaxFile) {
                std::fclose(in);
                out.messages.assign(1, kNoUsableSizeText);
                return StitchLoadStatus::NoSize;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        // fread returns 0 both at the end and on an error, so the stream must be asked before it
        // is closed.
        const bool failed = std::ferror(in) != 0;
        std::fclose(in);
        if (failed) {
            if (error)
                *error = "Cannot open file " + path + ".";
            return StitchLoadStatus::NotOpened;
        }
    }
    return ParseViewerStitchFile(bytes.data(), bytes.size(), out);
}

// Paints black runs only, so the picture must already be white. A zero byte ends the row;
// otherwise the low seven bits are a run's length and a set high bit skips it. With width 10, the
// bytes 0x83 0x04 0x00 skip three pixels, blacken columns 3 to 6 and go to the next row.
void DecodeRunLengthRows(const uint8_t* data, size_t size, CPicture& picture) {
    if (!picture.m_Buffer || picture.m_PicData != PIC_GRAY || picture.m_iWidth <= 0 || picture.m_iHeight <= 0)
        return;
    const size_t width = static_cast<size_t>(picture.m_iWidth);
    const size_t height = static_cast<size_t>(picture.m_iHeight);
    size_t row = 0;
    size_t x = 0;
    for (size_t i = 0; i < size && row < height; ++i) {
        const uint8_t b = data[i];
        if (b == 0) {
            ++row;
            x = 0;
            continue;
        }
        // Clipped to the rest of the row, so x never passes width and the subtraction cannot wrap.
        // Surplus runs shrink to nothing until a zero byte comes.
        const size_t run = std::min<size_t>(b & 0x7F, width - x);
        if ((b & 0x80) == 0)
            std::memset(picture.m_Buffer + row * width + x, 0, run);
        x += run;
    }
}

bool BuildStitchPicture(const ViewerStitchFile& file, CPicture& picture) {
    if (file.width <= 0 || file.height <= 0 ||
        static_cast<long long>(file.width) * file.height > kMaxViewerStitchPixels)
        return false;
    // A missing resolution arrives as 0 and is raised to 1 here.
    if (!picture.CreateFilled(std::max(1, file.resolution), file.width, file.height, PIC_GRAY, 255, 255, 255))
        return false;
    const size_t width = static_cast<size_t>(file.width);
    const size_t height = static_cast<size_t>(file.height);
    uint8_t* p = picture.m_Buffer;
    // The outline the white rectangle is drawn with.
    std::memset(p, 0, width);
    std::memset(p + (height - 1) * width, 0, width);
    for (size_t y = 0; y < height; ++y) {
        p[y * width] = 0;
        p[y * width + width - 1] = 0;
    }
    // Drawn after the outline: white runs leave it visible, while gray bytes overwrite it as far
    // as they reach.
    if (file.runLength)
        DecodeRunLengthRows(file.data.data(), file.data.size(), picture);
    else
        std::memcpy(p, file.data.data(), std::min(file.data.size(), width * height));
    return true;
}

}  // namespace qln::viewer
