// The memory area of a processor chain: one block in which the stages and
// buffer pools place their large buffers by name. Asking again for a name
// hands out the same block; small requests, requests that do not fit and
// objects without a block are served from the heap, so the caller always gets
// memory (below 4 GiB).
//
// The area is private to the process: objects of one process that use the
// same name share one block (the first creates it), but two processes never
// do, so two programs scanning with the same scanner handle cannot overwrite
// each other's image data. With no other process in the area there is no
// owner that can die holding its lock; the lock is an in-process mutex and the
// owner word only records the holder for the log.
//
// Block layout: offset 0 the next free offset (32 bits), offset 4 the owner's
// process id, offset 8 the name table up to offset 12 288 (entries: 16-bit
// name length n rounded up to even, n name bytes, 32-bit offset, 32-bit
// size; ended by a length of 0), then the data area. Offsets and sizes are
// computed in 64 bits; blocks of 4 GiB or more are refused.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CSharedMemory {
public:
    static constexpr uint64_t kHeaderSize = 0x3000;
    static constexpr uint64_t kSmallRequest = 65536;
    static constexpr uint64_t kSizeLimit = 1ull << 32;

    CSharedMemory(uint64_t requestedSize, const char* name);
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // A block of at least `size` bytes: in the area when possible, else from
    // the heap (new[]; free it with DeleteNotSharedMemory). Null for 4 GiB or
    // more.
    unsigned char* GetMemory(uint64_t size, const char* name);
    void Lock();
    void Unlock();

    bool HasBlock() const { return m_pBase != nullptr; }
    // True for an address strictly after the block's start and inside it.
    bool Contains(const void* address) const;
    unsigned char* Base() const { return m_pBase; }
    uint64_t TotalSize() const { return m_TotalSize; }
    uint64_t TotalAllocated() const { return m_TotalAllocated.load(); }
    const std::string& MappingName() const { return m_mappingName; }

    struct Block;

private:
    unsigned char* HeapBlock(uint64_t size);

    std::shared_ptr<Block> m_block;
    unsigned char* m_pBase = nullptr;
    uint64_t m_TotalSize = 0;
    std::string m_mappingName;
    std::string m_semaphoreName;
    std::atomic<uint64_t> m_TotalAllocated{0};
};
