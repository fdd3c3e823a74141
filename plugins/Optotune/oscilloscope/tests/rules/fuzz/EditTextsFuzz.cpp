// The dialog's edit-text rules over arbitrary bytes: the average count stays
// within 1..256 and its box correction is one of the two limits; the MTF
// levels read as atoi reads the first 100 characters; the lift error
// correction factor always ends strictly between 0 and 1 and the box is
// rewritten exactly when the text was refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "optotune/oscilloscope/OscilloscopeLoopRules.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qln::optotune;
    if (size == 0)
        return 0;
    const int current = 1 + data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const AverageEdit e = ApplyAverageText(text, current);
    if (text.empty()) {
        if (e.count != current || e.boxText)
            std::abort();
    } else if (e.count < 1 || e.count > 256) {
        std::abort();
    } else if (e.boxText && *e.boxText != "1" && *e.boxText != "256") {
        std::abort();
    }
    const auto level = MtfLevelFromText(text);
    if (text.empty() != !level.has_value())
        std::abort();
    if (level && *level != AtoiSaturated(text.substr(0, 100)))
        std::abort();

    // The stored factor runs from -0.1 to 1.175, valid or not.
    const double stored = data[0] / 200.0 - 0.1;
    const LiftFactorEdit lift = ApplyLiftErrorFactorText(text, stored);
    if (!(lift.factor > 0.0 && lift.factor < 1.0))
        std::abort();
    if (lift.takeOver == (lift.factor == stored))
        std::abort();
    if (lift.boxText) {
        char box[64];
        std::snprintf(box, sizeof box, "%.6f", lift.factor);
        if (*lift.boxText != box || (lift.takeOver && lift.factor != 0.01))
            std::abort();
    }
    return 0;
}
