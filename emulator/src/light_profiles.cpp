/*
 * Turns per-pixel dark and white levels into the byte parts of a scanner's light profiles and
 * back, and stores such parts in a flash image. TruthLevels fills the levels from the optical
 * model, EncodeProfiles writes them as parts keyed by kind, camera and channel, and DecodeProfiles
 * rebuilds an offset and a scale per pixel. Encoding and decoding must use the same ProfileFormat
 * and white references, or the numbers no longer match. ReduceCorrection carries a decoded
 * correction over to another resolution. ParseProfileFlash and SerialiseProfileFlash read and
 * write one tagged, big-endian entry format.
 */
#include "emulator/light_profiles.h"

#include <algorithm>
#include <cmath>

namespace qlnemu::optics {

namespace {

long RoundAway(double v) { return static_cast<long>(v < 0 ? v - 0.5 : v + 0.5); }

// An absent part and an empty one both come back as null, so DecodeProfiles has a single case to
// test. The pointer refers into parts and lives no longer than that map.
const std::vector<std::uint8_t>* Part(const ProfileParts& parts, int kind, int camera, int channel) {
    const auto it = parts.find(ProfileAddress(kind, camera, channel));
    return it == parts.end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace

std::array<double, 4> WhiteReferences(const double rgb[3]) {
    // The fourth value is the grey channel's reference, a luma sum whose weights add up to 1, so
    // equal R, G and B give the same grey.
    return {rgb[0], rgb[1], rgb[2], 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]};
}

ProfileParts EncodeProfiles(const PerPixel& offsets, const PerPixel& whites, int cameras, const ProfileFormat& format,
                            const std::array<double, 4>& whiteReference) {
    ProfileParts parts;
    const double F = format.offsetFactor;
    for (int c = 0; c < std::min(cameras, kMaxCameras); ++c) {
        for (int ch = 0; ch < 4; ++ch) {
            const auto& off = offsets[static_cast<std::size_t>(c)][static_cast<std::size_t>(ch)];
            const auto& white = whites[static_cast<std::size_t>(c)][static_cast<std::size_t>(ch)];
            // Levels of unequal length are cut to the shorter one, so that each entry has both an
            // offset and a white.
            const std::size_t n = std::min(off.size(), white.size());
            std::vector<std::uint8_t> k0(n), k1(n), k2(n), k3(n, 0);
            for (std::size_t j = 0; j < n; ++j) {
                if (format.zo) {
                    // The offset is fixed point with 8 fraction bits, high byte in kind 2 and low
                    // byte in kind 3. With F = 1 an offset of 2.5 becomes 640, stored as 2 and
                    // 128. The upper limit 65280 is 0xFF00, which keeps the high byte within 255.
                    const long t = std::clamp(RoundAway(off[j] * F * 256.0), 0L, 65280L);
                    k2[j] = static_cast<std::uint8_t>(t >> 8);
                    k3[j] = static_cast<std::uint8_t>(t & 0xFF);
                } else {
                    // Without zo the offset is stored negated in one signed byte, and
                    // DecodeProfiles negates it again. With F = 2 an offset of 3.4 rounds to 7 and
                    // is stored as -7, which decodes to 3.5.
                    const long o = std::clamp(-RoundAway(off[j] * F), ch == 3 ? -32L : -31L, 31L);
                    k2[j] = static_cast<std::uint8_t>(static_cast<std::int8_t>(o));
                }
                const double level = white[j] - off[j];
                if (format.gain16) {
                    // The gain is stored in units of 1/4096: a reference of 200 over a level of
                    // 160 gives 5120, bytes 20 and 0, which decodes to 1.25. The floor of 0.01
                    // keeps a dead or negative level from dividing by zero; such a pixel ends at
                    // the upper limit.
                    const long g = std::clamp(
                        RoundAway(whiteReference[static_cast<std::size_t>(ch)] * 4096.0 / std::max(level, 0.01)), 0L,
                        65279L);
                    k0[j] = static_cast<std::uint8_t>(g >> 8);
                    k1[j] = static_cast<std::uint8_t>(g & 0xFF);
                } else {
                    // The 8-bit form stores the level itself, not a gain; the division by it is
                    // left to DecodeProfiles.
                    const long g = std::clamp(RoundAway(level), 0L, 255L);
                    k0[j] = k1[j] = static_cast<std::uint8_t>(g);
                }
            }
            parts[ProfileAddress(0, c, ch)] = std::move(k0);
            parts[ProfileAddress(1, c, ch)] = std::move(k1);
            parts[ProfileAddress(2, c, ch)] = std::move(k2);
            if (format.kind3) parts[ProfileAddress(3, c, ch)] = std::move(k3);
        }
    }
    return parts;
}

void TruthLevels(const COpticalModel& model, const SensorState& state, int dpi, PerPixel& offsets, PerPixel& whites) {
    // A sheet without a white patch: the profiles are those of a calibration
    // on a white of reflectance 1, so that every camera sees it alike.
    static constexpr Rgb kFullWhite{1.0, 1.0, 1.0};
    // The offsets are what the same sensor state reads with both lamp rows off, so the copy must
    // differ from state in nothing else.
    SensorState dark = state;
    dark.row1LampsOff = dark.row2LampsOff = true;
    LineRequest r;
    r.dpiX = r.dpiY = dpi;
    r.cameraMode = true;
    const SheetArea* white = model.Sheet() ? model.Sheet()->Area("WhitePatch") : nullptr;
    // The middle of the patch keeps the reading away from its edges. Without a patch row 0 serves
    // the dark reading, while the white reading takes no row at all.
    r.row = white ? white->top + white->height / 2 : 0.0;
    for (int c = 0; c < std::min(model.Config().cameras, kMaxCameras); ++c) {
        const int n = model.PixelCount(c, dpi);
        for (int ch = 0; ch < 4; ++ch) {
            auto& off = offsets[static_cast<std::size_t>(c)][static_cast<std::size_t>(ch)];
            auto& w = whites[static_cast<std::size_t>(c)][static_cast<std::size_t>(ch)];
            off.assign(static_cast<std::size_t>(n), 0.0);
            w.assign(static_cast<std::size_t>(n), 0.0);
            r.colour = ch < 3;
            for (int j = 0; j < n; ++j) {
                off[static_cast<std::size_t>(j)] = model.Level(dark, c, ch, j, r);
                w[static_cast<std::size_t>(j)] = white ? model.Level(state, c, ch, j, r)
                                                       : model.LevelOnReflectance(state, c, ch, j, dpi, kFullWhite);
            }
        }
    }
}

std::shared_ptr<const PixelCorrection> DecodeProfiles(const ProfileParts& parts, int cameras,
                                                      const ProfileFormat& format,
                                                      const std::array<double, 4>& whiteReference,
                                                      const Displacements* displacement) {
    auto correction = std::make_shared<PixelCorrection>();
    // A factor of zero or below would break the division further down, so it counts as 1.
    const double F = format.offsetFactor > 0 ? format.offsetFactor : 1.0;
    bool any = false;
    for (int c = 0; c < std::min(cameras, kMaxCameras); ++c) {
        for (int ch = 0; ch < 4; ++ch) {
            const auto* k0 = Part(parts, 0, c, ch);
            const auto* k1 = format.gain16 ? Part(parts, 1, c, ch) : nullptr;
            const auto* k2 = Part(parts, 2, c, ch);
            const auto* k3 = format.zo ? Part(parts, 3, c, ch) : nullptr;
            if (!k0 && !k2) continue;
            // One of the two parts is enough: without kind 2 the offsets stay 0, and without kind
            // 0 the scales stay 1.
            const std::size_t n = std::max(k0 ? k0->size() : 0, k2 ? k2->size() : 0);
            auto& offset = correction->offset[static_cast<std::size_t>(c)][static_cast<std::size_t>(ch)];
            auto& scale = correction->scale[static_cast<std::size_t>(c)][static_cast<std::size_t>(ch)];
            offset.assign(n, 0.0f);
            scale.assign(n, 1.0f);
            const int d = displacement ? (*displacement)[static_cast<std::size_t>(c)][static_cast<std::size_t>(ch)] : 0;
            const double wr = whiteReference[static_cast<std::size_t>(ch)];
            auto at = [](const std::vector<std::uint8_t>* v, long i) -> int {
                return v && i >= 0 && static_cast<std::size_t>(i) < v->size() ? (*v)[static_cast<std::size_t>(i)] : -1;
            };
            for (std::size_t j = 0; j < n; ++j) {
                // Pixel j takes entry j + d. With d = 2, pixel 0 reads entry 2 and the last two
                // pixels find no entry, which at() reports as -1; they keep offset 0 and scale 1.
                const long e = static_cast<long>(j) + d;
                if (const int hi = at(k2, e); hi >= 0) {
                    if (format.zo)
                        offset[j] = static_cast<float>((hi * 256 + std::max(at(k3, e), 0)) / 256.0 / F);
                    else
                        offset[j] = static_cast<float>(-static_cast<std::int8_t>(hi) / F);
                }
                if (const int g0 = at(k0, e); g0 >= 0) {
                    if (format.gain16)
                        scale[j] = static_cast<float>((g0 * 256 + std::max(at(k1, e), 0)) / 4096.0);
                    else if (g0 > 0 && wr > 0)
                        scale[j] = static_cast<float>(wr / g0);
                }
            }
            any = true;
        }
    }
    // Null tells the caller that no camera had a usable part, as distinct from a correction that
    // changes nothing.
    return any ? correction : nullptr;
}

namespace {

constexpr char kFlashMagic[] = "QLNEMUPF1\n";
// The string's closing zero is not part of the stored magic, which leaves 10 bytes.
constexpr std::size_t kFlashMagicSize = sizeof kFlashMagic - 1;
constexpr std::uint32_t kMaxEntry = 1u << 20;

// The caller must have checked that four bytes are there. The casts come before the shifts because
// a byte would otherwise be promoted to a signed int.
std::uint32_t Be32At(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// An entry is a 13-byte header (the tag, then a, b and the data size, high byte first) followed by
// the data. ParseProfileFlash relies on this exact layout.
void PutEntry(std::vector<std::uint8_t>& out, char tag, std::uint32_t a, std::uint32_t b,
              const std::vector<std::uint8_t>& data) {
    out.push_back(static_cast<std::uint8_t>(tag));
    for (std::uint32_t v : {a, b, static_cast<std::uint32_t>(data.size())})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

std::shared_ptr<const PixelCorrection> ReduceCorrection(const PixelCorrection& mode, const COpticalModel& model,
                                                        int modeDpi, int dpi) {
    auto out = std::make_shared<PixelCorrection>();
    if (modeDpi <= 0 || dpi <= 0) return out;
    const int modePixels = model.PixelCount(0, modeDpi), pixels = model.PixelCount(0, dpi);
    // The mode's pixel that reads each sensor pixel (-1: none yet).
    std::vector<int> byElement;
    for (int p = 0; p < modePixels; ++p) {
        const int element = model.SensorPixel(p, modeDpi);
        if (element < 0) continue;
        if (static_cast<std::size_t>(element) >= byElement.size()) byElement.resize(static_cast<std::size_t>(element) + 1, -1);
        auto& at = byElement[static_cast<std::size_t>(element)];
        // When several mode pixels name the same sensor pixel, the first keeps it.
        if (at < 0) at = p;
    }
    // Gaps take the value of their left neighbour. If mode pixels 0, 1 and 2 sit on sensor pixels
    // 0, 2 and 4, the table becomes 0, 0, 1, 1, 2.
    for (std::size_t e = 1; e < byElement.size(); ++e)
        if (byElement[e] < 0) byElement[e] = byElement[e - 1];
    // Sensor pixels before the mode's first one: the mode's first pixel.
    if (const auto first = std::find_if(byElement.begin(), byElement.end(), [](int p) { return p >= 0; });
        first != byElement.end())
        std::fill(byElement.begin(), first, *first);
    std::vector<int> source(static_cast<std::size_t>(std::max(pixels, 0)), -1);
    for (int j = 0; j < pixels; ++j) {
        const int element = model.SensorPixel(j, dpi);
        if (element >= 0 && !byElement.empty())
            source[static_cast<std::size_t>(j)] =
                byElement[std::min(static_cast<std::size_t>(element), byElement.size() - 1)];
    }
    for (std::size_t c = 0; c < mode.offset.size(); ++c)
        for (std::size_t ch = 0; ch < 4; ++ch) {
            const auto& o = mode.offset[c][ch];
            const auto& s = mode.scale[c][ch];
            if (o.empty() || s.empty()) continue;
            auto& ro = out->offset[c][ch];
            auto& rs = out->scale[c][ch];
            // A pixel whose mode pixel has no entry keeps its level, as in the mode.
            for (const int p : source) {
                const auto q = static_cast<std::size_t>(p);
                // Stopping, rather than skipping one pixel, keeps entry j of the result belonging
                // to pixel j and both lists equally long.
                if (p < 0 || q >= o.size() || q >= s.size()) break;
                ro.push_back(o[q]);
                rs.push_back(s[q]);
            }
        }
    return out;
}

bool ParseProfileFlash(std::span<const std::uint8_t> bytes, ProfileFlashImage& image) {
    if (bytes.size() < kFlashMagicSize ||
        !std::equal(bytes.begin(), bytes.begin() + kFlashMagicSize, reinterpret_cast<const std::uint8_t*>(kFlashMagic)))
        return false;
    ProfileFlashImage out;
    std::size_t at = kFlashMagicSize;
    while (at < bytes.size()) {
        if (bytes.size() - at < 13) return false;
        const char tag = static_cast<char>(bytes[at]);
        const std::uint32_t a = Be32At(bytes.data() + at + 1), b = Be32At(bytes.data() + at + 5),
                            size = Be32At(bytes.data() + at + 9);
        at += 13;
        // The size is compared with what remains instead of being added to the position, so a huge
        // size cannot wrap round.
        if (size > kMaxEntry || size > bytes.size() - at) return false;
        std::vector<std::uint8_t> data(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        switch (tag) {
        case 'P': {
            // b packs three numbers: 0x00020103 is kind 2, camera 1, channel 3. A kind above 3
            // also catches stray high bits.
            const std::uint32_t kind = b >> 16, camera = (b >> 8) & 0xFF, channel = b & 0xFF;
            if (a > 65535 || kind > 3 || camera >= static_cast<std::uint32_t>(kMaxCameras) || channel > 3) return false;
            if (!out.profiles.emplace(std::pair{static_cast<int>(a), b}, std::move(data)).second) return false;
            break;
        }
        case 'B':
            if (a != 0 || b != 0 || out.patches) return false;
            out.patches = std::move(data);
            break;
        case 'L':
            if (b != 0 || !out.label.emplace(a, std::move(data)).second) return false;
            break;
        default:
            return false;
        }
    }
    // The caller's image is replaced after the last entry has passed, so a refused input leaves it
    // as it was. The magic alone is a valid, empty image.
    image = std::move(out);
    return true;
}

std::vector<std::uint8_t> SerialiseProfileFlash(const ProfileFlashImage& image) {
    std::vector<std::uint8_t> out(kFlashMagic, kFlashMagic + kFlashMagicSize);
    for (const auto& [key, part] : image.profiles)
        PutEntry(out, 'P', static_cast<std::uint32_t>(key.first), key.second, part);
    if (image.patches) PutEntry(out, 'B', 0, 0, *image.patches);
    for (const auto& [key, text] : image.label) PutEntry(out, 'L', key, 0, text);
    return out;
}

}  // namespace qlnemu::optics
