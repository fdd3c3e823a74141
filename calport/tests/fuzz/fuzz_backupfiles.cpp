// The files of a calibration backup as a restore reads them: item files and info.dat.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "BackupFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace calport::detail;
    Item item;
    const ReadOutcome outcome = ParseItem({data, size}, item);
    if (outcome == ReadOutcome::Done && (item.data.size() != item.size || item.size + 4 != size))
        __builtin_trap();
    const std::string serial = ParseInfoSerial({reinterpret_cast<const char*>(data), size});
    if (serial.size() > size)
        __builtin_trap();
    return 0;
}
