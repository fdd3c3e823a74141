// Arbitrary status records, sensor test answers and page-200 bytes through
// the decoders of both sensor displays and the wizard's support check. Each
// piece is copied into a buffer of exactly its length, so a read past what
// was received is seen by the sanitizer.
//
// Input: byte 0 the kind (0 status record, 1 guide answer, 2 page 200, 3 a
// run of guide answers through the warning rule), the rest the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "guidecheck/GuideStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    switch (data[0] & 3) {
    case 0: {
        const int32_t value = guidecheck::CombinedValue(p, bytes.size());
        const bool on = guidecheck::ThicknessOn(p, bytes.size());
        if (value != -1 && on != ((value & 4) != 0))
            std::abort();
        if (bytes.size() < guidecheck::kStatusNeeded && (value != -1 || on))
            std::abort();
        break;
    }
    case 1:
        (void)guidecheck::DecodeGuideSensors(p, bytes.size());
        break;
    case 2: {
        const uint32_t mask = guidecheck::SensorMask(p, bytes.size());
        (void)guidecheck::SensorSetSupported(mask);
        (void)guidecheck::WizardSensorPresent(p, bytes.size());
        break;
    }
    default: {
        guidecheck::RollerWarning warning;
        for (size_t at = 0; at < bytes.size(); at += guidecheck::kDiagnosticBytes) {
            const size_t n = std::min<size_t>(guidecheck::kDiagnosticBytes, bytes.size() - at);
            const std::vector<uint8_t> answer(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            const guidecheck::GuideSensors s = guidecheck::DecodeGuideSensors(answer.data(), answer.size());
            bool clear = false;
            const bool warn = warning.Step(s, clear);
            if (warn && (s.lower || !s.roller))
                std::abort();
        }
        break;
    }
    }
    return 0;
}
