// The failed-transfer data collector: keeps the most recent blocks of image
// data that a transport received (the command trace's ring of the last image
// buffers is one), and when a transfer failed writes them to a capture file
// as line records: the tag byte ('B' bilevel, 'G' gray,
// 'C' colour), the line length L (32-bit little-endian) and L bytes of data;
// the last record holds the remainder, padded with zeros.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace qln::lowlevel {

class CTransferDataCollector {
public:
    static constexpr size_t kChunkSize = 4u << 20;          // 4 MiB per kept block
    static constexpr size_t kGatherSize = 160u << 20;       // all kept blocks together
    static constexpr size_t kMaxChunks = kGatherSize / kChunkSize;

    // `capacity` in bytes: capacity / 4 MiB blocks are kept (at least 1, at
    // most what the gather area holds). Throws "out of memory".
    CTransferDataCollector(uint8_t tag, size_t capacity);
    ~CTransferDataCollector();
    CTransferDataCollector(const CTransferDataCollector&) = delete;
    CTransferDataCollector& operator=(const CTransferDataCollector&) = delete;

    // Keeps a block (its first 4 MiB), replacing the oldest one.
    void Add(const uint8_t* data, size_t length);
    // All kept blocks joined, oldest first, or null when none is queued. The
    // blocks leave the queue.
    const uint8_t* Gather();
    uint64_t GetTotal() const { return m_total; }
    size_t ChunkCount() const { return m_chunks; }

    void SetLineLength(uint32_t length) { m_lineLength = length; }
    uint32_t LineLength() const { return m_lineLength; }

    // Writes the capture records to an open file. Nothing when the tag or the
    // line length is 0, or when a line would be longer than all kept data can
    // be (false then). False when a write fails.
    bool WriteRecords(int fd);

private:
    struct Chunk {
        std::unique_ptr<uint8_t[]> data;
        size_t length = 0;
    };
    void QueueNewChunks();

    uint8_t m_tag;
    size_t m_chunks;
    uint64_t m_total = 0;
    uint32_t m_lineLength = 0;
    std::deque<Chunk> m_queue;
    std::vector<uint8_t> m_gather;
};

}  // namespace qln::lowlevel
