// The light profiles a scanner keeps in buffer 58 and how its page mode
// reads them: per profile kind (0 level, 1 second level table, 2 offset, 3
// offset low byte), camera and channel (0-2 colour, 3 grey) one byte per
// camera pixel, at the address kind x 65536 + camera x 256 + channel. The
// encoding of a truth (per-pixel levels at reflectance 0 and on the white)
// and the inverse: the per-pixel correction the stored parts make.
#pragma once

#include "emulator/optical_model.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qlnemu::optics {

struct ProfileFormat {
    // The offset as 16 bits (t = kind 2 x 256 + kind 3, offset t / 256 / F);
    // else a signed byte o of kind 2 (offset -o / F).
    bool zo = true;
    // The level as a 16-bit gain g (kinds 0 and 1; the correction is x g /
    // 4096); else an 8-bit level g of kind 0 (x white reference / g).
    bool gain16 = false;
    double offsetFactor = 2.0;  // F
    bool kind3 = true;          // the scanner keeps kind 3
};

inline constexpr std::uint32_t ProfileAddress(int kind, int camera, int channel) {
    return static_cast<std::uint32_t>(kind) * 65536u + static_cast<std::uint32_t>(camera) * 256u +
           static_cast<std::uint32_t>(channel);
}

using ProfileParts = std::map<std::uint32_t, std::vector<std::uint8_t>>;
using PerPixel = std::array<std::array<std::vector<double>, 4>, kMaxCameras>;  // [camera][channel][pixel]
using Displacements = std::array<std::array<int, 4>, kMaxCameras>;            // [camera][channel]

// The white reference of each channel (0-2 from the three values, grey as
// the grey mode sees them).
std::array<double, 4> WhiteReferences(const double rgb[3]);

// Parts of every kind the format keeps, for `cameras` cameras, from the
// per-pixel levels at reflectance 0 (offsets) and on the white (whites).
ProfileParts EncodeProfiles(const PerPixel& offsets, const PerPixel& whites, int cameras, const ProfileFormat& format,
                            const std::array<double, 4>& whiteReference);
// The truth of a model at a resolution: the levels with the lamps off and on
// the sheet's white patch (reflectance 1 where the sheet has none), noise-free.
void TruthLevels(const COpticalModel& model, const SensorState& state, int dpi, PerPixel& offsets, PerPixel& whites);

// The correction stored parts make; pixel j of a camera and channel takes
// entry j + d with the displacement d (none: 0). A camera and channel
// without a level part or an offset part is not corrected in that respect;
// without both, not at all.
std::shared_ptr<const PixelCorrection> DecodeProfiles(const ProfileParts& parts, int cameras,
                                                      const ProfileFormat& format,
                                                      const std::array<double, 4>& whiteReference,
                                                      const Displacements* displacement);

// A mode's correction (pixels at modeDpi) as a scan at a lower resolution
// dpi gets it: the scanner scans in the mode and reduces, so pixel j of a
// camera at dpi takes the correction of the mode's pixel that reads the same
// sensor pixel (where the mode reads none of it, the mode's last pixel
// before it).
std::shared_ptr<const PixelCorrection> ReduceCorrection(const PixelCorrection& mode, const COpticalModel& model,
                                                        int modeDpi, int dpi);

// What a flash commit keeps of the profiles (by resolution and address), the
// patch record and the flash label (by the SEND key it is kept under).
struct ProfileFlashImage {
    std::map<std::pair<int, std::uint32_t>, std::vector<std::uint8_t>> profiles;
    std::optional<std::vector<std::uint8_t>> patches;
    std::map<std::uint32_t, std::vector<std::uint8_t>> label;
    bool operator==(const ProfileFlashImage&) const = default;
};
// The file form beside the special flash file: "QLNEMUPF1\n", then entries
// of a tag ('P' profile, 'B' patch record, 'L' label), two 32-bit
// big-endian keys (P: resolution and address; L: the SEND key, 0; B: 0, 0),
// a 32-bit big-endian size and the data. Parse is false for anything else
// (an address beyond 8 cameras, 4 kinds or 4 channels, a resolution above
// 65535, an entry of more than 1 MiB, a repeated entry, a cut entry).
bool ParseProfileFlash(std::span<const std::uint8_t> bytes, ProfileFlashImage& image);
std::vector<std::uint8_t> SerialiseProfileFlash(const ProfileFlashImage& image);

}  // namespace qlnemu::optics
