// The readiness check over arbitrary status records and diagnostic answers:
// the first byte sets how much of the input is the status record, the rest is
// the diagnostic answer. Nothing is read past either, every text fits its record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "colourstitchlens/AutoStitch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t statusLength = std::min<size_t>(data[0] % 32, size - 1);
    // Copies of exactly the given lengths, so that the sanitizer sees any overread.
    const std::vector<uint8_t> status(data + 1, data + 1 + statusLength);
    const std::vector<uint8_t> answer(data + 1 + statusLength, data + size);
    const AutoStitchReadiness r = CAutoStitch::EvaluateStatus(status.data(), status.size());
    if (r.ready && (r.error != -1 && r.error != 4))
        std::abort();
    if (r.error == 6 && r.secondsSinceAdjust <= 7200)
        std::abort();
    const auto texts = CAutoStitch::DiagnosticTexts(answer.data(), answer.size());
    if (!texts.empty() && answer.size() < 4 + 64 * texts.size())
        std::abort();
    for (const auto& t : texts)
        if (t.size() > 62)
            std::abort();
    return 0;
}
