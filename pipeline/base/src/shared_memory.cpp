/*
 * Hands out named buffers from one large mapping that the objects of this process share by name.
 * The constructor finds or creates the block, and GetMemory looks a name up in the table at its
 * start or carves a new buffer behind the last one. Bytes 0 to 3 hold the next free offset, bytes
 * 4 to 7 the id of the lock holder, and the name table starts at byte 8. Requests the block can't
 * serve fall back to the heap, so callers have to release through DeleteNotSharedMemory. Carved
 * buffers are not given back singly; they go with the last object that uses the block.
 */
#include "pipeline/base/shared_memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "pipeline/base/log.h"
#include "platform/process.h"

// Owns the mapping and unmaps it when the last shared_ptr goes, which also ends every buffer
// carved from it.
struct CSharedMemory::Block {
    unsigned char* base = nullptr;
    uint64_t size = 0;
    std::mutex lock;
    ~Block() {
        if (base)
            munmap(base, size);
    }
};

namespace {

// Blocks of this process by mapping name; a block lives while an object uses
// it. The table is never destroyed: an object may go after the process began
// to run its exit handlers.
std::mutex g_blocksMutex;
std::map<std::string, std::weak_ptr<CSharedMemory::Block>>& Blocks() {
    static auto* blocks = new std::map<std::string, std::weak_ptr<CSharedMemory::Block>>;
    return *blocks;
}

// Assembles the value byte by byte, lowest first, as table entries can begin at offsets that are
// not a multiple of 4.
uint32_t Read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Write32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Write16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

std::string Mb(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.3f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

}  // namespace

CSharedMemory::CSharedMemory(uint64_t requestedSize, const char* name) {
    // Names are cut to 123 characters, so two names that agree that far share one block.
    const std::string base = name ? std::string(name).substr(0, 123) : std::string();
    m_mappingName = base + ".mmf";
    m_semaphoreName = base + ".sem";
    // The first test keeps the addition in the second from overflowing.
    if (requestedSize >= kSizeLimit || requestedSize + kHeaderSize >= kSizeLimit) {
        PipralLogLine(1, "Error in Memory file: Invalid size requested " + std::to_string(requestedSize + kHeaderSize));
        return;
    }
    const uint64_t total = requestedSize + kHeaderSize;
    bool existed = false;
    {
        // Held from the lookup to the insertion, so two objects with the same new name can't both
        // create a block.
        std::lock_guard<std::mutex> lock(g_blocksMutex);
        auto& blocks = Blocks();
        auto it = blocks.find(m_mappingName);
        if (it != blocks.end())
            m_block = it->second.lock();
        if (m_block) {
            existed = true;
        } else {
            void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                                -1, 0);
            if (mapped == MAP_FAILED) {
                PipralLogLine(3, "MapViewOfFile failed with code " + std::to_string(errno));
                return;
            }
            m_block = std::make_shared<Block>();
            m_block->base = static_cast<unsigned char*>(mapped);
            m_block->size = total;
            blocks[m_mappingName] = m_block;
        }
    }
    PipralLogLine(3, "Memory file " + m_mappingName + (existed ? " already exists" : " created"));
    PipralLogLine(3, std::string("Semaphore ") + (existed ? "already exists" : "created"));
    m_pBase = m_block->base;
    // An object that joins an existing block takes over that block's size; its own requested size
    // has no effect.
    m_TotalSize = m_block->size;
    if (existed) {
        Lock();
    } else {
        // Takes the mutex directly because Lock would write an id that the memset then wipes. A
        // zeroed header is an empty name table, as a length of 0 ends it. Free space starts behind
        // the header, so offset 0 can stand for "no buffer yet".
        m_block->lock.lock();
        std::memset(m_pBase, 0, kHeaderSize);
        Write32(m_pBase + 4, plat::CurrentProcessId());
        Write32(m_pBase, static_cast<uint32_t>(kHeaderSize));
    }
    Unlock();
}

CSharedMemory::~CSharedMemory() {
    m_pBase = nullptr;
    // The release and the expiry test share one lock, so the entry is erased only when no other
    // object holds the block.
    std::lock_guard<std::mutex> lock(g_blocksMutex);
    m_block.reset();
    auto& blocks = Blocks();
    auto it = blocks.find(m_mappingName);
    if (it != blocks.end() && it->second.expired())
        blocks.erase(it);
}

// The mutex is not recursive: a thread that already holds it must not call this again. Without a
// block, both Lock and Unlock do nothing.
void CSharedMemory::Lock() {
    if (!m_block)
        return;
    m_block->lock.lock();
    Write32(m_pBase + 4, plat::CurrentProcessId());
}

void CSharedMemory::Unlock() {
    if (!m_block)
        return;
    // Cleared while still held, so a new holder's id is never overwritten.
    Write32(m_pBase + 4, 0);
    m_block->lock.unlock();
}

bool CSharedMemory::Contains(const void* address) const {
    if (!m_pBase || !address)
        return false;
    const auto* p = static_cast<const unsigned char*>(address);
    // The base address itself is left out; it belongs to the header, and no buffer starts there.
    return p > m_pBase && p < m_pBase + m_TotalSize;
}

// At least one byte is allocated, so a size of 0 still gives a pointer that delete[] can release.
unsigned char* CSharedMemory::HeapBlock(uint64_t size) { return new unsigned char[size ? size : 1]; }

// The same name gives the same buffer as long as the request fits. Null comes back only for a size
// at or above the limit. Without a mapping, the heap serves the request.
unsigned char* CSharedMemory::GetMemory(uint64_t size, const char* name) {
    if (size >= kSizeLimit) {
        PipralLogLine(1, "Error in shared GetMemory: Invalid size requested " + std::to_string(size));
        return nullptr;
    }
    if (!m_pBase)
        return HeapBlock(size);
    const std::string text = name ? name : "";
    // Rounds the name length up to even: "abc" takes 4 bytes. With 2 bytes of length before it and
    // 4 each of offset and size behind it, the entry takes 14 bytes, so the one after an entry at
    // 8 starts at 22.
    const size_t n = (text.size() + 1) & ~static_cast<size_t>(1);
    Lock();
    uint64_t pos = 8;
    bool found = false;
    bool full = false;
    while (true) {
        if (pos + 2 > kHeaderSize) {
            full = true;
            break;
        }
        const uint16_t len = Read16(m_pBase + pos);
        if (len == 0)
            break;
        if (pos + 2 + len + 8 > kHeaderSize) {  // a damaged entry ends the table
            full = true;
            break;
        }
        // For an odd name the padding byte must be 0 as well; otherwise "abc" would match an entry
        // "abcd" of the same padded length.
        if (len == n && std::memcmp(m_pBase + pos + 2, text.data(), text.size()) == 0 &&
            (n == text.size() || m_pBase[pos + 2 + text.size()] == 0)) {
            found = true;
            break;
        }
        pos += 2 + len + 8;
    }
    if (!found) {
        // Small requests with a new name don't use up table space. The other tests keep the length
        // within its 16 bits and the whole entry, n + 10 bytes, within the header.
        if (size <= kSmallRequest || full || n > 0xFFFE || pos + n + 10 > kHeaderSize) {
            Unlock();
            if (size > kSmallRequest)
                PipralLogLine(1, "Name table in shared memory is full");
            return HeapBlock(size);
        }
        // The entry begins with offset 0. If the block has no room left, it stays that way, and a
        // later request with this name finds it and tries again.
        Write16(m_pBase + pos, static_cast<uint16_t>(n));
        std::memset(m_pBase + pos + 2, 0, n + 8);
        std::memcpy(m_pBase + pos + 2, text.data(), text.size());
    }
    unsigned char* entry = m_pBase + pos + 2 + n;
    const uint32_t offset = Read32(entry);
    const uint32_t stored = Read32(entry + 4);
    if (found && offset != 0) {
        Unlock();
        // A carved buffer can't grow. With 1000 bytes stored, a request for 800 gets the shared
        // buffer and one for 1200 gets heap memory. The running total counts each reuse again.
        if (stored >= size) {
            const uint64_t total = m_TotalAllocated += size;
            if (PipralLogs(3)) {
                char address[32];
                std::snprintf(address, sizeof address, "x%08llx",
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_pBase + offset)));
                PipralLogLine(3, "Shared memory \"" + text + "\" located at " + address +
                                     (stored == size ? " " : " (lower size)") + ", TotalAllocated: " + Mb(total) +
                                     " (MB), Size: " + Mb(size) + " (MB)");
            }
            return m_pBase + offset;
        }
        char line[128];
        std::snprintf(line, sizeof line, "Shared memory %.40s size(n:%08llx a:%08x) does not match", text.c_str(),
                      static_cast<unsigned long long>(size), stored);
        PipralLogLine(1, line);
        return HeapBlock(size);
    }
    // Buffers lie back to back: the new one starts at the free offset, which then moves on by
    // size. Entry and offset are written before Unlock, so the next caller sees both.
    const uint64_t next = Read32(m_pBase);
    if (next + size <= m_TotalSize) {
        Write32(entry, static_cast<uint32_t>(next));
        Write32(entry + 4, static_cast<uint32_t>(size));
        Write32(m_pBase, static_cast<uint32_t>(next + size));
        Unlock();
        const uint64_t total = m_TotalAllocated += size;
        if (PipralLogs(3)) {
            char created[64];
            std::snprintf(created, sizeof created, "%3.3f MB at x%08x", static_cast<double>(size) / 1048576.0,
                          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_pBase + next)));
            PipralLogLine(3, "Shared memory \"" + text + "\" created with " + created + ", TotalAllocated: " +
                                 Mb(total) + " (MB), Size: " + Mb(size) + " (MB)");
        }
        return m_pBase + next;
    }
    Unlock();
    PipralLogLine(1, "Not enough shared memory (requested was: " + Mb(size) + " (MB), name:" + text +
                         ", TotalAllocated: " + Mb(m_TotalAllocated.load()) + " (MB), TotalSize: " + Mb(m_TotalSize) +
                         " (MB))");
    return HeapBlock(size);
}
