/*
 * Keeps a zero-terminated text in one block that grows by doubling, obtained and released through
 * the allocator given at construction. Assign and the Append overloads first ask GrowUntilAbove
 * for room and then write, so a refused growth leaves the old text and length as they were. The
 * capacity stays above the text length, which leaves a byte for the terminator. A failed first
 * allocation leaves no block; reads then see an empty text, and the next write tries to allocate
 * again.
 */
#include "basiccal/TextBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void* MallocBytes(size_t bytes) { return std::malloc(bytes); }
void FreeBytes(void* block) { std::free(block); }

constexpr int32_t kInitialCapacity = 100;

}  // namespace

const TextBufferAllocator& DefaultTextBufferAllocator()
{
    static const TextBufferAllocator allocator{&MallocBytes, &FreeBytes};
    return allocator;
}

CTextBuffer::CTextBuffer(const TextBufferAllocator& allocator)
    : m_iCapacity(kInitialCapacity), m_iTextLength(0), m_Allocator(allocator)
{
    // Grow doubles before it allocates, so the first block has 200 bytes, not 100.
    Grow();
}

CTextBuffer::~CTextBuffer()
{
    if (m_pText)
        m_Allocator.release(m_pText);
    m_pText = nullptr;
}

bool CTextBuffer::Grow()
{
    // Doubling must not overflow int32_t. Starting from 100, the largest block is 1677721600
    // bytes, and the step after it is refused.
    if (m_iCapacity > std::numeric_limits<int32_t>::max() / 2)
        return false;
    const int32_t capacity = m_iCapacity * 2;
    char* block = static_cast<char*>(m_Allocator.allocate(static_cast<size_t>(capacity)));
    if (!block)
        return false;
    if (m_pText) {
        // The extra byte carries the terminator along. The old block is released after the copy,
        // so a failed allocation loses nothing.
        std::memcpy(block, m_pText, static_cast<size_t>(m_iTextLength) + 1);
        m_Allocator.release(m_pText);
    } else {
        block[0] = '\0';
        m_iTextLength = 0;
    }
    m_pText = block;
    m_iCapacity = capacity;
    return true;
}

bool CTextBuffer::GrowUntilAbove(int64_t needed)
{
    // The comparison is strict, so index needed exists. With 200 bytes, needed 199 fits and needed
    // 200 doubles the block to 400.
    while (!m_pText || !(needed < m_iCapacity)) {
        if (!Grow())
            return false;
    }
    return true;
}

const char* CTextBuffer::GetText() const { return m_pText ? m_pText : ""; }

int32_t CTextBuffer::Assign(const CTextBuffer& source)
{
    if (&source == this)
        return m_iTextLength;
    return Assign(source.GetText());
}

int32_t CTextBuffer::Assign(const char* text)
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return m_iTextLength;
    // The source may lie inside this buffer: keep its offset across the growth.
    const bool inside = m_pText && text >= m_pText && text < m_pText + m_iCapacity;
    const ptrdiff_t offset = inside ? text - m_pText : 0;
    if (!GrowUntilAbove(static_cast<int64_t>(length) + 1))
        return m_iTextLength;
    if (inside)
        text = m_pText + offset;
    // Source and target overlap when a buffer is assigned a part of its own text, which memcpy
    // does not allow.
    std::memmove(m_pText, text, length + 1);
    m_iTextLength = static_cast<int32_t>(length);
    return m_iTextLength;
}

CTextBuffer& CTextBuffer::AppendBytes(const char* text, int32_t length)
{
    const bool inside = m_pText && text >= m_pText && text < m_pText + m_iCapacity;
    const ptrdiff_t offset = inside ? text - m_pText : 0;
    // The sum is formed in 64 bits so that two large lengths cannot overflow before the capacity
    // is compared.
    if (!GrowUntilAbove(static_cast<int64_t>(m_iTextLength) + length))
        return *this;
    if (inside)
        text = m_pText + offset;
    std::memmove(m_pText + m_iTextLength, text, static_cast<size_t>(length));
    m_iTextLength += length;
    m_pText[m_iTextLength] = '\0';
    return *this;
}

CTextBuffer& CTextBuffer::Append(const CTextBuffer& source)
{
    return AppendBytes(source.GetText(), source.GetLength());
}

CTextBuffer& CTextBuffer::Append(const char* text)
{
    if (!text)
        return *this;
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(std::numeric_limits<int32_t>::max() - m_iTextLength))
        return *this;
    return AppendBytes(text, static_cast<int32_t>(length));
}

CTextBuffer& CTextBuffer::Append(char c)
{
    // A character always asks for one byte more; a zero byte ends the text
    // where it was.
    if (!GrowUntilAbove(static_cast<int64_t>(m_iTextLength) + 1))
        return *this;
    if (c != '\0') {
        m_pText[m_iTextLength++] = c;
        m_pText[m_iTextLength] = '\0';
    }
    return *this;
}

int32_t CTextBuffer::Find(const char* pattern, int32_t start) const
{
    if (!pattern || start < 0)
        return -1;
    const size_t patternLength = std::strlen(pattern);
    if (patternLength > static_cast<size_t>(m_iTextLength))
        return -1;
    // Last start at which the pattern still fits. An empty pattern matches at start itself, up to
    // and including the text length: in "abc", start 3 gives 3 and start 4 gives -1.
    const int32_t last = m_iTextLength - static_cast<int32_t>(patternLength);
    const char* text = GetText();
    for (int32_t i = start; i <= last; ++i) {
        if (std::memcmp(text + i, pattern, patternLength) == 0)
            return i;
    }
    return -1;
}

char CTextBuffer::GetAt(int32_t position) const
{
    if (position < 0 || position >= m_iTextLength)
        return '\0';
    return m_pText[position];
}

void CTextBuffer::SetAt(int32_t position, char c)
{
    // The terminator's position counts as outside, so it cannot be overwritten here.
    if (position < 0 || position >= m_iTextLength)
        return;
    m_pText[position] = c;
}
