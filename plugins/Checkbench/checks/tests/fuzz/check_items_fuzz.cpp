// The linearity view and the QR code comparison over any input: a table of
// any camera count up to 8 (entry values 0 and 65535 included) through the
// points of every camera's colour and the correction test, and any scanned
// text (past 1023 characters, any bytes) against any 12 serial bytes.
// Checked: every point lies on the area or one step past it, no entry after
// the first with a zero value gives a point, the correction test agrees
// with the table, and the comparison agrees with a plain one on the text
// as far as it counts.
//
// Input: byte 0 the camera count (mod 9), bytes 1-2 the width, 3-4 the
// height (each mod 2048), then 144 bytes a camera (fewer: zeros), then 12
// serial bytes, then the scanned text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checkbench/checks/CheckQrCode.h"
#include "checkbench/checks/LinearityView.h"

namespace {

using namespace qln::checkbench;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int Word() { return Byte() << 8 | Byte(); }
};

void Check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const int cameras = in.Byte() % 9;
    const int w = in.Word() % 2048;
    const int h = in.Word() % 2048;
    CLinearity::Table table(static_cast<size_t>(cameras));
    bool anyCorrection = false;
    for (CLinearity::Camera& camera : table)
        for (int i = 0; i < CLinearity::IndexCount; ++i)
            for (CLinearity::Entry& e : camera[static_cast<size_t>(i)]) {
                e.first = static_cast<int16_t>(in.Word());
                e.second = static_cast<int16_t>(in.Word());
                if (i >= 1 && i <= 7 && (e.first != 0 || e.second != 0)) anyCorrection = true;
            }
    Check(CLinearity::IsDefault(table) == !anyCorrection);
    for (int camera = -1; camera <= cameras; ++camera)
        for (int colour = -1; colour <= CLinearity::ColorCount; ++colour) {
            const auto entries = LinearityEntries(table, camera, colour);
            const bool inside = camera >= 0 && camera < cameras && colour >= 0 && colour < CLinearity::ColorCount;
            Check(entries.size() == (inside ? 8u : 0u));
            const auto points = BuildLinearityPoints(entries, w, h);
            Check(points.size() <= entries.size());
            size_t expected = 0;
            for (size_t i = 0; i < entries.size(); ++i)
                if (i == 0 || (FirstValue(entries[i]) != 0 && SecondValue(entries[i]) != 0)) ++expected;
            Check(points.size() == expected);
            for (const LinearityPoint& p : points) {
                Check(p.x >= 0 && p.x <= w);
                Check(p.y >= -1 && p.y <= h - 1);
            }
        }

    char serialBytes[kSerialLength];
    for (char& c : serialBytes) c = static_cast<char>(in.Byte());
    const std::string serial = SerialFromBytes(serialBytes);
    Check(serial.size() <= kSerialLength && serial.find('\0') == std::string::npos);
    const std::string_view whole(reinterpret_cast<const char*>(data) + in.at, size - std::min(size, in.at));
    const std::string_view text = QrTextTaken(whole);
    Check(text.size() == std::min(whole.size(), kQrTextLimit));
    bool plain = !serial.empty() && text.size() >= serial.size();
    for (size_t i = 0; plain && i < serial.size(); ++i)
        plain = text[text.size() - serial.size() + i] == serial[i];
    Check(QrTextEndsWithSerial(serial, text) == plain);
    return 0;
}
