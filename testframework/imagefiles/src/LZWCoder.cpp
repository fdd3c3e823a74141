/*
 * Compresses rows into LZW codes of 9 to 12 bits, highest bit first, as one code sequence per
 * strip that runs on across its rows. Code extends the current match through a lookup table, Emit
 * collects the bits and Drain writes the whole bytes. EndStrip closes the sequence and prepares
 * the next one. A failed write sets m_failed, which stays set until the next BeginImage.
 */
#include <cstring>
#include <new>

#include "imagefiles/TIFCoders.h"

using namespace qln::imagefiles;

namespace {
constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndOfInformation = 257;
// One slot for each pair of prefix code and following byte, so a lookup needs no search.
constexpr size_t kTableEntries = 256u * 4096u;
constexpr uint32_t kLastGeneration = (1u << 20) - 1;
}  // namespace

CLZWCoder::CLZWCoder() = default;
CLZWCoder::~CLZWCoder() = default;

// Empties the table without touching it: an entry holds its generation above the low 12 bits and
// its code in them. In generation 5, code 258 is stored as 0x5102 and stops matching in generation
// 6. When the 20 bits run out, the table is really cleared, and 0 stays reserved for empty slots.
void CLZWCoder::NextGeneration()
{
    if (++m_generation > kLastGeneration) {
        std::memset(m_table.get(), 0, kTableEntries * sizeof(uint32_t));
        m_generation = 1;
    }
    m_generationTag = m_generation << 12;
}

void CLZWCoder::Reset()
{
    // The clear code that opens a strip is preloaded as 9 pending bits. This discards whatever was
    // pending, so the old strip must be drained first.
    m_accumulator = kClearCode;
    m_bits = 9;
    m_codeWidth = 9;
    m_nextCode = 258;
    m_widthLimit = 512;
    m_stripStart = true;
}

QlnResult CLZWCoder::BeginImage(int kind, int width, int, int, const uint8_t*, int)
{
    if (kind < 0 || kind > 5 || width <= 0)
        return kInvalidTiffArguments;
    const uint64_t bytes = PixelKindBytesPerLine(kind, width);
    if (bytes > INT32_MAX)
        return kInvalidTiffArguments;
    if (!m_table)
        m_table.reset(new (std::nothrow) uint32_t[kTableEntries]);
    if (!m_table)
        return kTifOutOfMemory;
    m_row.reset(new (std::nothrow) uint8_t[bytes]);
    if (!m_row)
        return kTifOutOfMemory;
    std::memset(m_row.get(), 0, bytes);
    m_bytesPerRow = static_cast<int32_t>(bytes);
    std::memset(m_table.get(), 0, kTableEntries * sizeof(uint32_t));
    m_generation = 1;
    m_generationTag = 1u << 12;
    m_failed = false;
    Reset();
    return kOk;
}

inline void CLZWCoder::Emit(uint32_t code)
{
    m_accumulator = (m_accumulator << m_codeWidth) | code;
    m_bits += m_codeWidth;
    // Fewer than 32 bits were pending and a code adds at most 12, so one word is enough.
    if (m_bits >= 32) {
        m_bits -= 32;
        if (!m_stream->PutBigEndian32(static_cast<uint32_t>(m_accumulator >> m_bits)))
            m_failed = true;
    }
}

bool CLZWCoder::Drain()
{
    while (m_bits > 7) {
        m_bits -= 8;
        if (!m_stream->PutByte(static_cast<uint8_t>(m_accumulator >> m_bits)))
            m_failed = true;
    }
    return !m_failed;
}

QlnResult CLZWCoder::Code(const uint8_t* data, size_t length)
{
    size_t i = 0;
    if (length == 0)
        return kOk;
    // The first byte only starts a match. For 7, 7, 7 the second byte emits 7 and creates code
    // 258, the third matches 258, and EndStrip emits it.
    if (m_stripStart) {
        m_prefix = data[0];
        m_stripStart = false;
        i = 1;
    }
    uint32_t* const table = m_table.get();
    uint32_t prefix = m_prefix;
    for (; i < length; ++i) {
        const uint32_t b = data[i];
        uint32_t& entry = table[prefix * 256u + b];
        if ((entry & ~0xFFFu) == m_generationTag) {
            prefix = entry & 0xFFFu;
            continue;
        }
        Emit(prefix);
        entry = m_generationTag | m_nextCode;
        ++m_nextCode;
        prefix = b;
        // Assigning code 511 moves m_nextCode to 512, and later codes take 10 bits. The last limit
        // is 4095, where the clear code goes out in 12 bits before the width returns to 9. The
        // prefix is then a single byte, so it stays valid in the emptied table.
        if (m_nextCode == m_widthLimit) {
            if (m_codeWidth < 12) {
                ++m_codeWidth;
                m_widthLimit = m_widthLimit < 2048 ? m_widthLimit * 2 : 4095;
            } else {
                Emit(kClearCode);
                m_codeWidth = 9;
                m_nextCode = 258;
                m_widthLimit = 512;
                NextGeneration();
            }
        }
    }
    m_prefix = prefix;
    return Drain() ? kOk : kUnableToWriteFile;
}

QlnResult CLZWCoder::PutLine()
{
    if (!m_row || !m_stream)
        return kInvalidTiffArguments;
    return Code(m_row.get(), static_cast<size_t>(m_bytesPerRow));
}

QlnResult CLZWCoder::EndStrip()
{
    if (!m_stream || !m_table)
        return kInvalidTiffArguments;
    if (!m_stripStart)
        Emit(m_prefix);
    Emit(kEndOfInformation);
    Drain();
    // Pads the last byte with zero bits: with 3 bits left, a 5-bit zero completes it.
    if (m_bits > 0) {
        m_codeWidth = 8 - m_bits;
        Emit(0);
        Drain();
    }
    NextGeneration();
    Reset();
    return m_failed ? kUnableToWriteFile : kOk;
}

QlnResult CLZWCoder::EndImage(bool)
{
    QlnResult result = kOk;
    if (m_stream && m_table)
        result = EndStrip();
    m_row.reset();
    m_table.reset();
    // The stream has to be set again before the next image's rows.
    m_stream = nullptr;
    return result;
}
