/*
 * Resets scanner records and gives bounds-checked access to the table that holds them. Find
 * accepts the whole array, while Reset and Count walk only kFirstScannerIndex to
 * kLastScannerIndex. A slot counts as used while its type differs from kRecordEmpty, so clearing a
 * record also takes it out of the count.
 */
#include "scanner/scanner_record.h"

#include <cstring>

namespace qln::lowlevel {

void ScannerRecord::Clear() {
    type = kRecordEmpty;
    sense.fill(0);
    lastAsc = 0;
    openFlag = false;
    openCount = 0;
    deviceLost = false;
    recovering = false;
    vendorStatus = 0;
    stiDevice = nullptr;
    deviceHandle = 0;
    std::memset(name, 0, sizeof name);
    std::memset(address, 0, sizeof address);
    port = 0;
    socket = kNoSocket;
    connectionBroken = false;
    addressResolved = false;
    autoFound = false;
}

ScannerRecord* CScannerTable::Find(int index) {
    // Checked while the index is still signed: -1 cast to size_t would become a huge offset.
    if (index < 0 || index >= kScannerTableSize)
        return nullptr;
    return &m_records[static_cast<size_t>(index)];
}

const ScannerRecord* CScannerTable::Find(int index) const {
    if (index < 0 || index >= kScannerTableSize)
        return nullptr;
    return &m_records[static_cast<size_t>(index)];
}

void CScannerTable::Reset() {
    for (int i = kFirstScannerIndex; i <= kLastScannerIndex; ++i)
        m_records[static_cast<size_t>(i)].Clear();
}

int CScannerTable::Count() const {
    int n = 0;
    for (int i = kFirstScannerIndex; i <= kLastScannerIndex; ++i)
        if (m_records[static_cast<size_t>(i)].type.load() != kRecordEmpty)
            ++n;
    return n;
}

}  // namespace qln::lowlevel
