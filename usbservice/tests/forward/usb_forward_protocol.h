// The messages between the libusb stand-in (preloaded into a SpanlarService
// that is to drive the fake USB scanner) and the fake-scanner process that
// holds the device, over a Unix socket of a private folder. Each message is a
// header of five little-endian 32-bit words (type, id, value, extra, payload
// length) and the payload. Both ends take the other's bytes as outside input:
// a message that breaks the rules below ends the connection.
//
// Header-only, with nothing but the standard library: the stand-in is built
// as a plain shared library (no sanitizer runtime to lean on), also by the
// package test with the system compiler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace usbforward {

// The device's transfer records, as the engine numbers them (0..512).
inline constexpr uint32_t kTransferIds = 513;
// The largest bulk transfer: a response slot (128 KiB) is the largest IN
// transfer, a request (65 600 bytes) the largest OUT transfer.
inline constexpr uint32_t kMaxTransferLength = 0x20000;
inline constexpr uint32_t kMaxControlLength = 4096;
inline constexpr std::size_t kHeaderSize = 20;

enum MessageType : uint32_t {
    // device -> host, first on every connection: value 1 when a device is
    // there, payload vendor, product, bcdUSB, bulk-IN packet size (4 x u16).
    kHello = 1,
    kOpen = 2,       // host -> device; answered by kOpened (value 0 done, 1 failed)
    kOpened = 3,
    kClose = 4,      // host -> device; no answer
    kControlIn = 5,  // id: the call's number, value: request, extra: bytes wanted
    kControlOut = 6, // id, value: request (no data)
    kControlDone = 7,  // device -> host: id, value: bytes moved or -1; payload: IN data
    kReset = 8,      // host -> device; no answer
    kSubmit = 9,     // id: transfer id, value: 1 IN / 0 OUT, extra: length; payload: OUT data
    kSubmitted = 10, // device -> host: id, value 0 begun, 1 refused
    kCancel = 11,    // host -> device: id
    kComplete = 12,  // device -> host: id, value: TransferEnd, extra: bytes moved; payload: IN data
};

enum TransferEnd : uint32_t { kEndDone = 0, kEndCancelled = 1, kEndError = 2 };

struct Message {
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t value = 0;
    uint32_t extra = 0;
    std::vector<uint8_t> payload;
};

inline uint32_t GetLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void PutLe32v(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The largest payload a message of this type may carry.
inline uint32_t MaxPayload(uint32_t type) {
    switch (type) {
    case kHello: return 8;
    case kControlDone: return kMaxControlLength;
    case kSubmit:
    case kComplete: return kMaxTransferLength;
    default: return 0;
    }
}

// Whether the message keeps the rules of its type (the header's own fields;
// what a transfer's answer may carry is checked against the transfer).
inline bool WellFormed(const Message& m) {
    const std::size_t n = m.payload.size();
    switch (m.type) {
    case kHello: return m.value <= 1 && n == 8;
    case kOpen:
    case kClose:
    case kReset: return n == 0;
    case kOpened: return m.value <= 1 && n == 0;
    case kControlIn: return m.value <= 0xFF && m.extra <= kMaxControlLength && n == 0;
    case kControlOut: return m.value <= 0xFF && n == 0;
    case kControlDone:
        return (m.value == 0xFFFFFFFFu && n == 0) || (m.value <= kMaxControlLength && n == m.value);
    case kSubmit:
        return m.id < kTransferIds && m.value <= 1 && m.extra <= kMaxTransferLength &&
               n == (m.value == 0 ? m.extra : 0);
    case kSubmitted: return m.id < kTransferIds && m.value <= 1 && n == 0;
    case kCancel: return m.id < kTransferIds && n == 0;
    case kComplete:
        return m.id < kTransferIds && m.value <= kEndError && m.extra <= kMaxTransferLength &&
               (n == 0 || n == m.extra);
    default: return false;
    }
}

inline std::vector<uint8_t> Encode(uint32_t type, uint32_t id, uint32_t value, uint32_t extra, const uint8_t* data = nullptr,
                                   std::size_t length = 0) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + length);
    PutLe32v(out, type);
    PutLe32v(out, id);
    PutLe32v(out, value);
    PutLe32v(out, extra);
    PutLe32v(out, static_cast<uint32_t>(length));
    if (length)
        out.insert(out.end(), data, data + length);
    return out;
}

// Cuts a byte stream into messages. The payload length is checked against its
// type before anything is kept, so a peer cannot make it hold more than one
// largest message.
class MessageReader {
public:
    enum class Result { kMessage, kNeedMore, kBad };

    void Feed(const uint8_t* data, std::size_t n) {
        if (m_at > 0 && m_at == m_buffer.size()) {
            m_buffer.clear();
            m_at = 0;
        }
        m_buffer.insert(m_buffer.end(), data, data + n);
    }
    Result Next(Message& m) {
        if (m_bad)
            return Result::kBad;
        const std::size_t have = m_buffer.size() - m_at;
        if (have < kHeaderSize)
            return Result::kNeedMore;
        const uint8_t* h = m_buffer.data() + m_at;
        const uint32_t type = GetLe32(h), length = GetLe32(h + 16);
        if (length > MaxPayload(type)) {
            m_bad = true;
            return Result::kBad;
        }
        if (have < kHeaderSize + length)
            return Result::kNeedMore;
        m.type = type;
        m.id = GetLe32(h + 4);
        m.value = GetLe32(h + 8);
        m.extra = GetLe32(h + 12);
        m.payload.assign(h + kHeaderSize, h + kHeaderSize + length);
        m_at += kHeaderSize + length;
        // Keep the buffer from growing with a long stream of small messages.
        if (m_at > (1u << 20)) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_at));
            m_at = 0;
        }
        if (!WellFormed(m)) {
            m_bad = true;
            return Result::kBad;
        }
        return Result::kMessage;
    }

private:
    std::vector<uint8_t> m_buffer;
    std::size_t m_at = 0;
    bool m_bad = false;
};

}  // namespace usbforward
