// The light profiles a test station with an optical preset keeps in buffer
// 58, one part per address (kind x 65536 + camera x 256 + channel byte), each
// the camera's pixel count long; the correction of its page-mode lines by
// them while the calculation list has ePGO on; the truth's displacement
// table (READ data type 255 qualifier 3) where the preset has one; and what
// a flash commit (buffer 229) keeps of the profiles, the patch record and
// the flash label across a cold reboot. At start the station holds the
// encoding of its truth (factory profiles) or none.
#include "emulated_scanner.h"
#include "big_endian.h"
#include "emulator/light_profiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/atomic_file.h"

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint8_t kProfileBuffer = 58;
constexpr std::uint8_t kCalculationBuffer = 225;
constexpr std::uint8_t kFlashCommitBuffer = 229;
constexpr std::uint8_t kPatchBuffer = 151;
constexpr std::uint16_t kInvalidFieldInCdb = 0x2400;
constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::uint16_t kNoSuchProfile = 0x2C00;
constexpr std::uint32_t kReferenceType = 0xFD;
constexpr std::uint32_t kReferenceValuesOnly = 38;
constexpr std::uint32_t kReferenceWithCalibration = 36;
// The flash label as a test station keeps it (SEND 0xFD/0x22, READ 0xFD/0x05).
constexpr std::uint32_t kLabelKeys[] = {0xFDu << 16 | 0x05, 0xFDu << 16 | 0x22};
// The commit's file beside the special flash file, and the largest one read.
constexpr const char* kFlashSuffix = ".profiles";
constexpr std::streamoff kMaxFlashFile = 64 << 20;

}  // namespace

optics::ProfileFormat CEmulatedScanner::ProfileFormatNow() const {
    optics::ProfileFormat f;
    const bool software = (PageByte(0xC1, 124) & 0x01) != 0;
    f.zo = PageByte(0xC6, 47) == 1;
    f.gain16 = (PageByte(0xC6, 46) & 0x01) != 0;
    f.offsetFactor = !f.zo || software ? 4.0 : f.gain16 ? 8.0 : 2.0;
    f.kind3 = f.zo || software;
    return f;
}

optics::Displacements CEmulatedScanner::TruthDisplacements() const {
    optics::Displacements d{};
    if (!m_settings.optics.profileDisplacement) return d;
    // Odd cameras a few pixels one way, even ones the other, growing with the channel.
    for (int c = 0; c < optics::kMaxCameras; ++c)
        for (int ch = 0; ch < 4; ++ch)
            d[static_cast<std::size_t>(c)][static_cast<std::size_t>(ch)] = (c % 2 ? 1 : -1) * (1 + (c + ch) % 3);
    return d;
}

void CEmulatedScanner::InitProfiles() {
    m_profiles.clear();
    if (!m_optics) return;
    // A commit of an earlier run of the emulator.
    if (!m_settings.specialFlashFile.empty()) {
        std::ifstream in(m_settings.specialFlashFile + kFlashSuffix, std::ios::binary | std::ios::ate);
        if (in && in.tellg() > 0 && in.tellg() <= kMaxFlashFile) {
            in.seekg(0);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            optics::ProfileFlashImage image;
            if (optics::ParseProfileFlash(bytes, image)) {
                m_profileFlash = std::move(image);
                ProfilesColdReboot();
                return;
            }
        }
    }
    const int dpi = OpticsDpi();
    if (m_settings.optics.factoryProfiles) {
        // The preset's resolution and every other DPI mode's: a factory
        // calibration covers each mode the scanner scans in.
        std::vector<int> resolutions{dpi};
        for (std::size_t i = 0; i < m_settings.dpiModeResolutions.size() && i < 8; ++i)
            if ((m_settings.dpiModes >> i) & 1u) {
                const int r = m_settings.dpiModeResolutions[i];
                if (r > 0 && std::find(resolutions.begin(), resolutions.end(), r) == resolutions.end())
                    resolutions.push_back(r);
            }
        const optics::Rgb white = m_optics->Sheet() && m_optics->Sheet()->Present()
                                      ? optics::LabToRgb(m_optics->Sheet()->Label().white, 255.0)
                                      : optics::Rgb{218, 218, 218};
        const double rgb[3] = {white.r, white.g, white.b};
        for (const int r : resolutions) {
            optics::PerPixel offsets, whites;
            optics::TruthLevels(*m_optics, m_sensor, r, offsets, whites);
            const optics::ProfileParts parts = optics::EncodeProfiles(offsets, whites, m_optics->Config().cameras,
                                                                      ProfileFormatNow(), optics::WhiteReferences(rgb));
            for (const auto& [address, part] : parts) m_profiles[{r, address}] = part;
        }
    }
    // What the station starts with is what its flash holds.
    m_profileFlash.profiles = m_profiles;
    if (const auto it = m_buffers.find(kPatchBuffer); it != m_buffers.end()) m_profileFlash.patches = it->second;
    m_profileFlash.label.clear();
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::ProfileWrite(std::uint8_t id, std::size_t offset,
                                                                        std::span<const std::uint8_t> data) {
    if (!m_optics || m_pipeline) return std::nullopt;
    if (id == kFlashCommitBuffer) {
        // The commit keeps what was written before it; the station counts it too.
        if (data.empty()) ProfileCommit();
        return std::nullopt;
    }
    if (id != kProfileBuffer) return std::nullopt;
    const int kind = static_cast<int>(offset >> 16), camera = static_cast<int>((offset >> 8) & 0xFF),
              channel = static_cast<int>(offset & 0xFF);
    if (kind > 3 || channel > 3 || camera >= m_optics->Config().cameras)
        return Check(kInvalidFieldInCdb, "profile address");
    const int dpi = OpticsDpi();
    const auto pixels = static_cast<std::size_t>(m_optics->PixelCount(camera, dpi));
    if (data.size() > pixels) return Check(kInvalidFieldInList, "profile part longer than the camera");
    Outcome o;
    if (kind == 3 && !ProfileFormatNow().kind3) {
        o.note = "profile kind 3 not kept";
        return o;
    }
    auto& part = m_profiles[{dpi, static_cast<std::uint32_t>(offset)}];
    part.resize(pixels, 0);
    std::copy(data.begin(), data.end(), part.begin());
    o.note = "profile kind " + std::to_string(kind) + " camera " + std::to_string(camera) + " channel " +
             std::to_string(channel) + ", " + std::to_string(data.size()) + " bytes";
    return o;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::ProfileRead(std::uint8_t id, std::size_t offset,
                                                                       std::uint32_t length,
                                                                       std::vector<std::uint8_t>& out) {
    if (!m_optics || m_pipeline || id != kProfileBuffer) return std::nullopt;
    const int kind = static_cast<int>(offset >> 16), camera = static_cast<int>((offset >> 8) & 0xFF),
              channel = static_cast<int>(offset & 0xFF);
    if (kind > 3 || channel > 3 || camera >= m_optics->Config().cameras)
        return Check(kInvalidFieldInCdb, "profile address");
    if (kind == 3 && !ProfileFormatNow().kind3) return Check(kNoSuchProfile, "no profile of kind 3");
    const auto it = m_profiles.find({OpticsDpi(), static_cast<std::uint32_t>(offset)});
    if (it == m_profiles.end()) return Check(kNoSuchProfile, "no such profile");
    out.assign(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min<std::size_t>(length, it->second.size())));
    return Outcome{};
}

void CEmulatedScanner::ProfileCommit() {
    if (!m_optics) return;
    m_profileFlash.profiles = m_profiles;
    if (const auto it = m_buffers.find(kPatchBuffer); it != m_buffers.end()) m_profileFlash.patches = it->second;
    m_profileFlash.label.clear();
    for (std::uint32_t key : kLabelKeys)
        if (const auto it = m_sent.find(key); it != m_sent.end()) m_profileFlash.label[key] = it->second;
    if (m_settings.specialFlashFile.empty()) return;
    const std::vector<std::uint8_t> bytes = optics::SerialiseProfileFlash(m_profileFlash);
    plat::AtomicFile file(m_settings.specialFlashFile + kFlashSuffix);
    if (file.IsOpen()) (void)(file.Write(bytes.data(), bytes.size()) && file.Commit());
}

void CEmulatedScanner::ProfileFlashErased() {
    if (!m_optics) return;
    // A station keeps its light profiles, patch record and label with the
    // rest of its calibration: erased with it, they are gone at the next
    // start (what the station works with until then stays).
    m_profileFlash = optics::ProfileFlashImage{};
    if (m_settings.specialFlashFile.empty()) return;
    const std::vector<std::uint8_t> bytes = optics::SerialiseProfileFlash(m_profileFlash);
    plat::AtomicFile file(m_settings.specialFlashFile + kFlashSuffix);
    if (file.IsOpen()) (void)(file.Write(bytes.data(), bytes.size()) && file.Commit());
}

void CEmulatedScanner::ProfileLabelStored() {
    // A scanner without calculation support has no commit buffer to wait
    // for: storing the label stores the calibration.
    if (!(PageByte(0xC1, 124) & 0x01)) ProfileCommit();
}

void CEmulatedScanner::ProfilesColdReboot() {
    if (!m_optics) return;
    m_profiles = m_profileFlash.profiles;
    if (m_profileFlash.patches) m_buffers[kPatchBuffer] = *m_profileFlash.patches;
    for (std::uint32_t key : kLabelKeys) {
        if (const auto it = m_profileFlash.label.find(key); it != m_profileFlash.label.end())
            m_sent[key] = it->second;
        else
            m_sent.erase(key);
    }
}

bool CEmulatedScanner::ProfileDisplacementRead(std::vector<std::uint8_t>& out) const {
    if (!m_optics) return false;
    const int C = m_optics->Config().cameras;
    out.assign(C > 4 ? 32 : 16, 0);
    const optics::Displacements d = TruthDisplacements();
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(d[i / 4][i % 4]));
    return true;
}

std::shared_ptr<const optics::PixelCorrection> CEmulatedScanner::PageCorrection(int dpi) const {
    if (!m_optics) return nullptr;
    // Before any write of the list the scanner's default has ePGO on.
    const auto list = m_buffers.find(kCalculationBuffer);
    const bool pgo = list == m_buffers.end() || (list->second.size() >= 2 && (list->second[1] & 0x04) != 0);
    if (!pgo) return nullptr;
    // The scanner scans a window in the DPI mode that covers its resolution
    // (the lowest mode at or above it) and reduces the page: the mode's
    // profiles correct it.
    const int mode = ModeCovering(dpi);
    optics::ProfileParts parts;
    for (const auto& [key, part] : m_profiles)
        if (key.first == mode) parts[key.second] = part;
    if (parts.empty()) return nullptr;
    double rgb[3] = {0, 0, 0};
    for (std::uint32_t q : {kReferenceWithCalibration, kReferenceValuesOnly}) {
        const auto it = m_sent.find(kReferenceType << 16 | q);
        if (it != m_sent.end() && it->second.size() >= 3)
            for (int k = 0; k < 3; ++k) rgb[k] = it->second[static_cast<std::size_t>(k)];
    }
    const optics::Displacements d = TruthDisplacements();
    const bool shifted = (PageByte(0xC6, 43) & 0x01) != 0;
    auto correction = optics::DecodeProfiles(parts, m_optics->Config().cameras, ProfileFormatNow(),
                                             optics::WhiteReferences(rgb), shifted ? &d : nullptr);
    if (mode == dpi || !correction) return correction;
    return optics::ReduceCorrection(*correction, *m_optics, mode, dpi);
}

int CEmulatedScanner::ModeCovering(int dpi) const {
    int covering = 0;
    auto consider = [&](int r) {
        if (r >= dpi && (covering == 0 || r < covering)) covering = r;
    };
    consider(OpticsDpi());
    for (std::size_t i = 0; i < m_settings.dpiModeResolutions.size() && i < 8; ++i)
        if ((m_settings.dpiModes >> i) & 1u) consider(m_settings.dpiModeResolutions[i]);
    // Above every mode: no mode covers it, only its own resolution's profiles count.
    return covering > 0 ? covering : dpi;
}

}  // namespace qlnemu
