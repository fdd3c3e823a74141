/*
 * Reads one page of a classic TIFF file and hands it line by line to a receiver. Open walks the
 * chain of directories, parses the one numbered m_page, checks its strips against the file size,
 * picks a decoder and announces the image. ReadLine seeks at the first line of a strip, decodes
 * into the receiver's buffer and corrects predictor and polarity there. Decoders share the
 * reader's FILE and stop at the end of the strip, so nothing else may move the file position
 * between lines. The file name and receiver must be set before Open.
 */
#include "imagefiles/TIFReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unordered_map>

#include "CcittTables.h"
#include "errors/TextConvert.h"
#include "imagefiles/FileHelpers.h"
#include "imagefiles/TIFCoders.h"
#include "platform/folders.h"

using namespace qln::imagefiles;

namespace {
uint16_t Same16(uint16_t v) { return v; }
uint32_t Same32(uint32_t v) { return v; }
uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

// Bounds the time and memory a long chain of directories can cost, since the offsets already
// visited are kept in a set.
constexpr size_t kMaxDirectories = 65536;
}  // namespace

// Keeps the name as UTF-16 for a later Open; no file is touched here.
void CImageReader::SetFileName(std::string_view utf8Path) { m_fileName = qln::errors::Utf8ToUtf16(utf8Path); }

// ---------------------------------------------------------------------------
// Decoders. Each reads only the bytes of the current strip.

class CTIFReader::CDecoder {
public:
    // The file is borrowed from the reader, which closes it. bytesPerLine is the amount one
    // DecodeLine call has to fill.
    CDecoder(uint32_t bytesPerLine, FILE* file) : m_bytesPerLine(bytesPerLine), m_file(file) {}
    virtual ~CDecoder() = default;
    virtual QlnResult DecodeLine(uint8_t* buffer) = 0;
    virtual QlnResult BeginStrip() { return kOk; }

    // The file is positioned at the strip; `length` bytes belong to it.
    void SetStrip(uint64_t length)
    {
        // Buffered bytes and leftover bits belong to the previous strip, which may lie elsewhere
        // in the file, so they are dropped along with the old length.
        m_remaining = length;
        m_at = m_filled = 0;
        m_bitCount = 0;
    }

protected:
    // Next byte of the strip; -1 at its end.
    int GetByte()
    {
        if (m_at == m_filled && !Refill())
            return -1;
        return m_buffer[m_at++];
    }
    // Returns less than length when the strip or the file runs out, so callers compare the count
    // with what they asked for.
    size_t GetBytes(uint8_t* out, size_t length)
    {
        size_t done = 0;
        while (done < length) {
            if (m_at == m_filled && !Refill())
                break;
            const size_t n = std::min(length - done, m_filled - m_at);
            std::memcpy(out + done, m_buffer + m_at, n);
            m_at += n;
            done += n;
        }
        return done;
    }
    // Most significant bit first; -1 at the end of the strip.
    int GetBit()
    {
        // Bits leave from the top of the byte: 0xA0 yields 1, 0, 1 and then five zeros. A new byte
        // is fetched once the old one is used up.
        if (m_bitCount == 0) {
            const int b = GetByte();
            if (b < 0)
                return -1;
            m_bits = static_cast<uint8_t>(b);
            m_bitCount = 8;
        }
        --m_bitCount;
        return (m_bits >> m_bitCount) & 1;
    }
    void AlignToByte() { m_bitCount = 0; }

    uint32_t m_bytesPerLine;
    FILE* m_file;

private:
    bool Refill()
    {
        if (m_remaining == 0)
            return false;
        // Capping the request at what is left of the strip keeps bytes of neighbouring data out of
        // the decoder.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(m_remaining, sizeof m_buffer));
        const size_t got = std::fread(m_buffer, 1, want, m_file);
        m_remaining -= got;
        // A short read means the file ended or failed. Clearing the rest makes later calls report
        // the end of the strip instead of reading again.
        if (got < want)
            m_remaining = 0;
        m_at = 0;
        m_filled = got;
        return got > 0;
    }

    uint8_t m_buffer[65536];
    size_t m_at = 0;
    size_t m_filled = 0;
    uint64_t m_remaining = 0;
    uint8_t m_bits = 0;
    int m_bitCount = 0;
};

namespace {

class CDecoderNone : public CTIFReader::CDecoder {
public:
    using CDecoder::CDecoder;
    QlnResult DecodeLine(uint8_t* buffer) override
    {
        // A line cut short is refused, though the bytes that were there are already in the buffer.
        return GetBytes(buffer, m_bytesPerLine) == m_bytesPerLine ? kOk : kCantReadTif;
    }
};

class CDecoderPackbit : public CTIFReader::CDecoder {
public:
    using CDecoder::CDecoder;
    QlnResult DecodeLine(uint8_t* buffer) override
    {
        uint32_t at = 0;
        while (at < m_bytesPerLine) {
            const int count = GetByte();
            if (count < 0)
                return kCantReadTif;
            // The count byte is signed: 0 to 127 copies that many bytes plus one, -1 to -127
            // repeats the next byte 1 - n times, and -128 does nothing. 0xFE is -2, so the byte
            // after it is written three times.
            const int n = static_cast<int8_t>(count);
            if (n >= 0) {
                const uint32_t length = static_cast<uint32_t>(n) + 1;
                // A packet may not cross the end of a line. The test comes before the copy, and
                // its subtraction cannot wrap because at is below m_bytesPerLine inside the loop.
                if (length > m_bytesPerLine - at)
                    return kTifFormatError;
                if (GetBytes(buffer + at, length) != length)
                    return kCantReadTif;
                at += length;
            } else if (n != -128) {
                const uint32_t length = static_cast<uint32_t>(1 - n);
                if (length > m_bytesPerLine - at)
                    return kTifFormatError;
                const int value = GetByte();
                if (value < 0)
                    return kCantReadTif;
                std::memset(buffer + at, value, length);
                at += length;
            }
        }
        return kOk;
    }
};

// LZW strings take no notice of line ends, so a decoded string waits in m_pending and is handed
// out over as many DecodeLine calls as it takes. A table entry holds its last byte and a link to
// its prefix. Codes 0 to 255 are literals, 256 clears the table, 257 ends the data, and new
// strings start at 258.
class CDecoderLZW : public CTIFReader::CDecoder {
public:
    CDecoderLZW(uint32_t bytesPerLine, FILE* file) : CDecoder(bytesPerLine, file) { ResetTable(); }

    QlnResult BeginStrip() override
    {
        // Strips are compressed independently, so the table, the waiting string and the unread
        // bits of the one before must not carry over.
        ResetTable();
        m_ended = false;
        m_pendingAt = m_pendingLength = 0;
        m_accumulator = 0;
        m_accumulated = 0;
        return kOk;
    }

    QlnResult DecodeLine(uint8_t* buffer) override
    {
        uint32_t at = 0;
        while (at < m_bytesPerLine) {
            if (m_pendingAt < m_pendingLength) {
                const uint32_t n = std::min(m_bytesPerLine - at, m_pendingLength - m_pendingAt);
                std::memcpy(buffer + at, m_pending + m_pendingAt, n);
                m_pendingAt += n;
                at += n;
                continue;
            }
            // Data that end inside a line leave the rest of it as it was; a
            // line after their end has no data at all and is not delivered
            // (else a small strip would yield every line a file claims).
            if (m_ended)
                return at == 0 ? kCantReadTif : kOk;
            const int code = ReadCode();
            if (code < 0 || code == 257) {
                m_ended = true;
                continue;
            }
            if (code == 256) {
                ResetTable();
                continue;
            }
            const uint32_t c = static_cast<uint32_t>(code);
            // The first code after a clear has no predecessor to extend, so it must be a literal,
            // and it adds no table entry.
            if (m_old < 0) {
                if (c > 255)
                    return kTifFormatError;
                Emit(c);
                m_old = static_cast<int>(c);
                continue;
            }
            const uint32_t old = static_cast<uint32_t>(m_old);
            uint8_t first;
            if (c < m_next) {
                Emit(c);
                first = m_pending[0];
            } else if (c == m_next && m_next < 4096) {
                // The code names the entry this very step is about to make: the old string plus
                // its own first byte. Codes 65 and 258 right after a clear give "A" and then "AA",
                // and entry 258 becomes "AA".
                Emit(old);
                first = m_pending[0];
                m_pending[m_pendingLength++] = first;
            } else {
                return kTifFormatError;
            }
            // A stream that would make more than 4096 entries adds none.
            if (m_next < 4096) {
                Entry& e = m_table[m_next];
                e.parent = static_cast<uint16_t>(old);
                e.length = static_cast<uint16_t>(m_table[old].length + 1);
                e.last = first;
                e.first = m_table[old].first;
                ++m_next;
            }
            // The width grows one code early, as TIFF's LZW requires: once entry 510 is in, m_next
            // is 511 and the next code is read with 10 bits. Switching at 512 would lose step with
            // the data.
            m_width = m_next >= 2047 ? 12 : m_next >= 1023 ? 11 : m_next >= 511 ? 10 : 9;
            m_old = static_cast<int>(c);
        }
        return kOk;
    }

private:
    struct Entry {
        uint16_t parent;
        uint16_t length;
        uint8_t last;
        uint8_t first;
    };

    void ResetTable()
    {
        // Entries from 258 up keep their old contents, but lowering m_next puts them out of reach
        // until they are written again.
        for (uint32_t i = 0; i < 256; ++i)
            m_table[i] = {0, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        m_next = 258;
        m_width = 9;
        m_old = -1;
    }

    // Writes the string of a code into the pending buffer.
    void Emit(uint32_t code)
    {
        const uint32_t length = m_table[code].length;
        uint32_t c = code;
        // The links lead from the last byte to the first, so the string is filled in backwards. It
        // overwrites m_pending, which DecodeLine has drained before it reads another code.
        for (uint32_t i = length; i-- > 0;) {
            m_pending[i] = m_table[c].last;
            c = m_table[c].parent;
        }
        m_pendingAt = 0;
        m_pendingLength = length;
    }

    int ReadCode()
    {
        // At most 11 old bits and 8 new ones are waiting, so 32 bits are enough; spent bits above
        // them are masked off. With width 9, bytes 0x80 0x0B give 0x800B >> 7 = 256, and 7 bits
        // wait for the next code.
        while (m_accumulated < m_width) {
            const int b = GetByte();
            if (b < 0)
                return -1;
            m_accumulator = (m_accumulator << 8) | static_cast<uint32_t>(b);
            m_accumulated += 8;
        }
        m_accumulated -= m_width;
        return static_cast<int>((m_accumulator >> m_accumulated) & ((1u << m_width) - 1));
    }

    Entry m_table[4096] = {};
    uint32_t m_next = 258;
    int m_width = 9;
    int m_old = -1;
    bool m_ended = false;
    uint8_t m_pending[4097] = {};
    uint32_t m_pendingAt = 0;
    uint32_t m_pendingLength = 0;
    uint32_t m_accumulator = 0;
    int m_accumulated = 0;
};

// Run codes of both colours, keyed by length and bits.
class RunCodeTable {
public:
    RunCodeTable()
    {
        for (int colour = 0; colour < 2; ++colour)
            ccitt::ForEachRunCode(colour == 1, [&](ccitt::Code c, int run) {
                m_runs[colour][Key(c.length, c.value)] = static_cast<int16_t>(run);
            });
    }
    // Run of the code, or -1.
    int Find(bool white, int length, uint32_t value) const
    {
        const auto& map = m_runs[white ? 1 : 0];
        const auto it = map.find(Key(length, value));
        return it == map.end() ? -1 : it->second;
    }

private:
    // The length is part of the key because leading zeros count: 011 and 0011 both have the value
    // 3 but are different codes.
    static uint32_t Key(int length, uint32_t value) { return static_cast<uint32_t>(length) << 16 | value; }
    std::unordered_map<uint32_t, int16_t> m_runs[2];
};

const RunCodeTable& RunCodes()
{
    // Built on first use and then shared, so decoders do not pay for the tables again.
    static const RunCodeTable table;
    return table;
}

// Decodes CCITT rows to one bit per pixel, with white as 1. Under compression 2 a row stands on
// its own; otherwise it is coded as changes against the row above, which m_reference holds.
class CDecoderHuffman : public CTIFReader::CDecoder {
public:
    CDecoderHuffman(uint32_t bytesPerLine, FILE* file, int width, int compression)
        : CDecoder(bytesPerLine, file), m_width(width), m_compression(compression), m_reference(bytesPerLine, 0xFF)
    {
    }

    QlnResult BeginStrip() override
    {
        // The row above the first one of a strip counts as white, so a strip decodes without its
        // predecessor.
        std::fill(m_reference.begin(), m_reference.end(), 0xFF);
        AlignToByte();
        return kOk;
    }

    QlnResult DecodeLine(uint8_t* buffer) override
    {
        // The row starts out white and Paint clears the black pixels, which is why white runs need
        // no writes.
        std::memset(buffer, 0xFF, m_bytesPerLine);
        if (m_compression == 2) {
            // Compression 2 starts a row on a byte boundary. Two-dimensional rows follow each
            // other in mid-byte, so aligning those would throw away bits of the next row.
            AlignToByte();
            return Row1D(buffer);
        }
        const QlnResult r = Row2D(buffer);
        std::memcpy(m_reference.data(), buffer, m_bytesPerLine);
        return r;
    }

private:
    // A whole run (make-up codes and a terminating code); -1 end of data, -2 bad code.
    int DecodeRun(bool white)
    {
        // Codes of 64 and more are summed until one below 64 ends the run: a white run of 100
        // comes as 64 and then 36. No code is the prefix of another, so bits can be added one at a
        // time until the table matches.
        int total = 0;
        for (;;) {
            uint32_t value = 0;
            int run = -1;
            for (int length = 1; length <= 13 && run < 0; ++length) {
                const int bit = GetBit();
                if (bit < 0)
                    return -1;
                value = value << 1 | static_cast<uint32_t>(bit);
                // No run code is a single bit, so the lookup starts at two; 13 bits is the
                // longest.
                if (length >= 2)
                    run = RunCodes().Find(white, length, value);
            }
            if (run < 0)
                return -2;
            total += run;
            if (total > m_width)
                return -2;  // longer than the row: also keeps the sum from overflowing
            if (run < 64)
                return total;
        }
    }

    void Paint(uint8_t* row, int from, int to, bool white)
    {
        if (white)
            return;
        // Pixel 0 is the top bit of byte 0, so pixel 10 clears 0x20 in byte 1. The end must not
        // exceed the row width; callers see to that before painting.
        for (int i = std::max(from, 0); i < to; ++i)
            row[i >> 3] = static_cast<uint8_t>(row[i >> 3] & ~(0x80 >> (i & 7)));
    }

    static QlnResult RunFailure(int run) { return run == -1 ? kCantReadTif : kTifFormatError; }

    QlnResult Row1D(uint8_t* row)
    {
        // Runs alternate in colour and begin with white, so a row that starts black opens with a
        // white run of 0. In a row of 8 pixels, runs of 3 and 5 turn 0xFF into 0xE0.
        int a = 0;
        bool white = true;
        while (a < m_width) {
            const int run = DecodeRun(white);
            if (run < 0)
                return RunFailure(run);
            if (run > m_width - a)
                return kTifFormatError;
            Paint(row, a, a + run, white);
            a += run;
            white = !white;
        }
        return kOk;
    }

    // Mode code: 0 pass, 1 horizontal, 2..8 vertical -3..+3; -1 end, -2 bad.
    int ReadMode()
    {
        // 1 V0, 011 VR1, 010 VL1, 001 H, 0001 P, 000011 VR2, 000010 VL2, 0000011 VR3, 0000010 VL3
        uint32_t v = 0;
        // Vertical modes return 5 plus their shift, so VL2 gives 3 and VR1 gives 6. No mode has
        // two or five bits. Seven bits without a match, as with extension codes, are reported as
        // bad.
        for (int length = 1; length <= 7; ++length) {
            const int bit = GetBit();
            if (bit < 0)
                return -1;
            v = v << 1 | static_cast<uint32_t>(bit);
            switch (length) {
            case 1: if (v == 1) return 5; break;
            case 3:
                if (v == 3) return 6;
                if (v == 2) return 4;
                if (v == 1) return 1;
                break;
            case 4: if (v == 1) return 0; break;
            case 6:
                if (v == 3) return 7;
                if (v == 2) return 3;
                break;
            case 7:
                if (v == 3) return 8;
                if (v == 2) return 2;
                break;
            default: break;
            }
        }
        return -2;
    }

    QlnResult Row2D(uint8_t* row)
    {
        const uint8_t* ref = m_reference.data();
        // Starting at -1 places a0 just before the row, which lets the first change fall on pixel
        // 0. For painting, start turns it into a real position.
        int a0 = -1;
        bool white = true;
        // A step that would not move a0 forward is refused, so damaged data cannot keep this loop
        // going. Reaching m_width completes the row.
        while (a0 < m_width) {
            const int mode = ReadMode();
            if (mode == -1)
                return kCantReadTif;
            if (mode < 0)
                return kTifFormatError;
            int b1 = 0, b2 = 0;
            ccitt::ReferenceChanges(ref, a0, white, m_width, b1, b2);
            const int start = std::max(a0, 0);
            if (mode == 0) {
                if (b2 <= a0)
                    return kTifFormatError;
                // Pass mode: the run above that ends at b2 has no counterpart in this row, so the
                // present colour simply goes on and is not flipped.
                Paint(row, start, b2, white);
                a0 = b2;
            } else if (mode == 1) {
                // Horizontal mode carries two explicit runs, the present colour first. After both,
                // the colour is the same as before, so white stays as it is.
                const int r1 = DecodeRun(white);
                if (r1 < 0)
                    return RunFailure(r1);
                const int r2 = DecodeRun(!white);
                if (r2 < 0)
                    return RunFailure(r2);
                // A pair of zero runs is accepted at the very start, where it still moves a0 from
                // -1 to 0.
                if (a0 >= 0 && r1 + r2 == 0)
                    return kTifFormatError;  // would not advance
                if (r1 > m_width - start || r2 > m_width - start - r1) {
                    Paint(row, start, std::min(m_width, start + r1), white);
                    return kTifFormatError;
                }
                Paint(row, start, start + r1, white);
                Paint(row, start + r1, start + r1 + r2, !white);
                a0 = start + r1 + r2;
            } else {
                // The mode's shift is applied to the change in the row above: b1 = 12 with mode 3
                // puts this row's change at 12 - 2 = 10. The pixels up to there keep the present
                // colour, then it flips.
                const int a1 = b1 + (mode - 5);
                if (a1 < start || a1 > m_width || (a0 >= 0 && a1 <= a0))
                    return kTifFormatError;
                Paint(row, start, a1, white);
                a0 = a1;
                white = !white;
            }
        }
        return kOk;
    }

    int m_width;
    int m_compression;
    std::vector<uint8_t> m_reference;
};

}  // namespace

// ---------------------------------------------------------------------------

CTIFReader::CTIFReader() = default;

// Releases the file without telling the receiver; EndImage is sent by Close.
CTIFReader::~CTIFReader() { CloseAndClearFile(m_file); }

QlnResult CTIFReader::ReadAt(uint64_t offset, void* buffer, size_t length)
{
    // Comparing by subtraction keeps a huge offset plus length from wrapping around and passing
    // the test.
    if (offset > m_fileSize || length > m_fileSize - offset)
        return kCantReadTif;
    if (::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return kCantSeekTif;
    return std::fread(buffer, 1, length, m_file) == length ? kOk : kCantReadTif;
}

QlnResult CTIFReader::Open(int32_t* lines, const char16_t* iccPath)
{
    if (!OpenFileByMode(m_file, m_fileName, 0))
        return kCantOpenTif;
    struct stat st {};
    if (::fstat(::fileno(m_file), &st) != 0)
        return kCantReadTif;
    // The size taken here is the limit that later offset and length checks are measured against.
    m_fileSize = static_cast<uint64_t>(st.st_size);
    m_decoder.reset();
    QlnResult r = ReadHeaderAndDirectories(iccPath);
    if (r != kOk) {
        // A directory refused after its strips were set up reads no line.
        m_decoder.reset();
        return r;
    }
    m_linesRead = 0;
    // Set before the receiver is asked, so the caller learns the height even if the image is then
    // refused.
    if (lines)
        *lines = m_height;
    r = m_receiver ? m_receiver->BeginImage(m_pixelKind, m_width, m_height, m_resolution, nullptr, 0)
                   : kInvalidTiffArguments;
    // Lines are decoded only into a receiver that took the image: one that
    // refused it has not checked that its lines hold them.
    if (r != kOk)
        m_decoder.reset();
    return r;
}

QlnResult CTIFReader::ReadHeaderAndDirectories(const char16_t* iccPath)
{
    uint8_t header[8];
    if (m_fileSize < 4)
        return kCantReadTif;
    QlnResult r = ReadAt(0, header, 4);
    if (r != kOk)
        return r;
    // II marks little-endian data and MM big-endian. The function pairs presume a little-endian
    // host, where the first kind needs no swapping.
    if (header[0] == 'I' && header[1] == 'I') {
        m_to16 = &Same16;
        m_to32 = &Same32;
    } else if (header[0] == 'M' && header[1] == 'M') {
        m_to16 = &Swap16;
        m_to32 = &Swap32;
    } else {
        return kTifFormatError;
    }
    uint16_t version;
    std::memcpy(&version, header + 2, 2);
    // 42 is classic TIFF with 4-byte offsets; BigTIFF, which carries 43, is refused here.
    if (m_to16(version) != 42)
        return kTifFormatError;
    uint64_t nextFieldAt = 4;
    uint32_t number = 0;
    bool parsed = false;
    std::set<uint64_t> seen;
    // The chain is followed to its end even after the wanted page was parsed, so a broken later
    // directory refuses the file too. Pages count from 1; a number the chain does not reach leaves
    // parsed false.
    for (;;) {
        uint32_t next;
        r = ReadAt(nextFieldAt, &next, 4);
        if (r != kOk)
            return r;
        next = m_to32(next);
        if (next == 0)
            break;
        // A chain that comes back to a directory it has seen, or never ends, is broken.
        if (!seen.insert(next).second || seen.size() > kMaxDirectories)
            return kTifFormatError;
        ++number;
        uint16_t count;
        r = ReadAt(next, &count, 2);
        // A directory offset outside the file is an error in its contents, so it is reported as a
        // format error and not as a failed read.
        if (r != kOk)
            return r == kCantReadTif ? kTifFormatError : r;
        count = m_to16(count);
        if (number == m_page) {
            r = ParseDirectory(next, iccPath);
            if (r != kOk)
                return r;
            parsed = true;
        }
        // The link to the next directory follows the entries: a directory at 8 with 10 entries has
        // it at 8 + 2 + 120 = 130.
        nextFieldAt = static_cast<uint64_t>(next) + 2 + 12ull * count;
    }
    return parsed ? kOk : kTifFormatError;
}

QlnResult CTIFReader::CopyIccProfile(uint64_t offset, uint32_t count, const char16_t* iccPath)
{
    // Checked before allocating, so a false count cannot ask for more memory than the file has
    // bytes.
    if (offset > m_fileSize || count > m_fileSize - offset)
        return kTifFormatError;
    std::string bytes;
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc&) {
        return kCantReadTif;
    }
    const QlnResult r = ReadAt(offset, bytes.data(), count);
    if (r != kOk)
        return r;
    int error = 0;
    const std::string path = ToNarrowPath(iccPath);
    if (plat::WriteFileAtomic(path, bytes, &error))
        return kOk;
    // Errors that concern the path itself are reported as failing to open the profile; others,
    // such as a full disk, as failing to write it.
    return error == ENOENT || error == EACCES || error == ENOTDIR || error == EISDIR ? kCantOpenIcc : kCantWriteIcc;
}

QlnResult CTIFReader::ParseDirectory(uint64_t offset, const char16_t* iccPath)
{
    // Results of an earlier parse are cleared and defaults set for tags that may be absent: one
    // bit per sample, no compression, no predictor, inches as the unit, and a resolution of 300.
    m_strips.clear();
    m_haveByteCounts = false;
    m_description.clear();
    m_rowsPerStrip = 0;
    m_pixelKind = 0;
    m_paletteSize = 0;
    m_predictor = 1;
    m_compression = 1;
    m_photometric = 0;
    m_decoder.reset();
    uint16_t unit = 2;
    uint32_t xNumerator = 300, xDenominator = 1;
    bool haveWidth = false, haveHeight = false, haveOffsets = false, haveRowsPerStrip = false;
    uint32_t width = 0, height = 0;

    uint16_t count;
    QlnResult r = ReadAt(offset, &count, 2);
    if (r != kOk)
        return r;
    count = m_to16(count);
    // The entries and the 4-byte link behind them must lie inside the file before the table is
    // read in one piece.
    if (offset + 2 + 12ull * count + 4 > m_fileSize)
        return kTifFormatError;
    std::vector<uint8_t> entries(12u * count);
    r = ReadAt(offset + 2, entries.data(), entries.size());
    if (r != kOk)
        return r;

    int lastTag = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + 12 * i;
        uint16_t tag, type;
        uint32_t n, field;
        std::memcpy(&tag, e, 2);
        std::memcpy(&type, e + 2, 2);
        std::memcpy(&n, e + 4, 4);
        std::memcpy(&field, e + 8, 4);
        tag = m_to16(tag);
        type = m_to16(type);
        n = m_to32(n);
        // Strictly rising tags also rule out duplicates, and cases below lean on the order: 279
        // needs the strips that 273 listed, and 320 needs the sample size from 258.
        if (static_cast<int>(tag) <= lastTag)
            return kTifFormatError;
        lastTag = tag;
        // Higher tags have no case below, so their values are skipped without a range check.
        if (tag > 34675)
            continue;
        const bool isShort = type == 3, isLong = type == 4;
        const uint32_t size = isShort ? 2 : isLong ? 4 : (type == 5 ? 8 : 1);
        const uint64_t bytes = static_cast<uint64_t>(n) * size;
        // Up to 4 bytes sit in the entry itself, more at an offset: one SHORT lies 8 bytes into
        // the entry, three SHORTs take 6 bytes and lie elsewhere. Working out a file position for
        // both lets the same code read them.
        const uint64_t at = bytes <= 4 ? offset + 2 + 12ull * i + 8 : m_to32(field);
        if (at > m_fileSize || bytes > m_fileSize - at)
            return kTifFormatError;
        // Numbers of the entry (SHORT or LONG), read where they lie.
        auto numbers = [&](std::vector<uint32_t>& out) -> QlnResult {
            // Callers must have checked for SHORT or LONG: with a one-byte type, raw would hold n
            // bytes while the loop reads 4 per value. The range test above keeps this allocation
            // within the file size.
            std::vector<uint8_t> raw(static_cast<size_t>(bytes));
            const QlnResult rr = ReadAt(at, raw.data(), raw.size());
            if (rr != kOk)
                return rr;
            out.resize(n);
            for (uint32_t k = 0; k < n; ++k) {
                if (isShort) {
                    uint16_t v;
                    std::memcpy(&v, raw.data() + 2 * k, 2);
                    out[k] = m_to16(v);
                } else {
                    uint32_t v;
                    std::memcpy(&v, raw.data() + 4 * k, 4);
                    out[k] = m_to32(v);
                }
            }
            return kOk;
        };
        auto single = [&](uint32_t& out) -> QlnResult {
            if (!(isShort || isLong) || n != 1)
                return kTifFormatError;
            std::vector<uint32_t> v;
            const QlnResult rr = numbers(v);
            out = rr == kOk ? v[0] : 0;
            return rr;
        };
        auto singleShort = [&](uint32_t& out) -> QlnResult {
            if (!isShort)
                return kTifFormatError;
            return single(out);
        };
        uint32_t value = 0;
        std::vector<uint32_t> list;
        switch (tag) {
        case 256:
            r = single(width);
            haveWidth = true;
            break;
        case 257:
            r = single(height);
            haveHeight = true;
            break;
        case 258:
            if (!isShort || m_paletteSize != 0 || (n != 1 && n != 3))
                return kUnsupportedTif;
            r = numbers(list);
            if (r != kOk)
                return r;
            // The number of values is taken as the samples per pixel. With one sample, kind 0 has
            // 1 bit, 1 has 8 and 4 has 16; kinds 2 and 5 have three samples. Tag 320 can later
            // turn kind 1 into kind 3, the palette image.
            if (n == 1) {
                if (list[0] == 1)
                    m_pixelKind = 0;
                else if (list[0] == 8)
                    m_pixelKind = 1;
                else if (list[0] == 16)
                    m_pixelKind = 4;
                else
                    return kUnsupportedTif;
            } else {
                for (uint32_t b : list)
                    if (b != 8 && b != 16)
                        return kUnsupportedTif;
                m_pixelKind = list[2] == 8 ? 2 : 5;
            }
            break;
        case 259:
            r = singleShort(value);
            m_compression = static_cast<uint16_t>(value);
            break;
        case 262:
            r = singleShort(value);
            m_photometric = static_cast<uint16_t>(value);
            break;
        case 270:
            if (type != 2)
                return kTifFormatError;
            m_description.resize(n);
            r = ReadAt(at, m_description.data(), n);
            break;
        case 273:
            if (!(isShort || isLong))
                return kTifFormatError;
            r = numbers(list);
            m_strips.clear();
            // Byte counts stay 0 until tag 279 supplies them; m_haveByteCounts tells whether they
            // mean anything.
            for (uint32_t v : list)
                m_strips.push_back({v, 0});
            haveOffsets = true;
            break;
        case 278:
            r = single(m_rowsPerStrip);
            haveRowsPerStrip = true;
            break;
        case 279:
            // Counts are matched to offsets by index, so both lists must have the same length.
            if (!(isShort || isLong) || n != m_strips.size())
                return kTifFormatError;
            r = numbers(list);
            for (size_t k = 0; k < list.size() && r == kOk; ++k)
                m_strips[k].byteCount = list[k];
            m_haveByteCounts = true;
            break;
        case 282:
        case 283: {
            if (type != 5 || n != 1)
                return kTifFormatError;
            uint32_t rational[2];
            r = ReadAt(at, rational, 8);
            // Both resolutions must be well formed, but the horizontal one alone is kept.
            if (tag == 282) {
                xNumerator = m_to32(rational[0]);
                xDenominator = m_to32(rational[1]);
            }
            break;
        }
        case 284:
            // Value 1 means the samples of a pixel lie side by side; images stored as separate
            // planes are refused.
            r = singleShort(value);
            if (r == kOk && value != 1)
                return kUnsupportedTif;
            break;
        case 296:
            r = singleShort(value);
            if (r == kOk && (value < 1 || value > 3))
                return kTifFormatError;
            unit = static_cast<uint16_t>(value);
            break;
        case 317:
            r = singleShort(value);
            if (r == kOk && value != 1 && value != 2)
                return kUnsupportedTif;
            m_predictor = static_cast<uint16_t>(value);
            break;
        case 320:
            // A palette only belongs to 8-bit single-sample images.
            if (!isShort || n != 768 || m_pixelKind != 1)
                return kTifFormatError;
            r = numbers(list);
            if (r != kOk)
                return r;
            // The map lists 256 reds, then the greens, then the blues, so the blue of entry 5 is
            // number 2 * 256 + 5 = 517. Scaling to 8 bits takes 65535 to 255 and 32768 to 127.
            for (int k = 0; k < 256; ++k)
                for (int c = 0; c < 3; ++c)
                    m_colorMap[static_cast<size_t>(k)][static_cast<size_t>(c)] =
                        static_cast<uint8_t>(list[static_cast<size_t>(c * 256 + k)] * 255u / 65535u);
            m_pixelKind = 3;
            m_paletteSize = 256;
            break;
        case 34675:
            if (type != 7)
                return kTifFormatError;
            // A null or empty path means the caller wants no profile; the tag's type is checked
            // all the same.
            if (iccPath && *iccPath)
                r = CopyIccProfile(at, n, iccPath);
            break;
        default:
            break;
        }
        if (r != kOk)
            return r;
    }

    if (!haveWidth || !haveHeight || !haveOffsets)
        return kTifFormatError;
    if (width == 0 || (haveRowsPerStrip && m_rowsPerStrip == 0))
        return kTifFormatError;
    // The pixel count is formed in 64 bits, so two large sides cannot wrap around to a product
    // below the limit. A height of 0 is let through.
    if (width > kMaxWidth || height > static_cast<uint32_t>(INT32_MAX) ||
        static_cast<uint64_t>(width) * height > kMaxPixels)
        return kUnsupportedTif;
    m_width = static_cast<int32_t>(width);
    m_height = static_cast<int32_t>(height);

    switch (unit) {
    case 1: m_resolution = 0; break;
    case 3:
        m_resolution = xDenominator == 0 ? 0
                                         : static_cast<int32_t>((static_cast<uint64_t>(xNumerator) * 100 +
                                                                 static_cast<uint64_t>(xDenominator) * 254 / 2) /
                                                                (static_cast<uint64_t>(xDenominator) * 254));
        break;
    default:
        // Adding half the denominator rounds to the nearest whole number: 1999/10 gives (1999 + 5)
        // / 10 = 200. A zero denominator yields 0 instead of a division.
        m_resolution = xDenominator == 0
                           ? 0
                           : static_cast<int32_t>((static_cast<uint64_t>(xNumerator) + xDenominator / 2) / xDenominator);
        break;
    }
    m_bytesPerLine = static_cast<uint32_t>(PixelKindBytesPerLine(m_pixelKind, m_width));

    // A missing or oversized value means one strip for the whole image. The minimum of 1 keeps a
    // height of 0 from causing a division by zero here and in ReadLine.
    if (!haveRowsPerStrip || m_rowsPerStrip > height)
        m_rowsPerStrip = std::max<uint32_t>(height, 1);
    // Every strip the image needs is listed and lies inside the file.
    const uint64_t needed = (static_cast<uint64_t>(height) + m_rowsPerStrip - 1) / m_rowsPerStrip;
    // The number needed is rounded up: 100 lines in strips of 32 take (100 + 31) / 32 = 4. Further
    // strips in the list are ignored.
    if (m_strips.size() < needed)
        return kTifFormatError;
    for (uint64_t s = 0; s < needed; ++s) {
        const Strip& strip = m_strips[s];
        // Without byte counts a strip is taken to reach to the end of the file, so its start is
        // the one thing to check.
        if (strip.offset > m_fileSize || (m_haveByteCounts && strip.byteCount > m_fileSize - strip.offset))
            return kTifFormatError;
    }

    switch (m_compression) {
    case 1:
        // Uncompressed strips hold their lines byte for byte: one too short
        // for its lines is refused before a receiver makes room for them.
        for (uint64_t s = 0; s < needed; ++s) {
            const Strip& strip = m_strips[s];
            // The last strip may hold fewer lines: of 100 lines in strips of 32, strip 3 holds 100
            // - 96 = 4.
            const uint64_t rows = std::min<uint64_t>(m_rowsPerStrip, height - s * m_rowsPerStrip);
            const uint64_t held = m_haveByteCounts ? strip.byteCount : m_fileSize - strip.offset;
            if (rows * m_bytesPerLine > held)
                return kTifFormatError;
        }
        m_decoder = std::make_unique<CDecoderNone>(m_bytesPerLine, m_file);
        break;
    case 2:
    case 4:
        // CCITT codes describe runs of black and white, so they can only fill one-bit images.
        if (m_pixelKind != 0)
            return kUnsupportedTif;
        m_decoder = std::make_unique<CDecoderHuffman>(m_bytesPerLine, m_file, m_width, m_compression);
        break;
    // How many lines compressed data yield shows while decoding, so no length is tested in advance
    // for this coder or the next.
    case 5: m_decoder = std::make_unique<CDecoderLZW>(m_bytesPerLine, m_file); break;
    case 32773: m_decoder = std::make_unique<CDecoderPackbit>(m_bytesPerLine, m_file); break;
    default: return kUnsupportedTif;
    }
    return kOk;
}

QlnResult CTIFReader::ReadLine()
{
    // The decoder is absent after a refused image and after Close, so this test stops reading in
    // those states as well.
    if (!m_receiver || !m_decoder || !m_file)
        return kInvalidTiffArguments;
    // The buffer must hold at least m_bytesPerLine bytes: decoders write straight into it and are
    // not told its size.
    uint8_t* buffer = m_receiver->GetLineBuffer();
    if (m_linesRead >= static_cast<uint32_t>(m_height))
        return kTifReadTooLong;
    if (!buffer)
        return kInvalidTiffArguments;
    if (m_linesRead % m_rowsPerStrip == 0) {
        const Strip& strip = m_strips[m_linesRead / m_rowsPerStrip];
        if (::fseeko(m_file, static_cast<off_t>(strip.offset), SEEK_SET) != 0)
            return kCantSeekTif;
        m_decoder->SetStrip(m_haveByteCounts ? strip.byteCount : m_fileSize - strip.offset);
        const QlnResult r = m_decoder->BeginStrip();
        if (r != kOk)
            return r;
    }
    const QlnResult decoded = m_decoder->DecodeLine(buffer);
    // A line that fails to decode is not counted and does not reach PutLine.
    if (decoded != kOk)
        return decoded;
    QlnResult r = kOk;
    // Differences are undone after decompression because they were formed before compression.
    // Palette rows are filtered as kind 1, since they too have one 8-bit sample per pixel. The
    // last argument is true for a big-endian file.
    if (m_predictor == 2) {
        if (m_pixelKind == 0)
            r = kUnsupportedTif;
        else
            CDifferencingFilter::UndoRow(buffer, m_pixelKind == 3 ? 1 : m_pixelKind, m_bytesPerLine, m_to16 == &Swap16);
    }
    // The receiver always gets 1 = white. CCITT data decode to 1 for a white
    // run, which is a 0 bit of a WhiteIsZero image.
    const bool ccitt = m_compression == 2 || m_compression == 3 || m_compression == 4;
    // Bits from the other coders are inverted for photometric 0, also the default when the tag is
    // absent: 0x0F becomes 0xF0. CCITT rows are inverted for photometric 1 instead. Kinds with
    // more than one bit are left alone.
    if (m_pixelKind == 0 && ((!ccitt && m_photometric == 0) || (ccitt && m_photometric == 1)))
        for (uint32_t i = 0; i < m_bytesPerLine; ++i)
            buffer[i] = static_cast<uint8_t>(~buffer[i]);
    ++m_linesRead;
    if (r != kOk)
        return r;
    return m_receiver->PutLine();
}

QlnResult CTIFReader::Close(bool abort)
{
    // File, strips and decoder are released before the receiver is told, and EndImage is called
    // whether or not BeginImage succeeded. Its result becomes the result of Close.
    CloseAndClearFile(m_file);
    m_strips.clear();
    m_decoder.reset();
    return m_receiver ? m_receiver->EndImage(abort) : kOk;
}
