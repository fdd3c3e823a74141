// Buffered output file of the TIFF writer and the writer of directory entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace qln::imagefiles {

// The raw write under the stream; tests put one in that fails (a full disk).
using PositionalWrite = ssize_t (*)(int fd, const void* data, size_t length, off_t offset);

}  // namespace qln::imagefiles

// One buffer (1 MiB) in front of the file. Coders append single bytes and
// 32-bit groups cheaply; the buffer is small enough to stay in the cache
// between filling it and handing it to the kernel (a 5 MiB buffer measured
// slower on uncompressed writes). positions, seeks and block writes see the file as if
// every byte had been written at once. A failed write is reported by the call
// that flushes; the buffered bytes are then dropped.
class CTIFFileStream {
public:
    static constexpr size_t kBufferSize = 1048576;
    // Pieces of at least this size bypass the buffer.
    static constexpr size_t kDirectSize = 16384;

    CTIFFileStream() = default;
    ~CTIFFileStream();
    CTIFFileStream(const CTIFFileStream&) = delete;
    CTIFFileStream& operator=(const CTIFFileStream&) = delete;

    // Creates or truncates the file. 0, or 1 when it cannot be opened (also
    // when the name is a symbolic link, which is never followed) or the
    // stream is open.
    int Open(const std::string& path);
    // Takes over an open descriptor (read and write), positioned at 0.
    int Attach(int fd);
    bool IsOpen() const { return m_fd >= 0; }

    bool PutByte(uint8_t value)
    {
        if (m_fill == kBufferSize && !Flush())
            return false;
        m_buffer[m_fill++] = value;
        return true;
    }
    bool PutBigEndian32(uint32_t value)
    {
        if (kBufferSize - m_fill < 4 && !Flush())
            return false;
        uint8_t* p = m_buffer.get() + m_fill;
        p[0] = static_cast<uint8_t>(value >> 24);
        p[1] = static_cast<uint8_t>(value >> 16);
        p[2] = static_cast<uint8_t>(value >> 8);
        p[3] = static_cast<uint8_t>(value);
        m_fill += 4;
        return true;
    }
    bool Flush();
    uint64_t Tell() const { return m_bufferStart + m_fill; }
    // 0, or 1 on failure (also when the pending bytes cannot be written).
    int Seek(uint64_t position);
    // 0, or 1 on failure.
    int Write(const void* bytes, size_t length);
    // Cuts the file at length (flushes first). 0, or 1 on failure.
    int Truncate(uint64_t length);
    // Flushes and commits the data to the disk. 0, or 1 on failure.
    int Sync();
    // Flushes and closes; 1 when the final flush failed.
    int Close();

    void SetPositionalWrite(qln::imagefiles::PositionalWrite write) { m_write = write; }

private:
    bool WriteOut(const uint8_t* data, size_t length, uint64_t offset);

    int m_fd = -1;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_fill = 0;
    uint64_t m_bufferStart = 0;  // file position of the first buffered byte
    qln::imagefiles::PositionalWrite m_write = nullptr;
};

// Byte-order converters: identity for "II" files, swaps for "MM" files.
struct TIFByteOrder {
    uint16_t (*To16)(uint16_t);
    uint32_t (*To32)(uint32_t);
    uint64_t (*To64)(uint64_t);
    static TIFByteOrder Little();
    static TIFByteOrder Big();
};

// Writes the 12-byte (classic) or 20-byte (BigTIFF) entries of one directory.
class CTIFIfdWriter {
public:
    CTIFIfdWriter(CTIFFileStream& stream, const TIFByteOrder& order, bool bigTiff)
        : m_stream(stream), m_order(order), m_bigTiff(bigTiff) {}

    bool WriteShortEntry(uint16_t tag, uint32_t count, uint16_t value);
    bool WriteLongEntry(uint16_t tag, uint32_t count, uint32_t value);
    bool WriteStripOffsetsEntry();
    bool WriteAsciiEntry(uint16_t tag, uint32_t count, const std::string& text);
    bool WriteRationalEntry(uint16_t tag);
    bool WriteUndefinedEntry(uint32_t count);
    uint64_t GetValuePosition() const { return m_stream.Tell() - ValueWidth(); }
    uint64_t GetCountPosition() const { return m_stream.Tell() - 2 * ValueWidth(); }
    uint32_t ValueWidth() const { return m_bigTiff ? 8 : 4; }

private:
    bool Entry(uint16_t tag, uint16_t type, uint64_t count, const uint8_t* value, size_t valueLength);

    CTIFFileStream& m_stream;
    TIFByteOrder m_order;
    bool m_bigTiff;
};
