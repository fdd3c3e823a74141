// A growable, owning, zero-terminated byte text whose capacity doubles as it
// grows (200, 400, 800 ... bytes). Memory comes from an allocator the owner
// may replace; when a growth cannot get memory the text stays as it was and
// the operation that needed the room ends without changing it.
#pragma once
#include <cstddef>
#include <cstdint>

struct TextBufferAllocator {
    void* (*allocate)(size_t bytes);
    void (*release)(void* block);
};

// malloc and free.
const TextBufferAllocator& DefaultTextBufferAllocator();

class CTextBuffer {
public:
    explicit CTextBuffer(const TextBufferAllocator& allocator = DefaultTextBufferAllocator());
    ~CTextBuffer();
    CTextBuffer(const CTextBuffer&) = delete;
    CTextBuffer& operator=(const CTextBuffer&) = delete;

    // The new length; without memory for the copy the old length, text unchanged.
    int32_t Assign(const CTextBuffer& source);
    int32_t Assign(const char* text);
    // Without memory for the addition the buffer is returned unchanged.
    CTextBuffer& Append(const CTextBuffer& source);
    CTextBuffer& Append(const char* text);
    CTextBuffer& Append(char c);
    // First index i >= start, i <= length - pattern length, at which the
    // pattern stands; -1 when there is none.
    int32_t Find(const char* pattern, int32_t start) const;
    // 0 outside 0 ... length - 1.
    char GetAt(int32_t position) const;
    // Nothing outside 0 ... length - 1.
    void SetAt(int32_t position, char c);
    // Never null: the empty text while nothing is allocated.
    const char* GetText() const;
    int32_t GetLength() const { return m_iTextLength; }
    int32_t GetCapacity() const { return m_iCapacity; }
    // Doubles the capacity; false (nothing changed) without memory.
    bool Grow();

private:
    // Grows until `needed` < capacity; false when memory ran out first.
    bool GrowUntilAbove(int64_t needed);
    CTextBuffer& AppendBytes(const char* text, int32_t length);

    char* m_pText = nullptr;
    int32_t m_iCapacity = 0;
    int32_t m_iTextLength = 0;
    TextBufferAllocator m_Allocator;
};
