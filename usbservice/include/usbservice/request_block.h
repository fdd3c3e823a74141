// The shared request block of the USB scanner service: the one place that
// knows its name, size and layout. The service (owner) and the scanner
// library's USB-service transport (client) both read and write it through
// CRequestBlockView, which hands out only addresses inside the block: every
// slot number and length read from the block is checked here before use,
// because whoever may write the block (the service's group) controls them.
//
// Layout (little-endian, offsets in bytes):
//   0    i32  layout word: 2 serving, -1 not valid
//   4    i32  reply index: 1..512 a response slot, 514 the service's own slot,
//             -1 the request failed
//   8    u32  trace level 0..4
//   12   4    connection text ('2', '3' or '?', then zeros)
//   16   16   reserved
//   32   i32 x 32  continuation list (slot numbers; 0 ends it; negative = taken)
//   160  515 slots of 131 072 bytes; slot i at 160 + i * 131 072
// Slot 0 is the request (64-byte header, then OUT data); a reply slot has a
// 64-byte header (data length at 20, "SCSISENSE" at 24, status at 33, 18
// sense bytes at 34) followed by IN data.
//
// The header words that the two sides poll while the other one works are
// accessed atomically; everything else is ordered by the two events (the
// request is complete before the request event is set, the reply before the
// reply event).
#pragma once
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace usbservice {

inline constexpr char kBlockName[] = "Global\\SpanlarService.mmf";
inline constexpr char kRequestEventName[] = "Global\\SpanlarServiceEvent";
inline constexpr char kReplyEventName[] = "Global\\SpanlarServiceReply";
// The hosting program that owns the block (the client never creates it).
inline constexpr char kServiceProgramMark[] = "SpanlarService";

inline constexpr std::size_t kHeaderSize = 160;
inline constexpr std::size_t kSlotSize = 0x20000;  // 131 072
inline constexpr int kSlotCount = 515;
inline constexpr std::size_t kBlockSize = kHeaderSize + kSlotSize * kSlotCount;  // 67 502 240
static_assert(kBlockSize == 67502240);
// Header words are read in place as native integers.
static_assert(std::endian::native == std::endian::little);

// Header.
inline constexpr std::size_t kLayoutWordOffset = 0;
inline constexpr std::size_t kReplyIndexOffset = 4;
inline constexpr std::size_t kTraceLevelOffset = 8;
inline constexpr std::size_t kConnectionTextOffset = 12;
inline constexpr std::size_t kConnectionTextSize = 4;
inline constexpr std::size_t kContinuationOffset = 32;
inline constexpr int kContinuationEntries = 32;

inline constexpr int32_t kLayoutValid = 2;
inline constexpr int32_t kLayoutInvalid = -1;
inline constexpr int32_t kReplyFailed = -1;

// Slots.
inline constexpr int kRequestSlot = 0;
inline constexpr int kFirstResponseSlot = 1;
inline constexpr int kLastResponseSlot = 512;
inline constexpr int kUnusedSlot = 513;
inline constexpr int kServiceSlot = 514;

// Request header (slot 0).
inline constexpr std::size_t kRequestHeaderSize = 64;
inline constexpr std::size_t kRequestOutLengthOffset = 16;
inline constexpr std::size_t kRequestCommandOffset = 28;
inline constexpr std::size_t kRequestCommandField = 16;  // 28..43; the client fills 14
inline constexpr std::size_t kRequestDataOffset = 64;

// Reply slot.
inline constexpr std::size_t kReplyHeaderSize = 64;
inline constexpr std::size_t kReplyStateOffset = 0;  // status query: engine state code
inline constexpr std::size_t kReplyDataLengthOffset = 20;
inline constexpr std::size_t kReplyMarkOffset = 24;  // "SCSISENSE", 9 bytes
inline constexpr std::size_t kReplyMarkLength = 9;
inline constexpr std::size_t kReplyStatusOffset = 33;
inline constexpr std::size_t kReplySenseOffset = 34;
inline constexpr std::size_t kReplySenseLength = 18;
inline constexpr std::size_t kReplyDataOffset = 64;
inline constexpr char kReplyMark[] = "SCSISENSE";

// Data limits. The client accepts at most 4 194 240 bytes each way: slot 0's
// data area and slots 1..31 for OUT data; the first reply slot's 131 008
// bytes and 31 continuation pieces for IN data. The service's request transfer
// carries only the first 65 536 OUT bytes, so that is what a request can move.
inline constexpr uint32_t kMaxDataBytes = 0x3FFFC0;  // 4 194 240
inline constexpr uint32_t kFirstSlotData = kSlotSize - kReplyHeaderSize;  // 131 008
inline constexpr uint32_t kServiceOutLimit = 65536;

// Command byte 0 of the status (presence) query; the service answers it alone.
inline constexpr uint8_t kStatusQueryOpcode = 0x3F;

// Engine state code (byte 0 of the service slot after a status query).
inline constexpr uint8_t kEngineNoScanner = 0;
inline constexpr uint8_t kEngineSleep = 1;
inline constexpr uint8_t kEngineOk = 2;
inline constexpr uint8_t kEngineNoPower = 3;
inline constexpr uint8_t kEngineBadConnection = 4;

// Sense codes (ASC x 256 + ASCQ) of replies the service makes up itself.
inline constexpr int kSensePowerDown = 0xA015;
inline constexpr int kSenseCableError = 0xE00A;
inline constexpr int kSenseNoPower = 0xE00B;

// A response slot number the service may name in the reply index.
constexpr bool IsReplySlot(int32_t slot) {
    return (slot >= kFirstResponseSlot && slot <= kLastResponseSlot) || slot == kServiceSlot;
}
// A slot number that may appear in the continuation list.
constexpr bool IsContinuationSlot(int32_t slot) {
    return slot >= kFirstResponseSlot && slot <= kLastResponseSlot;
}

// Typed, bounds-checked access to a mapped block. It does not own the mapping.
class CRequestBlockView {
public:
    CRequestBlockView() = default;
    // `size` must be at least kBlockSize, else the view stays empty.
    CRequestBlockView(void* base, std::size_t size)
        : m_base(size >= kBlockSize ? static_cast<uint8_t*>(base) : nullptr) {}

    bool valid() const { return m_base != nullptr; }
    uint8_t* base() const { return m_base; }

    int32_t LayoutWord() const { return Load(kLayoutWordOffset); }
    void SetLayoutWord(int32_t v) const { Store(kLayoutWordOffset, v); }
    int32_t ReplyIndex() const { return Load(kReplyIndexOffset); }
    void SetReplyIndex(int32_t v) const { Store(kReplyIndexOffset, v); }
    uint32_t TraceLevel() const { return static_cast<uint32_t>(Load(kTraceLevelOffset)); }
    void SetTraceLevel(uint32_t v) const { Store(kTraceLevelOffset, static_cast<int32_t>(v)); }

    // The connection text, at most its 4 bytes, up to the first zero.
    std::string ConnectionText() const {
        char text[kConnectionTextSize + 1] = {};
        std::memcpy(text, m_base + kConnectionTextOffset, kConnectionTextSize);
        return std::string(text);
    }
    void SetConnectionText(char c) const {
        uint8_t bytes[kConnectionTextSize] = {static_cast<uint8_t>(c), 0, 0, 0};
        std::memcpy(m_base + kConnectionTextOffset, bytes, sizeof bytes);
    }

    int32_t ContinuationEntry(int i) const {
        return (i >= 0 && i < kContinuationEntries) ? Load(kContinuationOffset + 4u * static_cast<unsigned>(i)) : 0;
    }
    void SetContinuationEntry(int i, int32_t v) const {
        if (i >= 0 && i < kContinuationEntries)
            Store(kContinuationOffset + 4u * static_cast<unsigned>(i), v);
    }
    void ClearContinuationList() const {
        for (int i = 0; i < kContinuationEntries; ++i)
            SetContinuationEntry(i, 0);
    }

    // Slot i, or an empty span for a number outside 0..514.
    std::span<uint8_t> Slot(int32_t i) const {
        if (!m_base || i < 0 || i >= kSlotCount)
            return {};
        return {m_base + kHeaderSize + static_cast<std::size_t>(i) * kSlotSize, kSlotSize};
    }

    // The client's walk over the continuation list: skips pieces already
    // taken, stops at the first 0 or after the last entry, marks the piece it
    // returns as taken. An entry that names no response slot ends the list: it
    // was not written by the service.
    std::span<uint8_t> NextContinuationPiece() const {
        for (int i = 0; i < kContinuationEntries; ++i) {
            const int32_t e = ContinuationEntry(i);
            if (e == 0)
                return {};
            if (e < 0)
                continue;
            if (!IsContinuationSlot(e))
                return {};
            SetContinuationEntry(i, -e);
            return Slot(e);
        }
        return {};
    }

private:
    int32_t Load(std::size_t off) const {
        return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(m_base + off)).load(std::memory_order_acquire);
    }
    void Store(std::size_t off, int32_t v) const {
        std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(m_base + off)).store(v, std::memory_order_release);
    }

    uint8_t* m_base = nullptr;
};

// Little-endian 32-bit fields inside slots (copied, so any alignment works).
inline uint32_t ReadLe32(std::span<const uint8_t> slot, std::size_t off) {
    if (off + 4 > slot.size())
        return 0;
    return static_cast<uint32_t>(slot[off]) | (static_cast<uint32_t>(slot[off + 1]) << 8) |
           (static_cast<uint32_t>(slot[off + 2]) << 16) | (static_cast<uint32_t>(slot[off + 3]) << 24);
}
inline void WriteLe32(std::span<uint8_t> slot, std::size_t off, uint32_t v) {
    if (off + 4 > slot.size())
        return;
    for (int b = 0; b < 4; ++b)
        slot[off + static_cast<std::size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
}

}  // namespace usbservice
