// Arbitrary edit texts through the parse rules of the three scaling dialogs:
// the percent copy and its leading number, the thousandths of the hidden
// edit, the first-comma rewrite of the manual dialog, the framework's
// exchange and the spin positions. Every position is an int, an exchanged
// value is a finite number, and the rewrite changes only its comma.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "feedscale/ScalingText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 300) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string copy = feedscale::PercentCopy(text);
    if (copy.size() > feedscale::kMaxEditText || copy.find(',') != std::string::npos) std::abort();
    const double percent = feedscale::LeadingDouble(copy);
    (void)feedscale::TruncatedThousandths(percent);
    (void)feedscale::RoundedThousandths(percent);
    (void)feedscale::PercentText(percent);
    const int thousandths = feedscale::LeadingInt(text);
    (void)feedscale::ThousandthsText(thousandths);
    if (auto corrected = feedscale::FirstCommaToPoint(text)) {
        if (corrected->size() > feedscale::kMaxEditText) std::abort();
        size_t differing = 0;
        for (size_t i = 0; i < corrected->size(); ++i)
            if ((*corrected)[i] != text[i]) ++differing;
        if (differing != 1) std::abort();
    }
    if (auto exchanged = feedscale::ExchangeDouble(text); exchanged && !std::isfinite(*exchanged)) std::abort();
    (void)feedscale::ExchangeInt(text);
    return 0;
}
