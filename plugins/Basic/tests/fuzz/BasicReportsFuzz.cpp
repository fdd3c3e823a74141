// Arbitrary 11-byte lamp and frequency reports, 5-byte motor state reports
// and step frequency box texts through the decoders that fill the dialogs'
// texts; the sanitizers catch any read past a report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "basic/Reports.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    basic::LampReport lamp{};
    for (auto& b : lamp) b = in.Byte();
    const int picture = in.Byte() % 6;
    const basic::LampReportView view = basic::DecodeLampReport(lamp, picture);
    if (view.picture < 0 || view.picture > 5) __builtin_trap();
    basic::FrequencyReport frequency{};
    for (auto& b : frequency) b = in.Byte();
    const basic::FrequencyRange range = basic::DecodeFrequencyReport(frequency);
    if (range.min < 0 || range.min > 0xFFFF || range.max < 0 || range.max > 0xFFFF) __builtin_trap();
    basic::MotorStateReport state{};
    for (auto& b : state) b = in.Byte();
    (void)basic::DirectionText(basic::DecodeMotorState(state));
    const uint16_t current = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
    (void)basic::SpeedText(current, range);
    (void)basic::LightText593(in.Byte(), in.Byte() & 1);
    const std::string_view text(reinterpret_cast<const char*>(data) + in.at, size - in.at);
    (void)basic::StandardFrequencyFromBox(text, range, current);
    (void)basic::Frequency593FromBox(text, range, current);
    return 0;
}
