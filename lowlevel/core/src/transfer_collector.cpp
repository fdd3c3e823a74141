/*
 * Keeps the most recent transfer blocks in a fixed number of buffers and writes them out as tagged
 * records of one line each. Add reuses the oldest buffer, Gather joins the kept data in order and
 * empties the queue, and WriteRecords cuts the result into lines.
 */
#include "core/transfer_collector.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/write_all.h"


namespace qln::lowlevel {


// A capacity below one chunk still gives one buffer, and kMaxChunks caps the memory.
CTransferDataCollector::CTransferDataCollector(uint8_t tag, size_t capacity)
    : m_tag(tag), m_chunks(std::clamp<size_t>(capacity / kChunkSize, 1, kMaxChunks)) {
    QueueNewChunks();
}

CTransferDataCollector::~CTransferDataCollector() = default;

void CTransferDataCollector::QueueNewChunks() {
    try {
        for (size_t i = 0; i < m_chunks; ++i) m_queue.push_back(Chunk{std::make_unique<uint8_t[]>(kChunkSize), 0});
    } catch (const std::bad_alloc&) {
        m_queue.clear();
        throw std::runtime_error("out of memory");
    }
}

void CTransferDataCollector::Add(const uint8_t* data, size_t length) {
    if (m_queue.empty()) {
        // After a Gather: the gathered blocks are no longer kept.
        QueueNewChunks();
        m_total = 0;
    }
    // The front block is the oldest; its data is lost once the ring is full.
    Chunk chunk = std::move(m_queue.front());
    m_queue.pop_front();
    if (!chunk.data) throw std::runtime_error("Invalid pointer");
    // Input beyond kChunkSize is cut off. Null data still uses up a block, with length 0.
    const size_t kept = data ? std::min(length, kChunkSize) : 0;
    m_total = m_total - chunk.length + kept;
    chunk.length = kept;
    if (kept) std::memcpy(chunk.data.get(), data, kept);
    m_queue.push_back(std::move(chunk));
}

// The pointer is good until m_gather changes; a second call without an Add returns null.
const uint8_t* CTransferDataCollector::Gather() {
    if (m_queue.empty()) return nullptr;
    size_t total = 0;
    for (const Chunk& c : m_queue) total += c.length;
    // Only as large as what is kept (never above the 160 MiB of the area).
    m_gather.assign(total, 0);
    size_t at = 0;
    while (!m_queue.empty()) {
        Chunk& c = m_queue.front();
        if (c.length) std::memcpy(m_gather.data() + at, c.data.get(), c.length);
        at += c.length;
        m_queue.pop_front();
    }
    m_total = at;
    return m_gather.data();
}

bool CTransferDataCollector::WriteRecords(int fd) {
    if (m_tag == 0 || m_lineLength == 0) return true;
    // A line longer than every block kept cannot be real: no capture of
    // gigabytes of padding.
    if (m_lineLength > m_chunks * kChunkSize) return false;
    const uint8_t* all = Gather();
    const size_t total = all ? static_cast<size_t>(m_total) : 0;
    const size_t L = m_lineLength;
    // The header is the tag and the line length, low byte first: 300 gives 44, 1, 0, 0.
    uint8_t head[5] = {m_tag, static_cast<uint8_t>(L), static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L >> 16),
                       static_cast<uint8_t>(L >> 24)};
    size_t pos = 0;
    for (; pos + L <= total; pos += L)
        if (!WriteAll(fd, head, sizeof head) || !WriteAll(fd, all + pos, L)) return false;
    // The last record is filled with zeros. With L = 100 and 250 bytes, two full records are
    // followed by one of 50 bytes and 50 zeros; with 200 bytes the third is all zeros.
    if (!WriteAll(fd, head, sizeof head)) return false;
    const size_t rest = total - pos;
    if (rest && !WriteAll(fd, all + pos, rest)) return false;
    static const uint8_t zeros[64 * 1024] = {};
    for (size_t pad = L - rest; pad > 0;) {
        const size_t n = std::min(pad, sizeof zeros);
        if (!WriteAll(fd, zeros, n)) return false;
        pad -= n;
    }
    return true;
}

}  // namespace qln::lowlevel
