// The scanner table: one record per scanner found, indexed by the local scanner
// index 1..99 (record 0 is never used).
//
// The command thread writes the records; API threads read single fields without
// a lock (open count, flags, last ASC, type), so every field that is read across
// threads is atomic. Text fields and the sense buffer are written by the
// command thread only (list building, opens, transports).
//
// A new scanner list is built aside and written into the table in one step
// under the table's write lock; whoever reads more than one field of a record
// (texts, a transport call) holds the read lock, so it sees either the old list
// or the new one, never a half-written record.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace qln::lowlevel {

enum ScannerRecordType : int32_t {
    kRecordEmpty = 0,
    kRecordUsbSti = 1,      // USB through the still-image device
    kRecordScsiSti = 2,     // SCSI through the still-image device
    kRecordIeee1394 = 3,    // IEEE 1394 through the still-image device
    kRecordNetwork = 4,     // network scanner over TCP
    kRecordUsbService = 5,  // USB through the USB scanner service
};

inline constexpr int kScannerTableSize = 100;
inline constexpr int kFirstScannerIndex = 1;
inline constexpr int kLastScannerIndex = 99;
inline constexpr int kRecordTextSize = 128;
inline constexpr int kRecordSenseSize = 28;
inline constexpr int kNoSocket = -1;
inline constexpr int kVendorForeign = 3;  // USB descriptor names another vendor

struct ScannerRecord {
    std::atomic<int32_t> type{kRecordEmpty};
    std::array<uint8_t, kRecordSenseSize> sense{};
    std::atomic<int32_t> lastAsc{0};
    std::atomic<bool> openFlag{false};
    std::atomic<int32_t> openCount{0};
    std::atomic<bool> deviceLost{false};
    std::atomic<bool> recovering{false};
    std::atomic<int32_t> vendorStatus{0};
    // Still-image device of a type-3 scanner while open (owned by its transport).
    std::atomic<void*> stiDevice{nullptr};
    // Type 1: the device's file descriptor while open (0 or -1 when not);
    // type 5: 1 while open.
    std::atomic<intptr_t> deviceHandle{0};
    char name[kRecordTextSize] = {};
    char address[kRecordTextSize] = {};
    uint16_t port = 0;
    std::atomic<int> socket{kNoSocket};
    std::atomic<bool> connectionBroken{false};
    std::atomic<bool> addressResolved{false};
    std::atomic<bool> autoFound{false};

    bool HasDeviceHandle() const {
        intptr_t h = deviceHandle.load();
        return h != 0 && h != -1;
    }
    bool HoldsDevice() const {
        return stiDevice.load() != nullptr || socket.load() != kNoSocket || HasDeviceHandle();
    }
    // True for a record of a device-bound type (the caller's reading of
    // `type`) that holds no device: commands to it answer "not open".
    bool LacksDevice(int recordType) const {
        return (recordType == kRecordIeee1394 && stiDevice.load() == nullptr) ||
               ((recordType == kRecordUsbSti || recordType == kRecordUsbService) && !HasDeviceHandle());
    }
    // Back to an empty record (the list builder's reset).
    void Clear();
};

class CScannerTable {
public:
    // Record of a local index 0..99; null outside.
    ScannerRecord* Find(int index);
    const ScannerRecord* Find(int index) const;
    ScannerRecord& operator[](int index) { return m_records[static_cast<size_t>(index)]; }
    // Empties records 1..99.
    void Reset();
    // Number of records 1..99 that are not empty.
    int Count() const;

    std::shared_lock<std::shared_mutex> ReadLock() const { return std::shared_lock<std::shared_mutex>(m_lock); }
    std::unique_lock<std::shared_mutex> WriteLock() { return std::unique_lock<std::shared_mutex>(m_lock); }

private:
    mutable std::shared_mutex m_lock;
    std::array<ScannerRecord, kScannerTableSize> m_records;
};

}  // namespace qln::lowlevel
