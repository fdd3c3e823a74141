/*
 * Buffers small writes to a file, sends them out at explicit offsets, and builds TIFF directory
 * entries on top of that stream. The buffer stands for the file bytes from m_bufferStart on, with
 * m_fill of them pending; seeking, truncating, syncing and closing flush first, so bytes land
 * where they were meant to go. The entry writer turns numbers into file byte order and emits
 * fixed-size records, longer ones when m_bigTiff is set. Methods returning int give 0 for success,
 * those returning bool give true.
 */
#include "imagefiles/TIFFileStream.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CTIFFileStream::~CTIFFileStream() { Close(); }

int CTIFFileStream::Open(const std::string& path)
{
    if (IsOpen())
        return 1;
    // Pictures go into the run's folders, which the station's group can write
    // too: a link planted at the picture's name would have the picture
    // truncate and overwrite whatever it names.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return 1;
    return Attach(fd);
}

// On success the stream owns the descriptor and closes it later. Writing starts at offset 0
// wherever the descriptor stands, since data go out by explicit offset.
int CTIFFileStream::Attach(int fd)
{
    if (IsOpen() || fd < 0)
        return 1;
    if (!m_buffer)
        m_buffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!m_buffer)
        return 1;
    m_fd = fd;
    m_fill = 0;
    m_bufferStart = 0;
    return 0;
}

bool CTIFFileStream::WriteOut(const uint8_t* data, size_t length, uint64_t offset)
{
    while (length > 0) {
        const ssize_t n = m_write ? m_write(m_fd, data, length, static_cast<off_t>(offset))
                                  : ::pwrite(m_fd, data, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write moves the cursors on and loops for the rest. Zero counts as failure,
        // because retrying it could loop forever.
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool CTIFFileStream::Flush()
{
    if (!IsOpen())
        return false;
    const bool ok = WriteOut(m_buffer.get(), m_fill, m_bufferStart);
    // The start moves on and the buffer empties even when the write failed: this call reports the
    // failure and the bytes are not tried again.
    m_bufferStart += m_fill;
    m_fill = 0;
    return ok;
}

int CTIFFileStream::Seek(uint64_t position)
{
    // Pending bytes belong to the old position, so they go out first. The limit keeps the offset
    // representable as a signed off_t.
    if (!Flush() || position > static_cast<uint64_t>(INT64_MAX))
        return 1;
    m_bufferStart = position;
    return 0;
}

int CTIFFileStream::Write(const void* bytes, size_t length)
{
    if (!IsOpen())
        return 1;
    if (length <= kBufferSize - m_fill && length < kDirectSize) {
        std::memcpy(m_buffer.get() + m_fill, bytes, length);
        m_fill += length;
        return 0;
    }
    if (length >= kDirectSize) {
        // Large pieces (image rows, strips) go straight to the file: copying
        // them through the buffer first only costs time and cache.
        if (!Flush())
            return 1;
        const bool ok = WriteOut(static_cast<const uint8_t*>(bytes), length, m_bufferStart);
        m_bufferStart += length;
        return ok ? 0 : 1;
    }
    // A small piece that does not fit behind the pending bytes: those go out first to keep file
    // order, then the piece starts a fresh buffer.
    if (!Flush())
        return 1;
    if (length < kBufferSize) {
        std::memcpy(m_buffer.get(), bytes, length);
        m_fill = length;
        return 0;
    }
    const bool ok = WriteOut(static_cast<const uint8_t*>(bytes), length, m_bufferStart);
    m_bufferStart += length;
    return ok ? 0 : 1;
}

int CTIFFileStream::Truncate(uint64_t length)
{
    // Pending bytes must land before the cut, or a later flush would write them past the new end.
    // The write position is not moved.
    if (!Flush())
        return 1;
    return ::ftruncate(m_fd, static_cast<off_t>(length)) == 0 ? 0 : 1;
}

int CTIFFileStream::Sync()
{
    if (!Flush())
        return 1;
    return ::fsync(m_fd) == 0 ? 0 : 1;
}

int CTIFFileStream::Close()
{
    if (!IsOpen()) {
        m_buffer.reset();
        return 0;
    }
    const bool ok = Flush();
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    m_fill = 0;
    m_bufferStart = 0;
    m_buffer.reset();
    return ok && closed ? 0 : 1;
}

namespace {
uint16_t Same16(uint16_t v) { return v; }
uint32_t Same32(uint32_t v) { return v; }
uint64_t Same64(uint64_t v) { return v; }
uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }
}  // namespace

TIFByteOrder TIFByteOrder::Little() { return {&Same16, &Same32, &Same64}; }
TIFByteOrder TIFByteOrder::Big() { return {&Swap16, &Swap32, &Swap64}; }

// A classic entry takes 2 + 2 + 4 + 4 = 12 bytes, a BigTIFF one 2 + 2 + 8 + 8 = 20. The value must
// already be in file order and fit its field; a shorter one sits at the start with zeros behind
// it.
bool CTIFIfdWriter::Entry(uint16_t tag, uint16_t type, uint64_t count, const uint8_t* value, size_t valueLength)
{
    uint8_t entry[20] = {};
    const uint16_t t = m_order.To16(tag);
    const uint16_t ty = m_order.To16(type);
    std::memcpy(entry, &t, 2);
    std::memcpy(entry + 2, &ty, 2);
    size_t at = 4;
    if (m_bigTiff) {
        const uint64_t c = m_order.To64(count);
        std::memcpy(entry + at, &c, 8);
        at += 8;
    } else {
        const uint32_t c = m_order.To32(static_cast<uint32_t>(count));
        std::memcpy(entry + at, &c, 4);
        at += 4;
    }
    if (valueLength > 0)
        std::memcpy(entry + at, value, valueLength);
    return m_stream.Write(entry, at + ValueWidth()) == 0;
}

bool CTIFIfdWriter::WriteShortEntry(uint16_t tag, uint32_t count, uint16_t value)
{
    const uint16_t v = m_order.To16(value);
    return Entry(tag, 3, count, reinterpret_cast<const uint8_t*>(&v), 2);
}

bool CTIFIfdWriter::WriteLongEntry(uint16_t tag, uint32_t count, uint32_t value)
{
    const uint32_t v = m_order.To32(value);
    return Entry(tag, 4, count, reinterpret_cast<const uint8_t*>(&v), 4);
}

bool CTIFIfdWriter::WriteStripOffsetsEntry() { return Entry(273, m_bigTiff ? 16 : 4, 0, nullptr, 0); }

bool CTIFIfdWriter::WriteAsciiEntry(uint16_t tag, uint32_t count, const std::string& text)
{
    // Text that fits the field is stored in the entry, cut at count or padded with zeros: count 4
    // with "ab" gives a, b, 0, 0. Otherwise the field stays zero.
    if (count <= ValueWidth()) {
        uint8_t value[8] = {};
        std::memcpy(value, text.data(), std::min<size_t>(text.size(), count));
        return Entry(tag, 2, count, value, ValueWidth());
    }
    return Entry(tag, 2, count, nullptr, 0);
}

bool CTIFIfdWriter::WriteRationalEntry(uint16_t tag) { return Entry(tag, 5, 1, nullptr, 0); }

bool CTIFIfdWriter::WriteUndefinedEntry(uint32_t count) { return Entry(34675, 7, count, nullptr, 0); }
