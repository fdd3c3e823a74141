#include "calibration_store.h"

#include <algorithm>

namespace qlnemu {

namespace {

constexpr std::uint8_t kAreaControl = 0xA0;
constexpr std::uint8_t kAreaData = 0xA1;
constexpr std::uint8_t kSubmitStatus = 0xA2;
constexpr std::uint8_t kErase = 0x3F;
constexpr std::uint8_t kItems = 0xEB;
constexpr int kAreas = 16;
constexpr std::uint32_t kMaxArea = 4u * 1024u * 1024u;

void PutBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

}  // namespace

CCalibrationStore::CCalibrationStore(const std::string& seed) {
    std::uint32_t state = 2166136261u;
    for (const char c : seed) state = (state ^ static_cast<std::uint8_t>(c)) * 16777619u;
    auto fill = [&state](std::size_t size) {
        std::vector<std::uint8_t> data(size);
        for (auto& b : data) {
            state = state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(state >> 16);
        }
        return data;
    };
    m_areas[0] = fill(0x8001);
    m_areas[3] = fill(0x18000);
}

bool CCalibrationStore::HandlesRead(std::uint8_t id) {
    return id == kAreaControl || id == kAreaData || id == kSubmitStatus || id == kItems;
}

bool CCalibrationStore::HandlesWrite(std::uint8_t id) {
    return id == kAreaControl || id == kAreaData || id == kErase || id == kItems;
}

bool CCalibrationStore::Read(std::uint8_t id, std::uint32_t offset, std::uint32_t length,
                             std::vector<std::uint8_t>& out) const {
    out.assign(length, 0);
    switch (id) {
    case kAreaControl: {
        // The size of area `offset`, 4 bytes.
        if (offset >= kAreas || length != 4) return false;
        const auto it = m_areas.find(static_cast<int>(offset));
        PutBe32(out.data(), it == m_areas.end() ? 0 : static_cast<std::uint32_t>(it->second.size()));
        return true;
    }
    case kAreaData: {
        if (m_transfer != Transfer::Reading) return false;
        const std::vector<std::uint8_t>& area = m_areas.at(m_area);
        if (std::uint64_t{offset} + length > area.size()) return false;
        std::copy_n(area.begin() + offset, length, out.begin());
        return true;
    }
    case kSubmitStatus:
        if (length >= 1) out[0] = 1;
        return true;
    case kItems:
        // The command carries no item number: the answer is the item written
        // last whose length is the one asked for.
        for (auto it = m_itemOrder.rbegin(); it != m_itemOrder.rend(); ++it) {
            const std::vector<std::uint8_t>& item = m_items.at(*it);
            if (offset == 0 && item.size() == length) {
                out = item;
                return true;
            }
        }
        return offset == 0;
    default:
        return false;
    }
}

bool CCalibrationStore::Write(std::uint8_t id, std::uint32_t offset, std::span<const std::uint8_t> data,
                              bool testMode) {
    switch (id) {
    case kAreaControl: {
        if (data.empty()) return false;
        const std::uint8_t command = data[0];
        const int area = data.size() > 1 ? data[1] : -1;
        switch (command) {
        case 0x03:  // begin reading area n
            if (area < 0 || area >= kAreas || !m_areas.count(area)) return false;
            m_transfer = Transfer::Reading;
            m_area = area;
            return true;
        case 0x04:  // end reading
            m_transfer = Transfer::None;
            m_area = -1;
            return true;
        case 0x01:  // begin writing area n of `offset` bytes
            if (!testMode || area < 0 || area >= kAreas || offset == 0 || offset > kMaxArea) return false;
            m_transfer = Transfer::Writing;
            m_area = area;
            m_staged.assign(offset, 0);
            return true;
        case 0x02:  // end writing area n (or, alone, submit all)
            if (area < 0) return true;
            if (m_transfer != Transfer::Writing || area != m_area) return false;
            m_areas[area] = m_staged;
            m_staged.clear();
            m_transfer = Transfer::None;
            m_area = -1;
            return true;
        default:
            return false;
        }
    }
    case kAreaData:
        if (m_transfer != Transfer::Writing || std::uint64_t{offset} + data.size() > m_staged.size()) return false;
        std::copy(data.begin(), data.end(), m_staged.begin() + offset);
        return true;
    case kErase:
        if (!testMode || data.size() != 1 || data[0] != 0x00) return false;
        m_areas.clear();
        m_transfer = Transfer::None;
        m_area = -1;
        return true;
    case kItems: {
        if (offset != 0 || data.size() < 2) return false;
        const std::uint16_t number = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        m_items[number].assign(data.begin(), data.end());
        m_itemOrder.erase(std::remove(m_itemOrder.begin(), m_itemOrder.end(), number), m_itemOrder.end());
        m_itemOrder.push_back(number);
        return true;
    }
    default:
        return false;
    }
}

void CCalibrationStore::Adjust(std::span<const std::uint8_t> data) {
    if (data.size() != 4) return;
    const std::uint32_t type = static_cast<std::uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
    // Disable and Enable switch the automatic adjust; the others run one.
    if (type != 0 && type != 0xFFFFFFFFu) m_busyReads = kAdjustBusyReads;
}

std::uint8_t CCalibrationStore::TakeAdjustBusyBit() {
    if (m_busyReads == 0) return 0;
    --m_busyReads;
    return 0x01;
}

void CCalibrationStore::FillPageC0(std::vector<std::uint8_t>& page) const {
    PutBe32(page.data() + 148, kParameterBlock0Size);
    PutBe32(page.data() + 180, kParameterBlock1Size);
}

void CCalibrationStore::FillPageC1(std::vector<std::uint8_t>& page) const {
    page[126] |= 0x08;  // calibration backup and restore
}

}  // namespace qlnemu
