// Arbitrary text as the QR code's text: every triple holds finite values
// of the signed hundredths the text can carry.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "primetune/sheet/GoldenThreadSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto triples = primetune::sheet::ParseQrTriples(text);
    if (triples.size() > size / 6) std::abort();
    for (const auto& t : triples)
        if (!std::isfinite(t.L) || !std::isfinite(t.a) || !std::isfinite(t.b)) std::abort();
    return 0;
}
