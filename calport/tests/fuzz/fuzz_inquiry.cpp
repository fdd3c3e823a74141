// Inquiry page getters over any page the scanner could answer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calport/CInquiryPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Three bytes steer the calls and the rest is the page, so the page has at least one byte.
    if (size < 4)
        return 0;
    int handle = -1;
    CScannerInterface scanner(handle);
    CInquiryPages pages(scanner);
    const uint8_t offset = data[0];
    const uint8_t length = data[1];
    const uint8_t bit = data[2] & 7;
    // At most 255 page bytes: an input of 10 bytes gives 7, one of 300 gives 255. The offset can
    // still lie past the end.
    const size_t pageBytes = size - 3 > 255 ? 255 : size - 3;
    pages.SetBuffer(PageC0, std::vector<uint8_t>(data + 3, data + 3 + pageBytes));
    // Volatile, so the compiler can't drop the getter calls.
    volatile uint32_t sink = 0;
    sink = sink + pages.GetUInt8(PageC0, offset, 1) + pages.GetUInt16(PageC0, offset, 2) +
           pages.GetUInt32(PageC0, offset, 3) + pages.GetFlag(PageC0, offset, bit, true);
    const std::vector<uint8_t> bytes = pages.GetData(PageC0, offset, length, {});
    // Either the full length comes back or the empty default, no shortened piece.
    if (bytes.size() != length && !bytes.empty())
        __builtin_trap();
    const std::string text = pages.GetString(PageC0, offset, length, "");
    if (text.size() > length)
        __builtin_trap();
    pages.SetUInt32(PageC0, offset, 0xA5A5A5A5u);
    sink = sink + static_cast<uint32_t>(pages.GetBuffer(PageC0).size());
    return 0;
}
