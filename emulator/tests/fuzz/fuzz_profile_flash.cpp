// The file a station's flash commit leaves beside its special flash file, and
// the correction its profiles make, over arbitrary bytes: a file that parses
// serialises back to itself, and decoding reads nothing outside the parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "emulator/light_profiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace optics = qlnemu::optics;
    optics::ProfileFlashImage image;
    if (!optics::ParseProfileFlash(std::span<const uint8_t>(data, size), image))
        return 0;
    const auto bytes = optics::SerialiseProfileFlash(image);
    optics::ProfileFlashImage again;
    if (!optics::ParseProfileFlash(bytes, again) || !(again == image))
        std::abort();
    optics::ProfileParts parts;
    for (const auto& [key, part] : image.profiles)
        parts[key.second] = part;
    const double rgb[3] = {size % 256 * 1.0, 200, 0};
    optics::Displacements d{};
    for (size_t i = 0; i < 32; ++i)
        d[i / 4][i % 4] = static_cast<int>(size % 7) - 3 + static_cast<int>(i % 3);
    for (bool zo : {false, true})
        for (bool gain16 : {false, true}) {
            const optics::ProfileFormat format{zo, gain16, zo ? 2.0 : 4.0, zo};
            const auto correction = optics::DecodeProfiles(parts, 8, format, optics::WhiteReferences(rgb), &d);
            volatile double sink = 0;
            if (correction)
                for (int c = 0; c < 8; ++c)
                    for (int ch = 0; ch < 4; ++ch)
                        sink = sink + correction->Apply(c, ch, static_cast<int>(size % 64), 128.0);
        }
    return 0;
}
