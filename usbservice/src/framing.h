// The wire records between the service and the scanner's USB controller.
//
// Request: a 64-byte header and a 65 536-byte data area, always sent as one
// bulk-OUT transfer of 65 600 bytes:
//   0 StartId 0xA3C59B71, 4 header CRC (bytes 8..63), 8 data CRC (data length
//   bytes from 64), 12 request number, 16 data length, 20 "SCSICDB:" (command
//   byte 0 <= 0x3F), 28 command bytes 0..15, 44 pause-image-transfer flag.
// Response: a 64-byte header, then data; one bulk-IN transfer carries at most
// 131 072 bytes, more data follows in further transfers without a header:
//   0 StartId 0xB517EA9C, 4 header CRC, 8 data CRC, 12 request number (or the
//   push request number), 16 image response counter, 20 data bytes in,
//   24 "SCSISENSE", 33 status, 34 18 sense bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "crc32.h"
#include "usbservice/request_block.h"

namespace usbservice {

inline constexpr uint32_t kRequestStartId = 0xA3C59B71u;
inline constexpr uint32_t kResponseStartId = 0xB517EA9Cu;
inline constexpr std::size_t kRequestTransferSize = 65600;  // header + 65 536 data bytes
inline constexpr uint32_t kRequestDataArea = 65536;
inline constexpr std::size_t kTransferSize = kSlotSize;      // one bulk-IN transfer, one slot
inline constexpr std::size_t kRequestMarkerOffset = 20;
inline constexpr char kRequestMarker[] = "SCSICDB:";
inline constexpr std::size_t kPauseFlagOffset = 44;
inline constexpr std::size_t kRequestNumberOffset = 12;
inline constexpr std::size_t kHeaderCrcOffset = 4;
inline constexpr std::size_t kDataCrcOffset = 8;
inline constexpr std::size_t kImageCounterOffset = 16;
inline constexpr uint32_t kPauseBelowFreeSlots = 260;
// The largest response the engine takes (header, data and padding).
inline constexpr uint32_t kResponseSizeLimit = 0x400000;
inline constexpr uint32_t kResponseSizeCap = 0x3FFFFC;

// Internal request codes (command byte 0 of a request without number).
inline constexpr uint8_t kAbortImageTransfer = 0x40;
inline constexpr uint8_t kResumeImageTransfer = 0x41;

inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// Next request number: 0 is never used, after 0xFFFFFFFF comes 1.
constexpr uint32_t NextRequestNumber(uint32_t last) { return last == 0xFFFFFFFFu ? 1u : last + 1u; }

// Bytes of a response's first transfer for `dataBytes` data bytes: header and
// data rounded up to 4, 4 more when that is a multiple of 512, at most one slot.
constexpr uint32_t ExpectedFirstTransfer(uint32_t dataBytes) {
    uint64_t l = (64ull + dataBytes + 3) & ~3ull;
    if (l % 512 == 0)
        l += 4;
    return l > kTransferSize ? static_cast<uint32_t>(kTransferSize) : static_cast<uint32_t>(l);
}

// Whole size of a response as the queues count it: header and data rounded up
// to 4 as the device sends them, 4 more when that is a multiple of 512, capped;
// `capped` tells that the data length was beyond what a response can be.
constexpr uint32_t ResponseSize(uint32_t dataBytes, bool* capped = nullptr) {
    uint64_t s = (64ull + dataBytes + 3) & ~3ull;
    if (s % 512 == 0)
        s += 4;
    if (capped)
        *capped = s >= kResponseSizeLimit;
    return s >= kResponseSizeLimit ? kResponseSizeCap : static_cast<uint32_t>(s);
}

// Frames a request record in place (65 600 bytes): marker, number, CRCs.
// The data CRC covers the announced length, which the caller has checked to
// fit the data area.
inline void FrameRequest(uint8_t* record, uint32_t number) {
    PutLe32(record, kRequestStartId);
    if (record[kRequestCommandOffset] <= kStatusQueryOpcode)
        std::memcpy(record + kRequestMarkerOffset, kRequestMarker, 8);
    PutLe32(record + kRequestNumberOffset, number);
    uint32_t length = Le32(record + kRequestOutLengthOffset);
    if (length > kRequestDataArea)
        length = kRequestDataArea;
    PutLe32(record + kDataCrcOffset, Crc32(record + kRequestDataOffset, length));
    PutLe32(record + kHeaderCrcOffset, Crc32(record + 8, 56));
}

// Writes a response header (the device's side; the fake scanner and tests).
inline void MakeResponseHeader(uint8_t* out, uint32_t number, uint32_t counter, uint8_t status,
                               const uint8_t* sense18, const uint8_t* data, uint32_t dataBytes) {
    std::memset(out, 0, 64);
    PutLe32(out, kResponseStartId);
    PutLe32(out + kDataCrcOffset, Crc32(data, dataBytes));
    PutLe32(out + kRequestNumberOffset, number);
    PutLe32(out + kImageCounterOffset, counter);
    PutLe32(out + kReplyDataLengthOffset, dataBytes);
    std::memcpy(out + kReplyMarkOffset, kReplyMark, kReplyMarkLength);
    out[kReplyStatusOffset] = status;
    if (sense18)
        std::memcpy(out + kReplySenseOffset, sense18, kReplySenseLength);
    PutLe32(out + kHeaderCrcOffset, Crc32(out + 8, 56));
}

}  // namespace usbservice
