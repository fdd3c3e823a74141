// Shared helpers of the image-file tests: a small independent TIFF directory
// parser, test images, and running libtiff's command-line tools.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "errors/TextConvert.h"
#include "imagefiles/TIFWriter.h"
#include "qln_test_root.h"

namespace tifftest {

// Binary mode keeps the bytes unchanged. A path that cannot be opened gives an empty vector, which
// Parse() reports as not ok because it is shorter than 8 bytes.
inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One directory entry. The count is in values, not bytes, so a RATIONAL with count 1 puts two
// numbers into `values`. Types other than SHORT, LONG, LONG8 and RATIONAL leave `values` empty.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    uint64_t valueField = 0;       // raw value field, converted as one number of its width
    uint64_t valueFieldOffset = 0;  // file position of the value field
    std::vector<uint64_t> values;  // SHORT / LONG / LONG8 values, RATIONAL as num, den
    std::string ascii;
};

struct Directory {
    uint64_t offset = 0;
    std::vector<Entry> entries;
    uint64_t next = 0;
    // Returns the first entry if a tag occurs twice, null if it is absent. The pointer goes into
    // `entries`, so it holds only as long as that vector is unchanged.
    const Entry* Find(uint16_t tag) const
    {
        for (const Entry& e : entries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    }
    // A missing tag and an index past the stored values both give ~0, so a test can compare
    // without a null check. For a RATIONAL, index 2k is the numerator and 2k + 1 the denominator.
    uint64_t Value(uint16_t tag, size_t i = 0) const
    {
        const Entry* e = Find(tag);
        return e && i < e->values.size() ? e->values[i] : ~0ull;
    }
};

// Independent of the module's own reader: walks every directory of a classic
// or BigTIFF file in either byte order.
struct Parsed {
    bool ok = false;
    bool big = false;
    bool bigEndian = false;
    std::vector<Directory> dirs;
};

// Does not throw on a truncated file: a read past the end ends the walk with ok false, and `dirs`
// keeps the directories completed before it.
inline Parsed Parse(const std::vector<uint8_t>& f)
{
    Parsed p;
    if (f.size() < 8)
        return p;
    p.bigEndian = f[0] == 'M';
    // Reads n bytes at `at` as one number in the file's byte order, lowest byte first into v. With
    // the bytes 01 02 in a big-endian file, i = 0 takes the 02 and i = 1 the 01 shifted by 8,
    // giving 0x0102.
    auto rd = [&](uint64_t at, int n) -> uint64_t {
        if (at + static_cast<uint64_t>(n) > f.size())
            throw std::runtime_error("out of file");
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(f[at + static_cast<uint64_t>(p.bigEndian ? n - 1 - i : i)]) << (8 * i);
        return v;
    };
    try {
        const uint64_t version = rd(2, 2);
        p.big = version == 43;
        uint64_t next = p.big ? rd(8, 8) : rd(4, 4);
        // Width of an entry's count, its value field and the link to the next directory: 8 bytes
        // in BigTIFF, 4 in classic TIFF.
        const int w = p.big ? 8 : 4;
        // The cap of 100 directories ends the walk when a chain links back to itself.
        for (int guard = 0; next != 0 && guard < 100; ++guard) {
            Directory d;
            d.offset = next;
            const uint64_t count = p.big ? rd(next, 8) : rd(next, 2);
            uint64_t at = next + (p.big ? 8 : 2);
            for (uint64_t i = 0; i < count; ++i) {
                Entry e;
                e.tag = static_cast<uint16_t>(rd(at, 2));
                e.type = static_cast<uint16_t>(rd(at + 2, 2));
                e.count = rd(at + 4, w);
                e.valueFieldOffset = at + 4 + static_cast<uint64_t>(w);
                e.valueField = rd(e.valueFieldOffset, w);
                // Bytes per value. Types not named here count as one byte, which is right for BYTE
                // and ASCII.
                const int size = e.type == 3 ? 2 : e.type == 4 ? 4 : e.type == 16 ? 8 : e.type == 5 ? 8 : 1;
                const uint64_t bytes = e.count * static_cast<uint64_t>(size);
                // Values that fit the value field are stored in it, otherwise the field holds
                // their file position. In a classic file two SHORTs (4 bytes) are inline and three
                // (6 bytes) are elsewhere; BigTIFF holds four SHORTs inline.
                const uint64_t data = bytes <= static_cast<uint64_t>(w) ? e.valueFieldOffset : e.valueField;
                // Each value is read at its own width instead of being taken from valueField. A
                // big-endian inline SHORT 8 is stored as 00 08 00 00, so valueField is 0x80000
                // while values[0] is 8.
                if (e.type == 3 || e.type == 4 || e.type == 16) {
                    for (uint64_t k = 0; k < e.count; ++k)
                        e.values.push_back(rd(data + k * static_cast<uint64_t>(size), size));
                } else if (e.type == 5) {
                    for (uint64_t k = 0; k < e.count; ++k) {
                        e.values.push_back(rd(data + 8 * k, 4));
                        e.values.push_back(rd(data + 8 * k + 4, 4));
                    }
                } else if (e.type == 2 && e.count > 0) {
                    // The text is copied straight from the buffer and not through rd, so it needs
                    // its own bounds check. The copy takes all `count` bytes, including a closing
                    // NUL if the count covers one.
                    if (data + e.count > f.size())
                        throw std::runtime_error("out of file");
                    e.ascii.assign(reinterpret_cast<const char*>(f.data() + data), e.count);
                }
                d.entries.push_back(e);
                // Entry size: 2 + 2 + 4 + 4 = 12 bytes in classic TIFF, 2 + 2 + 8 + 8 = 20 in
                // BigTIFF. After the last entry `at` stands on the link to the next directory.
                at += p.big ? 20 : 12;
            }
            d.next = rd(at, w);
            next = d.next;
            p.dirs.push_back(std::move(d));
        }
        p.ok = true;
    } catch (const std::exception&) {
        p.ok = false;
    }
    return p;
}

// Deterministic test image: bytes per line × lines.
inline std::vector<uint8_t> MakeImage(int kind, int width, int lines, uint32_t seed = 1)
{
    const uint64_t bpl = PixelKindBytesPerLine(kind, width);
    std::vector<uint8_t> img(bpl * static_cast<uint64_t>(lines));
    // The generator state depends only on the seed and the unsigned arithmetic wraps, so equal
    // arguments give equal images on every run.
    uint32_t x = seed * 2654435761u + 1;
    for (int y = 0; y < lines; ++y) {
        for (uint64_t i = 0; i < bpl; ++i) {
            x = x * 1103515245u + 12345u;
            uint8_t v;
            if (kind == 0)  // runs of black and white of varying length
                v = ((i / (1 + (static_cast<uint64_t>(y) % 7))) % 3 == 0) ? 0x00 : ((x >> 16) % 4 == 0 ? 0xF0 : 0xFF);
            else if ((x >> 20) % 3 == 0)  // repeats, for the run coders
                v = static_cast<uint8_t>(y * 7);
            else
                v = static_cast<uint8_t>((i * 3 + static_cast<uint64_t>(y) + ((x >> 24) & 3)));
            img[static_cast<size_t>(y) * bpl + i] = v;
        }
    }
    return img;
}

// A small classic little-endian TIFF file made by hand: one directory with
// width, height, bits per sample (1 or 8, one sample), compression,
// photometric 1, one strip holding `data` (byte count = its size) and, when
// rowsPerStrip > 0, RowsPerStrip. The claimed size need not match the data.
inline std::vector<uint8_t> TinyTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression,
                                     const std::vector<uint8_t>& data, uint32_t rowsPerStrip = 0)
{
    struct E {
        uint16_t tag, type;
        uint32_t value;
    };
    // TIFF wants the entries in ascending tag order, so a new one must go in at its place. The 0
    // for tag 273 is replaced by the data position when the entries are written.
    std::vector<E> entries = {{256, 4, width}, {257, 4, height}, {258, 3, bits}, {259, 3, compression},
                              {262, 3, 1},     {273, 4, 0},      {278, 4, rowsPerStrip},
                              {279, 4, static_cast<uint32_t>(data.size())}};
    if (rowsPerStrip == 0)
        entries.erase(entries.begin() + 6);
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&f](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Header, entry count, entries and the closing link come before the data. Seven entries give 8
    // + 2 + 84 + 4 = 98, eight give 110, so this must be computed after the erase.
    const uint32_t dataAt = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
    put(static_cast<uint32_t>(entries.size()), 2);
    for (const E& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        // The value always fills 4 bytes. In little-endian order a SHORT then lies in the first
        // two, where a reader looks for it.
        put(e.tag == 273 ? dataAt : e.value, 4);
    }
    put(0, 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Writes the image with the given settings; the first failure is returned.
inline QlnResult WriteImage(const std::string& path, int kind, int width, int lines, const std::vector<uint8_t>& img,
                            int compression, bool big = false, bool bigEndian = false, const char* description = nullptr,
                            int announcedHeight = -1, CIccProfileReader* icc = nullptr, const uint8_t* palette = nullptr,
                            int paletteCount = 0)
{
    CTIFWriter w;
    w.SetOptions(compression, big, description, bigEndian, 0, false);
    w.SetIccProfile(icc);
    w.SetFileName(path);
    // A negative announcedHeight means the real line count. Any other value goes to the writer as
    // it is, so a test can announce a height that differs from the lines it delivers.
    QlnResult r = w.BeginImage(kind, width, announcedHeight < 0 ? lines : announcedHeight, 300, palette, paletteCount);
    if (r != 0)
        return r;
    const uint64_t bpl = PixelKindBytesPerLine(kind, width);
    for (int y = 0; y < lines; ++y) {
        // `img` must hold at least lines × bpl bytes. The line buffer is asked for again on each
        // line, so the loop does not rely on its address staying the same.
        std::memcpy(w.GetLineBuffer(), img.data() + static_cast<uint64_t>(y) * bpl, bpl);
        r = w.PutLine();
        if (r != 0)
            return r;
    }
    return w.EndImage(false);
}

// Looks only in /usr/bin, and all three tools must be there; an installation elsewhere counts as
// missing.
inline bool HaveTiffTools()
{
    return std::filesystem::exists("/usr/bin/tiffinfo") && std::filesystem::exists("/usr/bin/tiffcp") &&
           std::filesystem::exists("/usr/bin/tiffcmp");
}

// A macro because GTEST_SKIP returns from the function it stands in: used in the test body it ends
// the test, while inside a helper it would end only the helper.
#define REQUIRE_TIFF_TOOLS()                                                                     \
    do {                                                                                         \
        if (!tifftest::HaveTiffTools())                                                          \
            GTEST_SKIP() << "libtiff-tools (tiffinfo, tiffcp, tiffcmp) not installed; skipped"; \
    } while (0)

struct ToolResult {
    // Stays -1 if the command could not be started; otherwise it is the wait status from pclose,
    // not the bare exit code. On Linux exit code 1 appears as 256, and 0 means success.
    int status = -1;
    std::string output;
};

// Runs a command line built only from the test's own paths and fixed options.
inline ToolResult RunTool(const std::string& command)
{
    ToolResult r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Reads to the end of the output before pclose; closing earlier could break the pipe under a
    // tool that is still writing.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

}  // namespace tifftest
