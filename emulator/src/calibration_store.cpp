/*
 * Emulates the scanner's calibration memory as a state machine driven by buffer reads and writes.
 * A control command in Write opens a transfer, data writes then fill the staging RAM m_staged, and
 * a closing command moves it into m_areas, either at once or through the queue m_submitted. Read
 * serves area data through an opened read transfer or, from interface level 1, directly. Save
 * carries the areas and the time stamp to the backing file in the layout that ParseStore checks on
 * construction, while items, staged bytes and queued writes exist in memory only.
 */
#include "calibration_store.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/atomic_file.h"
#include "big_endian.h"

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint8_t kAreaControl = 0xA0;
constexpr std::uint8_t kAreaData = 0xA1;
constexpr std::uint8_t kSubmitStatus = 0xA2;
constexpr std::uint8_t kErase = 0x3F;
// First of sixteen consecutive ids: area n is read through 0xB0 + n, so area 3 answers at 0xB3.
constexpr std::uint8_t kDirectRead = 0xB0;
constexpr std::uint8_t kItems = 0xEB;
constexpr int kAreas = 16;
// Caps both an area loaded from the file and the staging RAM a command may request, so neither can
// force a huge allocation.
constexpr std::uint32_t kMaxArea = 4u * 1024u * 1024u;


}  // namespace

// A valid stored file wins over both factory variants; the seed and the pipeline flag matter only
// when there is no usable file.
CCalibrationStore::CCalibrationStore(const std::string& seed, std::string file, int level, int writeState,
                                     bool pipeline)
    : m_file(std::move(file)), m_level(level), m_writeState(writeState) {
    if (!m_file.empty()) {
        std::ifstream in(m_file, std::ios::binary);
        std::vector<std::uint8_t> bytes;
        if (in) {
            in.seekg(0, std::ios::end);
            const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
            // Room for sixteen full areas with their 5-byte entry headers, plus 16 bytes for the
            // magic. A larger file is not read at all, so bytes stays empty and the factory
            // contents are used.
            if (size <= std::uint64_t{kAreas} * (kMaxArea + 5) + 16) {
                in.seekg(0);
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        if (!bytes.empty() && ParseStore(bytes, m_areas)) {
            const auto stamp = m_areas.find(kFirmwareStampEntry);
            // In the file the time stamp is just another entry of the map. It has to move out here
            // so that m_areas keeps only real areas and the stamp has a single home.
            if (stamp != m_areas.end()) {
                SetFirmwareTimeStamp(stamp->second);
                m_areas.erase(stamp);
            }
            return;
        }
        m_areas.clear();
    }
    if (pipeline) {
        // One count byte and four 36-byte slots make 145 bytes; the count is 4 and the slots stay
        // zero.
        std::vector<std::uint8_t> headers(1 + kFactoryHeaderSlots * kHeaderSlotSize, 0);
        headers[0] = static_cast<std::uint8_t>(kFactoryHeaderSlots);
        m_areas[15] = std::move(headers);
        Save();
        return;
    }
    // An FNV-1a hash of the seed starts a linear congruential generator, so the same seed gives
    // the same calibration on every run. The state runs on from one fill to the next, so swapping
    // or resizing the fills below changes the data.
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
    Save();
}

namespace {
constexpr char kStoreMagic[] = "QLNEMUSF1\n";
// Leaves out the terminating zero of the literal, which is not part of the file: 10 bytes.
constexpr std::size_t kMagicSize = sizeof kStoreMagic - 1;
}  // namespace

// Builds the result in a local map and assigns it only at the end, so a store rejected halfway
// leaves the caller's map untouched.
bool CCalibrationStore::ParseStore(std::span<const std::uint8_t> bytes,
                                   std::map<int, std::vector<std::uint8_t>>& areas) {
    if (bytes.size() < kMagicSize || !std::equal(bytes.begin(), bytes.begin() + kMagicSize, kStoreMagic)) return false;
    std::map<int, std::vector<std::uint8_t>> out;
    std::size_t at = kMagicSize;
    while (at < bytes.size()) {
        if (bytes.size() - at < 5) return false;
        const int area = bytes[at];
        // Big-endian size: the bytes 00 00 80 01 give 32769.
        const std::uint32_t size = static_cast<std::uint32_t>(bytes[at + 1]) << 24 | bytes[at + 2] << 16 |
                                   bytes[at + 3] << 8 | bytes[at + 4];
        at += 5;
        const bool stamp = area == kFirmwareStampEntry;
        // The size is compared with the bytes left rather than added to the position, so it cannot
        // wrap. Empty and duplicate entries also make the whole store invalid.
        if ((area >= kAreas && !stamp) || size == 0 || size > (stamp ? kTimeStampSize : kMaxArea) ||
            size > bytes.size() - at || out.count(area))
            return false;
        out[area].assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    areas = std::move(out);
    return true;
}

std::vector<std::uint8_t> CCalibrationStore::SerialiseStore(const std::map<int, std::vector<std::uint8_t>>& areas) {
    std::vector<std::uint8_t> out(kStoreMagic, kStoreMagic + kMagicSize);
    for (const auto& [area, data] : areas) {
        // ParseStore refuses entries of size zero, so writing an empty area would make the file
        // unloadable; after a reload that area is simply absent.
        if (data.empty()) continue;
        out.push_back(static_cast<std::uint8_t>(area));
        std::uint8_t size[4];
        PutBe32(size, static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), size, size + 4);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

std::vector<std::uint8_t> CCalibrationStore::FirmwareTimeStamp() const {
    return {m_firmwareStamp.begin(), m_firmwareStamp.end()};
}

void CCalibrationStore::SetFirmwareTimeStamp(std::span<const std::uint8_t> stamp) {
    // Clearing first pads a short stamp with zeros and removes the tail of a longer earlier one;
    // bytes past 32 are dropped.
    m_firmwareStamp.fill(0);
    std::copy_n(stamp.begin(), std::min(stamp.size(), m_firmwareStamp.size()), m_firmwareStamp.begin());
}

void CCalibrationStore::Save() const {
    if (m_file.empty()) return;
    // Works on a copy because the stamp entry must not appear among the live areas. An all-zero
    // stamp counts as none and gets no entry.
    std::map<int, std::vector<std::uint8_t>> store = m_areas;
    if (std::any_of(m_firmwareStamp.begin(), m_firmwareStamp.end(), [](std::uint8_t b) { return b != 0; }))
        store[kFirmwareStampEntry].assign(m_firmwareStamp.begin(), m_firmwareStamp.end());
    const std::vector<std::uint8_t> bytes = SerialiseStore(store);
    plat::AtomicFile file(m_file);
    // Commit runs only when the whole store was written. The outcome is dropped, so callers never
    // learn of a failed save.
    if (file.IsOpen()) (void)(file.Write(bytes.data(), bytes.size()) && file.Commit());
}

// Also drops a queued write of the area, otherwise a later submit would bring it back. Erasing an
// absent area succeeds. Saving is left to the caller, so a list of areas costs one save.
bool CCalibrationStore::Erase(int area) {
    if (area < 0 || area >= kAreas) return false;
    m_areas.erase(area);
    m_submitted.erase(area);
    return true;
}

bool CCalibrationStore::HandlesRead(std::uint8_t id) {
    return (id >= kDirectRead && id < kDirectRead + kAreas) || id == kAreaControl || id == kAreaData || id == kSubmitStatus || id == kItems;
}

bool CCalibrationStore::HandlesWrite(std::uint8_t id) {
    return id == kAreaControl || id == kAreaData || id == kErase || id == kItems;
}

bool CCalibrationStore::Read(std::uint8_t id, std::uint32_t offset, std::uint32_t length,
                             std::vector<std::uint8_t>& out, int item) const {
    // The answer has the requested length from the start; paths that store nothing, such as an
    // unmatched item, return zeros.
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
        // Area data is available only after command 3 has opened an area and until another command
        // changes the transfer state.
        if (m_transfer != Transfer::Reading) return false;
        const std::vector<std::uint8_t>& area = m_areas.at(m_area);
        // The 64-bit sum keeps a large offset from wrapping: 0xFFFFFFFF + 2 would be 1 in 32 bits
        // and pass the check.
        if (std::uint64_t{offset} + length > area.size()) return false;
        std::copy_n(area.begin() + offset, length, out.begin());
        return true;
    }
    case kSubmitStatus:
        // Without a fixed answer the status is 1, the one forced value with which Write still
        // completes a submit.
        if (length >= 1) out[0] = m_writeState >= 0 ? static_cast<std::uint8_t>(m_writeState) : 1;
        return true;
    case kItems:
        // The command carries no item number: the answer is the item a test
        // means, else the item written last whose length is the one asked
        // for (the user X and Y scalings, items 7 and 8, share their 6 bytes).
        if (const auto chosen = m_items.find(static_cast<std::uint16_t>(item));
            item > 0 && offset == 0 && chosen != m_items.end() && chosen->second.size() == length) {
            out = chosen->second;
            return true;
        }
        // Walks from the newest item back, so of two items with equal length the later written one
        // answers.
        for (auto it = m_itemOrder.rbegin(); it != m_itemOrder.rend(); ++it) {
            const std::vector<std::uint8_t>& item = m_items.at(*it);
            if (offset == 0 && item.size() == length) {
                out = item;
                return true;
            }
        }
        return offset == 0;
    default: {
        // Direct read of an area (interface levels 1 and 2).
        if (m_level < 1 || id < kDirectRead || id >= kDirectRead + kAreas) return false;
        const auto it = m_areas.find(id - kDirectRead);
        if (it == m_areas.end() || std::uint64_t{offset} + length > it->second.size()) return false;
        std::copy_n(it->second.begin() + offset, length, out.begin());
        return true;
    }
    }
}

bool CCalibrationStore::Write(std::uint8_t id, std::uint32_t offset, std::span<const std::uint8_t> data,
                              bool testMode) {
    switch (id) {
    case kAreaControl: {
        if (data.empty()) return false;
        const std::uint8_t command = data[0];
        // -1 marks a command without an area byte, which is how the one-byte forms of commands 1
        // and 2 are told apart.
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
        case 0x01:  // begin writing: {1} staging RAM of `offset` bytes, {1, n} area n
            if (offset == 0 || offset > kMaxArea || (area >= kAreas)) return false;
            // From level 1 on, beginning the next area queues the one just staged, so several
            // areas can be written in a row and submitted together.
            if (m_transfer == Transfer::Writing && m_area >= 0 && m_level >= 1) m_submitted[m_area] = m_staged;
            m_transfer = Transfer::Writing;
            m_area = area;
            m_staged.assign(offset, 0);
            return true;
        case 0x02:  // {2, n}: staging RAM into area n; {2}: submit the direct writes
            if (area < 0) {
                // The last area has no following begin command to queue it, so the submit does it.
                if (m_transfer == Transfer::Writing && m_area >= 0) m_submitted[m_area] = m_staged;
                if (m_transfer == Transfer::Writing) m_transfer = Transfer::None;
                // With a fixed status other than 1 the queue is kept but the areas and the file do
                // not change.
                if (m_writeState >= 0 && m_writeState != 1) return true;  // never completes
                for (auto& [n, staged] : m_submitted) m_areas[n] = std::move(staged);
                // Must be read before the queue is cleared; an empty submit then skips the save.
                const bool changed = !m_submitted.empty();
                m_submitted.clear();
                m_staged.clear();
                m_area = -1;
                if (changed) Save();
                return true;
            }
            // Staging begun for area 3 refuses {2, 5}; staging begun without a number takes it
            // from this command.
            if (m_transfer != Transfer::Writing || (m_area >= 0 && area != m_area)) return false;
            m_areas[area] = m_staged;
            m_staged.clear();
            m_transfer = Transfer::None;
            m_area = -1;
            Save();
            return true;
        case 0x05:  // erase area n
        case 0x07:
            if (!Erase(area)) return false;
            Save();
            return true;
        case 0x06:  // {6, count, areas...}: erase a list
        case 0x08: {
            // The count must match the list exactly: {6, 2, 0, 3} is 4 bytes and erases areas 0
            // and 3.
            if (data.size() < 2 || data.size() != std::size_t{data[1]} + 2) return false;
            // Checks the full list before erasing, so one bad number refuses the command with
            // nothing erased.
            for (std::size_t i = 2; i < data.size(); ++i)
                if (data[i] >= kAreas) return false;
            for (std::size_t i = 2; i < data.size(); ++i) Erase(data[i]);
            Save();
            return true;
        }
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
        m_firmwareStamp.fill(0);
        m_submitted.clear();
        m_transfer = Transfer::None;
        m_area = -1;
        Save();
        return true;
    case kItems: {
        if (offset != 0 || data.size() < 2) return false;
        // The first two bytes are the item number, and they stay in the stored item, so lengths
        // compared in Read include them.
        const std::uint16_t number = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        m_items[number].assign(data.begin(), data.end());
        // Removing the old position keeps each number once in the order list and makes a rewritten
        // item the newest.
        m_itemOrder.erase(std::remove(m_itemOrder.begin(), m_itemOrder.end(), number), m_itemOrder.end());
        m_itemOrder.push_back(number);
        return true;
    }
    default:
        return false;
    }
}

bool CCalibrationStore::Adjust(std::span<const std::uint8_t> data) {
    if (data.size() != 4) return false;
    const std::uint32_t type = static_cast<std::uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
    // Disable and Enable switch the automatic adjust; the others run one.
    if (type == 0 || type == 0xFFFFFFFFu) return false;
    // Restarts the countdown rather than adding to it. The next status reads give busy, busy, then
    // idle.
    m_busyReads = kAdjustBusyReads;
    return true;
}

std::uint8_t CCalibrationStore::TakeAdjustBusyBit() {
    if (m_busyReads == 0) return 0;
    --m_busyReads;
    return 0x01;
}

// The page must already hold at least 184 bytes, as nothing is resized here.
void CCalibrationStore::FillPageC0(std::vector<std::uint8_t>& page) const {
    PutBe32(page.data() + 148, kParameterBlock0Size);
    PutBe32(page.data() + 180, kParameterBlock1Size);
}

// Needs a page of at least 160 bytes. Bits are ORed in to keep what others have set, and level 2
// also announces the level 1 bit.
void CCalibrationStore::FillPageC1(std::vector<std::uint8_t>& page) const {
    page[126] |= 0x08;  // calibration backup and restore
    if (m_level >= 1) page[126] |= 0x20;  // direct special-flash access
    if (m_level >= 2) page[159] |= 0x10;  // asynchronous erase and submitted writes
}

}  // namespace qlnemu
