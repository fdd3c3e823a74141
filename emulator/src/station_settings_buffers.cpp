// The setting buffers and data types a test-station scanner (one that
// processes its image itself) keeps in their own layouts: stitch values,
// CIS alignment, the selected resolution, the calculation switches, the
// sub-CIS record, the verification byte, the flash commit and the lens
// correction. A pipeline scanner's driver answers most of these itself; the
// rest reach the plain store as before.
#include "emulated_scanner.h"
#include "big_endian.h"

#include <algorithm>
#include <string>

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint16_t kInvalidFieldInCdb = 0x2400;
constexpr std::uint16_t kInvalidFieldInList = 0x2600;

constexpr std::uint8_t kStitchBuffer = 1;
constexpr std::size_t kStitchRecord = 20;      // seven values, bytes 15-17 three more
constexpr std::size_t kWordFormOffset = 0x1000000;
constexpr std::uint8_t kAlignmentBuffer = 34;
constexpr std::size_t kAlignmentLength = 8;
constexpr std::uint8_t kResolutionBuffer = 224;
constexpr std::uint8_t kCalculationBuffer = 225;
constexpr std::uint8_t kFlashCommitBuffer = 229;
constexpr std::uint8_t kSubCisBuffer = 231;
constexpr std::uint8_t kVerifyBuffer = 246;

// The light drives: the stored record (buffer 24, 8 bytes a camera) and the
// working, panchromatic and level blocks (25, 27, 28; 6 bytes a camera), 8
// cameras each. The offset field of these writes carries the caller's
// selector, not a position in the buffer: every write is the whole block.
constexpr std::uint8_t kStoredDrivesBuffer = 24;
constexpr std::uint8_t kPanDrivesBuffer = 25;
constexpr std::uint8_t kLevelDrivesBuffer = 27;
constexpr std::uint8_t kCurrentDrivesBuffer = 28;
constexpr std::size_t kStoredDriveRecord = 64;
constexpr std::size_t kDriveBlock = 48;

// Analogue gains and offsets: 32 bytes per camera, then the sequence number
// a calibration may send with them (one byte).
constexpr std::uint8_t kGainOffsetBuffer = 56;
constexpr std::size_t kGainOffsetPerCamera = 32;

// The sub-CIS record: one block per camera of 2 rows x 3 sub-CIS values.
constexpr std::uint8_t kSubCisRows = 2;
constexpr std::uint8_t kSubCisColumns = 3;

// Lens correction (data type 131): 16 areas per camera, 8 bytes each.
constexpr std::uint8_t kCorrectionType = 131;
constexpr std::uint8_t kLensAreasPerCamera = 16;
constexpr std::uint32_t kNeutralFactor = 100000;

// The calculation switches of buffer 225, bit by bit (byte 0 bits 0-7, byte
// 1 bits 0-2).
constexpr const char* kCalculationNames[] = {"eSSTC", "eBPI", "eLGO", "eRS", "eCORR", "unused",
                                              "eLS",   "eBCO", "eLIN", "eCSC", "ePGO"};


std::size_t GainOffsetValues(std::uint32_t cameras) {
    return kGainOffsetPerCamera * std::clamp<std::uint32_t>(cameras, 1, 8);
}

std::string CalculationNote(std::span<const std::uint8_t> data) {
    std::string note = "calculations";
    for (std::size_t i = 0; i < std::size(kCalculationNames); ++i) {
        const std::size_t byte = i / 8;
        if (byte < data.size() && (data[byte] >> (i % 8)) & 1) note += std::string(" ") + kCalculationNames[i];
    }
    return note;
}

}  // namespace

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::StationSettingsWrite(std::uint8_t id, std::size_t offset,
                                                                                std::span<const std::uint8_t> data) {
    if (m_pipeline) return std::nullopt;
    Outcome o;
    switch (id) {
    case kStitchBuffer:
        // Only the byte form: the word form is a pipeline scanner's.
        if (offset == kWordFormOffset) return Check(kInvalidFieldInCdb, "stitch values in word form");
        if (offset != 0 || data.empty() || data.size() > kStitchRecord)
            return Check(kInvalidFieldInList, "stitch values length");
        {
            auto& b = m_buffers[id];
            b.resize(kStitchRecord, 0);
            std::copy(data.begin(), data.end(), b.begin());
            o.note = "stitch values";
            for (std::size_t i = 0; i < std::min<std::size_t>(data.size(), 7); ++i)
                o.note += " " + std::to_string(static_cast<std::int8_t>(data[i]));
            // An optical preset keeps its modes' records itself (station_stitch.cpp).
            if (!m_optics) m_stitchByMode[GeometryModeDpi()] = b;
        }
        return o;
    case kAlignmentBuffer:
        if (offset != 0 || data.size() != kAlignmentLength) return Check(kInvalidFieldInList, "alignment length");
        m_buffers[id].assign(data.begin(), data.end());
        o.note = "alignment";
        for (std::uint8_t v : data) o.note += " " + std::to_string(static_cast<std::int8_t>(v));
        return o;
    case kCalculationBuffer:
        if (offset != 0 || data.empty() || data.size() > 2) return Check(kInvalidFieldInList, "calculation list length");
        {
            auto& b = m_buffers[id];
            b.resize(2, 0);
            std::copy(data.begin(), data.end(), b.begin());
        }
        o.note = CalculationNote(data);
        return o;
    case kFlashCommitBuffer:
        if (!data.empty()) return Check(kInvalidFieldInList, "commit carries no data");
        ++m_flashCommits;
        o.note = "commit to flash";
        return o;
    case kGainOffsetBuffer: {
        // Any run of whole values inside the cameras' block (the table form
        // writes it in two parts); the byte after the block is the sequence
        // number.
        const std::size_t values = GainOffsetValues(m_settings.cameraCount);
        if (offset > values || data.empty() || data.size() > values + 1 - offset)
            return Check(kInvalidFieldInCdb, "gain/offset range");
        if (offset % 2 != 0 || (offset + data.size() <= values && data.size() % 2 != 0))
            return Check(kInvalidFieldInList, "gain/offset values split");
        std::vector<std::uint8_t>& b = GainOffsetBlock();
        std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        o.note = "gain/offset bytes " + std::to_string(offset) + "-" + std::to_string(offset + data.size() - 1);
        if (offset + data.size() > values) o.note += ", sequence number " + std::to_string(b[values]);
        if (m_kplates) KPlateTableWritten(b);
        return o;
    }
    case kStoredDrivesBuffer:
    case kPanDrivesBuffer:
    case kLevelDrivesBuffer:
    case kCurrentDrivesBuffer: {
        const std::size_t length = id == kStoredDrivesBuffer ? kStoredDriveRecord : kDriveBlock;
        if (data.size() != length) return Check(kInvalidFieldInList, "drive block length");
        m_buffers[id].assign(data.begin(), data.end());
        o.note = std::string(id == kStoredDrivesBuffer ? "stored drives" : "drives") + ", selector " +
                 std::to_string(offset);
        return o;
    }
    case kVerifyBuffer:
        if (offset != 0 || data.size() != 1) return Check(kInvalidFieldInList, "verification byte length");
        m_buffers[id].assign({data[0], 0});
        o.note = "verification byte " + std::to_string(data[0]);
        return o;
    default:
        return std::nullopt;
    }
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::StationSettingsRead(std::uint8_t id, std::size_t offset,
                                                                               std::uint32_t length,
                                                                               std::vector<std::uint8_t>& out) {
    if (m_pipeline) return std::nullopt;
    std::vector<std::uint8_t> record;
    switch (id) {
    case kResolutionBuffer: {
        // The DPI mode written last, else the scanner's own resolution.
        const auto it = m_buffers.find(id);
        if (it != m_buffers.end()) {
            record = it->second;
        } else {
            record.assign(2, 0);
            PutBe16(record.data(), (std::uint32_t{PageByte(0xC3, 10)} << 8) | PageByte(0xC3, 11));
        }
        break;
    }
    case kCalculationBuffer: {
        // Before any write: the scanner's default list (eLS ... ePGO on).
        const auto it = m_buffers.find(id);
        record = it != m_buffers.end() ? it->second : std::vector<std::uint8_t>{0xC0, 0x07};
        break;
    }
    case kGainOffsetBuffer:
        // The table forms read fixed lengths; past the block they get zeros.
        record = GainOffsetBlock();
        break;
    case kSubCisBuffer: {
        const std::uint32_t cameras = std::clamp<std::uint32_t>(m_settings.cameraCount, 1, 255);
        record = {0, static_cast<std::uint8_t>(cameras), 0, kSubCisRows, 0, kSubCisColumns};
        for (std::uint32_t c = 0; c < cameras; ++c) {
            record.push_back(0);
            record.push_back(static_cast<std::uint8_t>(c));
            for (std::uint32_t i = 0; i < std::uint32_t{kSubCisRows} * kSubCisColumns; ++i) {
                record.resize(record.size() + 2);
                PutBe16(record.data() + record.size() - 2, 1000 + 10 * c + i);
            }
        }
        break;
    }
    default:
        return std::nullopt;
    }
    out.assign(length, 0);
    if (offset < record.size())
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<std::size_t>(length, record.size() - offset), out.begin());
    return Outcome{};
}

// Until a calibration writes them, every camera runs at the front end's
// defaults (the values a pipeline scanner starts with too), sequence number 0.
std::vector<std::uint8_t>& CEmulatedScanner::GainOffsetBlock() {
    auto [it, added] = m_buffers.try_emplace(kGainOffsetBuffer);
    if (added) {
        const auto cameras = static_cast<int>(GainOffsetValues(m_settings.cameraCount) / kGainOffsetPerCamera);
        // A K-plate station's front end counts its gains from 0 (32 passes the light).
        it->second = m_kplates && m_settings.kplates.frontEnd ? kplates::DefaultFrontEndTable(cameras)
                                                              : CAnalogFrontEnd::DefaultBlock(cameras);
        it->second.push_back(0);
    }
    return it->second;
}

bool CEmulatedScanner::StationSettingsData(std::uint8_t type, std::uint16_t qualifier,
                                           std::vector<std::uint8_t>& out) const {
    if (m_pipeline || type != kCorrectionType) return false;
    switch (qualifier) {
    case 0:  // no correction table selected
        out.assign(1, 0);
        return true;
    case 3:
        out.assign(1, kLensAreasPerCamera);
        return true;
    case 2: {
        // Neutral areas spread evenly over each camera's share of the width
        // (in pixels of the highest resolution).
        const std::uint32_t cameras = std::clamp<std::uint32_t>(m_settings.cameraCount, 1, 8);
        const std::uint64_t pixels = std::uint64_t{m_settings.widthUnits} * m_settings.maxDpi / 1200 / cameras;
        out.assign(std::size_t{cameras} * kLensAreasPerCamera * 8, 0);
        for (std::size_t a = 0; a < std::size_t{cameras} * kLensAreasPerCamera; ++a) {
            PutBe32(out.data() + 8 * a, kNeutralFactor);
            PutBe32(out.data() + 8 * a + 4, static_cast<std::uint32_t>((a % kLensAreasPerCamera) * pixels / kLensAreasPerCamera));
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace qlnemu
